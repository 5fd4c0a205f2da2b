/*
 * Lets a test queue responses in `routes`, point the code under test at endpoints(), and look
 * afterwards at what was asked through requestsTo(). Each request takes one response off the front
 * of its path's queue, so a path asked twice needs two.
 */
#pragma once

// A fake Google on 127.0.0.1 whose answers are scripted per path, served in
// the order they were queued.

#include "CalendarSources/Google/GoogleCalendarProvider.h"

#include "TestSupport/FakeHttpServer.h"

#include <deque>
#include <map>
#include <vector>

namespace tarnwick::testing {

class FakeGoogle {
public:
    FakeGoogle()
    {
        // The handler holds `this`, so the object must stay at its address while the server can
        // call it.
        server.setHandler([this](const FakeHttpRequest& request) {
            // An unknown path gets an empty queue here and so falls into the 404 below.
            auto& queue = routes[request.path()];
            if (queue.empty())
                return FakeHttpResponse::text(404, "unscripted " + request.path());
            FakeHttpResponse response = std::move(queue.front());
            queue.pop_front();
            return response;
        });
    }

    GoogleEndpoints endpoints() const
    {
        return {
            .token = server.url(QStringLiteral("/token")),
            .userInfo = server.url(QStringLiteral("/userinfo")),
            .calendarBase = server.url(QStringLiteral("/calendar/v3/")),
            .peopleBase = server.url(QStringLiteral("/people/v1/")),
        };
    }

    std::vector<FakeHttpRequest> requestsTo(const QByteArray& path) const
    {
        std::vector<FakeHttpRequest> found;
        for (const auto& request : server.requests()) {
            if (request.path() == path)
                found.push_back(request);
        }
        return found;
    }

    FakeHttpServer server;
    std::map<QByteArray, std::deque<FakeHttpResponse>> routes;
};

} // namespace tarnwick::testing
