#include "Support/TextPool.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(TextPool, AnEqualTextSharesTheFirstsCharactersAndNothingElseChanges)
{
    TextPool pool;
    const QString first = pool.shared(QStringLiteral("Ada Lovelace").toLower());
    const QString again = pool.shared(QStringLiteral("ada lovelace"));
    EXPECT_EQ(again, QStringLiteral("ada lovelace"));
    EXPECT_EQ(again.constData(), first.constData());
    const QString other = pool.shared(QStringLiteral("alan turing"));
    EXPECT_NE(other.constData(), first.constData());

    // Null and empty stay what they were; absent stays absent.
    EXPECT_TRUE(pool.shared(QString()).isNull());
    const QString empty = pool.shared(QString(QLatin1String("")));
    EXPECT_TRUE(empty.isEmpty() && !empty.isNull());
    EXPECT_EQ(pool.shared(std::optional<QString>()), std::nullopt);
    EXPECT_EQ(pool.shared(std::optional<QString>(QStringLiteral("alan turing")))->constData(), other.constData());
}

} // namespace
} // namespace tarnwick
