/*
 * Passes requests to exchange without a head check, over one session that must outlive the
 * returned task.
 */
#include "CalendarSources/Google/NativeGoogleHTTP.h"

namespace tarnwick {

QCoro::Task<GoogleResult<GoogleResponse>> NativeGoogleHTTP::send(GoogleRequest request, std::stop_token stop)
{
    if (!m_session)
        m_session = makeEphemeralNetworkSession();
    return exchange(*m_session, std::move(request), m_limits, {}, std::move(stop));
}

} // namespace tarnwick
