#pragma once

#include "AdaptivePrep/PrepVocabulary.h"
#include "DomainModel/Participation.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwick {

// How to prepare for one purpose: its aim, the useful questions for each
// participation, what to capture at the end, the evidence constraints for the
// writer and the short steps before the meeting. Every text is a contract: it
// reaches prompts and briefs as written, and its wording enters the
// catalogue's guidance revision.
struct PurposeGuidance {
    QString aim;
    QStringList questions; // when the participation was not stated
    QStringList listener;
    QStringList contributor;
    QStringList owner;
    QString close;
    QString guardrails;
    QStringList preparationSteps;                // for every participation without its own steps
    std::optional<QStringList> listenerSteps;    // absent: `preparationSteps`
    std::optional<QStringList> contributorSteps; // absent: `preparationSteps`
    std::optional<QStringList> ownerSteps;       // absent: `preparationSteps`

    bool operator==(const PurposeGuidance&) const = default;

    // What a preparation for one participation aims at, asks and captures.
    struct Content {
        QString aim;
        QStringList questions;
        QString close;

        bool operator==(const Content&) const = default;
    };

    // The aim carries the participation's numbered steps and a closing
    // sentence for it; the questions are the participation's own.
    Content content(Participation participation) const;

    // The built-in guidance of a purpose; absent for the purposes without it.
    static std::optional<PurposeGuidance> builtIn(PrepPurpose purpose);
};

} // namespace tarnwick
