/*
 * Builds the two dialogs that edit a single approval node or a single form field, and the
 * coroutines that open them and hand back the answer. Each dialog copies its starting item into
 * members and inputs, passes a changed select through redraw(), and assembles a fresh item in
 * confirm(), which fills result_ before it calls accept(). The opening functions wait for the
 * dialog to finish, read the answer only when it was accepted, and then schedule the dialog's
 * deletion. Nothing is stored beyond the dialog, so the caller decides what happens with the
 * returned item.
 */
#include "features/workflow/presentation/workflow_template_dialogs.h"

#include "core/utils/async.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_select.h"
#include "core/widgets/app_dialog_buttons.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/contacts/presentation/user_picker_dialog.h"
#include "features/workflow/presentation/form_field_options_editor.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

constexpr int kItemGap = 8;
constexpr qreal kSelectHeight = 32;

// In these option lists the first text is the value stored in the node and the second is what the
// select shows. The static list is built on the first call, so the returned reference stays valid.
const QList<AppSelectOption>& nodeTypeOptions() {
    static const QList<AppSelectOption> list{{QStringLiteral("APPROVAL"), QStringLiteral("审批")},
                                             {QStringLiteral("BRANCH"), QStringLiteral("条件分支")}};
    return list;
}
// The choice decides which list confirm() fills: ROLE keeps approverRoles and USER keeps
// approverIds, while the other list is saved empty.
const QList<AppSelectOption>& approverTypeOptions() {
    static const QList<AppSelectOption> list{{QStringLiteral("ROLE"), QStringLiteral("公司角色")},
                                             {QStringLiteral("USER"), QStringLiteral("指定成员")}};
    return list;
}
const QList<AppSelectOption>& approvalModeOptions() {
    static const QList<AppSelectOption> list{{QStringLiteral("ANY"), QStringLiteral("任意一人通过")},
                                             {QStringLiteral("ALL"), QStringLiteral("所有人通过")}};
    return list;
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kCompanyGrey.name()));
    return label;
}

// A caption over a one-line input, as the dialogs' labelled text inputs read.
QLineEdit* labelledInput(QVBoxLayout* layout, const QString& label, const QString& text, const QString& hint,
                         QWidget* parent) {
    // Caption and input share a box with its own spacing of 4, so the two stay close together
    // while the outer layout spaces whole inputs apart.
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(caption(label, box));
    auto* edit = new QLineEdit(text, box);
    edit->setPlaceholderText(hint);
    column->addWidget(edit);
    layout->addWidget(box);
    return edit;
}

// Here the caption and the select go straight into the given layout, so that layout's spacing also
// lies between them. The callback receives the stored value, for example BRANCH, not the label.
AppSelect* captionedSelect(QVBoxLayout* layout, const QString& label, const QString& value,
                           const QList<AppSelectOption>& options, AppSelect::OnChanged onChanged, QWidget* parent) {
    layout->addWidget(caption(label, parent));
    auto* select = new AppSelect(value, options, std::move(onChanged), QStringLiteral("请选择"), true, kSelectHeight,
                                 std::nullopt, std::nullopt, parent);
    layout->addWidget(select);
    return select;
}

// Both buttons are handed back through the reference parameters. Only the cancel button is
// connected here; each dialog connects the other one to its own confirm(), which can refuse and
// leave the dialog open.
void addDialogButtons(QDialog* dialog, QVBoxLayout* layout, QPushButton*& cancel, QPushButton*& ok) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    cancel = new QPushButton(QStringLiteral("取消"), dialog);
    // A push button in a QDialog is auto-default unless told otherwise, so Enter in an input could
    // press cancel and drop the edit.
    cancel->setAutoDefault(false);
    ok = companyFilledButton(QStringLiteral("确定"), dialog);
    styleDialogButtons(cancel, ok);
    row->addWidget(cancel);
    row->addWidget(ok);
    layout->addLayout(row);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

}  // namespace

// This one list feeds both the type select and workflowFieldTypeLabel(). A new type that has
// options must also be added to isWorkflowOptionType(), or the field dialog shows no options
// editor for it.
const QList<std::pair<QString, QString>>& workflowFieldTypes() {
    static const QList<std::pair<QString, QString>> list{
        {QStringLiteral("text"), QStringLiteral("单行文本")},     {QStringLiteral("textarea"), QStringLiteral("多行文本")},
        {QStringLiteral("number"), QStringLiteral("数字")},       {QStringLiteral("date"), QStringLiteral("日期")},
        {QStringLiteral("time"), QStringLiteral("时间")},         {QStringLiteral("datetime"), QStringLiteral("日期时间")},
        {QStringLiteral("select"), QStringLiteral("单选")},       {QStringLiteral("multiSelect"), QStringLiteral("多选")}};
    return list;
}

// Case counts: "multiSelect" gives 多选, while "multiselect" matches no entry and falls through to
// the last line.
QString workflowFieldTypeLabel(const QString& type) {
    for (const auto& [value, label] : workflowFieldTypes())
        if (value == type) return label;
    return QStringLiteral("单行文本");
}

bool isWorkflowOptionType(const QString& type) {
    return type == QLatin1String("select") || type == QLatin1String("multiSelect");
}

// Order and duplicates are kept: "manager, hr hr" gives manager, hr, hr.
QStringList splitWorkflowRoleCodes(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[,\\s]+"));
    QStringList codes;
    for (const QString& piece : text.split(separators, Qt::SkipEmptyParts)) {
        // trimmed() also removes Unicode blanks such as the ideographic space, which \s does not
        // match without the Unicode option. A piece made only of those becomes empty and is
        // dropped.
        const QString code = piece.trimmed();
        if (!code.isEmpty()) codes.append(code);
    }
    return codes;
}

// In the editor's list this node reads "审批 · manager · 或签".
WorkflowNodeDefinition defaultWorkflowNode() {
    WorkflowNodeDefinition node;
    node.name = QStringLiteral("审批");
    node.type = QStringLiteral("APPROVAL");
    node.approverType = QStringLiteral("ROLE");
    node.approvalMode = QStringLiteral("ANY");
    node.approverRoles = {QStringLiteral("manager")};
    return node;
}

// ---- node dialog ----

WorkflowNodeDialog::WorkflowNodeDialog(ProviderContainer& container, const std::optional<WorkflowNodeDefinition>& node,
                                       QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("workflowNodeDialog"));
    const QString title = node ? QStringLiteral("编辑审批节点") : QStringLiteral("添加审批节点");
    setWindowTitle(title);
    ProviderContainer* owner = &container;
    // The lambda is not a coroutine itself; it passes the pointer on as a parameter, so its
    // capture need not outlive the call. The container must outlive the dialog, since it is used
    // when members are picked.
    pickMembers = [owner](QWidget* context) -> QCoro::Task<std::optional<QStringList>> {
        return pickWorkflowMembers(context, owner);
    };
    // The dialog works on copies, so the caller's node stays as it was whatever happens here.
    const WorkflowNodeDefinition start = node.value_or(defaultWorkflowNode());
    nodeType_ = start.type;
    approverKind_ = start.approverType;
    approvalMode_ = start.approvalMode;
    members_ = start.approverIds;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(companyDialogTitle(title, this));
    auto* content = new QWidget(this);
    content->setFixedWidth(kContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(kItemGap);
    // For a new node the name here and the role code below are written out again instead of being
    // taken from the default node. Changing them in defaultWorkflowNode() needs the same change
    // here.
    name_ = labelledInput(column, QStringLiteral("节点名称"), node ? start.name : QStringLiteral("审批"), {}, content);
    // Each select callback stores the choice before it calls redraw(), because redraw() copies the
    // members back into the selects. In the other order the select would be set back to the old
    // value.
    type_ = captionedSelect(column, QStringLiteral("节点类型"), nodeType_, nodeTypeOptions(),
                            [this](const QVariant& v) { nodeType_ = v.toString(); redraw(); }, content);
    approverType_ = captionedSelect(column, QStringLiteral("审批对象"), approverKind_, approverTypeOptions(),
                                    [this](const QVariant& v) { approverKind_ = v.toString(); redraw(); }, content);
    mode_ = captionedSelect(column, QStringLiteral("审批方式"), approvalMode_, approvalModeOptions(),
                            [this](const QVariant& v) { approvalMode_ = v.toString(); redraw(); }, content);

    // The role input and the member row both exist from the start and redraw() shows one of them.
    // Codes typed before switching to members are therefore still there after switching back.
    rolesBox_ = new QWidget(content);
    auto* rolesColumn = new QVBoxLayout(rolesBox_);
    rolesColumn->setContentsMargins(0, 0, 0, 0);
    // The codes are joined with the plain comma that splitWorkflowRoleCodes() splits at, so
    // manager and hr show as "manager,hr" and come back as the same two codes.
    roles_ = labelledInput(rolesColumn, QStringLiteral("角色编码"),
                           node ? start.approverRoles.join(u',') : QStringLiteral("manager"),
                           QStringLiteral("多个角色使用逗号分隔"), rolesBox_);
    column->addWidget(rolesBox_);

    membersBox_ = new QWidget(content);
    auto* membersRow = new QHBoxLayout(membersBox_);
    membersRow->setContentsMargins(0, 4, 0, 4);
    auto* membersColumn = new QVBoxLayout;
    membersColumn->setSpacing(2);
    membersColumn->addWidget(new QLabel(QStringLiteral("指定审批成员"), membersBox_));
    membersText_ = caption(QString(), membersBox_);
    membersColumn->addWidget(membersText_);
    membersRow->addLayout(membersColumn, 1);
    choose_ = companyOutlinedButton(QStringLiteral("选择"), membersBox_);
    membersRow->addWidget(choose_);
    connect(choose_, &QPushButton::clicked, this, &WorkflowNodeDialog::chooseMembers);
    column->addWidget(membersBox_);

    condition_ = labelledInput(column, QStringLiteral("进入条件"), start.condition, QStringLiteral("可选，条件表达式"), content);
    layout->addWidget(content);
    addDialogButtons(this, layout, cancel_, ok_);
    connect(ok_, &QPushButton::clicked, this, &WorkflowNodeDialog::confirm);
    // This comes last because redraw() uses the selects, both boxes and the count label, which
    // have no value until they are created above.
    redraw();
}

bool WorkflowNodeDialog::showsRoles() const {
    return approverKind_ == QLatin1String("ROLE");
}

QString WorkflowNodeDialog::membersText() const {
    return membersText_->text();
}

// The members hold the state and the widgets follow them. With USER chosen and two ids in
// members_, the role input hides and the row reads "已选择 2 人"; the ids themselves are not shown.
void WorkflowNodeDialog::redraw() {
    type_->setValue(nodeType_);
    approverType_->setValue(approverKind_);
    mode_->setValue(approvalMode_);
    rolesBox_->setVisible(showsRoles());
    membersBox_->setVisible(!showsRoles());
    membersText_->setText(QStringLiteral("已选择 %1 人").arg(members_.size()));
}

// The coroutine is not awaited here, so it gets a guarded pointer to the dialog and its own copy
// of the picker function.
void WorkflowNodeDialog::chooseMembers() {
    fireAndForget(runChoose(QPointer<WorkflowNodeDialog>(this), pickMembers), QStringLiteral("WorkflowNodeDialog.choose"));
}

// Static, with a QPointer in place of this, so that it can tell after the wait whether the dialog
// still exists.
QCoro::Task<void> WorkflowNodeDialog::runChoose(QPointer<WorkflowNodeDialog> self, PickMembers pick) {
    // Calling an empty std::function throws, so without a picker the button does nothing.
    if (!pick) co_return;
    auto picking = callHeld(pick, static_cast<QWidget*>(self.data()));
    const std::optional<QStringList> chosen = co_await picking;
    // The dialog may have been destroyed or closed while the picker was open. A cancelled picker
    // leaves the earlier members alone, but an accepted empty list replaces them and the count
    // becomes 0.
    if (!self || !self->isVisible() || !chosen) co_return;
    // The new choice replaces the earlier one.
    self->members_ = *chosen;
    self->redraw();
}

// The node is built from nothing, not from the one being edited. A field added to
// WorkflowNodeDefinition must be set here too, or each edit would reset it to its default.
void WorkflowNodeDialog::confirm() {
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) return;
    WorkflowNodeDefinition node;
    node.name = name;
    node.type = nodeType_;
    node.approverType = approverKind_;
    node.approvalMode = approvalMode_;
    // Only the list that belongs to the chosen approver type is saved. Role codes still standing
    // in the hidden input are dropped for USER, and chosen members are dropped for ROLE.
    node.approverIds = approverKind_ == QLatin1String("USER") ? members_ : QStringList();
    node.approverRoles = approverKind_ == QLatin1String("ROLE") ? splitWorkflowRoleCodes(roles_->text()) : QStringList();
    node.condition = condition_->text().trimmed();
    // The result must be in place before accept(), since the waiting coroutine reads answer() once
    // the dialog has finished.
    result_ = node;
    accept();
}

// ---- field dialog ----

WorkflowFieldDialog::WorkflowFieldDialog(const std::optional<WorkflowFormField>& field, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("workflowFieldDialog"));
    const QString title = field ? QStringLiteral("编辑表单字段") : QStringLiteral("添加表单字段");
    setWindowTitle(title);
    fieldType_ = field ? field->type : QStringLiteral("text");
    // The options are kept apart from the editor widget, so they survive a change to another type
    // and back while the dialog is open.
    options_ = field ? field->options : QStringList();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(companyDialogTitle(title, this));
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("workflowFieldScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The dialog's or pane's own surface shows through in either theme.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area is 492 wide for content of 480, which leaves 12 for a vertical scroll bar.
    // Horizontal scrolling is off, so anything cut off at the right could not be reached.
    scroll->setFixedWidth(kContentWidth + 12);
    scroll->setMaximumHeight(kMaxContentHeight);
    scroll_ = scroll;
    auto* content = new QWidget(scroll);
    content->setFixedWidth(kContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(kItemGap);
    label_ = labelledInput(column, QStringLiteral("显示名称"), field ? field->label : QString(), {}, content);
    key_ = labelledInput(column, QStringLiteral("字段键"), field ? field->key : QString(), {}, content);
    QList<AppSelectOption> types;
    for (const auto& [value, label] : workflowFieldTypes()) types.append({value, label});
    type_ = captionedSelect(column, QStringLiteral("字段类型"), fieldType_, types,
                            [this](const QVariant& v) { fieldType_ = v.toString(); redraw(); }, content);
    placeholder_ = labelledInput(column, QStringLiteral("输入提示"), field ? field->placeholder : QString(), {}, content);
    // An empty layout holds the place between the hint and the checkbox, so the options editor
    // appears there whenever redraw() creates it.
    optionsSlot_ = new QVBoxLayout;
    optionsSlot_->setContentsMargins(0, 0, 0, 0);
    column->addLayout(optionsSlot_);
    required_ = new QCheckBox(QStringLiteral("必填"), content);
    required_->setChecked(field && field->required);
    column->addWidget(required_);
    column->addStretch(1);
    scroll->setWidget(content);
    // setWidget() turns the background fill on, so it has to be turned off after that call, not
    // before.
    content->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);
    addDialogButtons(this, layout, cancel_, ok_);
    connect(ok_, &QPushButton::clicked, this, &WorkflowFieldDialog::confirm);
    redraw();
}

void WorkflowFieldDialog::redraw() {
    type_->setValue(fieldType_);
    const bool wanted = isWorkflowOptionType(fieldType_);
    // Going from select to multiSelect changes nothing here: an editor is still wanted and already
    // exists, so it keeps its entries.
    if (wanted && !editor_) {
        // A new editor starts from the last list the previous one reported.
        editor_ = new FormFieldOptionsEditor(options_, [this](const QStringList& values) { options_ = values; },
                                             optionsSlot_->parentWidget());
        optionsSlot_->addWidget(editor_);
    } else if (!wanted && editor_) {
        // deleteLater() leaves the widget alive until control returns to the event loop. Hiding it
        // now takes it off the screen and out of the height measured below.
        editor_->hide();
        editor_->deleteLater();
        // The QPointer would turn null only at the real deletion. Without this line a quick change
        // back to a select type would find the old editor and create no new one.
        editor_ = nullptr;
    }
    // As tall as the content up to the maximum, scrolling beyond it.
    if (QWidget* content = scroll_->widget()) {
        // The content is resized first because its rows may just have changed. Content 300 high
        // gives a minimum of 300, while content 700 high gives 520 and scrolls.
        content->adjustSize();
        scroll_->setMinimumHeight(std::min(content->sizeHint().height(), kMaxContentHeight));
    }
}

void WorkflowFieldDialog::confirm() {
    const QString key = key_->text().trimmed();
    const QString label = label_->text().trimmed();
    // Blanks alone count as empty because both texts are trimmed first. A key that another field
    // already uses passes here, as this dialog knows only its own field; workflowFormProblem()
    // finds it when the template is saved.
    if (key.isEmpty() || label.isEmpty()) return;
    WorkflowFormField field;
    field.key = key;
    field.label = label;
    field.type = fieldType_;
    field.required = required_->isChecked();
    field.placeholder = placeholder_->text().trimmed();
    // Options are saved only for the select types, so those entered before a change to, say, text
    // are left out of the result.
    if (isWorkflowOptionType(fieldType_)) field.options = editor_ ? editor_->values() : options_;
    result_ = field;
    accept();
}

// ---- opening ----

namespace {

template <typename Dialog, typename Result>
QCoro::Task<std::optional<Result>> runItemDialog(QPointer<Dialog> dialog) {
    const int code = co_await awaitDialog(dialog.data());
    std::optional<Result> result;
    // The dialog is gone if its parent was destroyed while it was open; the result then stays
    // empty, just as after a cancel.
    if (dialog) {
        if (code == QDialog::Accepted) result = dialog->answer();
        dialog->deleteLater();
    }
    co_return result;
}

}  // namespace

// The container is dereferenced at once and must not be null. A cancelled picker gives no value,
// which callers can tell apart from an empty list.
QCoro::Task<std::optional<QStringList>> pickWorkflowMembers(QWidget* context, ProviderContainer* container) {
    auto picking = showUserPickerDialog(context, *container, QStringLiteral("选择审批成员"), true);
    const std::optional<QList<UserSearchResult>> users = co_await picking;
    if (!users) co_return std::nullopt;
    QStringList ids;
    for (const UserSearchResult& user : *users) ids.append(user.userId);
    co_return ids;
}

// The node is taken by value so the coroutine owns its copy, while the container is only referred
// to and must live as long as the dialog.
QCoro::Task<std::optional<WorkflowNodeDefinition>> showWorkflowNodeDialog(QWidget* context,
                                                                          ProviderContainer& container,
                                                                          std::optional<WorkflowNodeDefinition> node) {
    QPointer<WorkflowNodeDialog> dialog = new WorkflowNodeDialog(container, node, context);
    co_return co_await runItemDialog<WorkflowNodeDialog, WorkflowNodeDefinition>(dialog);
}

QCoro::Task<std::optional<WorkflowFormField>> showWorkflowFieldDialog(QWidget* context,
                                                                      std::optional<WorkflowFormField> field) {
    QPointer<WorkflowFieldDialog> dialog = new WorkflowFieldDialog(field, context);
    co_return co_await runItemDialog<WorkflowFieldDialog, WorkflowFormField>(dialog);
}

}  // namespace orvane

#include "moc_workflow_template_dialogs.cpp"
