// The template editor, its node and field dialogs and the options editor, offscreen: what a
// user reads in the rows, what the dialogs return, and what a save does with the user's work.
#include "features/workflow/presentation/form_field_options_editor.h"
#include "features/workflow/presentation/workflow_template_dialogs.h"
#include "features/workflow/presentation/workflow_template_editor.h"

#include "features/company/company_test_support.h"

#include "core/widgets/app_select.h"
#include "core/widgets/app_select_menu.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

using namespace orvane;
using company_test::saveThemed;
using testing_support::drainEvents;
using testing_support::startTask;
using testing_support::waitUntil;

// The name is fixed and no condition is set; tests that need others set them on the result.
WorkflowNodeDefinition node(const QString& approverType, const QString& mode, QStringList ids, QStringList roles,
                            const QString& type = QStringLiteral("APPROVAL")) {
    WorkflowNodeDefinition n;
    n.name = QStringLiteral("主管审批");
    n.type = type;
    n.approverType = approverType;
    n.approvalMode = mode;
    n.approverIds = std::move(ids);
    n.approverRoles = std::move(roles);
    return n;
}

WorkflowFormField field(const QString& key, const QString& label, const QString& type, bool required,
                        QStringList options = {}) {
    WorkflowFormField f;
    f.key = key;
    f.label = label;
    f.type = type;
    f.required = required;
    f.options = std::move(options);
    return f;
}

TEST(WorkflowTemplateTexts, NodeSummariesReadWhoApprovesAndHow) {
    struct Case {
        WorkflowNodeDefinition node;
        const char* summary;
    };
    // USER counts the ids and ignores the roles; ROLE and DEPT list the roles, and DEPT shows hr
    // although it has an id too. An empty list on the side that counts reads as approved
    // automatically, even if the other list is filled. The mode is matched without regard to case,
    // and a BRANCH node shows its type alone.
    const Case cases[] = {
        {defaultWorkflowNode(), "审批 · manager · 或签"},
        {node("USER", "ANY", {"1", "2", "3"}, {"hr"}), "审批 · 3 位指定成员 · 或签"},
        {node("ROLE", "ALL", {}, {}), "审批 · 无审批人（自动通过） · 会签"},
        {node("USER", "ALL", {}, {"hr"}), "审批 · 无审批人（自动通过） · 会签"},
        {node("ROLE", "any", {}, {"manager", "hr"}), "审批 · manager、hr · 或签"},
        {node("DEPT", "ANY", {"1"}, {"hr"}), "审批 · hr · 或签"},
        {node("USER", "ALL", {"1", "2"}, {}, "BRANCH"), "条件分支"},
    };
    for (const Case& c : cases) EXPECT_EQ(workflowNodeSummary(c.node), QString::fromUtf8(c.summary)) << c.summary;
}

TEST(WorkflowTemplateTexts, FieldRowsAndTypeLabels) {
    // The key and the type label are joined with a dot, and 必填 follows for a required field only,
    // so an optional one has no third part.
    EXPECT_EQ(workflowFieldSummary(field("start", "开始", "datetime", true)), QStringLiteral("start · 日期时间 · 必填"));
    EXPECT_EQ(workflowFieldSummary(field("days", "天数", "number", false)), QStringLiteral("days · 数字"));
    EXPECT_EQ(workflowFieldTypeLabel(QStringLiteral("time")), QStringLiteral("时间"));
    EXPECT_EQ(workflowFieldTypeLabel(QStringLiteral("multiSelect")), QStringLiteral("多选"));
    // Compared exactly: other spellings and unknown types read as a one-line text.
    EXPECT_EQ(workflowFieldTypeLabel(QStringLiteral("multiselect")), QStringLiteral("单行文本"));
    EXPECT_EQ(workflowFieldTypeLabel(QStringLiteral("email")), QStringLiteral("单行文本"));
    EXPECT_EQ(workflowFieldTypes().size(), 8);
}

TEST(WorkflowTemplateTexts, RoleCodesSplitAtCommasAndBlanksOnly) {
    // Empty pieces are dropped, so doubled commas and blanks add no code. A full-width comma does
    // not separate: the text stays a single code. A role code cannot hold a blank, since sales
    // lead becomes two codes.
    EXPECT_EQ(splitWorkflowRoleCodes(QStringLiteral("manager, hr  finance,,")),
              QStringList({"manager", "hr", "finance"}));
    EXPECT_EQ(splitWorkflowRoleCodes(QStringLiteral("manager，hr")), QStringList({QStringLiteral("manager，hr")}));
    EXPECT_EQ(splitWorkflowRoleCodes(QStringLiteral("sales lead")), QStringList({"sales", "lead"}));
    EXPECT_EQ(splitWorkflowRoleCodes(QStringLiteral(" ,\t, ")), QStringList());
}

TEST(WorkflowTemplateTexts, FormsThatCouldNeverBeSubmittedAreNamed) {
    EXPECT_EQ(workflowFormProblem({field("a", "甲", "text", true), field("b", "乙", "select", true, {"x"})}), std::nullopt);
    // An optional select may be empty; so may a required field of another type.
    EXPECT_EQ(workflowFormProblem({field("a", "甲", "select", false), field("b", "乙", "number", true)}), std::nullopt);
    // Both fields are named by their labels, as the key alone would not tell the user which two
    // rows to change.
    EXPECT_EQ(workflowFormProblem({field("day", "开始", "date", true), field("day", "结束", "date", true)}),
              QStringLiteral("字段「开始」和「结束」的字段键都是 day，请改用不同的字段键"));
    // An option made of blanks counts as none. The type is compared without regard to case or
    // outer blanks, so " Select " below falls under the same rule.
    EXPECT_EQ(workflowFormProblem({field("kind", "请假类型", "multiSelect", true, {" "})}),
              QStringLiteral("必填字段「请假类型」是选择类型，请至少添加一个选项"));
    EXPECT_EQ(workflowFormProblem({field("kind", "类型", " Select ", true)}),
              QStringLiteral("必填字段「类型」是选择类型，请至少添加一个选项"));
}

// ---- options editor ----

class OptionsEditorTest : public ::testing::Test {
protected:
    // The editor has no parent, so it is deleted here, while reports, which its callback writes
    // to, still exists.
    void TearDown() override {
        delete editor;
        drainEvents();
    }
    // Call it once per test, because TearDown() deletes only the editor made last. The callback
    // keeps each report, so reports.last() is the current list and the size tells how often the
    // editor reported.
    void make(const QStringList& options) {
        editor = new FormFieldOptionsEditor(options, [this](const QStringList& v) { reports.append(v); });
        editor->resize(400, 300);
        editor->show();
        drainEvents();
    }
    // Read from the row widgets and not from the reports, so that tests can compare what is seen
    // with what was reported.
    QStringList rowTexts() const {
        QStringList texts;
        for (int i = 0; i < editor->rowCount(); ++i) texts << editor->rowEdit(i)->text();
        return texts;
    }
    FormFieldOptionsEditor* editor = nullptr;
    QList<QStringList> reports;
};

TEST_F(OptionsEditorTest, StartsCleanedReportsOnceShownAndKeepsOneRow) {
    make({QStringLiteral(" 事假 "), QString(), QStringLiteral("病假")});
    EXPECT_EQ(rowTexts(), QStringList({"事假", "病假"}));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.last(), QStringList({"事假", "病假"}));
    // The hint counts from 1, so row index 1 reads 选项 2.
    EXPECT_EQ(editor->rowEdit(1)->placeholderText(), QStringLiteral("选项 2"));

    editor->rowRemoveButton(0)->click();
    EXPECT_EQ(rowTexts(), QStringList({"病假"}));
    EXPECT_EQ(reports.last(), QStringList({"病假"}));
    // Removing the only row leaves an empty one to type in. Empty texts are left out of the
    // report, so it is an empty list while rowCount() stays 1.
    editor->rowRemoveButton(0)->click();
    EXPECT_EQ(editor->rowCount(), 1);
    EXPECT_EQ(rowTexts(), QStringList({""}));
    EXPECT_EQ(reports.last(), QStringList());
    const int before = static_cast<int>(reports.size());
    // With one row left, index 3 is past the end; the call is ignored and sends no report.
    editor->removeAt(3);
    EXPECT_EQ(reports.size(), before);

    editor->addButton()->click();
    EXPECT_EQ(editor->rowCount(), 2);
    QTest::keyClicks(editor->rowEdit(0), "A");
    QTest::keyClicks(editor->rowEdit(1), "A");
    EXPECT_EQ(reports.last(), QStringList({"A", "A"}));  // equal texts are both kept
}

TEST_F(OptionsEditorTest, DraggingTheFirstRowBelowTheThirdMovesItLast) {
    make({QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")});
    QWidget* handle = editor->rowHandle(0);
    const QWidget* third = editor->rowEdit(2)->parentWidget();
    const QPoint pressAt = handle->rect().center();
    // The drop lies two pixels above the third row's lower edge, so that the dragged row goes
    // after it and not before. The point is put in the handle's own coordinates, since the handle
    // receives the move and the release although they lie outside it.
    const QPoint dropAt = handle->mapFromGlobal(third->mapToGlobal(QPoint(10, third->height() - 2)));
    QTest::mousePress(handle, Qt::LeftButton, {}, pressAt);
    // draggingRow() gives the pressed row during a drag and -1 once the button is released.
    EXPECT_EQ(editor->draggingRow(), 0);
    // Built by hand so that the event names the left button as held during the move, which is how
    // a drag differs from hovering.
    QMouseEvent move(QEvent::MouseMove, QPointF(dropAt), QPointF(handle->mapToGlobal(dropAt)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, dropAt);
    EXPECT_EQ(editor->draggingRow(), -1);
    EXPECT_EQ(rowTexts(), QStringList({"二", "三", "一"}));
    EXPECT_EQ(reports.last(), QStringList({"二", "三", "一"}));
    // Hints go by position and do not travel with the row: the text moved from the top now sits
    // beside the third hint.
    EXPECT_EQ(editor->rowEdit(2)->placeholderText(), QStringLiteral("选项 3"));

    // A drop where it started changes nothing.
    const int before = static_cast<int>(reports.size());
    QTest::mousePress(editor->rowHandle(1), Qt::LeftButton);
    QTest::mouseRelease(editor->rowHandle(1), Qt::LeftButton);
    EXPECT_EQ(rowTexts(), QStringList({"二", "三", "一"}));
    EXPECT_EQ(reports.size(), before);
}

// ---- node dialog ----

class DialogTest : public company_test::PaneFixture {
protected:
    void SetUp() override {
        container = company_test::makeContainer(repo, {});
        window.resize(1000, 800);
        window.show();
    }
    // Replaces the whole text with a single key event. Unlike setText(), the line edit treats this
    // as an edit by the user and emits textEdited. QTest::keyClicks() turns each character into
    // Latin-1, which would lose the Chinese texts.
    static void type(QLineEdit* edit, const QString& text) {
        edit->selectAll();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &press);
    }
    // Chooses through the select's own menu, as a user does.
    static void pick(AppSelect* select, const QString& value) {
        select->openMenu();
        drainEvents();
        // A failed ASSERT here ends pick() only and not the calling test, so the checks after the
        // call still run.
        ASSERT_NE(select->menu(), nullptr);
        // Options are matched by value and clicked by index, so the menu must list its items in
        // the order of options(). A value that is not among them clicks no item, and the select
        // keeps what it had.
        for (int i = 0; i < select->options().size(); ++i)
            if (select->options()[i].value.toString() == value) QTest::mouseClick(select->menu()->item(i), Qt::LeftButton, {}, QPoint(20, 20));
        drainEvents();
    }
};

TEST_F(DialogTest, NewNodeConfirmedAtOnceIsTheDefaultNode) {
    // std::nullopt asks for a new node. The dialog fills in the defaults itself, so confirming
    // without typing has to give the node whose summary reads 审批 · manager · 或签.
    WorkflowNodeDialog dialog(*container, std::nullopt, &window);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("添加审批节点"));
    EXPECT_TRUE(dialog.showsRoles());
    EXPECT_EQ(dialog.rolesEdit()->placeholderText(), QStringLiteral("多个角色使用逗号分隔"));
    EXPECT_EQ(dialog.conditionEdit()->placeholderText(), QStringLiteral("可选，条件表达式"));
    dialog.okButton()->click();
    ASSERT_TRUE(dialog.answer().has_value());
    const WorkflowNodeDefinition n = *dialog.answer();
    EXPECT_EQ(n.name, QStringLiteral("审批"));
    EXPECT_EQ(n.type, "APPROVAL");
    EXPECT_EQ(n.approverType, "ROLE");
    EXPECT_EQ(n.approvalMode, "ANY");
    EXPECT_EQ(n.approverRoles, QStringList({"manager"}));
    EXPECT_TRUE(n.approverIds.isEmpty());
    EXPECT_TRUE(n.condition.isEmpty());
}

TEST_F(DialogTest, ApproverTypeSwapsRolesAndMembersAndDecidesWhichListIsKept) {
    // The window owns this dialog, so it is still there after OK and its answer can be read and
    // handed to the second dialog.
    auto* dialog = new WorkflowNodeDialog(*container, std::nullopt, &window);
    int picks = 0;
    // Takes the place of the member picker: it counts its calls and returns the same two ids each
    // time, so a list of four would show that choices are added up.
    dialog->pickMembers = [&picks](QWidget*) -> QCoro::Task<std::optional<QStringList>> {
        ++picks;
        co_return QStringList{QStringLiteral("10004"), QStringLiteral("10002")};
    };
    dialog->show();
    // Typed before the switch to USER, to check further down that codes left in the hidden edit
    // stay out of the answer.
    type(dialog->rolesEdit(), QStringLiteral("manager, hr  finance,,"));
    pick(dialog->approverSelect(), QStringLiteral("USER"));
    EXPECT_FALSE(dialog->showsRoles());
    // isVisibleTo() tells whether the edit would show if the dialog does, so the result does not
    // depend on the dialog being on screen.
    EXPECT_FALSE(dialog->rolesEdit()->isVisibleTo(dialog));
    EXPECT_EQ(dialog->approverSelect()->displayedText(), QStringLiteral("指定成员"));
    EXPECT_EQ(dialog->membersText(), QStringLiteral("已选择 0 人"));
    dialog->chooseButton()->click();
    // The picker is a coroutine, so the test runs events until its ids arrive instead of reading
    // them right after the click.
    ASSERT_TRUE(waitUntil([&] { return dialog->chosenMembers().size() == 2; }));
    EXPECT_EQ(dialog->membersText(), QStringLiteral("已选择 2 人"));
    // A second choice replaces the first rather than adding to it.
    dialog->chooseButton()->click();
    // picks goes up when the picker starts, before its ids are taken over, so events run once more
    // before the list is compared.
    ASSERT_TRUE(waitUntil([&] { return picks == 2; }));
    drainEvents();
    EXPECT_EQ(dialog->chosenMembers(), QStringList({"10004", "10002"}));
    pick(dialog->modeSelect(), QStringLiteral("ALL"));
    dialog->okButton()->click();
    ASSERT_TRUE(dialog->answer().has_value());
    EXPECT_EQ(dialog->answer()->approverIds, QStringList({"10004", "10002"}));
    EXPECT_TRUE(dialog->answer()->approverRoles.isEmpty());
    EXPECT_EQ(dialog->answer()->approvalMode, "ALL");

    // Back to roles before confirming: the members are dropped and the typed codes kept.
    auto* again = new WorkflowNodeDialog(*container, dialog->answer(), &window);
    // The second dialog opens on the USER node confirmed above, so it holds two member ids that
    // have to be dropped once the type turns to ROLE.
    again->show();
    EXPECT_EQ(again->windowTitle(), QStringLiteral("编辑审批节点"));
    pick(again->approverSelect(), QStringLiteral("ROLE"));
    EXPECT_TRUE(again->rolesEdit()->isVisibleTo(again));
    type(again->rolesEdit(), QStringLiteral("manager, hr  finance,,"));
    again->okButton()->click();
    ASSERT_TRUE(again->answer().has_value());
    EXPECT_TRUE(again->answer()->approverIds.isEmpty());
    EXPECT_EQ(again->answer()->approverRoles, QStringList({"manager", "hr", "finance"}));
}

TEST_F(DialogTest, UnknownApproverTypeShowsThePlaceholderAndKeepsNoApprovers) {
    // DEPT_LEADER is not among the select's values, so no index is selected. The dialog treats it
    // like USER for display and shows the member side, with the one stored id counted.
    WorkflowNodeDefinition stored = node(QStringLiteral("DEPT_LEADER"), QStringLiteral("ANY"), {"1"}, {"hr"});
    stored.condition = QStringLiteral("  amount > 100 ");
    WorkflowNodeDialog dialog(*container, stored, &window);
    dialog.show();
    EXPECT_EQ(dialog.approverSelect()->selectedIndex(), -1);
    EXPECT_EQ(dialog.approverSelect()->displayedText(), QStringLiteral("请选择"));
    EXPECT_FALSE(dialog.showsRoles());
    EXPECT_EQ(dialog.membersText(), QStringLiteral("已选择 1 人"));
    // A blank name keeps the dialog open without a word.
    type(dialog.nameEdit(), QStringLiteral("   "));
    dialog.okButton()->click();
    EXPECT_FALSE(dialog.answer().has_value());
    EXPECT_TRUE(dialog.isVisible());
    type(dialog.nameEdit(), QStringLiteral(" 部门负责人 "));
    dialog.okButton()->click();
    ASSERT_TRUE(dialog.answer().has_value());
    EXPECT_EQ(dialog.answer()->name, QStringLiteral("部门负责人"));
    // The unknown type is returned as stored, but neither list is: ids are kept for USER and roles
    // for ROLE. The count of one member shown earlier therefore does not mean that the id comes
    // back.
    EXPECT_EQ(dialog.answer()->approverType, QStringLiteral("DEPT_LEADER"));
    EXPECT_TRUE(dialog.answer()->approverIds.isEmpty());
    EXPECT_TRUE(dialog.answer()->approverRoles.isEmpty());
    EXPECT_EQ(dialog.answer()->condition, QStringLiteral("amount > 100"));
}

// ---- field dialog ----

TEST_F(DialogTest, SelectFieldOptionsAreCleanedAndDroppedForOtherTypes) {
    // Of the three options the empty one is dropped and B loses its blanks when the editor opens,
    // so two rows remain.
    auto* dialog = new WorkflowFieldDialog(field(QStringLiteral("kind"), QStringLiteral("类型"), QStringLiteral("select"),
                                                 true, {QStringLiteral("A"), QString(), QStringLiteral("  B ")}),
                                           &window);
    dialog->show();
    drainEvents();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("编辑表单字段"));
    ASSERT_NE(dialog->optionsEditor(), nullptr);
    ASSERT_EQ(dialog->optionsEditor()->rowCount(), 2);
    EXPECT_EQ(dialog->optionsEditor()->rowEdit(1)->text(), QStringLiteral("B"));
    EXPECT_TRUE(dialog->requiredSwitch()->isChecked());
    type(dialog->keyEdit(), QStringLiteral("  leaveKind "));
    dialog->okButton()->click();
    ASSERT_TRUE(dialog->answer().has_value());
    EXPECT_EQ(dialog->answer()->options, QStringList({"A", "B"}));
    EXPECT_EQ(dialog->answer()->key, QStringLiteral("leaveKind"));
    EXPECT_TRUE(dialog->answer()->required);

    // Leaving the select types hides the editor; coming back starts from the last list.
    auto* other = new WorkflowFieldDialog(*dialog->answer(), &window);
    other->show();
    drainEvents();
    // keyClicks() types at the cursor, which stands at the end of the text, so B becomes BC. The
    // later check for BC shows that the edited list is kept and not the one the dialog was opened
    // with.
    QTest::keyClicks(other->optionsEditor()->rowEdit(1), "C");
    pick(other->typeSelect(), QStringLiteral("number"));
    // The options editor exists only while a select type is chosen. Ask optionsEditor() again
    // after each change of type, since a pointer kept from before may no longer be valid.
    EXPECT_EQ(other->optionsEditor(), nullptr);
    pick(other->typeSelect(), QStringLiteral("multiSelect"));
    ASSERT_NE(other->optionsEditor(), nullptr);
    EXPECT_EQ(other->optionsEditor()->values(), QStringList({"A", "BC"}));
    // The list kept for coming back to a select type must not reach the answer when another type
    // is confirmed.
    pick(other->typeSelect(), QStringLiteral("number"));
    other->okButton()->click();
    ASSERT_TRUE(other->answer().has_value());
    EXPECT_EQ(other->answer()->type, QStringLiteral("number"));
    EXPECT_TRUE(other->answer()->options.isEmpty());
}

TEST_F(DialogTest, FieldNeedsKeyAndLabelAndKeepsAnUnlistedType) {
    WorkflowFieldDialog fresh(std::nullopt, &window);
    fresh.show();
    EXPECT_EQ(fresh.windowTitle(), QStringLiteral("添加表单字段"));
    EXPECT_EQ(fresh.typeSelect()->displayedText(), QStringLiteral("单行文本"));
    // Key and label are checked apart: first a label without a key, then a key with a blank label.
    // Neither gives an answer.
    type(fresh.labelEdit(), QStringLiteral("事由"));
    fresh.okButton()->click();
    EXPECT_FALSE(fresh.answer().has_value());  // no key yet
    type(fresh.keyEdit(), QStringLiteral("reason"));
    type(fresh.labelEdit(), QStringLiteral("  "));
    fresh.okButton()->click();
    EXPECT_FALSE(fresh.answer().has_value());  // no label
    EXPECT_TRUE(fresh.isVisible());

    // The type is compared exactly here, and multiselect is not multiSelect. The select therefore
    // shows its hint, no options editor is made, and the answer keeps the type as stored but drops
    // the option 公章.
    WorkflowFieldDialog lower(field(QStringLiteral("seal"), QStringLiteral("印章"), QStringLiteral("multiselect"), false,
                                    {QStringLiteral("公章")}),
                              &window);
    lower.show();
    drainEvents();
    EXPECT_EQ(lower.typeSelect()->displayedText(), QStringLiteral("请选择"));
    EXPECT_EQ(lower.optionsEditor(), nullptr);
    lower.okButton()->click();
    ASSERT_TRUE(lower.answer().has_value());
    EXPECT_EQ(lower.answer()->type, QStringLiteral("multiselect"));
    EXPECT_TRUE(lower.answer()->options.isEmpty());
}

// ---- editor ----

class EditorTest : public DialogTest {
protected:
    // Without a save function the editor has its answer as soon as a valid form is saved, so tests
    // can read it right after the click. The window owns the editor.
    WorkflowTemplateEditor* open(std::optional<CompanyWorkflowTemplateDetail> detail,
                                 WorkflowTemplateEditor::Save save = {}) {
        auto* editor = new WorkflowTemplateEditor(*container, detail, std::move(save), &window);
        editor->show();
        drainEvents();
        return editor;
    }
    // Gives one text per node, such as 1|审批|审批 · manager · 或签, so that numbering, order and
    // content are compared together.
    static QStringList nodeTexts(const WorkflowTemplateEditor* editor) {
        QStringList texts;
        for (const auto& row : editor->nodeRows())
            texts << row.badge->text() + QLatin1Char('|') + row.name->text() + QLatin1Char('|') + row.summary->text();
        return texts;
    }
};

TEST_F(EditorTest, NewTemplateStartsWithTheDefaultNodeAndNoFields) {
    WorkflowTemplateEditor* editor = open(std::nullopt);
    EXPECT_EQ(editor->titleText(), QStringLiteral("新建审批表单"));
    EXPECT_EQ(editor->categoryEdit()->text(), QStringLiteral("general"));
    EXPECT_EQ(nodeTexts(editor), QStringList({QStringLiteral("1|审批|审批 · manager · 或签")}));
    EXPECT_TRUE(editor->noFieldsLabel()->isVisibleTo(editor));
    EXPECT_EQ(editor->noFieldsLabel()->text(), QStringLiteral("暂无表单字段"));
    EXPECT_EQ(editor->width(), WorkflowTemplateEditor::kWidth);

    // Saving needs a name; the one given is trimmed, like the other texts.
    editor->nameEdit()->setText(QStringLiteral("   "));
    // A blank name stops the save without an error text, unlike a repeated key or a required
    // select without options, which are put into words.
    editor->saveButton()->click();
    EXPECT_FALSE(editor->answer().has_value());
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->errorText(), QString());
    editor->nameEdit()->setText(QStringLiteral("  用车申请 "));
    // The name is the required text: a blank category is saved as an empty one. The form can also
    // be saved after its last node is removed, and the answer then has no nodes.
    editor->categoryEdit()->setText(QStringLiteral("  "));
    editor->descriptionEdit()->setPlainText(QStringLiteral(" 公务用车\n"));
    editor->nodeRows()[0].remove->click();
    editor->saveButton()->click();
    ASSERT_TRUE(editor->answer().has_value());
    EXPECT_EQ(editor->answer()->name, QStringLiteral("用车申请"));
    EXPECT_EQ(editor->answer()->category, QString());
    EXPECT_EQ(editor->answer()->description, QStringLiteral("公务用车"));
    EXPECT_TRUE(editor->answer()->nodes.isEmpty());
}

TEST_F(EditorTest, DetailWithoutNodesShowsTheDefaultNodeAndRowsFollowChanges) {
    // The detail's nodes are left empty, and the editor fills in the default one, just as it does
    // for a new template.
    CompanyWorkflowTemplateDetail detail;
    detail.workflowTemplate.name = QStringLiteral("请假");
    detail.workflowTemplate.category = QStringLiteral("leave");
    detail.workflowTemplate.form = {field(QStringLiteral("start"), QStringLiteral("开始时间"), QStringLiteral("datetime"), true)};
    WorkflowTemplateEditor* editor = open(detail);
    EXPECT_EQ(editor->titleText(), QStringLiteral("编辑审批表单"));
    EXPECT_EQ(nodeTexts(editor), QStringList({QStringLiteral("1|审批|审批 · manager · 或签")}));
    ASSERT_EQ(editor->fieldRows().size(), 1);
    EXPECT_EQ(editor->fieldRows()[0].summary->text(), QStringLiteral("start · 日期时间 · 必填"));
    EXPECT_FALSE(editor->noFieldsLabel()->isVisibleTo(editor));

    // The node dialog's answers: a second node, then a cancelled edit.
    std::deque<std::optional<WorkflowNodeDefinition>> answers{
        node(QStringLiteral("USER"), QStringLiteral("ANY"), {"1", "2", "3"}, {}), std::nullopt};
    // Replaces the node dialog. Each opening takes the next answer from the front, so the deque
    // must hold one for every dialog the test opens; a further one would call front() on an empty
    // deque.
    editor->editNodeDialog = [&answers](QWidget*, std::optional<WorkflowNodeDefinition>)
        -> QCoro::Task<std::optional<WorkflowNodeDefinition>> {
        // The answer is copied before the pop, which destroys the front element.
        auto answer = answers.front();
        answers.pop_front();
        co_return answer;
    };
    editor->addNodeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return editor->nodeRows().size() == 2; }));
    EXPECT_EQ(nodeTexts(editor)[1], QStringLiteral("2|主管审批|审批 · 3 位指定成员 · 或签"));
    // The second answer is std::nullopt, which stands for a cancelled dialog: the list must keep
    // its two nodes and the edited one its three ids.
    editor->nodeRows()[1].edit->click();
    drainEvents();
    EXPECT_EQ(editor->nodes().size(), 2);
    EXPECT_EQ(editor->nodes()[1].approverIds.size(), 3);
    // The badges follow the order after a deletion.
    editor->nodeRows()[0].remove->click();
    EXPECT_EQ(nodeTexts(editor), QStringList({QStringLiteral("1|主管审批|审批 · 3 位指定成员 · 或签")}));
    editor->fieldRows()[0].remove->click();
    EXPECT_TRUE(editor->noFieldsLabel()->isVisibleTo(editor));
}

TEST_F(EditorTest, RefusesFormsThatCouldNeverBeSubmitted) {
    CompanyWorkflowTemplateDetail detail;
    detail.workflowTemplate.name = QStringLiteral("请假");
    // The form has two problems at once: both fields use the key kind, and the required select has
    // no options. The shared key is reported first; after the second field is removed, the missing
    // options still stop the save.
    detail.workflowTemplate.form = {field(QStringLiteral("kind"), QStringLiteral("请假类型"), QStringLiteral("select"), true),
                                    field(QStringLiteral("kind"), QStringLiteral("备注"), QStringLiteral("text"), false)};
    int saves = 0;
    // Counting the calls tells a form refused by the editor from one that was sent and failed.
    WorkflowTemplateEditor* editor = open(detail, [&saves](WorkflowTemplateDraft) -> QCoro::Task<void> {
        ++saves;
        co_return;
    });
    editor->saveButton()->click();
    drainEvents();
    EXPECT_EQ(saves, 0);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->errorText(), QStringLiteral("字段「请假类型」和「备注」的字段键都是 kind，请改用不同的字段键"));
    editor->fieldRows()[1].remove->click();
    editor->saveButton()->click();
    drainEvents();
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(editor->errorText(), QStringLiteral("必填字段「请假类型」是选择类型，请至少添加一个选项"));
}

TEST_F(EditorTest, FailedSaveKeepsTheEditorOpenWithTheWorkAndTheError) {
    // Holds the first save back until the test ends the wait. It is shared because both the save
    // function and the test use it.
    auto gate = std::make_shared<Gate<bool>>();
    QList<WorkflowTemplateDraft> sent;
    auto pending = startTask(showWorkflowTemplateEditor(
        &window, *container, std::nullopt, [gate, &sent](WorkflowTemplateDraft draft) -> QCoro::Task<void> {
            sent.append(draft);
            // The draft is stored before this check, so the size is 1 in the first call only: that
            // one waits at the gate, and the second try finishes at once.
            if (sent.size() == 1) co_await gate->wait();
        }));
    WorkflowTemplateEditor* editor = company_test::openDialog<WorkflowTemplateEditor>(QStringLiteral("workflowTemplateEditor"));
    ASSERT_NE(editor, nullptr);
    editor->nameEdit()->setText(QStringLiteral("用印申请"));
    editor->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }));
    // While the request runs nothing can send it again or close the editor.
    EXPECT_TRUE(editor->saving());
    EXPECT_FALSE(editor->saveButton()->isEnabled());
    // Both the second click and reject() have to be ignored while saving, or the draft could be
    // sent twice or the editor closed before the result is known.
    editor->saveButton()->click();
    editor->reject();
    drainEvents();
    EXPECT_EQ(sent.size(), 1);
    EXPECT_TRUE(editor->isVisible());
    // The exception comes out of the waiting save function and reaches the editor, which has to
    // show its text, keep what was typed and allow another save.
    gate->fail(std::make_exception_ptr(ImApiException(QStringLiteral("表单名称已存在"))));
    ASSERT_TRUE(waitUntil([&] { return !editor->saving(); }));
    EXPECT_TRUE(editor->isVisible());
    // The task is finished when the editor closes, so after a failed save it must still be
    // running.
    EXPECT_FALSE(pending->done);
    EXPECT_EQ(editor->errorText(), QStringLiteral("表单名称已存在"));
    EXPECT_EQ(editor->nameEdit()->text(), QStringLiteral("用印申请"));
    EXPECT_TRUE(editor->saveButton()->isEnabled());

    // A second try that succeeds closes it with the draft.
    editor->saveButton()->click();
    ASSERT_TRUE(waitUntil([&] { return pending->done; }));
    ASSERT_TRUE(pending->value.has_value());
    // There are two layers: the outer optional is filled when the task has delivered a result, the
    // inner one when that result holds a draft.
    ASSERT_TRUE(pending->value->has_value());
    EXPECT_EQ(pending->value->value().name, QStringLiteral("用印申请"));
    EXPECT_EQ(sent.size(), 2);
}

// Takes pictures for reading by eye and compares nothing itself.
TEST_F(EditorTest, Snapshots) {
    CompanyWorkflowTemplateDetail detail;
    detail.workflowTemplate.name = QStringLiteral("请假");
    detail.workflowTemplate.category = QStringLiteral("leave");
    detail.workflowTemplate.description = QStringLiteral("事假、病假、年假等各类请假");
    detail.workflowTemplate.form = {
        field(QStringLiteral("leaveType"), QStringLiteral("请假类型"), QStringLiteral("select"), true, {"事假", "病假"}),
        field(QStringLiteral("start"), QStringLiteral("开始时间"), QStringLiteral("datetime"), true),
        field(QStringLiteral("reason"), QStringLiteral("请假事由"), QStringLiteral("textarea"), false)};
    // One node is approved by roles and one by members, so that both sides of the node dialog get
    // a picture.
    detail.nodes = {node(QStringLiteral("ROLE"), QStringLiteral("ANY"), {}, {"ADMIN", "HR_SPECIALIST"}),
                    node(QStringLiteral("USER"), QStringLiteral("ALL"), {"10003", "10004"}, {})};
    detail.nodes[1].name = QStringLiteral("老板与财务会签");
    // open() takes its own copy of the detail, so the same nodes and fields can be used for the
    // dialogs below.
    WorkflowTemplateEditor* editor = open(detail);
    saveThemed(editor, QStringLiteral("workflow_template_editor"));
    auto* nodeDialog = new WorkflowNodeDialog(*container, detail.nodes[0], &window);
    nodeDialog->show();
    drainEvents();
    saveThemed(nodeDialog, QStringLiteral("workflow_node_dialog_roles"));
    auto* usersDialog = new WorkflowNodeDialog(*container, detail.nodes[1], &window);
    usersDialog->show();
    drainEvents();
    saveThemed(usersDialog, QStringLiteral("workflow_node_dialog_users"));
    auto* fieldDialog = new WorkflowFieldDialog(detail.workflowTemplate.form[0], &window);
    fieldDialog->show();
    drainEvents();
    saveThemed(fieldDialog, QStringLiteral("workflow_field_dialog"));
}

}  // namespace
