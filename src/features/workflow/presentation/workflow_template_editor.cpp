/*
 * Edits a whole approval template in one dialog: its texts, an ordered list of approval nodes and
 * a list of form fields. The lists nodes_ and fields_ hold the state; adding, editing or removing
 * an item changes them and then calls redrawLists(), which rebuilds the rows. Adding and editing
 * run as coroutines that wait for a smaller dialog and write back only if the editor still exists.
 * save() checks the input and packs a draft, which is either returned directly or first passed to
 * the save action. While that action runs, saving_ blocks closing and a second save, and a failure
 * appears in the footer with the input kept.
 */
#include "features/workflow/presentation/workflow_template_editor.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_icon_button.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_dialog_buttons.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/workflow/presentation/workflow_template_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QEvent>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kBadgeSide = 28;
constexpr int kBadgeRadius = 8;
constexpr int kDescriptionLines = 3;
// One pair of badge colours for the light theme and one for the dark; redrawLists() picks the pair
// each time it builds the rows.
const QColor kBadgeText(0xFF0F62FE);
const QColor kBadgeFill(0xFFEDF5FF);
const QColor kBadgeTextDark(0xFF78A9FF);
const QColor kBadgeFillDark(0xFF353535);

QLabel* greyText(const QString& text, QWidget* parent, int pixelSize = 12) {
    auto* label = plainLabel(text, parent);
    label->setStyleSheet(QStringLiteral("color: %1; font-size: %2px;").arg(kCompanyGrey.name()).arg(pixelSize));
    return label;
}

QLabel* semiBold(const QString& text, QWidget* parent) {
    auto* label = plainLabel(text, parent);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

// The add button is handed back through the reference so that the constructor can connect it to
// the matching list.
QHBoxLayout* sectionHeader(const QString& text, QToolButton*& add, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 8, 0, 0);
    row->addWidget(semiBold(text, parent));
    row->addStretch(1);
    add = makeAppIconButton(AppIcons::kPlus, QStringLiteral("添加"), parent);
    row->addWidget(add);
    return row;
}

// Makes the check in workflowFormProblem() ignore case and outer blanks: " MultiSelect " becomes
// "multiselect".
QString fieldTypeKey(const QString& type) {
    return type.trimmed().toLower();
}

}  // namespace

// Three chosen members who must all agree read "审批 · 3 位指定成员 · 会签". Any mode other than ALL reads
// as 或签.
QString workflowNodeSummary(const WorkflowNodeDefinition& node) {
    // A branch returns before the approvers are looked at, so any that it carries do not appear.
    if (node.type == QLatin1String("BRANCH")) return QStringLiteral("条件分支");
    QString approvers;
    if (node.approverType == QLatin1String("USER"))
        approvers = node.approverIds.isEmpty() ? QString() : QStringLiteral("%1 位指定成员").arg(node.approverIds.size());
    else
        approvers = node.approverRoles.join(QStringLiteral("、"));
    // Reached with an empty text for members without ids as well as for roles without codes,
    // because joining an empty list gives an empty string.
    if (approvers.isEmpty()) approvers = QStringLiteral("无审批人（自动通过）");
    const QString mode = node.approvalMode == QLatin1String("ALL") ? QStringLiteral("会签") : QStringLiteral("或签");
    // Both texts go into a single arg() call, which replaces them in one pass. A role code that
    // contains "%2" is therefore shown as it is.
    return QStringLiteral("审批 · %1 · %2").arg(approvers, mode);
}

// A required number field with the key days reads "days · 数字 · 必填".
QString workflowFieldSummary(const WorkflowFormField& field) {
    QString text = field.key + QStringLiteral(" · ") + workflowFieldTypeLabel(field.type);
    if (field.required) text += QStringLiteral(" · 必填");
    return text;
}

// Returns the message for the first problem found, or nothing when the form can be saved.
// Duplicate keys are looked for before missing options, so a form with both reports the keys.
std::optional<QString> workflowFormProblem(const QList<WorkflowFormField>& fields) {
    // Every pair is compared once. With the keys a, b, a the first hit is the first and third
    // field, and the message names both labels. Keys compare exactly, so "Days" and "days" count
    // as different.
    for (int i = 0; i < fields.size(); ++i)
        for (int j = i + 1; j < fields.size(); ++j)
            if (fields[i].key == fields[j].key)
                return QStringLiteral("字段「%1」和「%2」的字段键都是 %3，请改用不同的字段键")
                    .arg(fields[i].label, fields[j].label, fields[i].key);
    // The start form offers a select for these types and for any field with options; a
    // required select with nothing to choose could never be filled in.
    for (const WorkflowFormField& field : fields) {
        const QString type = fieldTypeKey(field.type);
        // An optional select may stay without options; only a required one is held to the rule.
        if (!field.required || (type != QLatin1String("select") && type != QLatin1String("multiselect"))) continue;
        bool anyOption = false;
        // One option with visible text is enough. A list holding only "" and " " counts as having
        // none.
        for (const QString& option : field.options) anyOption = anyOption || !option.trimmed().isEmpty();
        if (!anyOption) return QStringLiteral("必填字段「%1」是选择类型，请至少添加一个选项").arg(field.label);
    }
    return std::nullopt;
}

WorkflowTemplateEditor::WorkflowTemplateEditor(ProviderContainer& container,
                                               const std::optional<CompanyWorkflowTemplateDetail>& detail, Save save,
                                               QWidget* parent)
    : QDialog(parent), saveAction_(std::move(save)) {
    setObjectName(QStringLiteral("workflowTemplateEditor"));
    // The two openers below are kept as members and handed to the coroutines. The node one holds a
    // pointer to the container, which must therefore outlive the editor.
    ProviderContainer* owner = &container;
    editNodeDialog = [owner](QWidget* context, std::optional<WorkflowNodeDefinition> node) {
        return showWorkflowNodeDialog(context, *owner, std::move(node));
    };
    editFieldDialog = [](QWidget* context, std::optional<WorkflowFormField> field) {
        return showWorkflowFieldDialog(context, std::move(field));
    };
    if (detail) {
        nodes_ = detail->nodes;
        fields_ = detail->workflowTemplate.form;
    }
    // This also applies to an existing template that has no nodes. It sets only the starting
    // point, since removeNode() can still empty the list.
    if (nodes_.isEmpty()) nodes_.append(defaultWorkflowNode());

    // Kept inside the window, 48 from its sides and 32 from its top and bottom.
    QSize size(kWidth, kHeight);
    if (QWidget* window = parent ? parent->window() : nullptr) {
        // In a window of 800 by 600 the editor gets at most 704 by 536. The lower bound is applied
        // last and wins: a window 350 wide would leave 254, which is raised to 320. Without a
        // parent the full size is used.
        size = size.boundedTo(QSize(window->width() - 2 * kSideMargin, window->height() - 2 * kVerticalMargin))
                   .expandedTo(QSize(320, 320));
    }
    setFixedSize(size);
    const QString title = detail ? QStringLiteral("编辑审批表单") : QStringLiteral("新建审批表单");
    setWindowTitle(title);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 12, 12, 12);
    title_ = new QLabel(title, this);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    header->addWidget(title_);
    header->addStretch(1);
    close_ = makeAppIconButton(AppIcons::kX, QStringLiteral("关闭"), this);
    connect(close_, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close_);
    layout->addLayout(header);
    layout->addWidget(companyDivider(this));

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("workflowTemplateEditorScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The dialog's or pane's own surface shows through in either theme.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(20, 12, 20, 12);
    column->setSpacing(8);
    // Captures by reference, which is fine because it is called only inside this constructor.
    const auto captioned = [&](const QString& caption, QWidget* input) {
        column->addWidget(greyText(caption, body));
        column->addWidget(input);
    };
    name_ = new QLineEdit(detail ? detail->workflowTemplate.name : QString(), body);
    captioned(QStringLiteral("表单名称"), name_);
    category_ = new QLineEdit(detail ? detail->workflowTemplate.category : QStringLiteral("general"), body);
    captioned(QStringLiteral("分类"), category_);
    description_ = new QPlainTextEdit(body);
    description_->setPlainText(detail ? detail->workflowTemplate.description : QString());
    // Room for three lines plus 16 pixels: a line spacing of 17 gives a height of 67.
    description_->setFixedHeight(description_->fontMetrics().lineSpacing() * kDescriptionLines + 16);
    captioned(QStringLiteral("说明"), description_);

    column->addLayout(sectionHeader(QStringLiteral("审批节点"), addNode_, body));
    // No position means a new item is appended; the edit buttons in the rows pass their index
    // instead.
    connect(addNode_, &QToolButton::clicked, this, [this] { changeNode(std::nullopt); });
    column->addWidget(greyText(QStringLiteral("审批人可留空；无有效审批人时发起后自动通过"), body));
    // Holds nothing but node rows, because redrawLists() clears it completely. The same goes for
    // fieldsLayout_, so fixed widgets belong in the outer column.
    nodesLayout_ = new QVBoxLayout;
    nodesLayout_->setSpacing(4);
    column->addLayout(nodesLayout_);
    column->addWidget(companyDivider(body));
    column->addLayout(sectionHeader(QStringLiteral("申请表单"), addField_, body));
    connect(addField_, &QToolButton::clicked, this, [this] { changeField(std::nullopt); });
    // Kept outside fieldsLayout_ so that clearing the rows does not delete it. redrawLists() also
    // takes this label's parent as the parent of new rows.
    noFields_ = greyText(QStringLiteral("暂无表单字段"), body);
    noFields_->setAlignment(Qt::AlignCenter);
    column->addWidget(noFields_);
    fieldsLayout_ = new QVBoxLayout;
    fieldsLayout_->setSpacing(4);
    column->addLayout(fieldsLayout_);
    column->addStretch(1);
    scroll->setWidget(body);
    // Must follow setWidget(), which switches the background fill on.
    body->setAutoFillBackground(false);
    layout->addWidget(scroll, 1);

    layout->addWidget(companyDivider(this));
    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 10, 20, 12);
    error_ = plainLabel(QString(), this);
    error_->setObjectName(QStringLiteral("workflowTemplateEditorError"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(companyRed().name()));
    error_->hide();
    footer->addWidget(error_, 1);
    footer->addStretch(0);
    footer->addSpacing(12);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    save_ = companyFilledButton(QStringLiteral("保存"), this);
    styleDialogButtons(cancel_, save_);
    connect(save_, &QPushButton::clicked, this, &WorkflowTemplateEditor::save);
    footer->addWidget(cancel_);
    footer->addWidget(save_);
    layout->addLayout(footer);
    // Has to come after both row layouts and the empty-list label exist, as it uses all three.
    redrawLists();
}

QString WorkflowTemplateEditor::titleText() const {
    return title_->text();
}

QString WorkflowTemplateEditor::errorText() const {
    // isHidden() reads the label's own state. isVisible() would also be false while the dialog
    // itself is not on screen, and a set message would then be reported as empty.
    return error_->isHidden() ? QString() : error_->text();
}

void WorkflowTemplateEditor::showError(const QString& text) {
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
}

// Without node rows there is no badge to recolour. The same test keeps a palette change that
// arrives during construction from reaching layouts that do not exist yet.
void WorkflowTemplateEditor::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    // The step badges take the theme's colours.
    if (event->type() == QEvent::PaletteChange && !nodeRows_.isEmpty()) redrawLists();
}

// Each row's buttons carry the index the row had when it was built, so every change to nodes_ or
// fields_ must be followed by this call. After the first of three nodes is removed, the old second
// one has index 0, and its old button would act on the wrong node.
void WorkflowTemplateEditor::redrawLists() {
    // The old rows go at once from the screen and later from memory (one may be the sender).
    for (QVBoxLayout* list : {nodesLayout_, fieldsLayout_})
        for (int i = 0; i < list->count(); ++i)
            if (QWidget* row = list->itemAt(i)->widget()) row->hide();
    clearCompanyLayout(nodesLayout_);
    clearCompanyLayout(fieldsLayout_);
    // These records hold plain pointers to the widgets of the cleared rows, so they are emptied
    // together with the layouts and filled again below.
    nodeRows_.clear();
    fieldRows_.clear();
    QWidget* body = noFields_->parentWidget();
    const bool dark = AppTheme::isDarkFor(this);
    for (int i = 0; i < nodes_.size(); ++i) {
        auto* row = new QWidget(body);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(12);
        // Steps are numbered from 1 for the user, while the buttons below use the index from 0.
        auto* badge = semiBold(QString::number(i + 1), row);
        badge->setObjectName(QStringLiteral("workflowStepBadge"));
        badge->setFixedSize(kBadgeSide, kBadgeSide);
        badge->setAlignment(Qt::AlignCenter);
        // The selector limits the rule to the badge by its object name. The first arg() call fills
        // the two colours, and the second fills the lowest placeholder left, the radius.
        badge->setStyleSheet(QStringLiteral("QLabel#workflowStepBadge { color: %1; background: %2; border-radius: %3px; }")
                                 .arg((dark ? kBadgeTextDark : kBadgeText).name(), (dark ? kBadgeFillDark : kBadgeFill).name())
                                 .arg(kBadgeRadius));
        line->addWidget(badge, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = semiBold(nodes_[i].name, row);
        auto* summary = greyText(workflowNodeSummary(nodes_[i]), row);
        texts->addWidget(name);
        texts->addWidget(summary);
        line->addLayout(texts, 1);
        auto* edit = makeAppIconButton(AppIcons::kPenLine, QStringLiteral("编辑节点"), row);
        auto* remove = makeAppIconButton(AppIcons::kTrash, QStringLiteral("删除节点"), row);
        connect(edit, &QToolButton::clicked, this, [this, i] { changeNode(i); });
        connect(remove, &QToolButton::clicked, this, [this, i] { removeNode(i); });
        line->addWidget(edit);
        line->addWidget(remove);
        nodesLayout_->addWidget(row);
        nodeRows_.append({badge, name, summary, edit, remove});
    }
    // The note for an empty form is switched here on each rebuild, so it appears when the last
    // field is removed and goes when the first is added.
    noFields_->setVisible(fields_.isEmpty());
    for (int i = 0; i < fields_.size(); ++i) {
        auto* row = new QWidget(body);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 4, 0, 4);
        line->setSpacing(12);
        line->addWidget(new AppIcon(AppIconSpec{AppIcons::kFileText, 18, std::nullopt}, row), 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* label = semiBold(fields_[i].label, row);
        auto* summary = greyText(workflowFieldSummary(fields_[i]), row);
        texts->addWidget(label);
        texts->addWidget(summary);
        line->addLayout(texts, 1);
        auto* edit = makeAppIconButton(AppIcons::kPenLine, QStringLiteral("编辑字段"), row);
        auto* remove = makeAppIconButton(AppIcons::kTrash, QStringLiteral("删除字段"), row);
        connect(edit, &QToolButton::clicked, this, [this, i] { changeField(i); });
        connect(remove, &QToolButton::clicked, this, [this, i] { removeField(i); });
        line->addWidget(edit);
        line->addWidget(remove);
        fieldsLayout_->addWidget(row);
        fieldRows_.append({label, summary, edit, remove});
    }
}

// Without a position a node is added. A position outside the list is ignored: with two nodes, 2
// returns without opening a dialog.
void WorkflowTemplateEditor::changeNode(std::optional<int> position) {
    if (position && (*position < 0 || *position >= nodes_.size())) return;
    fireAndForget(runChangeNode(QPointer<WorkflowTemplateEditor>(this), editNodeDialog, position),
                  QStringLiteral("WorkflowTemplateEditor.node"));
}

// Works as changeNode() does, for the form fields. The opener is copied into the coroutine, so
// replacing editFieldDialog later does not affect a dialog that is already open.
void WorkflowTemplateEditor::changeField(std::optional<int> position) {
    if (position && (*position < 0 || *position >= fields_.size())) return;
    fireAndForget(runChangeField(QPointer<WorkflowTemplateEditor>(this), editFieldDialog, position),
                  QStringLiteral("WorkflowTemplateEditor.field"));
}

QCoro::Task<void> WorkflowTemplateEditor::runChangeNode(QPointer<WorkflowTemplateEditor> self, EditNode dialog,
                                                        std::optional<int> position) {
    if (!self || !dialog) co_return;
    std::optional<WorkflowNodeDefinition> current;
    // The item is copied before the wait, since a reference into the list could become invalid if
    // the list changes while the dialog is open.
    if (position) current = self->nodes_.value(*position);
    auto asking = callHeld(dialog, static_cast<QWidget*>(self.data()), current);
    const std::optional<WorkflowNodeDefinition> node = co_await asking;
    // Nothing is touched when the editor was destroyed during the wait or the dialog was
    // cancelled.
    if (!self || !node) co_return;
    // The size is tested again because the list may have become shorter during the wait. If
    // position 2 was edited and only two nodes are left, the node is appended and not written past
    // the end.
    if (position && *position < self->nodes_.size())
        self->nodes_[*position] = *node;
    else
        self->nodes_.append(*node);
    self->redrawLists();
}

QCoro::Task<void> WorkflowTemplateEditor::runChangeField(QPointer<WorkflowTemplateEditor> self, EditField dialog,
                                                         std::optional<int> position) {
    if (!self || !dialog) co_return;
    std::optional<WorkflowFormField> current;
    if (position) current = self->fields_.value(*position);
    auto asking = callHeld(dialog, static_cast<QWidget*>(self.data()), current);
    const std::optional<WorkflowFormField> field = co_await asking;
    if (!self || !field) co_return;
    // The edited field goes back to its place, so the order of the form stays. A key that repeats
    // another field's is accepted here and reported by save().
    if (position && *position < self->fields_.size())
        self->fields_[*position] = *field;
    else
        self->fields_.append(*field);
    self->redrawLists();
}

// Even the last node can be removed, and save() does not ask for one.
void WorkflowTemplateEditor::removeNode(int position) {
    if (position < 0 || position >= nodes_.size()) return;
    nodes_.removeAt(position);
    redrawLists();
}

void WorkflowTemplateEditor::removeField(int position) {
    if (position < 0 || position >= fields_.size()) return;
    fields_.removeAt(position);
    redrawLists();
}

void WorkflowTemplateEditor::save() {
    // Guards against a second request while one is running, also when save() is called by code and
    // not through the disabled button.
    if (saving_) return;
    const QString name = name_->text().trimmed();
    // A name of blanks alone ends here: nothing is sent and no message is set.
    if (name.isEmpty()) return;
    if (const auto problem = workflowFormProblem(fields_)) {
        showError(*problem);
        return;
    }
    // The draft is a copy of the state at this moment. The first three values are all strings,
    // given as name, description and category, so a swap would compile unnoticed.
    WorkflowTemplateDraft draft{name, description_->toPlainText().trimmed(), category_->text().trimmed(), nodes_,
                                fields_};
    // Without a save action the editor only collects: the draft becomes the answer and the dialog
    // closes at once.
    if (!saveAction_) {
        result_ = draft;
        accept();
        return;
    }
    fireAndForget(runSave(QPointer<WorkflowTemplateEditor>(this), saveAction_, std::move(draft)),
                  QStringLiteral("WorkflowTemplateEditor.save"));
}

// The cancel button, the close button and Escape all arrive here, so this single test keeps the
// dialog open until the save has ended. accept() does not pass through it.
void WorkflowTemplateEditor::reject() {
    if (!saving_) QDialog::reject();
}

// The flag is what save() and reject() test; disabling the buttons makes the same lock visible.
// Each call with true needs a later one with false, or the dialog could no longer be cancelled.
void WorkflowTemplateEditor::setSaving(bool saving) {
    saving_ = saving;
    save_->setEnabled(!saving);
    cancel_->setEnabled(!saving);
    close_->setEnabled(!saving);
    addNode_->setEnabled(!saving);
    addField_->setEnabled(!saving);
}

QCoro::Task<void> WorkflowTemplateEditor::runSave(QPointer<WorkflowTemplateEditor> self, Save save,
                                                  WorkflowTemplateDraft draft) {
    // The lock is set before the action starts, and the message of an earlier attempt is cleared
    // so that it does not stand beside a running save.
    self->setSaving(true);
    self->showError(QString());
    // The exception is kept and handled after the block, so success and failure share the check
    // for a destroyed editor and the unlocking.
    std::exception_ptr failure;
    try {
        auto sending = callHeld(save, draft);
        co_await sending;
    } catch (...) {
        failure = std::current_exception();
    }
    // The editor may have been destroyed while the action ran, and then neither result can be
    // shown.
    if (!self) co_return;
    self->setSaving(false);
    if (failure) {
        // The dialog stays open and unlocked with everything that was typed, so the user can try
        // again.
        self->showError(companyErrorText(failure));
        co_return;
    }
    // The answer is the draft that was sent, not a fresh reading of the inputs.
    self->result_ = std::move(draft);
    self->accept();
}

QCoro::Task<std::optional<WorkflowTemplateDraft>> showWorkflowTemplateEditor(
    QWidget* context, ProviderContainer& container, std::optional<CompanyWorkflowTemplateDetail> detail,
    WorkflowTemplateEditor::Save save) {
    // The editor is created as a child of context, so it can be destroyed together with it; the
    // guarded pointer makes that visible after the wait.
    QPointer<WorkflowTemplateEditor> editor = new WorkflowTemplateEditor(container, detail, std::move(save), context);
    const int code = co_await awaitDialog(editor.data());
    std::optional<WorkflowTemplateDraft> draft;
    if (editor) {
        // With a save action an accepted close means the action has finished without an exception.
        // A cancelled editor gives no draft.
        if (code == QDialog::Accepted) draft = editor->answer();
        editor->deleteLater();
    }
    co_return draft;
}

}  // namespace orvane

#include "moc_workflow_template_editor.cpp"
