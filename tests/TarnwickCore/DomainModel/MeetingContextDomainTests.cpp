#include "DomainModel/MeetingContextDomain.h"

#include <gtest/gtest.h>

using namespace tarnwick;

TEST(MeetingContextDomain, TitlesAndRawValuesInDeclaredOrder)
{
    QStringList domains;
    for (const auto domain : allCases<MeetingContextDomain>())
        domains << rawText(domain) + "=" + enumTitle(domain);
    EXPECT_EQ(domains, (QStringList{"unassigned=Unassigned", "personal=Personal", "work=Work"}));

    QStringList selections;
    for (const auto selection : allCases<MeetingContextSelection>())
        selections << rawText(selection) + "=" + enumTitle(selection);
    EXPECT_EQ(selections, (QStringList{"automatic=Automatic", "personal=Personal", "work=Work", "unassigned=Unassigned"}));
    EXPECT_EQ(enumFromRaw<MeetingContextSelection>("Work"), std::nullopt);
}

TEST(MeetingContextDomain, BindingsCarryTheDomainAsAPrefixWithItsColon)
{
    EXPECT_EQ(domainBinding(MeetingContextDomain::unassigned, "acct"), "acct");
    EXPECT_EQ(domainBinding(MeetingContextDomain::work, "acct"), "context-domain-v1:work:acct");
    struct Case {
        const char* binding;
        MeetingContextDomain domain;
    } cases[] = {
        {"context-domain-v1:personal:acct", MeetingContextDomain::personal},
        {"context-domain-v1:work:", MeetingContextDomain::work},
        {"context-domain-v1:workshop:acct", MeetingContextDomain::unassigned},
        {"context-domain-v1:Work:acct", MeetingContextDomain::unassigned},
        {"acct", MeetingContextDomain::unassigned},
    };
    for (const auto& c : cases)
        EXPECT_EQ(domainOfBinding(c.binding), c.domain) << c.binding;
}
