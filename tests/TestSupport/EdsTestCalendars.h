#pragma once

// Registry sources and local calendars of a test's own in the session's real
// desktop store, written through the store's own client library (which the
// tests link) and removed afterwards.
#include "CalendarSources/Desktop/EventKitProvider.h"
#include "TestSupport/EdsClientLibrary.h"
#include "TestSupport/Paths.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace tarnwick::testing {

// A source name of the running test's own: tests run in parallel in one
// session's store, and each reads only what it made.
inline QString uniqueName(const char* stem)
{
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return QStringLiteral("pellmoor-%1-%2-%3")
        .arg(QLatin1String(stem), QLatin1String(test->name()))
        .arg(QCoreApplication::applicationPid())
        .toLower();
}

// A source (an account, a calendar, a mail identity) that `describe` fills.
class RegistrySource {
public:
    RegistrySource(const QString& uid, const std::function<void(ESource*)>& describe)
    {
        eds::ErrorSlot error;
        m_registry = eds::adopt(e_source_registry_new_sync(nullptr, error.out()));
        if (!m_registry)
            throw std::runtime_error(error.message().toStdString());
        auto scratch = eds::adopt(e_source_new_with_uid(uid.toUtf8().constData(), nullptr, error.out()));
        describe(scratch.get());
        // Created directly: under a collection, a commit would ask the
        // account's server to make the source.
        GList one{.data = scratch.get(), .next = nullptr, .prev = nullptr};
        if (!e_source_registry_create_sources_sync(m_registry.get(), &one, nullptr, error.out()))
            throw std::runtime_error(error.message().toStdString());
        m_source = eds::adopt(e_source_registry_ref_source(m_registry.get(), uid.toUtf8().constData()));
        if (!m_source)
            throw std::runtime_error("the registry does not list the new source");
    }
    ~RegistrySource()
    {
        if (m_source)
            e_source_remove_sync(m_source.get(), nullptr, nullptr);
    }
    RegistrySource(const RegistrySource&) = delete;
    RegistrySource& operator=(const RegistrySource&) = delete;

    ESource* source() const { return m_source.get(); }
    QString uid() const { return QString::fromUtf8(e_source_get_uid(m_source.get())); }

private:
    eds::Ref<ESourceRegistry> m_registry;
    eds::Ref<ESource> m_source;
};

// A local calendar titled "Team" under `parent` (empty: none), with its client.
class SeededCalendar {
public:
    explicit SeededCalendar(
        const QString& uid, const QString& parent = QStringLiteral("local-stub"), const char* color = "#62a0ea")
        : uid(uid)
        , m_source(uid, [&parent, color](ESource* source) {
            e_source_set_parent(source, parent.isEmpty() ? nullptr : parent.toUtf8().constData());
            e_source_set_display_name(source, "Team");
            auto* calendar = e_source_get_extension(source, E_SOURCE_EXTENSION_CALENDAR);
            e_source_backend_set_backend_name(E_SOURCE_BACKEND(calendar), "local");
            e_source_selectable_set_color(E_SOURCE_SELECTABLE(calendar), color);
        })
    {
        // The calendar factory learns of a new source a moment after the
        // registry has it; a connect in between finds no such source.
        QString failure;
        for (int attempt = 0; !m_client && attempt < 50; ++attempt) {
            if (attempt > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            eds::ErrorSlot error;
            m_client = eds::adopt(E_CAL_CLIENT(e_cal_client_connect_sync(
                m_source.source(), E_CAL_CLIENT_SOURCE_TYPE_EVENTS, guint32(-1), nullptr, error.out())));
            if (!m_client)
                failure = error.message();
        }
        if (!m_client)
            throw std::runtime_error(failure.toStdString());
    }

    void add(const std::string& vevent)
    {
        auto component = eds::adopt(i_cal_component_new_from_string(vevent.c_str()));
        eds::ErrorSlot error;
        ASSERT_TRUE(e_cal_client_create_object_sync(m_client.get(), component.get(), E_CAL_OPERATION_FLAG_NONE,
            nullptr, nullptr, error.out()))
            << error.message().toStdString();
    }

    // Stores an occurrence of a series that differs from its rule, or a
    // single event anew.
    void detach(const std::string& vevent)
    {
        auto component = eds::adopt(i_cal_component_new_from_string(vevent.c_str()));
        eds::ErrorSlot error;
        ASSERT_TRUE(e_cal_client_modify_object_sync(m_client.get(), component.get(), E_CAL_OBJ_MOD_THIS,
            E_CAL_OPERATION_FLAG_NONE, nullptr, error.out()))
            << error.message().toStdString();
    }

    // Stores a VTIMEZONE in the calendar, as a client does for a zone of its own.
    void addZone(const std::string& vtimezone)
    {
        auto component = eds::adopt(i_cal_component_new_from_string(vtimezone.c_str()));
        ASSERT_TRUE(component);
        auto zone = eds::adopt(i_cal_timezone_new());
        ASSERT_TRUE(i_cal_timezone_set_component(zone.get(), component.get()));
        eds::ErrorSlot error;
        ASSERT_TRUE(e_cal_client_add_timezone_sync(m_client.get(), zone.get(), nullptr, error.out()))
            << error.message().toStdString();
    }

    // Imports one of the calendar files of the desktop source's tests, as a
    // calendar program imports a file: its zones and its events.
    void import(const char* fixture)
    {
        const QByteArray text = contents(sourceDir()
            + QStringLiteral("/tests/TarnwickUnified/CalendarSources/Desktop/zones/") + QLatin1String(fixture));
        auto calendar = eds::adopt(i_cal_component_new_from_string(text.constData()));
        ASSERT_TRUE(calendar) << fixture;
        eds::ErrorSlot error;
        ASSERT_TRUE(e_cal_client_receive_objects_sync(
            m_client.get(), calendar.get(), E_CAL_OPERATION_FLAG_NONE, nullptr, error.out()))
            << fixture << ": " << error.message().toStdString();
    }

    ESource* source() const { return m_source.source(); }

    const QString uid;

private:
    RegistrySource m_source;
    eds::Ref<ECalClient> m_client;
};

// Counts a provider's change signals and waits for the next.
class ChangeCounter {
public:
    explicit ChangeCounter(EventKitProvider& provider)
    {
        QObject::connect(&provider, &EventKitProvider::storeChanged, &m_context, [this] { ++count; });
    }
    // Runs the event loop until a change arrives or the time is up.
    bool wait(std::chrono::milliseconds timeout)
    {
        const int before = count;
        QDeadlineTimer deadline(timeout);
        while (count == before && !deadline.hasExpired()) {
            QEventLoop loop;
            QTimer::singleShot(50, &loop, &QEventLoop::quit);
            loop.exec();
        }
        return count > before;
    }
    int count = 0;

private:
    QObject m_context;
};

} // namespace tarnwick::testing
