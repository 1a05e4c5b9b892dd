// Text from the server shown through the UI kit's plain-text helpers reads as written.
#include "core/widgets/app_full_text.h"
#include "core/widgets/app_plain_text.h"
#include "support/shown_text.h"
#include "support/test_support.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using testing_support::drainEvents;
using testing_support::shownText;
using testing_support::shownToolTip;

TEST(PlainText, LabelsAndTooltipsShowMarkupAsWritten) {
    for (const QString& text : {QStringLiteral("<b>粗</b>"), QStringLiteral("<img src=x>"),
                               QStringLiteral("a &amp; b < c"), QStringLiteral("<i>一</i>")}) {
        QLabel* label = plainLabel(text);
        EXPECT_EQ(shownText(label), text);
        delete label;
        EXPECT_EQ(shownToolTip(plainToolTip(text)), text);
    }
    EXPECT_EQ(plainToolTip(QString()), QString());
    EXPECT_EQ(shownToolTip(plainToolTip(QStringLiteral("<b>一</b>\n二"))), QStringLiteral("<b>一</b>\n二"));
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
    EXPECT_EQ(shownText(label), metrics.elidedText(label->fullText(), Qt::ElideRight, label->contentsRect().width()));
    EXPECT_NE(shownText(label), label->fullText());
    EXPECT_EQ(shownToolTip(label->toolTip()), label->fullText());
    window.resize(1000, 40);
    layout->activate();
    EXPECT_EQ(shownText(label), label->fullText());
    EXPECT_TRUE(label->toolTip().isEmpty());
}

// ---- server text cut to its place ----

TEST(PlainText, ServerTextIsCutToWhatItsPlaceCanShow) {
    const QString mb(1 << 20, QLatin1Char('x'));
    const QString lines = QStringLiteral("一\n二\n三\n四");
    const QString emoji = QString(kShownLineChars - 2, QLatin1Char('a')) + QStringLiteral("😀tail");
    struct Case {
        const char* name;
        QString shown;
        QString expected;  // empty: cut, checked by its bound below
        qsizetype bound;
        int maxBreaks;
    };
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
            EXPECT_LE(label->fullText().size(), maxLines * kShownLineChars);
            EXPECT_LE(label->text().size(), label->fullText().size() + maxLines);
            EXPECT_LE(label->sizeHint().width(), AppElidedLabel::kMaxHintWidth);
            EXPECT_LE(window.minimumSizeHint().width(), 480);
            EXPECT_LE(window.sizeHint().width(), AppElidedLabel::kMaxHintWidth + 40);
            // Its lines fill the width, no more of them than allowed, the last one cut.
            const QStringList shown = label->text().split(QLatin1Char('\n'));
            EXPECT_EQ(shown.size(), maxLines);
            EXPECT_TRUE(shown.constLast().endsWith(QChar(0x2026)));
            const QFontMetrics metrics(label->font());
            for (const QString& line : shown) EXPECT_LE(metrics.horizontalAdvance(line), label->contentsRect().width());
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
    EXPECT_EQ(label->heightForWidth(500), label->fontMetrics().lineSpacing() + label->fontMetrics().height());
}

// ---- a text shown in full ----

namespace {

// The text a user gets by selecting all of `view` and copying it.
QString copiedWhole(AppFullText& view) {
    view.selectAll();
    view.copy();
    return QGuiApplication::clipboard()->text();
}

class PaintCount : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace

// Whatever its length or shape, the text is held whole, copies back as written, and is laid
// out in pieces no longer than the bound, however long its paragraphs.
TEST(FullText, HoldsAndCopiesEveryTextWholeInBoundedPieces) {
    const qsizetype piece = AppFullText::kFullTextPieceChars;
    const QString noBreak = QString(piece * 3 + 17, QLatin1Char('x'));
    const QString words = QStringLiteral("word ").repeated(int(piece));
    // A pair of surrogates astride the piece's end is not split.
    const QString pair = QString(piece - 1, QLatin1Char('a')) + QStringLiteral("😀") + QStringLiteral("tail");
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
        if (!text.isEmpty()) EXPECT_EQ(copiedWhole(view), text);
        int longest = 0;
        for (QTextBlock block = view.document()->begin(); block.isValid(); block = block.next()) {
            longest = std::max(longest, block.length() - 1);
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
        view->viewport()->installEventFilter(&count);
    }
    drainEvents();
    count.paints = 0;
    for (int width : {120, 200, 400, 120})
        for (AppFullText* view : {one, three, many}) view->heightForWidth(width);
    drainEvents();
    EXPECT_EQ(count.paints, 0);
}
