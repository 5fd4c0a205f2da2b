#pragma once

#include "DomainModel/Event.h"
#include "DomainModel/Settings.h"
#include "Support/Instant.h"
#include "Support/ThreadAffinity.h"
#include "TitleColorPolicy/TitleColorRefiner.h"
#include "TitleColorPolicy/TitleKindMemo.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace tarnwick {

class MeetingIntelligence;

// What an event's block colour depends on besides the settings: two events
// that agree on all four share one colour.
struct PresentationColorKey {
    QString title;
    QString calendarID;
    QString color;
    // Whether the event carries a colour of its own; absent, false and true
    // are three different keys.
    std::optional<bool> explicitColor;

    bool operator==(const PresentationColorKey&) const = default;
};

size_t qHash(const PresentationColorKey& key, size_t seed = 0) noexcept;

// The colour of each event's block: the calendar's override, the title
// rules, the kinds learned before and the on-device refinement of titles no
// rule places, cached per presentation key. It also plans that refinement
// and remembers what it learns in the settings. Owned by the app model,
// which hands it the few reads and the one write it needs. Main thread.
class TitleColorLookup final {
public:
    struct Services {
        std::function<const Settings&()> settings;
        std::function<bool()> demo;
        std::function<bool()> stopped;
        std::function<bool()> backgroundStarted;
        // An update or quit is being prepared.
        std::function<bool()> preparingForUpdate;
        // Last-known events are shown after a failed read.
        std::function<bool()> showingLastKnownEvents;
        std::function<QSet<QString>()> enabledCalendarIDs;
        // The selected source's permission state.
        std::function<QString()> permission;
        // The loaded events, the hidden ids and the presented time.
        std::function<const std::vector<Event>&()> events;
        std::function<const QSet<QString>&()> hidden;
        std::function<Instant()> now;
        // The model's one intelligence; a plan keeps the one it was made with.
        std::function<std::shared_ptr<MeetingIntelligence>()> intelligence;
        // Saves the settings with these learned kinds, announces the change
        // and drops the presentation caches; nothing once the model is gone.
        std::function<void(std::map<QString, QString> learned)> saveLearned;
    };

    // What one refresh hands the refiner.
    struct Plan {
        bool enabled = false;
        QStringList titles; // earliest first, duplicates kept
        std::map<QString, TitleColorKind> known; // by title key

        bool operator==(const Plan&) const = default;
    };

    static constexpr qsizetype maximumCachedColors = 512;
    static constexpr std::size_t maximumCandidates = 256;
    static constexpr std::size_t maximumLearned = 512;

    explicit TitleColorLookup(Services services);
    TitleColorLookup(const TitleColorLookup&) = delete;
    TitleColorLookup& operator=(const TitleColorLookup&) = delete;
    // Asks a classification still in flight to stop; it ends without
    // reaching this object.
    ~TitleColorLookup();

    // The selected source is Google; with event colours on, too.
    bool usesGoogleCalendarSource() const;
    bool usesGoogleEventColors() const;

    // Six hexadecimal digits, cached until the presentation caches are
    // dropped. Never fails: the event's own colour is the last resort.
    QString color(const Event& event);
    // Empties the colour cache (the model's presentation caches were dropped).
    void clearCache() { m_cachedPresentationColors.clear(); }
    qsizetype cachedCount() const { return m_cachedPresentationColors.size(); }
    // Colours computed, not taken from the cache.
    int presentationColorBuildCount() const { return m_presentationColorBuildCount; }

    // Re-plans the background refinement: stopped for Google, else the plan
    // below handed to the refiner.
    void refresh();
    Plan plan() const;
    // The learned kinds after adding the refiner's answers, or none when
    // nothing may be learned now.
    std::optional<std::map<QString, QString>> learnedAfterRefinement() const;

    // The model stopped for good: the plan ends and a classification in
    // flight is asked to stop.
    void stop();
    // Ends the running plan and waits for it (before an update or quit).
    QCoro::Task<> pauseAndDrain();

    TitleColorRefiner& refiner() { return m_titleColors; }

private:
    bool refinementEnabled(const Settings& settings, const QSet<QString>& enabledCalendars) const;
    bool mayLearn(const Settings& settings) const;
    QString computeColor(const Event& event) const;
    void learn();

    ThreadAffinity m_thread;
    Services m_services;
    QHash<PresentationColorKey, QString> m_cachedPresentationColors;
    int m_presentationColorBuildCount = 0;
    // Kept across the colour cache's clearing: the rules' kinds and saved
    // keys of the titles, which a plan reads for every loaded event.
    mutable TitleKindMemo m_kinds;
    TitleColorRefiner m_titleColors;
    // Stops the questions of the current plan.
    std::stop_source m_classifications;
    // Held weakly by the change handler.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tarnwick
