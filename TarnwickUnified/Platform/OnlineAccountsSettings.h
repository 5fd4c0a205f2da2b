#pragma once

#include <QString>

#include <optional>

namespace tarnwick {

// The desktop's Online Accounts settings, where the accounts that fill the
// calendar store are added: GNOME's control centre started with
// "online-accounts". Offered only where the program is installed.
class OnlineAccountsSettings {
public:
    // `program`: a name looked up on PATH, or a path; none: GNOME's.
    explicit OnlineAccountsSettings(std::optional<QString> program = std::nullopt);

    // The program's full path; none when it is not installed.
    std::optional<QString> executable() const;
    bool available() const { return executable().has_value(); }
    // Starts it detached, with the one argument and no shell; false when it
    // is missing or could not be started.
    bool open() const;

private:
    QString m_program;
};

} // namespace tarnwick
