// The chrome's pieces drawn off-screen: the backdrop's tints, the button
// look per state, the refresh glyph and the refresh and feedback behaviour.

#include "BriefViews/BriefChromeButton.h"
#include "BriefViews/BriefFeedbackText.h"
#include "TimelineViews/PlainText.h"
#include "BriefViews/BriefReaderMaterial.h"
#include "BriefViews/BriefRefreshButton.h"
#include "BriefViews/CompactBriefIconButton.h"
#include "BriefViews/PrepRefreshIcon.h"
#include "TimelineViews/TimelineSymbols.h"

#include "TarnwickUnified/BriefViews/BriefChromeRendering.h"
#include "TarnwickUnified/TimelineViews/ImageStatistics.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QEventLoop>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

using namespace tarnwick;
using namespace tarnwick::testing;

namespace {

// Sends the enter event directly, so hovering does not depend on where the real pointer is or on
// the widget being shown.
void hoverOver(QWidget& widget)
{
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QApplication::sendEvent(&widget, &enter);
}

// Runs an event loop while it waits, because animations advance on timer events; a plain sleep
// would leave them where they were.
void waitFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

TEST(BriefReaderMaterial, PaintsEachAppearancesTintAndIsOpaqueOnlyWhenItMustBe)
{
    // The morning tint is the same whether dark is set or not. In the opaque cases alpha is 255
    // and the colour itself differs too, so opaque is not just the translucent tint made solid.
    const struct Case {
        const char* name;
        bool dark, opaque, morning;
        QColor expected;
    } cases[] = {
        {"light, translucent", false, false, false, QColor(248, 248, 250, 176)},
        {"dark, translucent", true, false, false, QColor(20, 22, 28, 121)},
        {"light, opaque", false, true, false, QColor(246, 247, 249, 255)},
        {"dark, opaque", true, true, false, QColor(32, 35, 45, 255)},
        {"morning, translucent", false, false, true, QColor(24, 30, 39, 204)},
        {"morning dark, translucent", true, false, true, QColor(24, 30, 39, 204)},
        {"morning, opaque", true, true, true, QColor(27, 32, 40, 255)},
    };
    for (const Case& c : cases) {
        BriefReaderMaterial material;
        material.resize(40, 30);
        // The arguments are in the order of the struct's three flags.
        material.apply(c.dark, c.opaque, c.morning);
        // Whatever was painted below is replaced, not blended.
        const QImage image = renderOver(material, Qt::magenta);
        // The tolerance of 3 covers the trip through a premultiplied image: at alpha 121 a red of
        // 20 is stored as about 9 and comes back as about 19.
        EXPECT_TRUE(near(image.pixel(20, 15), c.expected, 3))
            << c.name << ": " << image.pixelColor(20, 15).name(QColor::HexArgb).toStdString();
    }

    // Lack of compositing, a forced setting, reduced transparency or increased contrast each makes
    // the backdrop opaque by itself. Reduced motion has no say in it.
    const struct Opacity {
        BriefReaderMaterial::Environment environment;
        bool opaque;
    } opacities[] = {
        {{.compositing = true}, false},
        {{.compositing = false}, true},
        {{.forceOpaque = true, .compositing = true}, true},
        {{.display = {.reduceTransparency = true}, .compositing = true}, true},
        {{.display = {.increaseContrast = true}, .compositing = true}, true},
        {{.display = {.reduceMotion = true}, .compositing = true}, false},
    };
    for (const Opacity& c : opacities) {
        EXPECT_EQ(BriefReaderMaterial::opaque(c.environment), c.opaque);
        BriefReaderMaterial material;
        material.setEnvironment(c.environment);
        // Compares the static rule with the tint an actual widget picks, so the two cannot drift
        // apart.
        EXPECT_EQ(material.tint().alpha() == 255, c.opaque);
    }
}

TEST(BriefReaderMaterial, ClicksReachTheWidgetBelow)
{
    QWidget panel;
    panel.resize(100, 60);
    auto* below = new QPushButton(QStringLiteral("Below"), &panel);
    below->setGeometry(10, 10, 80, 40);
    auto* material = new BriefReaderMaterial(&panel);
    material->setGeometry(panel.rect());
    // The backdrop now covers the whole button, so childAt() can find the button only if the
    // backdrop lets the mouse through. The point (50, 30) is the middle of the button, which spans
    // 80 by 40 from (10, 10).
    material->raise();
    EXPECT_EQ(panel.childAt(50, 30), below);
}

TEST(BriefChromeButtonStyle, FillsBordersAndScaleFollowTheVariantAndTheInteraction)
{
    using enum BriefChromeButtonStyle::Interaction;
    // White text, a blue accent, drawn over black: the fill's opacity is the
    // channel's value, 255 × opacity. `edge` is the pixel column the border crosses.
    const struct Case {
        const char* name;
        BriefChromeButtonStyle style;
        BriefChromeButtonStyle::Interaction interaction;
        bool enabled;
        QColor inside;
        QColor edge;
    } cases[] = {
        {"compact at rest: nothing", {.compact = true}, rest, true, QColor(0, 0, 0), QColor(0, 0, 0)},
        {"compact hovered", {.compact = true}, hovered, true, QColor(23, 23, 23), QColor(23, 23, 23)},
        {"compact pressed", {.compact = true}, pressed, true, QColor(33, 33, 33), QColor(33, 33, 33)},
        {"regular at rest", {}, rest, true, QColor(11, 11, 11), QColor(31, 31, 31)},
        {"regular hovered", {}, hovered, true, QColor(23, 23, 23), QColor(42, 42, 42)},
        {"emphasized at rest", {.emphasized = true}, rest, true, QColor(0, 0, 36), QColor(0, 0, 119)},
        {"emphasized hovered", {.emphasized = true}, hovered, true, QColor(0, 0, 36), QColor(0, 0, 119)},
        {"emphasized pressed", {.emphasized = true}, pressed, true, QColor(0, 0, 71), QColor(0, 0, 141)},
        {"emphasized compact pressed", {.emphasized = true, .compact = true}, pressed, true, QColor(0, 0, 71),
            QColor(0, 0, 141)},
        {"disabled regular pressed", {}, pressed, false, QColor(13, 13, 13), QColor(21, 21, 21)},
    };
    for (const Case& c : cases) {
        BriefChromeButton button(QStringLiteral("Retry"), c.style);
        button.setPalette(darkReaderPalette());
        // Without motion the look of a state applies at once and a pressed button keeps its full
        // width, so column 0 still holds the border.
        button.setReduceMotion(true);
        button.resize(100, 28);
        button.setEnabled(c.enabled);
        if (c.interaction != rest)
            hoverOver(button);
        // A pressed case is hovered first, as with a real pointer, so pressed has to win over
        // hovered. The disabled case still reports pressed, but its fill comes out at 13, well
        // below the 33 of an enabled pressed button.
        button.setDown(c.interaction == pressed);
        // Stops here if the state is wrong, since the colours below would then be compared with
        // the wrong case.
        ASSERT_EQ(button.interaction(), c.interaction) << c.name;
        const QImage image = renderOver(button, Qt::black);
        // Halfway down and 4 pixels in, past the border and left of the label. A value of 23 there
        // means white at an opacity of about 0.09.
        EXPECT_TRUE(near(image.pixel(4, 14), c.inside, 2))
            << c.name << " inside: " << image.pixelColor(4, 14).name().toStdString();
        EXPECT_TRUE(near(image.pixel(0, 14), c.edge, 3))
            << c.name << " edge: " << image.pixelColor(0, 14).name().toStdString();
    }

    // Pressed, the capsule shrinks to 0.96 about its centre: its left 2 points
    // show the background, unless motion is reduced.
    for (const bool reduceMotion : {false, true}) {
        BriefChromeButton button(QStringLiteral("Retry"), {.compact = true});
        button.setPalette(darkReaderPalette());
        button.setReduceMotion(reduceMotion);
        button.resize(100, 28);
        // The button was never shown, so the press takes its final look at once and no waiting is
        // needed before the picture.
        button.setDown(true);
        const QImage image = renderOver(button, Qt::black);
        // Of 100 points 96 remain, which frees 2 on each side, and column 1 lies in that strip:
        // black there means the capsule shrank, while 33 is the pressed fill at full width.
        EXPECT_EQ(qRed(image.pixel(1, 14)), reduceMotion ? 33 : 0) << "reduce motion " << reduceMotion;
    }
}

TEST(BriefChromeButtonStyle, HeightsPaddingAndNames)
{
    BriefChromeButton compact(QStringLiteral("Details"), {.compact = true});
    BriefChromeButton regular(QStringLiteral("Details"));
    EXPECT_EQ(compact.sizeHint().height(), 26);
    EXPECT_EQ(regular.sizeHint().height(), 27);
    // Both buttons carry the same text, so its width cancels out and the padding is left: 2 × (12
    // − 8) = 8.
    EXPECT_EQ(regular.sizeHint().width() - compact.sizeHint().width(), 8) << "12 points of padding a side, not 8";
    EXPECT_EQ(compact.accessibleName(), QStringLiteral("Details"));

    CompactBriefIconButton close(QStringLiteral("xmark"), QStringLiteral("Close meeting prep"));
    EXPECT_EQ(close.size(), QSize(28, 28));
    EXPECT_EQ(close.accessibleName(), QStringLiteral("Close meeting prep"));
    // Only has to contain the name, so the tooltip may carry other text or formatting around it.
    EXPECT_TRUE(close.toolTip().contains(QStringLiteral("Close meeting prep")));
}

TEST(BriefChromeButtonStyle, HoverEasesInWhenShownAndMotionIsAllowed)
{
    BriefChromeButton button(QStringLiteral("Retry"), {.compact = true});
    button.setPalette(darkReaderPalette());
    button.resize(100, 28);
    // Easing needs a shown button with motion allowed; the tests above avoid it by not showing
    // theirs.
    button.show();
    hoverOver(button);
    // The first frame after the change still shows (nearly) the resting look.
    EXPECT_LT(qRed(renderOver(button, Qt::black).pixel(4, 14)), 12);
    // Long enough for the ease to end. The fill then has to reach 23, the hovered value in the
    // table above, from a first frame below 12.
    waitFor(400);
    EXPECT_NEAR(qRed(renderOver(button, Qt::black).pixel(4, 14)), 23, 2);
}

TEST(PrepRefreshIcon, DrawsTheBundledGlyphInTheInk)
{
    // Without the glyph nothing would be drawn, and the colour checks in the loop would pass
    // without looking at a single pixel.
    ASSERT_TRUE(PrepRefreshIcon::loaded()) << "the core bundle beside the test carries Icons/prep-refresh.svg";
    QImage image = clearImage(24, 24);
    {
        // The painter lives in its own scope so that it has finished before the image is read.
        QPainter painter(&image);
        PrepRefreshIcon::paint(painter, QRectF(0, 0, 24, 24), QColor(255, 0, 0));
    }
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    int inked = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) {
            const QColor pixel = argb.pixelColor(x, y);
            // Faint edge pixels are skipped, since premultiplied rounding makes their colour
            // unreliable. At least half-covered ones must be pure ink, with no green or blue.
            if (pixel.alpha() < 128)
                continue;
            ++inked;
            EXPECT_EQ(pixel.green(), 0);
            EXPECT_EQ(pixel.blue(), 0);
        }
    // More than 40 of the 576 pixels, enough to tell a real glyph from a stray mark.
    EXPECT_GT(inked, 40);
    // A ring: its middle stays clear.
    EXPECT_EQ(argb.pixelColor(12, 12).alpha(), 0);
}

TEST(PrepRefreshIcon, TheChromeSymbolsAreDrawnFromOurOwnShapes)
{
    for (const char* name : {"exclamationmark.triangle.fill", "xmark.circle", "circle", "person.2", "chevron.right",
             "arrow.down.right.and.arrow.up.left", "xmark", "arrow.up.right", "arrow.clockwise", "clock", "terminal",
             "bubble.left.and.bubble.right"}) {
        EXPECT_FALSE(TimelineSymbols::svg(QString::fromLatin1(name), Qt::red).isEmpty()) << name;
        QImage image = clearImage(32, 32);
        {
            QPainter painter(&image);
            ASSERT_TRUE(TimelineSymbols::paint(painter, QString::fromLatin1(name), QRectF(0, 0, 32, 32), Qt::red)) << name;
        }
        // A mean alpha above 5 of 255 over the whole box tells a drawn symbol from a blank one;
        // even thin outlines have to reach it.
        EXPECT_GT(boxStatistic(image, image.rect(), alpha).mean, 5) << name;
    }
    // The warning triangle is filled around a clear exclamation mark.
    QImage warning = clearImage(32, 32);
    {
        QPainter painter(&warning);
        TimelineSymbols::paint(painter, QStringLiteral("exclamationmark.triangle.fill"), QRectF(0, 0, 32, 32), Qt::red);
    }
    // The first point lies low on the left, inside the filled body. The second is the centre,
    // where the mark has to be a hole rather than a second colour, so whatever is behind shows
    // through.
    EXPECT_EQ(qAlpha(warning.pixel(8, 26)), 255) << "the body";
    EXPECT_EQ(qAlpha(warning.pixel(16, 16)), 0) << "the mark";
}

TEST(BriefRefreshButton, BusyOrDisabledTurnsItOffAndBusyRenamesIt)
{
    // The button is enabled only when neither flag is set. The texts depend on busy alone, so a
    // button that is busy and disabled still says it is updating.
    const struct Case {
        bool busy, disabled;
        bool enabled;
        QString toolTip, name;
    } cases[] = {
        {false, false, true, "Refresh preparation", "Refresh preparation"},
        {false, true, false, "Refresh preparation", "Refresh preparation"},
        {true, false, false, "Updating…", "Updating preparation"},
        {true, true, false, "Updating…", "Updating preparation"},
    };
    for (const Case& c : cases) {
        BriefRefreshButton button;
        button.setBusy(c.busy);
        button.setDisabledByCaller(c.disabled);
        EXPECT_EQ(button.isEnabled(), c.enabled) << c.busy << c.disabled;
        EXPECT_TRUE(button.toolTip().contains(c.toolTip)) << button.toolTip().toStdString();
        EXPECT_EQ(button.accessibleName(), c.name);
    }
    BriefRefreshButton custom(QStringLiteral("Regenerate brief"));
    EXPECT_EQ(custom.accessibleName(), QStringLiteral("Regenerate brief"));
    // Going busy replaces the name for a while. Coming back must restore the caller's text, not
    // the default "Refresh preparation".
    custom.setBusy(true);
    custom.setBusy(false);
    EXPECT_EQ(custom.accessibleName(), QStringLiteral("Regenerate brief"));
    EXPECT_EQ(custom.size(), QSize(28, 28));
}

TEST(BriefRefreshButton, TheSpinnerCrossFadesInUnlessMotionIsReduced)
{
    for (const bool reduceMotion : {false, true}) {
        BriefRefreshButton button;
        button.setPalette(darkReaderPalette());
        button.setReduceMotion(reduceMotion);
        // Shown first, because the cross-fade is expected to start from 0 on a visible button; the
        // idle picture is taken before it goes busy.
        button.show();
        const QImage idle = renderOver(button, Qt::black);
        button.setBusy(true);
        EXPECT_EQ(button.transitionProgress(), reduceMotion ? 1.0 : 0.0) << "reduce motion " << reduceMotion;
        // Longer than the fade, so progress has reached 1 and the picture holds the spinner
        // without a trace of the glyph's fade.
        waitFor(300);
        EXPECT_EQ(button.transitionProgress(), 1.0);
        EXPECT_NE(renderOver(button, Qt::black), idle) << "the spinner replaced the glyph";
    }
}

// A message longer than its line ends in an ellipsis where the panel ends,
// and does not widen the panel; the whole of it stays in the tooltip and the
// accessible name.
TEST(BriefFeedbackText, ALongMessageEndsInAnEllipsisAtTheEdge)
{
    const QString message = QStringLiteral("Claude could not start: choose the installed official assistant "
                                           "executable in the assistant settings, then try again.");
    QWidget column;
    auto* layout = new QVBoxLayout(&column);
    layout->setContentsMargins(18, 0, 18, 0);
    auto* text = new BriefFeedbackText(message, &column);
    layout->addWidget(text);
    // The message is far longer than this, so the label must not ask for its full text width as a
    // minimum, or it would push the panel wider.
    EXPECT_LE(column.minimumSizeHint().width(), 240);
    column.resize(240, column.sizeHint().height());
    column.show();
    QCoreApplication::processEvents();
    // The two side margins of 18 take 36 from 240, which leaves 204 for the text.
    EXPECT_EQ(text->width(), 240 - 36);
    const QString shown = text->shownText();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("…"))) << shown.toStdString();
    // Measured in the label's own font, so the shortened text including its ellipsis really fits
    // the line.
    EXPECT_LE(QFontMetrics(text->font()).horizontalAdvance(shown), text->width());
    EXPECT_EQ(text->toolTip(), PlainText::toolTip(message));
    EXPECT_EQ(text->accessibleName(), message);

    // This one fits, so nothing is cut and the tooltip goes away; leaving the old one would show a
    // message that no longer applies.
    text->setMessage(QStringLiteral("Participation saved."));
    EXPECT_EQ(text->shownText(), QStringLiteral("Participation saved."));
    EXPECT_TRUE(text->toolTip().isEmpty());
}

TEST(BriefFeedbackText, FadesInOnceShownAndAppearsAtOnceUnderReduceMotion)
{
    for (const bool reduceMotion : {false, true}) {
        BriefFeedbackText text(QStringLiteral("Participation saved."));
        text.setReduceMotion(reduceMotion);
        text.show();
        EXPECT_TRUE(text.revealed());
        // With motion allowed the text counts as revealed straight away while its opacity still
        // starts at 0, so revealed() is no sign that the fade is over.
        EXPECT_EQ(text.messageOpacity(), reduceMotion ? 1.0 : 0.0) << "reduce motion " << reduceMotion;
        waitFor(300);
        EXPECT_EQ(text.messageOpacity(), 1.0);
        // A later message cross-fades from the earlier one.
        text.setMessage(QStringLiteral("Regenerate to update the brief."));
        // A new message starts its own fade from 0, although the one before had reached 1.
        EXPECT_EQ(text.messageOpacity(), reduceMotion ? 1.0 : 0.0);
        // The accessible name changes at once and does not wait for the fade.
        EXPECT_EQ(text.accessibleName(), QStringLiteral("Regenerate to update the brief."));
    }
}
