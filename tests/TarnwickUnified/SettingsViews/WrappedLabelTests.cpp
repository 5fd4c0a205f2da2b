#include "SettingsViews/WrappedLabel.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;

namespace {

const QString shortText = QStringLiteral("Signed in");
const QString longText = QStringLiteral("Not installed. Install it with \u201cnpm install -g @anthropic-ai/claude-code\u201d, "
                                        "then Check availability. The check runs the program once and reads its answer.");

// The same label as a plain QLabel, which measures afresh every time.
void configure(QLabel& label)
{
    label.setText(shortText);
    label.setWordWrap(true);
    label.setTextFormat(Qt::PlainText);
}

} // namespace

// Every property that shapes the text changes the height the label gives
// for a width it has already answered for.
TEST(WrappedLabel, ItsHeightsFollowEveryChangeThatReshapesTheText)
{
    const struct {
        const char* name;
        std::function<void(QLabel&)> change;
    } cases[] = {
        {"longer text", [](QLabel& l) { l.setText(longText); }},
        {"larger font", [](QLabel& l) { QFont f = l.font(); f.setPointSizeF(f.pointSizeF() * 2); l.setFont(f); }},
        {"margin", [](QLabel& l) { l.setMargin(9); }},
        {"indent", [](QLabel& l) { l.setText(longText); l.setIndent(120); }},
        {"contents margins", [](QLabel& l) { l.setText(longText); l.setContentsMargins(40, 7, 40, 7); }},
        {"wrapping off", [](QLabel& l) { l.setText(longText); l.setWordWrap(false); }},
        {"selectable", [](QLabel& l) { l.setText(longText); l.setTextInteractionFlags(Qt::TextSelectableByMouse); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WrappedLabel cached(QString{});
        QLabel plain;
        configure(cached);
        configure(plain);
        for (const int width : {80, 200, 600})
            ASSERT_EQ(cached.heightForWidth(width), plain.heightForWidth(width)) << width;
        c.change(cached);
        c.change(plain);
        for (const int width : {80, 200, 600, 80})
            EXPECT_EQ(cached.heightForWidth(width), plain.heightForWidth(width)) << width;
    }
}

// More widths than it keeps: the oldest are measured again, never mixed up.
TEST(WrappedLabel, WidthsBeyondThoseItKeepsAreMeasuredAgain)
{
    WrappedLabel cached(longText);
    QLabel plain(longText);
    cached.setWordWrap(true);
    plain.setWordWrap(true);
    for (int round = 0; round < 2; ++round) {
        for (const int width : {60, 90, 130, 180, 240, 320, 60})
            EXPECT_EQ(cached.heightForWidth(width), plain.heightForWidth(width)) << width;
    }
}

