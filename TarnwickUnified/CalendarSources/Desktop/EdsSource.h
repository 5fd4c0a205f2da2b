#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarnwick {

// One source of the desktop store's registry (an account, a calendar, a mail
// identity), read from the key file the registry publishes for it. Only what
// a calendar reader needs is kept; each extension is there when the file has
// its group.
struct EdsSource {
    struct Calendar {
        QString backendName;
        std::optional<QString> color; // absent: the file sets none
        bool operator==(const Calendar&) const = default;
    };
    struct MailIdentity {
        QString address;
        QStringList aliases; // bare addresses, as written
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
};

} // namespace tarnwick
