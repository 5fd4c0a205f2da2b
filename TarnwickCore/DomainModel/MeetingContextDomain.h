#pragma once

#include "Support/Enum.h"

#include <QString>

#include <optional>

namespace tarnwick {

// Whether a meeting context belongs to work or personal life.
enum class MeetingContextDomain { unassigned, personal, work };

// The context choice for one calendar; `automatic` means no saved choice.
enum class MeetingContextSelection { automatic, personal, work, unassigned };

template <>
struct EnumTraits<MeetingContextDomain> {
    static constexpr std::array entries{
        EnumEntry<MeetingContextDomain>{MeetingContextDomain::unassigned, "unassigned", "Unassigned"},
        EnumEntry<MeetingContextDomain>{MeetingContextDomain::personal, "personal", "Personal"},
        EnumEntry<MeetingContextDomain>{MeetingContextDomain::work, "work", "Work"},
    };
};

template <>
struct EnumTraits<MeetingContextSelection> {
    static constexpr std::array entries{
        EnumEntry<MeetingContextSelection>{MeetingContextSelection::automatic, "automatic", "Automatic"},
        EnumEntry<MeetingContextSelection>{MeetingContextSelection::personal, "personal", "Personal"},
        EnumEntry<MeetingContextSelection>{MeetingContextSelection::work, "work", "Work"},
        EnumEntry<MeetingContextSelection>{MeetingContextSelection::unassigned, "unassigned", "Unassigned"},
    };
};

// The domain a selection names; none for `automatic`.
std::optional<MeetingContextDomain> domainOf(MeetingContextSelection selection);

// The store binding of an account in a domain: work and personal get their
// own "context-domain-v1:<domain>:" scope, so a personal calendar's context
// never reaches a work meeting; unassigned keeps the bare account binding.
QString domainBinding(MeetingContextDomain domain, const QString& account);

// The domain a binding was scoped to; unassigned for a bare binding.
MeetingContextDomain domainOfBinding(const QString& binding);

// How one calendar was classified: `automatic` when detected rather than
// taken from a saved choice, with the sentence that explains it.
struct MeetingContextClassification {
    MeetingContextDomain domain = MeetingContextDomain::unassigned;
    bool automatic = true;
    QString reason;

    bool operator==(const MeetingContextClassification&) const = default;
};

} // namespace tarnwick
