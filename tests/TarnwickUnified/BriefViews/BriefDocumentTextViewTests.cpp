/*
 * Tests the brief's text view from three sides: what a link's address leads to, what gets painted
 * around the text, and when a citation's hover card appears and goes. Fixtures write runs of
 * formatted text straight into the view's document and connect its link dispatcher to a log, so a
 * test acts on the view and then compares the logged strings. Painting is checked by rendering to
 * an image and counting coloured pixels against the laid-out text. Positions are taken from the
 * view's own layout, so the text has to be in place and the view sized before a point or rectangle
 * is read. The last test drives a real X pointer and needs an X server of its own.
 */
#include "BriefViews/BriefDocumentTextView.h"
#include "BriefViews/BriefLink.h"
#include "BriefViews/BriefReaderTokens.h"
#include "BriefViews/BriefTextProperty.h"
#include "BriefViews/CitationHoverCard.h"
#include "Platform/BrowserWorkspace.h"

#include "TestSupport/PrivateXServer.h"
#include "TestSupport/ProcessRun.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using namespace tarnwick;

namespace {

using BriefSource = MeetingBriefReaderDocument::Source;

BriefSource textViewSource(const QString& id, const QString& url)
{
    // An empty url becomes an absent originalURL, not an empty QUrl. The id "a" gives the title
    // "Notes a".
    return BriefSource{.id = id, .scopeID = QStringLiteral("scope"), .title = QStringLiteral("Notes ") + id,
                       .originalURL = url.isEmpty() ? std::nullopt : std::optional(QUrl(url))};
}

// Three visible sources: a safe one, one on plain http, and a safe Slack thread.
std::vector<BriefSource> textViewSources()
{
    // The order matters: source links carry a zero-based index into this list, so
    // BriefLink::source(2), shown to the reader as "3", means source "c".
    return {textViewSource("a", "https://notes.example.com/a"), textViewSource("b", "http://notes.example.com/b"),
            textViewSource("c", "https://team.slack.com/archives/c")};
}

// One stretch of text with its link and painted decoration. In the tables below, {"See ", {}, {}}
// is plain text with neither.
struct TextViewRun {
    QString text;
    QString href;                                         // empty: no link
    std::optional<std::pair<BriefTextProperty, QColor>> decoration;
};

// Appends runs in the reader's body font, in white.
void appendTextViewRuns(QTextCursor& cursor, const std::vector<TextViewRun>& runs, double size = 14)
{
    // Each run starts from a new format, so a link or decoration cannot carry over into the text
    // that follows it.
    for (const TextViewRun& run : runs) {
        QTextCharFormat format;
        format.setFont(BriefReaderTokens::readerFont(size, false, false));
        format.setForeground(Qt::white);
        if (!run.href.isEmpty()) {
            format.setAnchor(true);
            format.setAnchorHref(run.href);
        }
        // The colour is stored as a custom property of the characters; the rendering tests then
        // look for that colour in the painted image.
        if (run.decoration)
            format.setProperty(propertyID(run.decoration->first), run.decoration->second);
        cursor.insertText(run.text, format);
    }
}

// The position of the first character of `text` in the view's document.
int textViewPosition(const BriefDocumentTextView& view, const QString& text)
{
    // This is the first match in the whole text, so a short search text such as "3" must not occur
    // earlier in the fixture. Plain text has one character for each document position, which lets
    // the index serve as a position. Qt turns no-break spaces into ordinary ones here, so
    // searching for one finds nothing.
    const int found = int(view.document()->toPlainText().indexOf(text));
    // Ends the whole test program, since every rectangle worked out from a wrong position would be
    // meaningless.
    if (found < 0)
        qFatal("fixture text not in the document: %s", qPrintable(text));
    return found;
}

using TextViewCalls = std::vector<std::string>;

// Stands in for the desktop's browser: it notes the address and reports success, so no page is
// opened during a test.
struct TextViewRecordingBrowser final : BrowserWorkspace {
    TextViewCalls opened;
    bool open(const QUrl& url) override
    {
        opened.push_back(url.toString().toStdString());
        return true;
    }
};

// What the view's callbacks were asked to do, in order.
struct TextViewLog {
    TextViewCalls entries;
    // The callbacks hold a pointer to this log, so it must stay at the same address for as long as
    // the links can be followed. Each entry is a word for the callback, followed by its argument
    // where there is one.
    void attach(BriefLinkDispatcher& links)
    {
        links.onCalendar = [this] { entries.push_back("calendar"); };
        links.onSource = [this](const BriefSource& source) { entries.push_back("source " + source.id.toStdString()); };
        links.onParticipation = [this](Participation role) { entries.push_back("role " + rawText(role).toStdString()); };
        links.toggleDetail = [this](const QString& id) { entries.push_back("detail " + id.toStdString()); };
    }
};

// Polls a condition while the event loop runs, so timers and window events can make it true. The
// condition is tested before the clock: one that already holds returns true without any events
// being handled, and one that stays false gives up after the limit.
bool waitUntilTextView(const std::function<bool()>& done, int milliseconds = 3000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds)
            return false;
        QTest::qWait(10);
    }
    return true;
}

// Rounds to the nearest pixel, because mouse events here take whole coordinates: (10.5, 7.4)
// becomes (11, 7).
QPoint textViewPoint(QPointF point)
{
    return QPoint(int(std::round(point.x())), int(std::round(point.y())));
}

} // namespace

TEST(BriefLinkDispatch, ActsOnTheFormsItKnowsAndOpensOnlySafeWebLinks)
{
    BriefDocumentTextView view;
    TextViewRecordingBrowser browser;
    TextViewLog log;
    log.attach(view.links());
    view.links().browser = &browser;
    view.links().sources = textViewSources();
    // One link, the setting it is followed under, and what must come of it. Two empty lists mean
    // the link is refused without a trace. With three sources, index 2 is the last valid one and 3
    // is already past the end. The row for index 0 shows that source links work even when external
    // links are not allowed.
    const struct Case {
        QString href;
        bool allowsExternalLinks;
        TextViewCalls calls;
        TextViewCalls opened;
    } cases[] = {
        {"pellmoor-brief-source://2", true, {"source c"}, {}},
        {"pellmoor-brief-source://0", false, {"source a"}, {}},
        {"pellmoor-brief-source://3", true, {}, {}},
        {"pellmoor-brief-source://-1", true, {}, {}},
        {"pellmoor-brief-source://x", true, {}, {}},
        {"pellmoor-brief-source://1", true, {}, {}}, // plain http
        {"pellmoor-brief-action://calendar", true, {"calendar"}, {}},
        {"pellmoor-brief-action://elsewhere", true, {}, {}},
        {BriefLink::detail("sec 1-context"), true, {"detail sec 1-context"}, {}},
        {"HTTPS://notes.example.com/x", true, {}, {"https://notes.example.com/x"}},
        {"https://notes.example.com/x", false, {}, {}},
        {"https://user@notes.example.com/x", true, {}, {}},
        {"http://notes.example.com/x", true, {}, {}},
        {"https://notes.example.com:8443/x", true, {}, {}},
        {"javascript:alert(1)", true, {}, {}},
        {"file:///etc/passwd", true, {}, {}},
    };
    for (const Case& c : cases) {
        // The rows share one view, log and browser, so both records are emptied first; otherwise a
        // row would also see the calls of the rows before it.
        log.entries.clear();
        browser.opened.clear();
        view.links().allowsExternalLinks = c.allowsExternalLinks;
        view.links().handle(c.href, view, 0);
        EXPECT_EQ(log.entries, c.calls) << c.href.toStdString();
        EXPECT_EQ(browser.opened, c.opened) << c.href.toStdString();
        // A source link hands the view its sources for the preview.
        if (c.href == QStringLiteral("pellmoor-brief-source://2")) {
            EXPECT_EQ(view.previewSources(), textViewSources());
        }
    }
}

TEST(BriefLinkDispatch, ParticipationMenuListsTheFourRolesWithTheCurrentOneChecked)
{
    BriefDocumentTextView view;
    TextViewLog log;
    log.attach(view.links());
    QTextCursor cursor(view.document());
    appendTextViewRuns(cursor, {{"My participation: Contributor", BriefLink::participation(), {}}});

    // No options, or options that do not allow editing: no menu.
    view.links().handle(BriefLink::participation(), view, 3);
    EXPECT_EQ(view.openMenu(), nullptr);
    // The options are now present with a role set, yet editing is off, which must still give no
    // menu.
    view.links().compact = CompactBriefOptions{.participation = Participation::contributor, .participationEnabled = false};
    view.links().handle(BriefLink::participation(), view, 3);
    EXPECT_EQ(view.openMenu(), nullptr);

    // Nothing but this flag changes from the attempt before, so the menu's appearance is due to
    // the flag alone.
    view.links().compact->participationEnabled = true;
    view.links().handle(BriefLink::participation(), view, 3);
    QMenu* menu = view.openMenu();
    // Stops the test here on null, as the lines below use the menu.
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), "My participation — this occurrence");
    TextViewCalls titles;
    TextViewCalls checked;
    for (QAction* action : menu->actions()) {
        titles.push_back(action->text().toStdString());
        EXPECT_TRUE(action->isCheckable());
        EXPECT_TRUE(action->shortcut().isEmpty());
        if (action->isChecked())
            checked.push_back(action->text().toStdString());
    }
    EXPECT_EQ(titles, TextViewCalls({"Choose role…", "Listener", "Contributor", "Owner"}));
    EXPECT_EQ(checked, TextViewCalls{"Contributor"});
    // Index 3 is "Owner", because "Choose role…" takes index 0. The log then holds the role's raw
    // text, "owner", and not the title shown in the menu.
    menu->actions().at(3)->trigger();
    EXPECT_EQ(log.entries, TextViewCalls{"role owner"});
    // Triggering an action from code does not dismiss its popup, so the menu is closed by hand.
    menu->close();
}

TEST(BriefDocumentTextView, ClicksReachTheDispatcherWithTheLinkAsWritten)
{
    BriefDocumentTextView view;
    TextViewLog log;
    log.attach(view.links());
    view.links().sources = textViewSources();
    view.resize(400, 80);
    QTextCursor cursor(view.document());
    // A source number read as a URL host would become an address ("0.0.0.2").
    appendTextViewRuns(cursor, {{"Agreed on the plan", {}, {}}, {"\u00A0", {}, {}}, {"3", BriefLink::source(2), {}}});
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // The link says 2 and the text says 3: the index counts from zero, the number shown counts
    // from one.
    const QRectF badge = *view.citationRect(textViewPosition(view, "3"));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, textViewPoint(badge.center()));
    EXPECT_EQ(log.entries, TextViewCalls{"source c"});
    // A click on plain text is no link.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, textViewPoint(view.characterRect(2).center()));
    // The list is the same as before the second click, which shows that the click added nothing.
    EXPECT_EQ(log.entries, TextViewCalls{"source c"});
}

TEST(BriefDocumentTextView, LoadsNothingAndOpensNothingItself)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("probe.png");
    // A real, readable image is written first. Without it, the checks below would also pass for
    // the dull reason that there was no file to load.
    QImage probe(4, 4, QImage::Format_ARGB32);
    probe.fill(Qt::red);
    ASSERT_TRUE(probe.save(path));
    const QUrl url = QUrl::fromLocalFile(path);

    BriefDocumentTextView view;
    view.setHtml(QStringLiteral("<p>before <img src=\"%1\"> after</p>").arg(url.toString()));
    view.resize(300, 100);
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    // Painting lays out the document, which is when Qt would ask for the image. The check on the
    // document's resources means something only after this.
    view.render(&image);
    EXPECT_FALSE(view.document()->resource(QTextDocument::ImageResource, url).isValid());
    // Asks the view directly as well, so the refusal does not depend on whether painting happened
    // to request the image.
    EXPECT_FALSE(view.loadResource(QTextDocument::ImageResource, url).isValid());
    EXPECT_EQ(view.accessibleName(), "Meeting brief document");
    // With both settings off, the text browser neither follows a link nor hands it to the desktop
    // on its own, which leaves links to the dispatcher.
    EXPECT_FALSE(view.openLinks());
    EXPECT_FALSE(view.openExternalLinks());
}

TEST(BriefDocumentTextView, ToolTipsShowTheirTextAsWritten)
{
    BriefDocumentTextView view;
    view.resize(300, 60);
    // Holds tags and an ampersand, so text shown as written differs from text read as markup.
    const QString tip = QStringLiteral("<img src=\"file:///etc/passwd\"> <b>Owner</b> & co");
    QTextCursor cursor(view.document());
    QTextCharFormat format;
    format.setFont(BriefReaderTokens::readerFont(14, false, false));
    format.setToolTip(tip);
    cursor.insertText(QStringLiteral("Owner"), format);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    const QPoint point = textViewPoint(view.characterRect(1).center());
    // The event is sent straight to the viewport, with the point in both local and global
    // coordinates, so the test need not wait for the hover time to pass.
    QHelpEvent help(QEvent::ToolTip, point, view.viewport()->mapToGlobal(point));
    QApplication::sendEvent(view.viewport(), &help);
    ASSERT_TRUE(QToolTip::isVisible());
    QTextDocument shown;
    // Reads the tool tip the way a rich text label would. Escaped text comes back as the original;
    // unescaped text would lose its tags, and "<b>Owner</b>" would come back as "Owner".
    shown.setHtml(QToolTip::text());
    EXPECT_EQ(shown.toPlainText().toStdString(), tip.toStdString());
    // The tool tip belongs to the application and not to the view, so it would otherwise stay up
    // after this test.
    QToolTip::hideText();
}

// A window with a field before and after the text.
struct TextViewWindow {
    // Must be declared first, as the three widgets below take it as their parent while the members
    // are being initialised. It also owns and deletes them.
    QWidget window;
    // Qt's default tab order follows the order in which widgets are created, so the order of these
    // declarations is what puts one field before the text and one after it.
    QLineEdit* before = new QLineEdit(&window);
    BriefDocumentTextView* view = new BriefDocumentTextView(&window);
    QLineEdit* after = new QLineEdit(&window);
    TextViewLog log;

    TextViewWindow()
    {
        auto* column = new QVBoxLayout(&window);
        column->addWidget(before);
        column->addWidget(view);
        column->addWidget(after);
        window.resize(420, 200);
        log.attach(view->links());
        view->links().sources = textViewSources();
        // The view needs its own list here: Tab can bring up a citation's card before any source
        // link has been followed, and following one is what hands the sources over otherwise.
        view->setPreviewSources(textViewSources());
    }
};

TEST(BriefDocumentTextView, TabMovesFromLinkToLinkAndReturnOpensTheSelectedOne)
{
    TextViewWindow fixture;
    BriefDocumentTextView& view = *fixture.view;
    QTextCursor cursor(view.document());
    appendTextViewRuns(cursor, {{"See ", {}, {}},
                                {"the notes", BriefLink::detail("s1-context"), {}},
                                {" and", {}, {}},
                                {"\u00A0", {}, {}},
                                {"1", BriefLink::source(0), {}},
                                {" for more.", {}, {}}});
    fixture.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fixture.window));
    view.setFocus();
    // Puts the text cursor ahead of the first link, so that the first Tab has a known starting
    // place.
    view.moveCursor(QTextCursor::Start);
    const auto selected = [&] { return view.textCursor().selectedText(); };

    // Return without a selection is the inherited key handling: nothing opens.
    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_TRUE(fixture.log.entries.empty());

    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_EQ(selected(), "the notes");
    EXPECT_EQ(view.preview(), nullptr);
    QTest::keyClick(&view, Qt::Key_Tab);
    EXPECT_EQ(selected(), "1");
    // A citation reached with Tab shows its card.
    ASSERT_NE(view.preview(), nullptr);
    EXPECT_EQ(view.previewIndex(), 0);

    QTest::keyClick(&view, Qt::Key_Return);
    EXPECT_EQ(fixture.log.entries, TextViewCalls{"source a"});
    EXPECT_EQ(view.preview(), nullptr); // opening a source closes its card

    QTest::keyClick(&view, Qt::Key_Tab);
    // Past the last link, Tab goes on to the next widget. The window's own record of focus is
    // read, which does not depend on the window being the active one.
    EXPECT_EQ(fixture.window.focusWidget(), fixture.after);

    view.setFocus();
    QTest::keyClick(&view, Qt::Key_Backtab, Qt::ShiftModifier);
    // Going back gives the link before the citation and not the citation itself, so leaving the
    // text with Tab has not lost the place reached.
    EXPECT_EQ(selected(), "the notes");
    QTest::keyClick(&view, Qt::Key_Enter);
    EXPECT_EQ(fixture.log.entries, TextViewCalls({"source a", "detail s1-context"}));
    QTest::keyClick(&view, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(fixture.window.focusWidget(), fixture.before);
}

namespace {

// The view's text and decorations alone, over black.
QImage textViewRender(BriefDocumentTextView& view)
{
    // A new QImage has undefined pixels, hence the fill. DrawChildren leaves out the widget's
    // background, so whatever the view does not paint stays black and the colour tests see text
    // and decorations alone.
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// These tests allow for blended edges but reject the white text, in which all three channels are
// high. Full red passes, while red blended half and half with black, at 128, just fails.
bool textViewReddish(QRgb pixel) { return qRed(pixel) > 128 && qGreen(pixel) < 100; }
bool textViewGreenish(QRgb pixel) { return qGreen(pixel) > 100 && qRed(pixel) < 80; }
// The low limit on blue lets a faint hairline count: blue at a fifth of its strength over black is
// 51 and still passes.
bool textViewBluish(QRgb pixel) { return qBlue(pixel) > 40 && qRed(pixel) < 30; }

} // namespace

TEST(BriefDocumentTextView, CitationBadgesAreFourWiderThanTheirNumberAndAtLeastSixteen)
{
    // The width is the number's plus four, but no less than sixteen: 6 + 4 = 10 is raised to 16,
    // and 20 + 4 = 24 stands.
    const struct Case {
        QString number;
        double numberWidth;
        int badgeWidth;
    } cases[] = {{"1", 6, 16}, {"12", 20, 24}};
    QTemporaryDir folder;
    for (const Case& c : cases) {
        BriefDocumentTextView view;
        view.resize(300, 60);
        QTextCursor cursor(view.document());
        appendTextViewRuns(cursor, {{"Claim", {}, {}}, {"\u00A0", {}, {}}});
        // The number is given its width through its letter spacing.
        QFont font = BriefReaderTokens::readerFont(11, false, false);
        const double natural = QFontMetricsF(font).horizontalAdvance(c.number);
        // Absolute spacing is added once for each character, so the missing width is shared among
        // them. If "12" were naturally 13 wide, reaching 20 would take (20 - 13) / 2 = 3.5 each.
        // This frees the test from the metrics of the installed font.
        font.setLetterSpacing(QFont::AbsoluteSpacing, (c.numberWidth - natural) / c.number.size());
        QTextCharFormat format;
        format.setFont(font);
        format.setForeground(Qt::white);
        format.setAnchor(true);
        format.setAnchorHref(BriefLink::source(0));
        format.setProperty(propertyID(BriefTextProperty::citationBadge), QColor(Qt::red));
        cursor.insertText(c.number, format);

        const auto number = view.citationRect(textViewPosition(view, c.number));
        ASSERT_TRUE(number);
        ASSERT_NEAR(number->width(), c.numberWidth, 0.05) << "fixture";
        const QImage image = textViewRender(view);
        image.save(folder.filePath(QStringLiteral("badge-%1.png").arg(c.number)));
        const int row = int(number->center().y());
        // Starting values that any red pixel replaces. If the row holds none, the width comes out
        // far below zero and the check fails instead of passing by chance.
        int left = image.width();
        int right = -1;
        for (int x = 0; x < image.width(); ++x) {
            // Only the outermost red pixels count, so the white digits, which interrupt the red
            // along this row, do not matter.
            if (textViewReddish(image.pixel(x, row))) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        // Both end columns belong to the badge, hence the one added: columns 10 to 25 are 16
        // pixels. Their middle, worked out below, is (10 + 25 + 1) / 2 = 18.
        EXPECT_NEAR(right - left + 1, c.badgeWidth, 1) << c.number.toStdString();
        EXPECT_NEAR((left + right + 1) / 2.0, number->center().x(), 1) << "centred on the number";
    }
}

TEST(BriefDocumentTextView, QuoteBarSpansAllItsLinesAndTheSourceRuleTheTextWidth)
{
    BriefDocumentTextView view;
    view.resize(240, 200);
    // A scroll bar would narrow the viewport, and with it the wrapping of the quote and the length
    // of the rule.
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QTextCursor cursor(view.document());
    QTextBlockFormat quote;
    quote.setLeftMargin(24);
    cursor.setBlockFormat(quote);
    appendTextViewRuns(cursor, {{"We keep the launch on Thursday and move the review to next week", {},
                                 std::pair{BriefTextProperty::quoteRule, QColor(Qt::green)}}});
    QTextBlockFormat sources;
    sources.setTopMargin(30);
    cursor.insertBlock(sources);
    appendTextViewRuns(cursor, {{"Sources", {}, std::pair{BriefTextProperty::sourceRule, QColor(Qt::blue)}}});
    QTemporaryDir folder;
    const QImage image = textViewRender(view);
    image.save(folder.filePath("rules.png"));

    const QTextBlock quoted = view.document()->firstBlock();
    const QTextLayout* lines = quoted.layout();
    // The third line is read below, so any other wrapping has to stop the test.
    ASSERT_EQ(lines->lineCount(), 3) << "fixture";
    // Line positions are relative to the block's layout, so the layout's own position is added.
    // The view has not been scrolled, so document coordinates match the image's.
    const double top = lines->position().y() + lines->lineAt(0).y();
    const double bottom = lines->position().y() + lines->lineAt(2).y() + lines->lineAt(2).height();
    const double textLeft = lines->position().x() + lines->lineAt(0).x();
    // One bar two wide, twelve left of the text, as tall as the three lines.
    const auto greenRows = [&](int x) {
        int rows = 0;
        for (int y = 0; y < image.height(); ++y)
            rows += textViewGreenish(image.pixel(x, y)) ? 1 : 0;
        return rows;
    };
    // With text starting at 28, the bar covers 16 to 18: column 17 is inside it, while 14 and 19
    // lie on either side and must have no green.
    EXPECT_NEAR(greenRows(int(textLeft - 11)), bottom - top, 1);
    EXPECT_EQ(greenRows(int(textLeft - 14)), 0);
    EXPECT_EQ(greenRows(int(textLeft - 9)), 0);

    // The hairline ten above "Sources", across the whole text width.
    const QTextLayout* heading = quoted.next().layout();
    const int ruleRow = int(std::floor(heading->position().y() + heading->lineAt(0).y() - 10));
    const double margin = view.document()->documentMargin();
    // Samples just inside the left margin, the middle and just inside the right margin.
    for (const int x : {int(margin) + 1, view.viewport()->width() / 2, view.viewport()->width() - int(margin) - 2})
        EXPECT_TRUE(textViewBluish(image.pixel(x, ruleRow))) << x;
    // Left of the margin, and three rows further down, there must be no blue: the rule keeps to
    // the text width and is thin.
    EXPECT_FALSE(textViewBluish(image.pixel(int(margin) - 2, ruleRow)));
    EXPECT_FALSE(textViewBluish(image.pixel(view.viewport()->width() / 2, ruleRow + 3)));
}

namespace {

// A top-level text view whose one line ends with a citation of the Slack
// source, sized so that the card shows below the window.
struct CitationPreviewWindow {
    BriefDocumentTextView view;
    TextViewLog log;
    int citation = 0;

    // The extra lines make the text taller than the window, which the scrolling tests need.
    // Without them there is a single line.
    explicit CitationPreviewWindow(int height = 40, int extraLines = 0)
    {
        log.attach(view.links());
        view.links().sources = textViewSources();
        view.setPreviewSources(textViewSources());
        view.setGeometry(100, 100, 320, height);
        QTextCursor cursor(view.document());
        appendTextViewRuns(cursor, {{"Agreed on the plan", {}, {}},
                                    {"\u00A0", {}, {}},
                                    {"3", BriefLink::source(2), std::pair{BriefTextProperty::citationBadge, QColor(Qt::red)}}});
        for (int line = 0; line < extraLines; ++line) {
            cursor.insertBlock();
            appendTextViewRuns(cursor, {{"More of the brief", {}, {}}});
        }
        // Found once and kept, since the text does not change afterwards.
        citation = textViewPosition(view, "3");
        view.moveCursor(QTextCursor::Start);
    }

    bool show()
    {
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }
    // Worked out anew at each call, because scrolling and layout can move the citation. It may be
    // called only once the citation is in the text.
    QRectF citationRect() const { return *view.citationRect(citation); }
    void hover(QPoint point) { QTest::mouseMove(view.viewport(), point); }
    void hoverCitation()
    {
        // The pointer only moves when it goes somewhere else.
        hover(QPoint(1, 1));
        hover(textViewPoint(citationRect().center()));
    }
};

} // namespace

TEST(BriefCitationPreview, ShowsWithinThreePointsOfTheCitationAndClosesAfterTheDelay)
{
    CitationPreviewWindow fixture;
    ASSERT_TRUE(fixture.show());
    BriefDocumentTextView& view = fixture.view;
    fixture.hoverCitation();
    // The guarded pointer turns null when the card is deleted, so it can still be compared and
    // tested after the view has closed the card.
    const QPointer<CitationHoverCard> card = view.preview();
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(view.previewIndex(), 2);
    EXPECT_EQ(card->source().id, "c");
    EXPECT_EQ(card->size(), QSize(286, 132));
    EXPECT_TRUE(card->isWindow());
    EXPECT_TRUE(card->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(card->focusPolicy(), Qt::NoFocus);
    // Under the citation, centred on it.
    const QRectF citation = fixture.citationRect();
    const QPointF below = view.viewport()->mapToGlobal(QPointF(citation.center().x(), citation.bottom()));
    EXPECT_GT(card->geometry().top(), below.y());
    // The tolerance covers whole-pixel centres: a card 286 wide at 100 reports its centre as 242,
    // although its middle is 243.
    EXPECT_NEAR(card->geometry().center().x(), below.x(), 1.5);

    const int y = int(std::round(citation.center().y()));
    // Always more than three from the edge, whatever its fraction: for a right edge at 120.7 this
    // is 124, or 3.3 away. Rounding up and adding two, as below, gives 123, or 2.3 away, which is
    // within reach.
    fixture.hover(QPoint(int(std::floor(citation.right())) + 4, y));
    EXPECT_TRUE(view.previewClosePending());
    EXPECT_EQ(view.preview(), card);
    fixture.hover(QPoint(int(std::ceil(citation.right())) + 2, y));
    // Coming back within reach calls off the pending close, and the same card stays up instead of
    // a new one being made.
    EXPECT_FALSE(view.previewClosePending());
    EXPECT_EQ(view.preview(), card) << "the same citation keeps its card";

    fixture.hover(QPoint(int(std::floor(citation.right())) + 4, y));
    EXPECT_TRUE(card->isVisible()) << "not before the delay";
    EXPECT_TRUE(waitUntilTextView([&] { return view.preview() == nullptr; }));
    EXPECT_FALSE(view.previewIndex());
}

TEST(BriefCitationPreview, StaysOpenWhileThePointerIsOnTheCard)
{
    CitationPreviewWindow fixture;
    ASSERT_TRUE(fixture.show());
    BriefDocumentTextView& view = fixture.view;
    fixture.hoverCitation();
    const QPointer<CitationHoverCard> card = view.preview();
    ASSERT_NE(card, nullptr);
    // If the card lay over the text, moving onto it would not show that the card itself keeps the
    // preview open.
    ASSERT_FALSE(view.geometry().contains(card->geometry().center())) << "fixture: the card lies below the window";

    QTest::mouseMove(card, card->rect().center());
    // Three times the delay, so that a close still pending would have happened by now.
    QTest::qWait(3 * BriefDocumentTextView::previewCloseDelayMilliseconds);
    EXPECT_EQ(view.preview(), card);
    EXPECT_TRUE(card->isVisible());

    // Off the card and the text: closed after the delay.
    QTest::mouseMove(card, QPoint(card->width() + 80, card->height() + 40));
    EXPECT_TRUE(view.previewClosePending());
    EXPECT_TRUE(card->isVisible());
    EXPECT_TRUE(waitUntilTextView([&] { return view.preview() == nullptr; }));
}

TEST(BriefCitationPreview, ClosesAtOnceOnScrollingNewSourcesOpeningAndHiding)
{
    // Each act runs with the card showing. The calls are what it should log, so opening from the
    // card reaches the same callback as clicking the citation.
    const struct Case {
        const char* name;
        std::function<void(CitationPreviewWindow&)> act;
        TextViewCalls calls;
    } cases[] = {
        {"scroll", [](CitationPreviewWindow& f) { f.view.verticalScrollBar()->setValue(20); }, {}},
        {"new sources", [](CitationPreviewWindow& f) { f.view.setPreviewSources({textViewSources()[2]}); }, {}},
        {"open from the card", [](CitationPreviewWindow& f) { f.view.preview()->linkButton()->click(); }, {"source c"}},
        {"hidden", [](CitationPreviewWindow& f) { f.view.hide(); }, {}},
    };
    for (const Case& c : cases) {
        // A new window for each case, because each act closes the card. Twelve more lines in a
        // height of 60 give the scroll bar somewhere to go.
        CitationPreviewWindow fixture(60, 12);
        ASSERT_TRUE(fixture.show());
        fixture.hoverCitation();
        ASSERT_NE(fixture.view.preview(), nullptr) << c.name;
        c.act(fixture);
        // No events are handled between the act and this check, so a close that waited for a timer
        // would fail here.
        EXPECT_EQ(fixture.view.preview(), nullptr) << c.name;
        EXPECT_FALSE(fixture.view.previewClosePending()) << c.name;
        EXPECT_EQ(fixture.log.entries, c.calls) << c.name;
    }
}

namespace {

// Moves the X server's pointer, as a person's hand would.
void movePointerTo(QPoint global)
{
    // With --sync the command returns after the pointer has moved, so the next step does not start
    // too early.
    const tarnwick::testing::ProcessResult moved = tarnwick::testing::runProcess(QStringLiteral("xdotool"),
        {"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())});
    // A failure here leaves this helper only; the calling test goes on to its own checks.
    ASSERT_EQ(moved.exitCode, 0) << moved.standardError.toStdString();
}

} // namespace

TEST(BriefCitationPreview, OnTheXServerARealPointerShowsTheCardKeepsItOnTheCardAndClosesItAwayOrOnAScroll)
{
    // Anywhere but on a private X server, the test hands over its own full name to be run on one
    // and returns. The steps below therefore run only where the real pointer can be moved without
    // disturbing a desktop.
    if (!tarnwick::testing::onPrivateXServer())
        return tarnwick::testing::runOnPrivateXServer(QStringLiteral("BriefCitationPreview.") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The pointer moves reach the view only if Qt itself is connected to the X server.
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");

    CitationPreviewWindow fixture;
    ASSERT_TRUE(fixture.show());
    BriefDocumentTextView& view = fixture.view;
    const auto onScreen = [&](QPointF local) { return view.viewport()->mapToGlobal(textViewPoint(local)); };

    // Onto the citation: its card, under it, without taking focus.
    movePointerTo(onScreen(QPointF(2, 2)));
    movePointerTo(onScreen(fixture.citationRect().center()));
    // The pointer's events arrive from another process, so the card is waited for here and not
    // expected at once.
    ASSERT_TRUE(waitUntilTextView([&] { return view.preview() && view.preview()->isVisible(); }));
    const QPointer<CitationHoverCard> card = view.preview();
    EXPECT_EQ(card->source().id, "c");
    EXPECT_FALSE(card->isActiveWindow());
    ASSERT_FALSE(view.geometry().contains(card->geometry().center())) << "fixture: the card lies below the window";

    // Onto the card, across the gap: it stays past the delay.
    movePointerTo(card->geometry().center());
    QTest::qWait(3 * BriefDocumentTextView::previewCloseDelayMilliseconds);
    EXPECT_EQ(view.preview(), card);
    // The card is tested for null first, because a failed expectation above does not stop the
    // test.
    EXPECT_TRUE(card && card->isVisible());

    // Away from both: closed after the delay.
    movePointerTo(QPoint(1000, 600));
    EXPECT_TRUE(waitUntilTextView([&] { return view.preview() == nullptr; }));
    EXPECT_TRUE(!card || !card->isVisible());

    // A wheel turn over a longer brief closes the card at once.
    CitationPreviewWindow longer(60, 12);
    // The first window is still showing higher up, so this one is placed below it.
    longer.view.move(100, 300);
    ASSERT_TRUE(longer.show());
    const QPoint citation = longer.view.viewport()->mapToGlobal(textViewPoint(longer.citationRect().center()));
    // Starts just below the citation, so that the next step is a real move onto it.
    movePointerTo(citation + QPoint(0, 20));
    movePointerTo(citation);
    ASSERT_TRUE(waitUntilTextView([&] { return longer.view.preview() != nullptr; }));
    // X reports a downward wheel turn as a click of button 5.
    const tarnwick::testing::ProcessResult wheel = tarnwick::testing::runProcess(QStringLiteral("xdotool"), {"click", "5"});
    ASSERT_EQ(wheel.exitCode, 0);
    EXPECT_TRUE(waitUntilTextView([&] { return longer.view.verticalScrollBar()->value() > 0; }));
    // Checked with no further waiting once the scroll bar has moved, so the card has to be gone as
    // soon as the text scrolls.
    EXPECT_EQ(longer.view.preview(), nullptr);
    EXPECT_TRUE(longer.log.entries.empty());
}
