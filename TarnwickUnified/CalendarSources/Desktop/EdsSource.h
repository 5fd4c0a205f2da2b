#pragma once

#include "CalendarSources/Desktop/EdsMessages.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

typedef struct _GVariant GVariant;

namespace tarnwick {

// One source of the desktop store's registry (an account, a calendar, a mail
// identity), read from the key file the registry publishes for it. Only what
// a calendar reader needs is kept; each extension is there when the file has
// its group.
struct EdsSource {
    struct Calendar {
        QString backendName;
        // As the store's client reports it: its default "#becedd" when the
        // file has no colour; absent when the file's colour is empty.
        std::optional<QString> color;
        bool operator==(const Calendar&) const = default;
    };
    struct MailIdentity {
        QString address;     // the addr-spec alone; empty: none
        QStringList aliases; // the addr-specs of the aliases' RFC 5322 address list
        bool operator==(const MailIdentity&) const = default;
    };

    QString uid;
    // In the user's language when the file carries a translation for it.
    QString displayName;
    QString parent; // empty: none
    // The source's own switch; the registry also counts a source whose
    // ancestor is switched off as disabled.
    bool enabled = true;
    std::optional<Calendar> calendar;
    std::optional<QString> authenticationUser; // absent: no Authentication group
    std::optional<QString> collectionIdentity; // absent: not a collection
    std::optional<MailIdentity> mailIdentity;

    bool operator==(const EdsSource&) const = default;

    // Nothing when the text is not a key file.
    static std::optional<EdsSource> parse(QString uid, const QByteArray& keyFile);

    // The sources of the registry's object list, in its order. A source is
    // listed once: a registry keeps identifiers unique, and where one that
    // misbehaves publishes two objects with one identifier, the first stands.
    static std::vector<EdsSource> listed(const std::vector<EdsMessages::RegistryEntry>& entries);
};

} // namespace tarnwick
