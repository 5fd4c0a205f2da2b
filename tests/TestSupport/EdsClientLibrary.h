#pragma once

// The desktop store's own client library, through which tests and benchmarks
// write the calendars that the program then reads over the bus. The glib
// headers that libecal pulls in declare the deprecated GTimeVal API; the
// warning is silenced here, for these headers only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <libecal/libecal.h>
#pragma GCC diagnostic pop

#include "CalendarSources/Desktop/EdsSupport.h"

namespace tarnwick::eds {

struct GSListFreeObjects {
    void operator()(GSList* list) const { g_slist_free_full(list, g_object_unref); }
};
using ObjectSList = std::unique_ptr<GSList, GSListFreeObjects>;

// The native libical object behind a libical-glib wrapper; owned by the wrapper.
template <class Native, class Wrapper>
Native* native(Wrapper* wrapper)
{
    return wrapper ? static_cast<Native*>(i_cal_object_get_native(I_CAL_OBJECT(wrapper))) : nullptr;
}

} // namespace tarnwick::eds
