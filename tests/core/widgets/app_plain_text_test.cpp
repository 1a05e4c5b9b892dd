// Text from the server shown through the UI kit's plain-text helpers reads as written.
#include "core/widgets/app_full_text.h"
#include "core/widgets/app_plain_text.h"
#include "core/errors/api_error_text.h"
#include "core/widgets/app_failure_state.h"
#include "core/widgets/app_transient_bar.h"
#include "support/painted_texts.h"
#include "support/shown_text.h"
#include "support/test_support.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

using testing_support::drainEvents;
using testing_support::shownText;
using testing_support::shownToolTip;

TEST(PlainText, LabelsAndTooltipsShowMarkupAsWritten) {
    // Besides tags, an entity is tried: `&amp;` must stay five visible characters and not turn
    // into a single ampersand.
    for (const QString& text : {QStringLiteral("<b>粗</b>"), QStringLiteral("<img src=x>"),
                               QStringLiteral("a &amp; b < c"), QStringLiteral("<i>一</i>")}) {
        QLabel* label = plainLabel(text);
        EXPECT_EQ(shownText(label), text);
        // The label was made without a parent, so nothing else deletes it.
        delete label;
        EXPECT_EQ(shownToolTip(plainToolTip(text)), text);
    }
    // Empty text must stay empty and gain no wrapping markup, because Qt shows no tooltip for an
    // empty string.
    EXPECT_EQ(plainToolTip(QString()), QString());
    EXPECT_EQ(shownToolTip(plainToolTip(QStringLiteral("<b>一</b>\n二"))), QStringLiteral("<b>一</b>\n二"));
    // In action text a single ampersand marks the mnemonic letter, so each one is doubled to be
    // drawn literally.
    EXPECT_EQ(plainActionText(QStringLiteral("R&D & 市场")), QStringLiteral("R&&D && 市场"));
}

TEST(PlainText, AnElidedLabelCutsToItsWidthAndShrinksInALayout) {
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* label = new AppElidedLabel(QStringLiteral("<b>很长的名字</b> and a long tail of words"), &window);
    layout->addWidget(label);
    window.resize(80, 40);
    window.show();
    const QFontMetrics metrics(label->font());
    // The expected cut is computed from the label's own font and inner width, so the check holds
    // whichever font the machine supplies.
    EXPECT_EQ(shownText(label), metrics.elidedText(label->fullText(), Qt::ElideRight, label->contentsRect().width()));
    // Guards the check above: if the whole text fitted into 80 px, it would pass without any cut.
    EXPECT_NE(shownText(label), label->fullText());
    EXPECT_EQ(shownToolTip(label->toolTip()), label->fullText());
    // Widening cuts again from the kept full text, so the lost tail returns and the tooltip,
    // needed only while something is hidden, goes away.
    window.resize(1000, 40);
    layout->activate();
    EXPECT_EQ(shownText(label), label->fullText());
    EXPECT_TRUE(label->toolTip().isEmpty());
}

// ---- server text cut to its place ----

TEST(PlainText, ServerTextIsCutToWhatItsPlaceCanShow) {
    const QString mb(1 << 20, QLatin1Char('x'));
    const QString lines = QStringLiteral("一\n二\n三\n四");
    // The emoji takes two UTF-16 units, at indexes kShownLineChars - 2 and - 1. A cut that keeps
    // kShownLineChars - 1 units and adds an ellipsis would split it, so the whole pair is dropped
    // and the result is one unit shorter than the bound.
    const QString emoji = QString(kShownLineChars - 2, QLatin1Char('a')) + QStringLiteral("😀tail");
    struct Case {
        const char* name;
        QString shown;
        QString expected;  // empty: cut, checked by its bound below
        qsizetype bound;
        int maxBreaks;
    };
    // The shown strings are computed while this list is built, so the trace in the loop covers the
    // checks only. Rows with an expected text leave their bound and break count unread. A "\r\n"
    // becomes two spaces, one for each character.
    const QList<Case> cases = {
        {"short text as written", shownLines(QStringLiteral("<b>签名</b>"), 2), QStringLiteral("<b>签名</b>"), 0, 0},
        {"one line joins its breaks", shownLine(QStringLiteral("a\r\nb")), QStringLiteral("a  b"), 0, 0},
        {"two lines keep two", shownLines(lines, 2), QStringLiteral("一\n二…"), 0, 1},
        {"a block keeps its breaks", shownBlock(lines), lines, 0, 3},
        {"1 MB on one line", shownLine(mb), {}, kShownLineChars, 0},
        {"1 MB on two lines", shownLines(mb, 2), {}, 2 * kShownLineChars, 1},
        {"1 MB as a block", shownBlock(mb), {}, kShownBlockChars, kShownBlockLines - 1},
        {"a block of breaks", shownBlock(QString(100000, QLatin1Char('\n'))), {}, kShownBlockChars,
         kShownBlockLines - 1},
        {"a pair at the cut stays whole", shownLine(emoji), QString(kShownLineChars - 2, QLatin1Char('a')) + QChar(0x2026),
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(c.shown, c.expected);
            continue;
        }
        EXPECT_LE(c.shown.size(), c.bound);
        // Text without breaks must use more than half of its bound, so a cut to almost nothing
        // fails. The block of breaks is exempt, since its line limit stops it long before its
        // character limit.
        if (!c.shown.contains(QLatin1Char('\n'))) {
            EXPECT_GT(c.shown.size(), c.bound / 2);
        }
        EXPECT_TRUE(c.shown.endsWith(QChar(0x2026)));
        EXPECT_LE(c.shown.count(QLatin1Char('\n')), c.maxBreaks);
    }
}

TEST(PlainText, AnElidedLabelHoldsAMegabyteInItsLinesAndWindow) {
    const QString mb = QString(1 << 20, QLatin1Char('w'));
    const QString words = QStringLiteral("长文本 ").repeated(1 << 18);
    // One text has no place to wrap and the other has a space after every word, so both ways of
    // filling a line are covered.
    for (const QString& text : {mb, words}) {
        for (int maxLines : {1, 2, 5}) {
            SCOPED_TRACE(maxLines);
            QWidget window;
            window.resize(480, 300);
            auto* layout = new QVBoxLayout(&window);
            auto* label = new AppElidedLabel(text, &window, maxLines);
            layout->addWidget(label);
            layout->addStretch();
            window.show();
            layout->activate();
            // The label does not keep the megabyte: even its full text is cut, to at most five
            // times kShownLineChars for five lines.
            EXPECT_LE(label->fullText().size(), maxLines * kShownLineChars);
            // The laid-out text may exceed the held one by its added breaks and the ellipsis: five
            // lines add at most 4 + 1 = 5 characters.
            EXPECT_LE(label->text().size(), label->fullText().size() + maxLines);
            EXPECT_LE(label->sizeHint().width(), AppElidedLabel::kMaxHintWidth);
            // A larger minimum would push the window beyond the 480 px it was given.
            EXPECT_LE(window.minimumSizeHint().width(), 480);
            // The extra 40 px leaves room for the layout's margins around the label.
            EXPECT_LE(window.sizeHint().width(), AppElidedLabel::kMaxHintWidth + 40);
            // Its lines fill the width, no more of them than allowed, the last one cut.
            const QStringList shown = label->text().split(QLatin1Char('\n'));
            EXPECT_EQ(shown.size(), maxLines);
            EXPECT_TRUE(shown.constLast().endsWith(QChar(0x2026)));
            const QFontMetrics metrics(label->font());
            for (const QString& line : shown) EXPECT_LE(metrics.horizontalAdvance(line), label->contentsRect().width());
            // Each line but the last takes a full line spacing and the last only the font height;
            // 4 px is slack.
            EXPECT_LE(label->sizeHint().height(), (maxLines - 1) * metrics.lineSpacing() + metrics.height() + 4);
            EXPECT_FALSE(label->toolTip().isEmpty());
        }
    }
}

TEST(PlainText, ATwoLineLabelShowsAShortTextWhole) {
    QWidget window;
    window.resize(600, 200);
    auto* layout = new QVBoxLayout(&window);
    auto* label = new AppElidedLabel(QStringLiteral("<i>签名</i>\n第二行"), &window, 2);
    layout->addWidget(label);
    window.show();
    layout->activate();
    EXPECT_EQ(shownText(label), QStringLiteral("<i>签名</i>\n第二行"));
    EXPECT_TRUE(label->toolTip().isEmpty());
    // At 500 px neither line wraps, so the height is one line spacing for the first line plus the
    // font height of the last.
    EXPECT_EQ(label->heightForWidth(500), label->fontMetrics().lineSpacing() + label->fontMetrics().height());
}

// ---- a text shown in full ----

namespace {

// The text a user gets by selecting all of `view` and copying it.
QString copiedWhole(AppFullText& view) {
    // Goes through the real clipboard, so whatever it held before is overwritten.
    view.selectAll();
    view.copy();
    return QGuiApplication::clipboard()->text();
}

// Counts the paint events of every object it is installed on, so one instance can watch several
// widgets.
class PaintCount : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // Returning false lets the event go on, so the watched widget still paints as usual.
        return false;
    }
};

}  // namespace

// Whatever its length or shape, the text is held whole, copies back as written, and is laid
// out in pieces no longer than the bound, however long its paragraphs.
TEST(FullText, HoldsAndCopiesEveryTextWholeInBoundedPieces) {
    const qsizetype piece = AppFullText::kFullTextPieceChars;
    // Without spaces it can only be cut by length, and three pieces plus 17 characters need at
    // least four blocks.
    const QString noBreak = QString(piece * 3 + 17, QLatin1Char('x'));
    const QString words = QStringLiteral("word ").repeated(int(piece));
    // A pair of surrogates astride the piece's end is not split.
    const QString pair = QString(piece - 1, QLatin1Char('a')) + QStringLiteral("😀") + QStringLiteral("tail");
    // 14 characters repeated 65,536 times make 917,504.
    const QString megabyte = QStringLiteral("公告 with words ").repeated(1 << 16);
    const QList<std::pair<const char*, QString>> cases{
        {"empty", {}},
        {"markup stays text", QStringLiteral("<b>粗</b> & <i>x</i>")},
        {"lines and blank lines", QStringLiteral("一\n\n三\n")},
        {"one long paragraph", noBreak},
        {"words", words},
        {"a pair at a piece's end", pair},
        {"a megabyte", megabyte},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        AppFullText view(text);
        EXPECT_EQ(view.fullText(), text);
        // Copying without a selection leaves the clipboard as it was, so for an empty text the
        // result would be whatever was copied earlier.
        if (!text.isEmpty()) {
            EXPECT_EQ(copiedWhole(view), text);
        }
        int longest = 0;
        for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
            // QTextBlock::length() counts the block's separator too, so one is taken off to get
            // the characters alone.
            longest = std::max(longest, block.length() - 1);
            // U+D83D is the first half of the emoji's pair; a block ending in it would mean that
            // the pair was split between two blocks.
            EXPECT_FALSE(block.text().endsWith(QChar(0xD83D)));
        }
        EXPECT_LE(longest, piece);
    }
    // Pieces of words break where a word ends.
    AppFullText view(words);
    EXPECT_TRUE(view.document()->begin().text().endsWith(QLatin1Char(' ')));
}

// As tall as its text up to its lines, then it scrolls; it reads as a label in a layout, and
// asking its height does not make it paint (a list that asks while painting would never rest).
TEST(FullText, GrowsWithItsTextUpToItsLinesThenScrolls) {
    QWidget window;
    window.resize(400, 600);
    auto* layout = new QVBoxLayout(&window);
    auto* one = new AppFullText(QStringLiteral("one line"), &window, 5);
    auto* three = new AppFullText(QStringLiteral("a\nb\nc"), &window, 5);
    // 41 lines against a limit of 5, so this view has to scroll.
    auto* many = new AppFullText(QStringLiteral("行\n").repeated(40) + QStringLiteral("末行"), &window, 5);
    for (AppFullText* view : {one, three, many}) layout->addWidget(view);
    layout->addStretch();
    window.show();
    drainEvents();
    const int line = one->fontMetrics().lineSpacing();
    EXPECT_NEAR(one->height(), line, 2);
    EXPECT_NEAR(three->height(), 3 * line, 3);
    EXPECT_EQ(many->height(), many->cappedHeight());
    EXPECT_EQ(one->verticalScrollBar()->maximum(), 0);
    ASSERT_GT(many->verticalScrollBar()->maximum(), 0);
    // Scrolled to its end, the view must show the last line. cursorRect() is in viewport
    // coordinates, so it can be tested against the viewport's rectangle directly.
    many->verticalScrollBar()->setValue(many->verticalScrollBar()->maximum());
    drainEvents();
    QTextCursor end(many->document());
    end.movePosition(QTextCursor::End);
    EXPECT_TRUE(many->viewport()->rect().contains(many->cursorRect(end).center()));
    // A narrow width wraps a long line onto more lines.
    auto* wrapped = new AppFullText(QStringLiteral("很长的一句话").repeated(20), nullptr, 50);
    EXPECT_GT(wrapped->heightForWidth(120), 3 * line);
    EXPECT_LT(wrapped->heightForWidth(4000), 2 * line);
    delete wrapped;

    PaintCount count;
    for (AppFullText* view : {one, three, many}) {
        view->installEventFilter(&count);
        // A scroll area draws its content on the viewport, which receives paint events of its own,
        // so both are watched.
        view->viewport()->installEventFilter(&count);
    }
    // Lets the paints still pending from the scrolling above happen first; otherwise they would be
    // counted against the height queries.
    drainEvents();
    count.paints = 0;
    // Each round asks at a width other than the round before, so the heights have to be worked out
    // for a changed width.
    for (int width : {120, 200, 400, 120})
        for (AppFullText* view : {one, three, many}) view->heightForWidth(width);
    drainEvents();
    EXPECT_EQ(count.paints, 0);
}

// ---- one line elided to a width ----

TEST(PlainText, ALineElidedToAWidthIsFirstCutToWhatTheWidthCanShow) {
    const QString mb = testing_support::visibleMegabyte();
    const QString invisible = testing_support::invisibleMegabyte();
    const QString pairAtCut = QString(kShownLineChars - 2, QLatin1Char('a')) + QStringLiteral("😀tail");
    // Five kinds of break or separator, each of which must turn into exactly one space. Qt reads
    // U+009C as a mark between shorter variants of a text, so left in place it could make eliding
    // pick only a part.
    const QString breaks =
        QStringLiteral("a\nb\rc") + QChar(0x2028) + u'd' + QChar(0x2029) + u'e' + QChar(0x9C) + u'f';
    struct Case {
        const char* name;
        QString text;
        int width;
        Qt::TextElideMode mode;
        QString expected;  // empty: cut, checked by its bound below
    };
    const QList<Case> cases = {
        {"a short text as written", QStringLiteral("群名 <b>x</b>"), 200, Qt::ElideRight,
         QStringLiteral("群名 <b>x</b>")},
        {"breaks and the variant mark become spaces", breaks, 200, Qt::ElideRight,
         QStringLiteral("a b c d e f")},
        {"a megabyte at the right", mb, 200, Qt::ElideRight, {}},
        {"a megabyte at the left", mb, 200, Qt::ElideLeft, {}},
        {"a megabyte in the middle", mb, 200, Qt::ElideMiddle, {}},
        {"a wide line keeps a pixel's worth", mb, 3000, Qt::ElideRight, {}},
        {"zero-width characters are counted, not measured", invisible, 200, Qt::ElideRight, {}},
        {"a pair at the cut stays whole", pairAtCut, 100, Qt::ElideRight,
         QString(kShownLineChars - 2, QLatin1Char('a')) + QChar(0x2026)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = shownLineFor(c.text, c.width, c.mode);
        if (!c.expected.isEmpty()) {
            EXPECT_EQ(shown, c.expected);
            continue;
        }
        EXPECT_EQ(shown.size(), shownLineChars(c.width));
        // One character is allowed per pixel, with kShownLineChars as the floor: a width of 3000
        // allows at least 3000 characters.
        EXPECT_EQ(shownLineChars(c.width), qMax<qsizetype>(kShownLineChars, c.width));
        EXPECT_FALSE(shown.contains(QLatin1Char('\n')));
        if (c.mode == Qt::ElideRight) {
            // Apart from the final ellipsis, the result must be the untouched start of the source,
            // with its line breaks turned into spaces.
            EXPECT_EQ(shown.chopped(1),
                      c.text.left(shown.size() - 1).replace(QLatin1Char('\n'), QLatin1Char(' ')));
            EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
        } else if (c.mode == Qt::ElideLeft) {
            EXPECT_TRUE(shown.startsWith(QChar(0x2026)));
            // A cut on the left keeps the end of the source; if that ends in a line break, a space
            // stands there instead.
            EXPECT_EQ(shown.back(), QLatin1Char('\n') == c.text.back() ? QLatin1Char(' ') : c.text.back());
        } else {
            EXPECT_TRUE(shown.contains(QChar(0x2026)));
        }
    }

    // Elided, the line fits its width and never holds more than the cut text.
    const QFontMetrics metrics(QFont{});
    for (const QString& text : {mb, invisible}) {
        const QString elided = elidedShownLine(metrics, text, Qt::ElideRight, 150);
        // Characters without width would pass the pixel check at any length, so the count is
        // bounded separately.
        EXPECT_LE(elided.size(), shownLineChars(150));
        EXPECT_LE(metrics.horizontalAdvance(elided), 150);
    }
    EXPECT_EQ(elidedShownLine(metrics, QStringLiteral("短"), Qt::ElideRight, 150), QStringLiteral("短"));
    const QFontMetricsF metricsF(QFont{});
    // A fractional width is held to the bound of the next whole pixel, 151 for 150.5.
    EXPECT_LE(elidedShownLine(metricsF, invisible, Qt::ElideRight, 150.5).size(), shownLineChars(151));

    // A few lines: breaks kept, cut to what the lines can hold.
    EXPECT_EQ(shownLinesFor(QStringLiteral("a\nb"), 2, 100), QStringLiteral("a\nb"));
    const QString lines = shownLinesFor(mb, 2, 100);
    // Two lines allow twice the bound of one, and the ellipsis is counted within it.
    EXPECT_EQ(lines.size(), 2 * shownLineChars(100));
    EXPECT_TRUE(lines.endsWith(QChar(0x2026)));
}

// ---- error lines ----

// A server message of a megabyte, however a screen passes it on, shows as a short error line:
// the failure state keeps its pane and a bar stays a bar at the foot of its window.
namespace {

QString megabyteErrorMessage() {
    // Mixes scripts, reading directions, a surrogate pair and a line break, so the shortened
    // message has to cope with all of them.
    const QString piece = QStringLiteral("服务器错误 Server error خطأ 😀\n");
    // The division rounds down, so one more repeat brings the text past 1 << 20 characters.
    return piece.repeated((1 << 20) / piece.size() + 1);
}

}  // namespace

TEST(ErrorLines, AMegabyteMessageKeepsItsPlace) {
    const QString mb = megabyteErrorMessage();
    QWidget window;
    window.resize(920, 640);
    auto* failure = new AppFailureState(QStringLiteral("重新加载"), &window);
    failure->setGeometry(0, 0, 600, 640);
    failure->setText(mb);
    failure->setAction([] {});
    window.show();
    testing_support::drainEvents();
    // Found by its object name, so renaming the label inside the failure state breaks this lookup.
    auto* line = failure->findChild<QLabel*>(QStringLiteral("appFailureText"));
    ASSERT_TRUE(line);
    EXPECT_LE(line->text().size(), kMaxErrorTextChars);
    EXPECT_TRUE(line->text().startsWith(QStringLiteral("服务器错误 Server error")));
    EXPECT_LE(failure->sizeHint().height(), 640 / 2);
    // With an action set, the button must still lie inside the pane and not be pushed out by the
    // message.
    EXPECT_TRUE(failure->rect().contains(failure->button()->geometry()));

    struct Bar {
        const char* name;
        // Kept as a callable so that each bar appears only in its own round, after the one before
        // has been deleted.
        std::function<QWidget*()> show;
    };
    const Bar bars[] = {
        {"bar", [&] { return showTransientBar(&window, mb, Qt::red); }},
        {"action bar",
         [&] { return showTransientActionBar(&window, mb, Qt::red, QStringLiteral("重试"), {}); }},
    };
    for (const Bar& b : bars) {
        SCOPED_TRACE(b.name);
        QWidget* bar = b.show();
        ASSERT_TRUE(bar);
        testing_support::drainEvents();
        // In the 640 px window a bar may be at most 213 px high and must start in the lower half,
        // at 320 or below.
        EXPECT_LE(bar->height(), 640 / 3);
        EXPECT_GE(bar->y(), 640 / 2);
        for (const QLabel* label : bar->findChildren<QLabel*>())
            EXPECT_LE(label->text().size(), kMaxErrorTextChars);
        // findChildren() leaves out the object it is called on, so a bar that is itself a label
        // needs its own check.
        if (auto* label = qobject_cast<QLabel*>(bar)) {
            EXPECT_LE(label->text().size(), kMaxErrorTextChars);
        }
        delete bar;
    }
}
