/*
 * Checks the popup that offers the calendar providers, together with the rows, marks and switch
 * drawn around it. The chooser tests open a real popup through shownChooser, act on it by click,
 * key or close, and read the callbacks collected in a ChooserRecord. Placement is tested as plain
 * arithmetic on rectangles, with no window. The painting tests render a widget or mark into an
 * image and compare single pixels, with a small tolerance for blending.
 */
#include "SettingsViews/CalendarConnectionMenu.h"
#include "SettingsViews/CalendarProviderMark.h"
#include "SettingsViews/CalendarProviderRow.h"
#include "SettingsViews/SettingsStyle.h"
#include "SettingsViews/SettingsSwitch.h"
#include "TimelineViews/TimelineColor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>

#include <vector>

using namespace tarnwick;

namespace {

using Provider = CalendarConnectionProvider;

// A shown chooser with what it reported.
struct ChooserRecord {
    // Kept as a list, so a provider reported twice fails the comparison.
    std::vector<Provider> chosen;
    int dismissals = 0;
    // Whether the popup was already closed and dismissed when `select` ran.
    bool closedBeforeSelect = false;
};

// Opens a chooser whose two callbacks write into `record`. They hold it by reference, so the
// record must outlive the menu; callers declare it first for that reason.
std::unique_ptr<CalendarConnectionMenu> shownChooser(bool googleConfigured, ChooserRecord& record)
{
    auto menu = std::make_unique<CalendarConnectionMenu>(googleConfigured, [&record](Provider provider) {
        record.chosen.push_back(provider);
        // Exactly one dismissal must already have been counted. As the dismissal callback itself
        // checks that the popup is hidden, this flag covers both closing and reporting.
        record.closedBeforeSelect = record.dismissals == 1;
    });
    // The unique_ptr is moved out on return, so a reference to the local `menu` would dangle in
    // the callback. The object itself stays where it is, and the plain pointer remains good for as
    // long as the menu lives.
    CalendarConnectionMenu* raw = menu.get();
    menu->dismissed = [&record, raw] {
        ++record.dismissals;
        EXPECT_FALSE(raw->isVisible());
    };
    menu->showAbove(QRect(400, 500, 76, 28));
    return menu;
}

// Sends the press and the release, since Qt buttons click on Space only at the release. Both go to
// the same widget, even if the press has already closed the popup, so the target must survive its
// own press.
void pressKey(QWidget* target, int key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

QImage renderedWidget(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves unpainted pixels transparent, which lets
    // the tests measure the opacity of what the widget paints itself.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Compares alpha as well as the three colours, each channel on its own: an expected alpha of 46
// with a tolerance of 3 accepts 43 to 49.
bool nearColour(QRgb pixel, const QColor& expected, int tolerance = 3)
{
    return std::abs(qRed(pixel) - expected.red()) <= tolerance && std::abs(qGreen(pixel) - expected.green()) <= tolerance
        && std::abs(qBlue(pixel) - expected.blue()) <= tolerance && std::abs(qAlpha(pixel) - expected.alpha()) <= tolerance;
}

} // namespace

TEST(CalendarConnectionMenu, ListsGoogleThenDesktopAndDimsAnUnconfiguredGoogle)
{
    struct Case {
        bool googleConfigured;
        QString googleTip;
    };
    const Case cases[] = {
        {true, "Connect Google Calendar"},
        {false, "Google sign-in is unavailable in this build. Please update Pellmoor Calendar."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.googleConfigured ? "configured" : "not configured");
        ChooserRecord record;
        auto menu = shownChooser(c.googleConfigured, record);
        EXPECT_EQ(menu->size(), QSize(222, 90));
        const auto& rows = menu->rows();
        ASSERT_EQ(rows[0]->provider(), Provider::google);
        ASSERT_EQ(rows[1]->provider(), Provider::apple);
        EXPECT_EQ(rows[1]->text(), "Desktop Calendar");
        // The rows add up to the popup size: 6 + 210 + 6 = 222 across, and 6 + 38 + 2 + 38 + 6 =
        // 90 down, so the second row starts at 6 + 38 + 2 = 46.
        EXPECT_EQ(rows[0]->geometry(), QRect(6, 6, 210, 38));
        EXPECT_EQ(rows[1]->geometry(), QRect(6, 46, 210, 38));
        EXPECT_EQ(rows[0]->toolTip(), c.googleTip);
        EXPECT_EQ(rows[1]->toolTip(), "Connect Desktop Calendar");
        EXPECT_EQ(rows[0]->isEnabled(), c.googleConfigured);
        EXPECT_EQ(menu->focusWidget(), c.googleConfigured ? rows[0] : rows[1]) << "focus on the first enabled row";

        // The Google mark's white tile at full or dimmed strength.
        const QImage google = renderedWidget(*rows[0]);
        // Samples the row at (17, 21). Alpha alone shows the dimming, because white drawn at
        // reduced opacity over a transparent image keeps its colour and loses only alpha.
        const int tileAlpha = qAlpha(google.pixel(10 + 3 + 4, 10 + 3 + 8));
        EXPECT_NEAR(tileAlpha, c.googleConfigured ? 255 : 255 * CalendarProviderRow::disabledOpacity, 4);

        // Pressing Google: connects only when configured; a press that
        // reaches the chooser anyway is ignored.
        rows[0]->click();
        // Qt ignores click() on a disabled button, so the click above never gets as far as the
        // chooser. Calling choose() directly tests the chooser's own refusal.
        if (!c.googleConfigured)
            menu->choose(Provider::google);
        if (c.googleConfigured) {
            EXPECT_EQ(record.chosen, std::vector<Provider>{Provider::google});
        } else {
            // A refused choice leaves the popup open and reports nothing, so the user can still
            // pick the other row.
            EXPECT_TRUE(record.chosen.empty());
            EXPECT_TRUE(menu->isVisible());
            EXPECT_EQ(record.dismissals, 0);
        }
    }
}

TEST(CalendarConnectionMenu, EveryWayOfClosingDismissesOnceAndAChoiceClosesFirst)
{
    struct Case {
        const char* name;
        std::function<void(CalendarConnectionMenu&)> act;
        // Stays empty for the ways of closing that choose nothing.
        std::vector<Provider> chosen;
    };
    const Case cases[] = {
        {"desktop row pressed", [](CalendarConnectionMenu& m) { m.rows()[1]->click(); }, {Provider::apple}},
        {"Return on the focused row", [](CalendarConnectionMenu& m) { pressKey(m.focusWidget(), Qt::Key_Return); },
            {Provider::google}},
        {"Down, then Space", [](CalendarConnectionMenu& m) {
             // focusWidget() is asked again before each key, because the arrow keys move the focus
             // between rows.
             pressKey(m.focusWidget(), Qt::Key_Down);
             EXPECT_EQ(m.focusWidget(), m.rows()[1]);
             pressKey(m.focusWidget(), Qt::Key_Space);
         },
            {Provider::apple}},
        {"Down, Up, Return", [](CalendarConnectionMenu& m) {
             pressKey(m.focusWidget(), Qt::Key_Down);
             pressKey(m.focusWidget(), Qt::Key_Up);
             pressKey(m.focusWidget(), Qt::Key_Return);
         },
            {Provider::google}},
        {"Escape", [](CalendarConnectionMenu& m) { pressKey(m.focusWidget(), Qt::Key_Escape); }, {}},
        {"closed by its owner", [](CalendarConnectionMenu& m) { m.close(); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChooserRecord record;
        auto menu = shownChooser(true, record);
        c.act(*menu);
        EXPECT_FALSE(menu->isVisible());
        EXPECT_EQ(record.chosen, c.chosen);
        EXPECT_EQ(record.dismissals, 1);
        // With no choice the select callback never runs, and the flag keeps its initial false.
        if (!c.chosen.empty()) {
            EXPECT_TRUE(record.closedBeforeSelect);
        }
        menu->close();
        EXPECT_EQ(record.dismissals, 1) << "a closed chooser does not dismiss again";
    }
}

TEST(CalendarConnectionMenu, StandsOnTheCapsuleInsideTheScreen)
{
    // The popup is centred on the anchor and rests on its top edge, then is pushed back inside the
    // screen. Room above: x = 400 + 38 - 111 = 327 and y = 500 - 90 = 410. At the right edge 950 +
    // 20 - 111 = 859 is cut to 1000 - 222 = 778; at the left edge -91 becomes 0. With no room
    // above, 40 - 90 = -50 becomes 0, so the popup then covers the anchor.
    const QRect screen(0, 0, 1000, 800);
    struct Case {
        const char* name;
        QRect anchor;
        QRect frame;
    };
    const Case cases[] = {
        {"room above", {400, 500, 76, 28}, {327, 410, 222, 90}},
        {"at the right edge", {950, 500, 40, 28}, {778, 410, 222, 90}},
        {"at the left edge", {0, 500, 40, 28}, {0, 410, 222, 90}},
        {"no room above", {400, 40, 76, 28}, {327, 0, 222, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CalendarConnectionMenu::placement(c.anchor, screen), c.frame);
    }
}

TEST(CalendarProviderRow, HoverFillsOnlyAnEnabledRow)
{
    for (const bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        CalendarProviderRow row(Provider::google, enabled, {});
        row.resize(210, 38);
        // Sent by hand, so the result does not depend on where the real pointer is.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&row, &enter);
        // A disabled row still notes the hover; only its background stays transparent.
        EXPECT_TRUE(row.hovered());
        QColor expected = SettingsStyle::primaryText();
        expected.setAlphaF(0.1f);
        EXPECT_EQ(row.background(), enabled ? expected : QColor(Qt::transparent));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&row, &leave);
        EXPECT_EQ(row.background(), QColor(Qt::transparent));
    }
}

TEST(CalendarProviderMark, BandsAndTileSitWhereTheMarkIsDrawn)
{
    // Sampled at four pixels a point, away from the band edges; y grows down.
    struct Case {
        Provider provider;
        QPointF point;
        const char16_t* hex;
    };
    const Case cases[] = {
        {Provider::google, {9, 2.5}, u"4285F4"}, // top band
        {Provider::google, {2.5, 9}, u"4285F4"}, // left side
        {Provider::google, {6, 15.5}, u"34A853"}, // bottom left
        {Provider::google, {15, 9}, u"FBBC04"}, // right side
        {Provider::google, {15, 15.5}, u"EA4335"}, // the red corner, drawn last
        {Provider::google, {6, 5.6}, u"FFFFFF"}, // the white tile
        {Provider::apple, {9, 3}, u"FF3B30"}, // red band
        {Provider::apple, {3, 14}, u"FFFFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString::fromUtf16(c.hex).toStdString());
        const QImage image = CalendarProviderMark::image(c.provider, 4).convertToFormat(QImage::Format_ARGB32);
        // Points are scaled by the same factor as the image: (9, 2.5) is read at pixel (36, 10).
        const QPoint at = (c.point * 4).toPoint();
        EXPECT_TRUE(nearColour(image.pixel(at), Color::fromHex(c.hex), 2)) << QColor(image.pixel(at)).name().toStdString();
    }
    const QImage google = CalendarProviderMark::image(Provider::google, 4).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(google.pixel(1, 1)), 0) << "the tile is inset 1 with rounded corners";
    // "31" in blue on the white tile, centred: its ink balances left and right.
    int left = 0, right = 0;
    // Scans x from 16 to 55 and y from 20 to 59, which starts inside the blue bands sampled at 2.5
    // points. The split at 36 is the middle of that width.
    for (int y = 4 * 5; y < 4 * 15; ++y)
        for (int x = 4 * 4; x < 4 * 14; ++x) {
            const QRgb p = google.pixel(x, y);
            // Picks the blue ink by its low red: 4285F4 has red 66 and blue 244, while the white
            // tile has red 255.
            if (qBlue(p) > 200 && qRed(p) < 120)
                (x < 36 ? left : right) += 1;
        }
    // Requires enough ink for the share below to mean something; the left half may then hold 35 to
    // 65 percent of it.
    EXPECT_GT(left + right, 20);
    EXPECT_NEAR(double(left) / (left + right), 0.5, 0.15);
}

TEST(SettingsSwitch, OnShowsTheAccentTrackOffTheGreyOne)
{
    for (const bool on : {true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        SettingsSwitch toggle(QStringLiteral("Launch at login"), SettingsSwitch::Title::hidden);
        // The switch is in no layout, so it has to be given its natural size before it is
        // rendered.
        toggle.resize(toggle.sizeHint());
        toggle.setCheckedQuietly(on);
        const QImage image = renderedWidget(toggle);
        // The half of the track away from the knob.
        const QPoint free(on ? 2 + 6 : 2 + 38 - 6, image.height() / 2);
        // The sample is at x = 8 when on and x = 34 when off. The off track is white at alpha 46,
        // which shows up only because the image starts transparent.
        if (on)
            EXPECT_TRUE(nearColour(image.pixel(free), SettingsStyle::accent(), 3));
        else
            EXPECT_TRUE(nearColour(image.pixel(free), QColor(255, 255, 255, 46), 3))
                << QColor::fromRgba(image.pixel(free)).name(QColor::HexArgb).toStdString();
    }
}
