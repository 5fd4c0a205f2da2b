#pragma once

#include "DomainModel/TitleColorKind.h"
#include "TitleColorPolicy/TitleColorPolicy.h"

#include <QHash>
#include <QString>

#include <optional>

namespace tarnwick {

// The rules' kind and the saved key of each title seen, so that a refresh
// after a change that touched neither the titles nor the rules (hidden ids,
// a calendar's colour) does not fold, match and hash every title again. The
// kinds are kept while the rules stay the same; the saved keys depend on the
// title alone. Each table is emptied once it holds `maximumTitles`.
class TitleKindMemo final {
public:
    static constexpr qsizetype maximumTitles = 4096;

    // TitleColorPolicy::classify(title, rules).
    std::optional<TitleColorKind> kind(const QString& title, const TitleColorRules& rules);
    // titleColorCacheKey(title).
    const QString& savedKey(const QString& title);

    qsizetype classifiedCount() const { return m_kinds.size(); }

private:
    TitleColorRules m_rules;
    QHash<QString, std::optional<TitleColorKind>> m_kinds;
    QHash<QString, QString> m_savedKeys;
};

} // namespace tarnwick
