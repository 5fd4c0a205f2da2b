#pragma once

// Evolution Data Server and libical, with ownership made visible. The glib
// headers that libecal pulls in declare the deprecated GTimeVal API; the
// warning is silenced here, for these headers only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <libecal/libecal.h>
#pragma GCC diagnostic pop

#include <libical/ical.h>

#include <QString>

#include <memory>

namespace tarnwick::eds {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
// A GObject reference owned by the holder.
template <class T>
using Ref = std::unique_ptr<T, GObjectUnref>;

template <class T>
Ref<T> adopt(T* object)
{
    return Ref<T>(object);
}

struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
using CharPtr = std::unique_ptr<gchar, GFree>;

struct GListFreeObjects {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using ObjectList = std::unique_ptr<GList, GListFreeObjects>;

struct GSListFreeObjects {
    void operator()(GSList* list) const { g_slist_free_full(list, g_object_unref); }
};
using ObjectSList = std::unique_ptr<GSList, GSListFreeObjects>;

struct ICalComponentFree {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
// A native libical component tree owned by the holder.
using ComponentPtr = std::unique_ptr<icalcomponent, ICalComponentFree>;

// Receives a GError through `out()` and keeps it. Owns the error, so it
// cannot be copied.
class ErrorSlot {
public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;

    GError** out() { return &m_error; }
    explicit operator bool() const { return m_error != nullptr; }
    const GError* get() const { return m_error; }
    bool cancelled() const { return m_error && g_error_matches(m_error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }
    QString message() const { return m_error ? QString::fromUtf8(m_error->message) : QString(); }
    ~ErrorSlot()
    {
        if (m_error)
            g_error_free(m_error);
    }

private:
    GError* m_error = nullptr;
};

inline QString text(const char* utf8)
{
    return utf8 ? QString::fromUtf8(utf8) : QString();
}

// The native libical object behind a libical-glib wrapper; owned by the wrapper.
template <class Native, class Wrapper>
Native* native(Wrapper* wrapper)
{
    return wrapper ? static_cast<Native*>(i_cal_object_get_native(I_CAL_OBJECT(wrapper))) : nullptr;
}

} // namespace tarnwick::eds
