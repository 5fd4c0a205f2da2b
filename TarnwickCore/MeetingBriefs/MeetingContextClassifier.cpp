#include "MeetingBriefs/MeetingContextClassifier.h"

#include "MeetingBriefs/MeetingContextPolicy.h"
#include "Support/Text.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <optional>
#include <set>

namespace tarnwick::MeetingContextClassifier {

namespace {

enum class NameSignal { none, mixed, personal, work };

bool isConsumerMailDomain(const QString& domain)
{
    static const std::set<QString> domains{
        QStringLiteral("gmail.com"), QStringLiteral("googlemail.com"), QStringLiteral("icloud.com"),
        QStringLiteral("me.com"), QStringLiteral("mac.com"), QStringLiteral("outlook.com"),
        QStringLiteral("hotmail.com"), QStringLiteral("live.com"), QStringLiteral("msn.com"),
        QStringLiteral("yahoo.com"), QStringLiteral("yahoo.co.uk"), QStringLiteral("aol.com"),
        QStringLiteral("proton.me"), QStringLiteral("protonmail.com"), QStringLiteral("pm.me"),
        QStringLiteral("gmx.com"), QStringLiteral("gmx.de"), QStringLiteral("mail.com"),
    };
    return domains.contains(domain);
}

// The domain of a text that is one whole address, trimmed and lower-cased;
// none for anything else, an address over 254 bytes among them.
std::optional<QString> mailDomain(const QString& text)
{
    static const QRegularExpression address(
        QRegularExpression::anchoredPattern(QStringLiteral(
            "[a-z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-z0-9](?:[a-z0-9-]*[a-z0-9])?(?:\\.[a-z0-9](?:[a-z0-9-]*[a-z0-9])?)+")),
        QRegularExpression::UseUnicodePropertiesOption);
    const QString candidate = Text::lowerPosix(Text::trimmed(text));
    if (candidate.toUtf8().size() > 254)
        return std::nullopt;
    if (!address.match(candidate).hasMatch())
        return std::nullopt;
    return candidate.mid(candidate.lastIndexOf(QLatin1Char('@')) + 1);
}

NameSignal nameSignal(const QString& text)
{
    static const std::array<QString, 8> workWords{QStringLiteral("work"), QStringLiteral("office"),
        QStringLiteral("business"), QStringLiteral("professional"), QStringLiteral("exchange"),
        QStringLiteral("arbeit"), QStringLiteral("beruflich"), QStringLiteral("geschaftlich")};
    static const std::array<QString, 7> personalWords{QStringLiteral("personal"), QStringLiteral("private"),
        QStringLiteral("home"), QStringLiteral("family"), QStringLiteral("icloud"), QStringLiteral("privat"),
        QStringLiteral("personlich")};
    // 1. An address is never read as a name.
    if (mailDomain(text))
        return NameSignal::none;
    // 2. and 3. Whole words of the folded text.
    const QStringList runs = Text::alphanumericRuns(Text::lowerPosix(Text::folded(text)));
    const std::set<QString> words(runs.begin(), runs.end());
    // 4. Which lists it hits.
    const auto hits = [&](const auto& list) {
        return std::any_of(list.begin(), list.end(), [&](const QString& word) { return words.contains(word); });
    };
    const bool work = hits(workWords);
    const bool personal = hits(personalWords);
    if (work && personal)
        return NameSignal::mixed;
    if (work)
        return NameSignal::work;
    if (personal)
        return NameSignal::personal;
    return NameSignal::none;
}

MeetingContextClassification detected(MeetingContextDomain domain, const char* reason)
{
    return {.domain = domain, .automatic = true, .reason = QString::fromUtf8(reason)};
}

MeetingContextDomain domainOfMail(const QString& domain)
{
    return isConsumerMailDomain(domain) ? MeetingContextDomain::personal : MeetingContextDomain::work;
}

} // namespace

QString calendarKey(const CalendarInfo& calendar, const QString& account)
{
    const QString text = QString::number(account.toUtf8().size()) + QLatin1Char(':') + account + calendar.id;
    return QStringLiteral("calendar-context-v1:") + MeetingContextPolicy::identifierText(text);
}

MeetingContextClassification resolve(const CalendarInfo& calendar, const QString& provider, const QString& account,
    const Settings& settings)
{
    // 1. A saved choice for this calendar.
    const auto choice = settings.meetingCalendarContextChoices.find(calendarKey(calendar, account));
    if (choice != settings.meetingCalendarContextChoices.end()) {
        if (const auto domain = domainOf(choice->second))
            return {.domain = *domain, .automatic = false, .reason = QStringLiteral("Saved calendar choice")};
        return automatic(calendar, provider);
    }
    // 2. A saved choice for the whole account.
    const auto accountChoice = settings.meetingContextDomains.find(account);
    if (accountChoice != settings.meetingContextDomains.end())
        return {.domain = accountChoice->second, .automatic = false, .reason = QStringLiteral("Saved account choice")};
    // 3. Detection.
    return automatic(calendar, provider);
}

MeetingContextClassification automatic(const CalendarInfo& calendar, const QString& provider)
{
    // 1. The calendar's own name.
    switch (nameSignal(calendar.title)) {
    case NameSignal::work:
        return detected(MeetingContextDomain::work, "Detected from calendar name");
    case NameSignal::personal:
        return detected(MeetingContextDomain::personal, "Detected from calendar name");
    case NameSignal::mixed:
        return detected(MeetingContextDomain::unassigned, "Calendar name is mixed; context stays isolated");
    case NameSignal::none:
        break;
    }
    // 2. What the calendar source knows of the account's kind.
    if (calendar.contextAccountHint && *calendar.contextAccountHint != MeetingContextDomain::unassigned)
        return detected(*calendar.contextAccountHint, "Detected from calendar account source");
    // 3. The account's name; a mixed one isolates, with the same reason.
    switch (nameSignal(calendar.account)) {
    case NameSignal::work:
        return detected(MeetingContextDomain::work, "Detected from account name");
    case NameSignal::personal:
        return detected(MeetingContextDomain::personal, "Detected from account name");
    case NameSignal::mixed:
        return detected(MeetingContextDomain::unassigned, "Detected from account name");
    case NameSignal::none:
        break;
    }
    // 4. The account's address: Google names the account by its id, other
    // sources by the account text.
    const QString accountAddress = provider == QLatin1String("google") ? calendar.accountID.value_or(QString())
                                                                        : calendar.account;
    if (const auto domain = mailDomain(accountAddress)) {
        if (isConsumerMailDomain(*domain))
            return detected(MeetingContextDomain::personal, "Personal inferred from account email provider");
        return detected(MeetingContextDomain::work, "Work inferred from account email domain");
    }
    // 5. A calendar named by an address.
    if (const auto domain = mailDomain(calendar.title))
        return detected(domainOfMail(*domain), "Inferred from calendar email domain");
    // 6. Nothing to go on.
    return detected(MeetingContextDomain::unassigned, "No clear calendar signal; context stays isolated");
}

} // namespace tarnwick::MeetingContextClassifier
