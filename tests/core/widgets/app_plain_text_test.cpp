// Text from the server shown through the UI kit's plain-text helpers reads as written.
#include "core/widgets/app_plain_text.h"
#include "support/shown_text.h"

#include <QHBoxLayout>

#include <gtest/gtest.h>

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
