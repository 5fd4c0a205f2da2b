#include "MorningBrief/MorningCandidate.h"

#include "MorningFixtures.h"
#include "Support/Json.h"

#include <gtest/gtest.h>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

std::string canonical(const MorningCandidate& candidate)
{
    return MorningCandidate::encode(candidate).value();
}

MorningCandidate readBack(const std::string& bytes)
{
    auto decoded = json::decode<MorningCandidate>(bytes);
    EXPECT_TRUE(decoded.hasValue()) << (decoded ? std::string() : decoded.error().description().toStdString());
    return decoded ? decoded.value() : MorningCandidate{};
}

} // namespace

TEST(MorningCandidate, WrittenAndReadBackItIsEqualAndWritesTheSameBytes)
{
    auto candidate = morningCandidate();
    candidate.extensions = {{QStringLiteral("score"), MorningJSON::number(1)},
        {QStringLiteral("ratio"), MorningJSON::number(0.1)},
        {QStringLiteral("big"), MorningJSON::number(1e300)},
        {QStringLiteral("nested"), MorningJSON::object({{QStringLiteral("list"), MorningJSON::array({MorningJSON::boolean(true), MorningJSON::null(), MorningJSON::string(QStringLiteral("a/b"))})}})}};
    candidate.run.comparison_cutoff = QStringLiteral("2025-01-05T07:30:00Z");

    const std::string first = canonical(candidate);
    const MorningCandidate read = readBack(first);
    EXPECT_EQ(read, candidate);
    EXPECT_EQ(canonical(read), first);
}
