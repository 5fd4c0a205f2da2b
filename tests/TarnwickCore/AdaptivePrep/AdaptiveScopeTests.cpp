#include "AdaptivePrep/AdaptiveScope.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(AdaptiveScope, PersonKeyComposesAndLowercasesWithoutTrimming)
{
    struct Case {
        QString input;
        QString expected;
    } cases[] = {
        {"Ana@Example.COM", "ana@example.com"},
        {" ana@example.com ", " ana@example.com "},
        // "e" followed by a combining acute accent composes to one "é".
        {QString::fromUtf8("Ren\x65\xcc\x81@example.com"), QString::fromUtf8("ren\xc3\xa9@example.com")},
        {QString::fromUtf8("\xc3\x89MILE@EXAMPLE.COM"), QString::fromUtf8("\xc3\xa9mile@example.com")},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AdaptiveScope::person(c.input), c.expected) << c.input.toStdString();
}
