// The workflow section's rule tables: categories and grouping, grid columns, the list's search
// filter and row texts, which instance the list shows, the divider clamp, the one-time window
// widening, the badge, and the form controls' type resolution, number filter and parsers.
#include "features/workflow/presentation/workflow_rules.h"

#include "core/theme/app_icons.h"

#include <gtest/gtest.h>

#include <QSet>

#include <stdexcept>

namespace {

using namespace orvane;

WorkflowTemplate tpl(const QString& name, const QString& category) {
    WorkflowTemplate t;
    t.id = name;
    t.name = name;
    t.category = category;
    return t;
}

// Each instance starts as PENDING with canApprove at its default; tests that need another state
// set it afterwards.
WorkflowInstance inst(const QString& id, const QString& title = {}, const QString& initiator = {}) {
    WorkflowInstance i;
    i.id = id;
    i.title = title;
    i.initiatorName = initiator;
    i.status = QStringLiteral("PENDING");
    return i;
}

QStringList ids(const QList<WorkflowInstance>& list) {
    QStringList out;
    for (const auto& i : list) out << i.id;
    return out;
}

// Known groups come first in a fixed order, whatever order the templates arrive in; codes outside
// it follow in the order they are first met.
TEST(WorkflowCategories, GroupsFollowTheFixedOrderThenFirstMet) {
    struct Case {
        QList<WorkflowTemplate> templates;
        QStringList groups;
        QStringList labels;
    };
    // In the first case expense is met before leave but listed after it, the blank category turns
    // into _other, and Custom comes last. Blanks around a code are cut, so " leave " joins leave.
    // A stored other stays apart from _other although both read 其他. Leave is not leave, so it
    // follows approval, as does business, which has a label but no place in the fixed order.
    const QList<Case> cases{
        {{tpl("a", "expense"), tpl("b", "leave"), tpl("c", "Custom"), tpl("d", "")},
         {"leave", "expense", "_other", "Custom"},
         {"请假", "报销", "其他", "Custom"}},
        {{tpl("a", " leave "), tpl("b", "leave")}, {"leave"}, {"请假"}},
        {{tpl("a", "other"), tpl("b", "  ")}, {"_other", "other"}, {"其他", "其他"}},
        {{tpl("a", "Leave"), tpl("b", "business"), tpl("c", "approval")},
         {"approval", "Leave", "business"},
         {"通用审批", "Leave", "业务"}},
    };
    for (const Case& c : cases) {
        const QStringList groups = groupWorkflowCategories(c.templates);
        EXPECT_EQ(groups, c.groups);
        QStringList labels;
        for (const QString& g : groups) labels << workflowCategoryLabel(g);
        EXPECT_EQ(labels, c.labels);
    }
}

TEST(WorkflowCategories, LabelsAndSevenGlyphs) {
    // A code without a label reads as itself, which is why LEAVE stays LEAVE. The empty code reads
    // like other.
    const QList<QPair<QString, QString>> labels{
        {"leave", "请假"}, {"expense", "报销"}, {"businesstrip", "出差"}, {"overtime", "加班"}, {"approval", "通用审批"},
        {"hr", "人事"},    {"finance", "财务"}, {"admin", "行政"},        {"legal", "法务"},    {"resign", "离职"},
        {"business", "业务"}, {"other", "其他"}, {"_other", "其他"},      {"", "其他"},         {"LEAVE", "LEAVE"}};
    for (const auto& [code, label] : labels) EXPECT_EQ(workflowCategoryLabel(code), label) << code.toStdString();
    EXPECT_EQ(workflowCategoryIcon("leave"), workflowCategoryIcon("overtime"));
    EXPECT_EQ(workflowCategoryIcon("expense"), workflowCategoryIcon("finance"));
    EXPECT_EQ(workflowCategoryIcon("hr"), workflowCategoryIcon("resign"));
    EXPECT_EQ(workflowCategoryIcon("whatever"), AppIcons::kClipboardCheck);
    EXPECT_EQ(workflowCategoryIcon("approval"), AppIcons::kClipboardCheck);
    // The pairs above share a glyph and approval has the clipboard, so those seven codes give at
    // most four glyphs; the remaining codes must bring at least three more to reach 7.
    QSet<char32_t> distinct;
    for (const char* code : {"leave", "overtime", "expense", "finance", "hr", "resign", "businesstrip", "admin",
                             "legal", "approval", "business", "other", "", "x"})
        distinct.insert(workflowCategoryIcon(QString::fromLatin1(code)));
    EXPECT_EQ(distinct.size(), 7);
}

TEST(WorkflowCategories, GridColumns) {
    struct Case {
        double width;
        int launchColumns;
        double launchWidth;
        int manageColumns;
        double manageWidth;
    };
    // Tiles share what is left after gaps of 12 between columns: at 500 wide, three launch tiles
    // get (500 - 2 * 12) / 3 and two manage tiles get (500 - 12) / 2 = 244. At 100 wide there are
    // still two columns, of 44 each.
    for (const Case& c : {Case{500, 3, (500.0 - 24) / 3, 2, 244}, Case{2000, 6, (2000.0 - 60) / 6, 4, (2000.0 - 36) / 4},
                          Case{100, 2, 44, 2, 44}}) {
        const auto launch = workflowLaunchGridMetrics(c.width);
        const auto manage = workflowManageGridMetrics(c.width);
        EXPECT_EQ(launch.columns, c.launchColumns) << c.width;
        EXPECT_DOUBLE_EQ(launch.tileWidth, c.launchWidth) << c.width;
        EXPECT_EQ(manage.columns, c.manageColumns) << c.width;
        EXPECT_DOUBLE_EQ(manage.tileWidth, c.manageWidth) << c.width;
    }
}

TEST(WorkflowCategories, LaunchSearchNameOnlyAndTexts) {
    const QList<WorkflowTemplate> all{tpl("Leave request", "x"), tpl("请假", "leave")};
    // The search text is trimmed before it is matched. The second template has the word only in
    // its category, in lower case, and must not be found.
    const auto found = filterLaunchTemplates(all, QStringLiteral("  Leave "));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().name, "Leave request");
    EXPECT_EQ(workflowLaunchEmptyText(false, false), "暂无可发起的审批表单，请联系管理员配置");
    EXPECT_EQ(workflowLaunchEmptyText(false, true), "暂无可发起的审批表单，请到「审批表单」配置");
    EXPECT_EQ(workflowLaunchEmptyText(true, true), "没有匹配的审批单");
    WorkflowTemplate t = tpl("差旅", "expense");
    t.description = QStringLiteral("  出差报销 ");
    EXPECT_EQ(workflowManageTileSubtitle(t), "报销 · 出差报销");
    t.description = QStringLiteral("   ");
    EXPECT_EQ(workflowManageTileSubtitle(t), "报销");
}

TEST(WorkflowList, FilterAndShownInstance) {
    const QList<WorkflowInstance> loaded{inst("1", "报销", "张三"), inst("2", "请假", "李四"), inst("3", "加班", "王五")};
    // Search by initiator; the first remaining row is shown.
    auto view = workflowListView(loaded, QStringLiteral(" 张 "), std::nullopt, {});
    EXPECT_EQ(ids(view.rows), QStringList{"1"});
    EXPECT_EQ(view.shown->id, "1");
    EXPECT_EQ(ids(workflowListView(loaded, {}, std::nullopt, {}).rows), (QStringList{"1", "2", "3"}));
    // A selected instance the search filters out is listed first.
    view = workflowListView(loaded, QStringLiteral("张"), inst("3", "加班"), {});
    EXPECT_EQ(ids(view.rows), (QStringList{"3", "1"}));
    EXPECT_EQ(view.shown->id, "3");
    // A wanted id not in the list leaves the selected one pinned; once listed, its row wins.
    WorkflowInstance fetched = inst("9", "新的");
    view = workflowListView(loaded, {}, fetched, QStringLiteral("9"));
    EXPECT_EQ(ids(view.rows), (QStringList{"9", "1", "2", "3"}));
    // Same id, another title: the title tells which of the two copies is shown. Once 9 is among
    // the loaded rows it keeps its place at the end instead of being put first.
    WorkflowInstance reloaded = inst("9", "新的（已刷新）");
    view = workflowListView(loaded + QList<WorkflowInstance>{reloaded}, {}, fetched, QStringLiteral("9"));
    EXPECT_EQ(view.shown->title, "新的（已刷新）");
    EXPECT_EQ(ids(view.rows), (QStringList{"1", "2", "3", "9"}));
    // The selected instance takes its reloaded copy: someone else approved it meanwhile.
    WorkflowInstance stale = inst("2", "请假", "李四");
    stale.status = QStringLiteral("PENDING");
    stale.canApprove = true;
    QList<WorkflowInstance> fresh = loaded;
    fresh[1].status = QStringLiteral("APPROVED");
    fresh[1].canApprove = false;
    // The empty search leaves row 2 in the list, while 张 filters it out, as it belongs to 李四.
    // Either way the loaded copy with the same id has to replace the selected one, or the user
    // would still be offered an approval already given.
    for (const QString& search : {QString(), QStringLiteral("张")}) {
        view = workflowListView(fresh, search, stale, {});
        ASSERT_TRUE(view.shown);
        EXPECT_EQ(view.shown->status, "APPROVED") << search.toStdString();
        EXPECT_FALSE(view.shown->canApprove);
    }
    // Nothing loaded, nothing selected: the empty state.
    EXPECT_FALSE(workflowListView({}, {}, std::nullopt, {}).shown);
    EXPECT_FALSE(workflowListView(loaded, QStringLiteral("赵"), std::nullopt, {}).shown);
    EXPECT_EQ(workflowEmptyText("todo"), "暂无待办审批");
    EXPECT_EQ(workflowEmptyText("initiated"), "暂无我发起的审批");
}

TEST(WorkflowList, RowTexts) {
    WorkflowInstance i = inst("1");
    // The title falls back to the template's name and then to a fixed text; type, applicant and
    // time show a dash when empty.
    EXPECT_EQ(workflowRowTitle(i), "未命名审批");
    EXPECT_EQ(workflowRowType(i), "—");
    EXPECT_EQ(workflowRowApplicant(i), "—");
    EXPECT_EQ(workflowRowTime(i), "—");
    i.templateName = QStringLiteral("报销单");
    EXPECT_EQ(workflowRowTitle(i), "报销单");
    i.createdAt = QDateTime(QDate(2024, 5, 1), QTime(8, 30));
    EXPECT_EQ(workflowRowTime(i), "2024-05-01 08:30");
    struct Case {
        QString status;
        bool canApprove;
        QString label;
    };
    // canApprove makes a difference while the status is PENDING: true reads 待审批, false 进行中.
    // APPROVED with canApprove set still reads 已通过, and a status without a label, such as
    // ARCHIVED, is shown as it is.
    for (const Case& c : {Case{"PENDING", true, "待审批"}, Case{"PENDING", false, "进行中"},
                          Case{"APPROVED", true, "已通过"}, Case{"REJECTED", false, "已驳回"},
                          Case{"WITHDRAWN", false, "已撤回"}, Case{"ARCHIVED", false, "ARCHIVED"}}) {
        i.status = c.status;
        i.canApprove = c.canApprove;
        EXPECT_EQ(workflowRowStatus(i), c.label) << c.status.toStdString();
    }
}

TEST(WorkflowList, DividerClampAndBadge) {
    // The width is held between 340 and 720: 560 + 1000 gives 720 and 560 - 1000 gives 340.
    EXPECT_EQ(clampWorkflowListWidth(560 + 1000), 720);
    EXPECT_EQ(clampWorkflowListWidth(560 - 1000), 340);
    EXPECT_EQ(clampWorkflowListWidth(600), 600);
    EXPECT_EQ(workflowBadgeText(0), "");
    EXPECT_EQ(workflowBadgeText(99), "99");
    EXPECT_EQ(workflowBadgeText(100), "99+");
}

// The list gives way to the detail in a narrow area, down to its narrowest; it never asks for
// more room than the area has (the window is never widened for it).
TEST(WorkflowList, ShownListWidthLeavesTheDetailItsRoom) {
    struct Case {
        double chosen;
        int area;
        int shown;
    };
    // The list gives up width so that 285 of the area remain: 779 - 285 = 494 and 549 - 285 = 264.
    // At 400 that would leave it 115, so it stops at 240, which is below the 340 that
    // clampWorkflowListWidth() allows for the chosen width. Spare room does not stretch it: 340 in
    // 2000 stays 340.
    const QList<Case> cases = {
        {560, 1200, 560},  // room enough: as chosen
        {720, 779, 494},   // a 1000 wide window: the detail keeps 280
        {560, 549, 264},   // 920 wide beside the default rail
        {560, 400, 240},   // narrower still: the list's narrowest, the detail gets less
        {340, 2000, 340},
    };
    for (const Case& c : cases)
        EXPECT_EQ(workflowShownListWidth(c.chosen, c.area), c.shown) << c.chosen << " in " << c.area;
}

TEST(WorkflowDetailLabels, ChipsTagsAndActions) {
    // One code reads differently by place: PENDING is 进行中 for the whole instance, 待审批 for a step
    // and no text at all for an approver. Codes without a label pass through unchanged.
    EXPECT_EQ(workflowDetailStatusLabel("APPROVED"), "已通过");
    EXPECT_EQ(workflowDetailStatusLabel("PENDING"), "进行中");
    EXPECT_EQ(workflowDetailStatusLabel("DRAFT"), "DRAFT");
    EXPECT_EQ(workflowDetailStepTag("DONE"), "已完成");
    EXPECT_EQ(workflowDetailStepTag("CURRENT"), "进行中");
    EXPECT_EQ(workflowDetailStepTag("REJECTED"), "已驳回");
    EXPECT_EQ(workflowDetailStepTag("PENDING"), "待审批");
    EXPECT_EQ(workflowDetailStepTag("SKIPPED"), "SKIPPED");
    EXPECT_EQ(workflowDetailApproverAction("APPROVED"), "已同意");
    EXPECT_EQ(workflowDetailApproverAction("REJECTED"), "已拒绝");
    EXPECT_EQ(workflowDetailApproverAction("CC"), "CC");
    EXPECT_EQ(workflowDetailApproverAction("CANCELLED"), "CANCELLED");
    EXPECT_EQ(workflowDetailApproverAction("PENDING"), "");
    EXPECT_EQ(workflowDetailApproverAction(""), "");
    WorkflowInstance i = inst("1");
    i.number = QStringLiteral("WF-7");
    EXPECT_EQ(workflowDetailMetaLine(i), "WF-7");
    i.number.clear();
    i.createdAt = QDateTime(QDate(2024, 5, 1), QTime(8, 30));
    EXPECT_EQ(workflowDetailMetaLine(i), "  ·  2024-05-01 08:30");
}

WorkflowFormField field(const QString& type, const QString& label = QStringLiteral("请假类型"),
                        QStringList options = {}) {
    WorkflowFormField f;
    f.key = QStringLiteral("k");
    f.type = type;
    f.label = label;
    f.options = std::move(options);
    return f;
}

TEST(WorkflowFormRules, TypeResolutionAndPlaceholders) {
    struct Case {
        WorkflowFormField field;
        WorkflowControlKind kind;
        QString placeholder;
    };
    // Options decide before the type does, so a date field with an option becomes a select; a
    // select without options stays one. Otherwise the type is matched without regard to case or
    // outer blanks, and an unknown or empty one becomes a text field. Date and time placeholders
    // leave the label out.
    const QList<Case> cases{
        {field("multiSelect", "请假类型", {"年假", "病假"}), WorkflowControlKind::select, "请选择请假类型"},
        {field("date", "请假类型", {"a"}), WorkflowControlKind::select, "请选择请假类型"},
        {field("select"), WorkflowControlKind::select, "请选择请假类型"},
        {field("Date"), WorkflowControlKind::date, "请选择"},
        {field(" TIME "), WorkflowControlKind::time, "请选择"},
        {field("dateTime"), WorkflowControlKind::dateTime, "请选择"},
        {field("number"), WorkflowControlKind::number, "请输入请假类型"},
        {field("textarea"), WorkflowControlKind::textArea, "请输入请假类型"},
        {field("email"), WorkflowControlKind::text, "请输入请假类型"},
        {field(""), WorkflowControlKind::text, "请输入请假类型"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(workflowControlKind(c.field), c.kind) << c.field.type.toStdString();
        EXPECT_EQ(workflowControlPlaceholder(c.field), c.placeholder) << c.field.type.toStdString();
    }
    WorkflowFormField own = field("date");
    own.placeholder = QStringLiteral("开始日期");
    EXPECT_EQ(workflowControlPlaceholder(own), "开始日期");
}

TEST(WorkflowFormRules, NumberFilterAndParsers) {
    // The filter keeps ASCII digits and points without judging the result: -12,5 turns into 125
    // and 1.2.3 stays, while full-width digits are dropped.
    EXPECT_EQ(filterWorkflowNumber("-12,5"), "125");
    EXPECT_EQ(filterWorkflowNumber("1.2.3"), "1.2.3");
    EXPECT_EQ(filterWorkflowNumber("１２abc"), "");

    EXPECT_EQ(tryParseWorkflowDate("2024-05-01"), QDate(2024, 5, 1));
    // A time after the date is accepted and dropped. The 30th of February below is refused, not
    // moved into March.
    EXPECT_EQ(tryParseWorkflowDate(" 2024-05-01T08:30:00 "), QDate(2024, 5, 1));
    EXPECT_FALSE(tryParseWorkflowDate("2024-02-30"));
    EXPECT_FALSE(tryParseWorkflowDate("  "));
    EXPECT_FALSE(tryParseWorkflowDate("五月"));

    EXPECT_EQ(tryParseWorkflowTime("9:5"), QTime(9, 5));
    // Seconds are dropped here, while the date-time parser below keeps them. The colon is
    // required, so 0930 is refused.
    EXPECT_EQ(tryParseWorkflowTime("09:30:15"), QTime(9, 30));
    EXPECT_FALSE(tryParseWorkflowTime("0930"));
    EXPECT_FALSE(tryParseWorkflowTime("a:b"));
    EXPECT_EQ(formatWorkflowTime(9, 5), "09:05");

    EXPECT_EQ(tryParseWorkflowDateTime("2024-05-01 08:30:59"), QDateTime(QDate(2024, 5, 1), QTime(8, 30, 59)));
    EXPECT_EQ(tryParseWorkflowDateTime("2024-05-01 08:30"), QDateTime(QDate(2024, 5, 1), QTime(8, 30)));
    EXPECT_EQ(tryParseWorkflowDateTime("2024-05-01T08:30"), QDateTime(QDate(2024, 5, 1), QTime(8, 30)));
    EXPECT_FALSE(tryParseWorkflowDateTime("tomorrow"));
}

TEST(WorkflowFormRules, PickerInitialDateStaysInRange) {
    const QDate today(2026, 12, 16);
    // For 2026-12-16 the range ends on 1 January 2036, not on 16 December of that year. It starts
    // on 2000-01-01, and a date outside it moves to the nearer end.
    EXPECT_EQ(workflowPickerLastDate(today), QDate(2036, 1, 1));
    EXPECT_EQ(workflowPickerInitialDate(QDate(1999, 3, 1), today), QDate(2000, 1, 1));
    EXPECT_EQ(workflowPickerInitialDate(QDate(2040, 3, 1), today), QDate(2036, 1, 1));
    EXPECT_EQ(workflowPickerInitialDate(QDate(2024, 5, 1), today), QDate(2024, 5, 1));
    EXPECT_EQ(workflowPickerInitialDate(std::nullopt, today), today);
}

}  // namespace
