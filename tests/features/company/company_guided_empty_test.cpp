// The guided empty state as a user sees it, offscreen in both themes.
#include "features/company/presentation/company_guided_empty.h"

#include "core/theme/app_icons.h"
#include "core/widgets/app_primary_button.h"
#include "core/widgets/ui_snapshot.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Checks which texts the empty state shows, when it offers a button and how it treats markup. The
// helper gathers visible non-empty labels first and visible primary buttons after them, so its
// result follows that order, not the position on screen. The first test shows the widget in a host
// per theme; the other two never show theirs, so they look at child objects instead of visible
// texts.
QStringList visibleTexts(const QWidget& root) {
    QStringList texts;
    for (const QLabel* label : root.findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty()) texts.append(label->text());
    for (const AppPrimaryButton* button : root.findChildren<AppPrimaryButton*>())
        if (button->isVisible()) texts.append(button->label());
    return texts;
}

}  // namespace

TEST(CompanyGuidedEmpty, ShowsItsTextsAndStartsTheFirstStep) {
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        ui_test::ThemedHost host(*theme, QSize(480, 320));
        // Declared inside the loop, so the count starts at 0 for each theme and one click must
        // bring it to exactly 1.
        int pressed = 0;
        auto* empty = new CompanyGuidedEmpty(AppIcons::kBuilding, QStringLiteral("还没有部门"),
                                             QStringLiteral("创建第一个部门，把成员按团队组织起来"),
                                             QStringLiteral("新建部门"), [&] { ++pressed; });
        host.add(empty);
        host.show();
        EXPECT_EQ(visibleTexts(*host.window),
                  (QStringList{"还没有部门", "创建第一个部门，把成员按团队组织起来", "新建部门"}));
        ASSERT_NE(empty->actionButton(), nullptr);
        EXPECT_LE(empty->actionButton()->parentWidget()->width(), CompanyGuidedEmpty::kMaxWidth);
        // The help line is the secondary grey, lighter than the title in either theme.
        const QList<QLabel*> labels = empty->findChildren<QLabel*>();
        // Stops the test before labels[0] and labels[1] are read if a label is missing.
        ASSERT_EQ(labels.size(), 2);
        EXPECT_NE(labels[0]->palette().color(QPalette::WindowText), labels[1]->palette().color(QPalette::WindowText));
        QTest::mouseClick(empty->actionButton(), Qt::LeftButton);
        EXPECT_EQ(pressed, 1);
        host.save(QStringLiteral("company-guided-empty"), *theme);
    }
}

TEST(CompanyGuidedEmpty, NoButtonWithoutBothLabelAndHandler) {
    // The empty braces make a handler with no function in it, so a button here would have nothing
    // to run.
    const CompanyGuidedEmpty labelOnly(AppIcons::kBuilding, "还没有子公司", "说明", QStringLiteral("新建子公司"), {});
    EXPECT_EQ(labelOnly.actionButton(), nullptr);
    EXPECT_TRUE(labelOnly.findChildren<AppPrimaryButton*>().isEmpty());
    const CompanyGuidedEmpty handlerOnly(AppIcons::kBuilding, "还没有子公司", "说明", std::nullopt, [] {});
    EXPECT_EQ(handlerOnly.actionButton(), nullptr);
}

TEST(CompanyGuidedEmpty, ServerTextStaysPlain) {
    const CompanyGuidedEmpty empty(AppIcons::kBuilding, "<b>星河</b>", "a &amp; b");
    // The tags come back unchanged, and a PlainText label draws them as characters instead of
    // making 星河 bold.
    EXPECT_EQ(empty.title(), QStringLiteral("<b>星河</b>"));
    for (const QLabel* label : empty.findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
}
