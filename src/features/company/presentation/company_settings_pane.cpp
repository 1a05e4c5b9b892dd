/*
 * Shows a company's settings as a list of tappable rows and runs the steps behind them: editing
 * the details, transferring ownership, leaving and dissolving. Loaded details and the user's
 * access feed rebuild(), which draws the list anew and binds rows to coroutine methods. Those
 * steps share busy_, so a second one does not start while the first waits on a dialog or request.
 * After an await they check a QPointer to the pane before touching it, since it may be gone.
 * Transfer, leave and dissolve end in refreshRights(), which renews the rights before the company
 * list reloads; an edit only invalidates the detail and the list.
 */
#include "features/company/presentation/company_settings_pane.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_dialog_buttons.h"
#include "domain/company/company_permissions.h"
#include "features/auth/state/auth_controller.h"
#include "features/company/data/company_repository.h"
#include "features/company/presentation/company_perm.h"
#include "features/company/presentation/company_text_dialog.h"
#include "features/providers/state_providers.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kSettingRowHeight = 64;
constexpr int kSettingIconBox = 36;
constexpr int kSettingEditWidth = 520;
constexpr int kSettingConsequenceWidth = 460;
constexpr int kSettingConsequenceIcon = 32;
// The tints reach the widgets as name() strings inside style sheets, so only red, green and blue
// count; that form carries no alpha.
const QColor kSettingRedTint(0xFFFFF1F1);
const QColor kSettingBlueTint(0xFFEDF5FF);

// Holds bare pointers, so the texts must outlive the dialog's coroutine. String literals do; a
// temporary buffer would not. They are read as UTF-8.
struct Consequence {
    const char* title;
    const char* description;
};

// The object name is more than a styling hook: shownTexts() uses it to tell headings from other
// labels in the list.
QLabel* settingHeading(const QString& text, QWidget* parent) {
    auto* label = plainLabel(text, parent);
    label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; font-weight: 600; padding: 12px 16px 4px 16px;")
            .arg(kCompanyGrey.name()));
    label->setObjectName(QStringLiteral("settingHeading"));
    return label;
}

// Takes its texts and list by value because a coroutine that suspends would be left with dangling
// references to the caller's temporaries. The context pointer is used only before the wait. Yields
// true only when the dialog was accepted, so closing it counts as a no.
QCoro::Task<bool> showConsequenceDialog(QWidget* context, QString title, QString lead, char32_t icon,
                                        QList<Consequence> consequences, QString confirm) {
    // The dialog is a child of context and can be destroyed along with it while the wait is on;
    // the QPointer then turns null and the cleanup below is skipped.
    QPointer<QDialog> dialog = new QDialog(context);
    dialog->setObjectName(QStringLiteral("companyConsequenceDialog"));
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(companyDialogTitle(title, dialog));
    auto* content = new QWidget(dialog);
    content->setFixedWidth(kSettingConsequenceWidth);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    auto* leadLabel = plainLabel(lead, content);
    leadLabel->setWordWrap(true);
    leadLabel->setStyleSheet(QStringLiteral("color: %1;").arg(kCompanyGrey.name()));
    contentLayout->addWidget(leadLabel);
    for (int i = 0; i < consequences.size(); ++i) {
        // Dividers go between entries, not around them: four consequences get three lines.
        if (i > 0) contentLayout->addWidget(companyDivider(content));
        auto* row = new QHBoxLayout;
        auto* square = new QLabel(content);
        square->setFixedSize(kSettingConsequenceIcon, kSettingConsequenceIcon);
        square->setAlignment(Qt::AlignCenter);
        square->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 8px;").arg(kSettingRedTint.name()));
        square->setPixmap(AppIcon::icon(icon, 16, companyRed()).pixmap(16, 16));
        row->addWidget(square, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        auto* head = plainLabel(QString::fromUtf8(consequences[i].title), content);
        head->setStyleSheet(QStringLiteral("font-weight: 600;"));
        auto* body = plainLabel(QString::fromUtf8(consequences[i].description), content);
        body->setWordWrap(true);
        body->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kCompanyGrey.name()));
        texts->addWidget(head);
        texts->addWidget(body);
        row->addLayout(texts, 1);
        contentLayout->addLayout(row);
    }
    layout->addWidget(content);
    addCompanyConfirmButtons(dialog, layout, confirm, true);
    const int result = co_await awaitDialog(dialog);
    // Deletion is left to the event loop, as code of the dialog may still be on the call stack
    // when the wait ends.
    if (dialog) dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

}  // namespace

// An ordinary function that passes the task on. The arguments are already stored in the inner
// coroutine when it returns, so the temporaries built here may go. The task only answers the
// question; the request is sent by the pane's leave().
QCoro::Task<bool> showLeaveCompanyDialog(QWidget* context) {
    return showConsequenceDialog(
        context, QStringLiteral("退出公司"), QStringLiteral("退出后，你的账号将不再属于该公司，且无法恢复"),
        AppIcons::kLogOut,
        {{"将无法访问公司聊天和通讯录", "退出后将无法查看公司内的聊天记录和通讯录信息"},
         {"将无法访问公司文档和应用", "退出后将无法访问公司文档、知识库及内部应用"},
         {"将失去企业身份和相关权益", "退出后将不再拥有企业身份，相关权益将同步失效"},
         {"部分数据可能被回收或清理", "退出后，部分数据可能被管理员回收或清理"}},
        QStringLiteral("确认退出"));
}

// Works like the leave question, with its own icon and texts. A true result is merely consent;
// dissolve() sends the request.
QCoro::Task<bool> showDissolveCompanyDialog(QWidget* context) {
    return showConsequenceDialog(
        context, QStringLiteral("解散公司"), QStringLiteral("解散后，该公司将永久删除且无法恢复"),
        AppIcons::kTrash,
        {{"公司状态将变为已解散", "解散后公司不可恢复，所有成员状态将变为离职"},
         {"公司聊天与通讯录将不可访问", "成员将无法继续查看公司内聊天记录与组织通讯录"},
         {"公司文档、应用与配置将被清理", "文档、知识库、内部应用及管理配置将一并失效"},
         {"相关权益与数据不可恢复", "企业身份、权限及部分业务数据将被永久删除"}},
        QStringLiteral("确认解散"));
}

// ---- action row ----

CompanySettingAction::CompanySettingAction(char32_t icon, const QString& title, const QString& description,
                                           bool destructive, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), title_(title), destructive_(destructive), onTap_(std::move(onTap)) {
    // The row is a plain widget, not a button, so the pointing cursor, hover fill and tap handling
    // are supplied by this class.
    setObjectName(QStringLiteral("companySettingAction"));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(kSettingRowHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 16, 8);
    auto* square = new QLabel(this);
    square->setFixedSize(kSettingIconBox, kSettingIconBox);
    square->setAlignment(Qt::AlignCenter);
    square->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;")
                              .arg((destructive ? kSettingRedTint : kSettingBlueTint).name()));
    square->setPixmap(AppIcon::icon(icon, 18, destructive ? companyRed() : kCompanyBlue).pixmap(18, 18));
    layout->addWidget(square);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* head = plainLabel(title, this);
    head->setStyleSheet(destructive ? QStringLiteral("font-weight: 600; color: %1;").arg(companyRed().name())
                                    : QStringLiteral("font-weight: 600;"));
    texts->addWidget(head);
    // An empty description adds no second label, which leaves the title alone in the text column
    // instead of above a blank line.
    if (!description.isEmpty()) {
        auto* body = plainLabel(description, this);
        body->setWordWrap(true);
        QColor red = companyRed();
        // The description is a softer red than the title. HexArgb is needed to keep the alpha in
        // the style sheet: 0.85 of 255 is about 217, written as d9 in front of the colour, where
        // plain name() would drop it.
        red.setAlphaF(0.85);
        body->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;")
                                .arg(destructive ? red.name(QColor::HexArgb) : kCompanyGrey.name()));
        texts->addWidget(body);
    }
    layout->addLayout(texts, 1);
    auto* chevron = new QLabel(this);
    chevron->setPixmap(AppIcon::icon(AppIcons::kChevronRight, 16, kCompanyGrey).pixmap(16, 16));
    layout->addWidget(chevron);
}

// Runs a copy of the callback. The action may cause the list to be rebuilt and this row removed,
// and the copy keeps the callable alive until it returns. Nothing of the row is used afterwards.
// An unset callback does nothing.
void CompanySettingAction::tap() {
    if (auto tap = onTap_) tap();
}

// A tap counts on release and only inside the row, so pressing and then sliding off before letting
// go cancels it. Other mouse buttons are ignored.
void CompanySettingAction::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
}

// The hover fill comes first because it covers the whole row; the divider painted after it stays
// visible on the last pixel line, y = 63 in a row 64 high.
void CompanySettingAction::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (underMouse()) painter.fillRect(rect(), AppTheme::of(this).colors().surfaceContainerHighest);
    painter.fillRect(QRect(0, height() - 1, width(), 1), AppTheme::of(this).colors().divider);
}

// ---- edit dialog ----

CompanyEditDialog::CompanyEditDialog(const CompanyDetail& detail,
                                     std::function<QCoro::Task<void>(Values)> save, QWidget* parent)
    : QDialog(parent), onSave_(std::move(save)) {
    setObjectName(QStringLiteral("companyEditDialog"));
    setWindowTitle(QStringLiteral("编辑公司信息"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(companyDialogTitle(QStringLiteral("编辑公司信息"), this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // Created without a parent; the scroll area takes ownership in setWidget() below.
    auto* content = new QWidget;
    content->setFixedWidth(kSettingEditWidth);
    auto* form = new QVBoxLayout(content);
    // Adds a label and its line edit, and records the pair in fields_ so that values() can find
    // the edit by position and field() by label.
    const auto addField = [&](const QString& label, const QString& value) {
        form->addWidget(plainLabel(label, content));
        auto* edit = new QLineEdit(value, content);
        form->addWidget(edit);
        fields_.append({label, edit});
    };
    // The order of these calls is a contract with values(), which reads index 0 as the name, 1
    // industry, 2 scale, 3 address and 4 phone. Moving or inserting a field here means changing
    // the indexes there.
    addField(QStringLiteral("公司名称"), detail.companyName);
    addField(QStringLiteral("行业"), detail.industry);
    addField(QStringLiteral("规模"), detail.scale);
    addField(QStringLiteral("地址"), detail.address);
    addField(QStringLiteral("联系电话"), detail.contactPhone);
    form->addWidget(plainLabel(QStringLiteral("公司简介"), content));
    description_ = new QPlainTextEdit(detail.description, content);
    // Room for four lines of text plus 12 pixels for the edges; with a line spacing of 16 that
    // makes 76.
    description_->setFixedHeight(description_->fontMetrics().lineSpacing() * 4 + 12);
    form->addWidget(description_);
    public_ = new QCheckBox(QStringLiteral("允许公开搜索"), content);
    public_->setChecked(detail.isPublic);
    form->addWidget(public_);
    scroll->setWidget(content);
    // The content has a fixed width of 520, so the viewport is kept at 528 or more to avoid
    // cutting it off at the side.
    scroll->setMinimumWidth(kSettingEditWidth + 8);
    layout->addWidget(scroll, 1);
    error_ = plainLabel({}, this);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(companyRed().name()));
    // Hidden means no error: errorText() goes by this state and not by the label's text.
    error_->hide();
    layout->addWidget(error_);
    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter in a text field could
    // then trigger cancel.
    cancel_->setAutoDefault(false);
    save_ = companyFilledButton(QStringLiteral("保存"), this);
    styleDialogButtons(cancel_, save_);
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // A slot cannot await, so the task is started and left to run under a label. The dialog is not
    // accepted here; that is up to the submission.
    connect(save_, &QPushButton::clicked, this,
            [this] { fireAndForget(submit(), QStringLiteral("CompanyEditDialog.save")); });
}

// Text is trimmed at both ends, so a field holding only spaces comes out empty. The first five
// values depend on the order in which the constructor added the fields.
CompanyEditDialog::Values CompanyEditDialog::values() const {
    Values v;
    v.name = fields_[0].second->text().trimmed();
    v.industry = fields_[1].second->text().trimmed();
    v.scale = fields_[2].second->text().trimmed();
    v.address = fields_[3].second->text().trimmed();
    v.contactPhone = fields_[4].second->text().trimmed();
    v.description = description_->toPlainText().trimmed();
    v.isPublic = public_->isChecked();
    return v;
}

// Matches the exact label text and returns null if there is none. The description and the search
// checkbox are not in fields_, so they cannot be reached this way.
QLineEdit* CompanyEditDialog::field(const QString& label) const {
    for (const auto& [name, edit] : fields_)
        if (name == label) return edit;
    return nullptr;
}

// isHidden() asks whether the label itself was hidden, so the answer is right even while the
// dialog is not on screen; isVisible() would also depend on its parents.
QString CompanyEditDialog::errorText() const {
    return error_->isHidden() ? QString() : error_->text();
}

// Copies the callback and takes the typed values before waiting, so the request works on a fixed
// snapshot and does not read the dialog's fields again. Both buttons and the error label are
// handed over for the duration of the submission.
QCoro::Task<void> CompanyEditDialog::submit() {
    auto save = onSave_;
    const Values typed = values();
    auto submitting =
        submitCompanyForm(this, {save_, cancel_}, error_, [save, typed] { return save(typed); });
    co_await submitting;
}

// ---- pane ----

CompanySettingsPane::CompanySettingsPane(ProviderContainer& container, QString companyId, QWidget* parent)
    : CompanyPaneFrame(QStringLiteral("公司设置"), parent),
      container_(container),
      companyId_(std::move(companyId)) {
    setObjectName(QStringLiteral("companySettingsPane"));
    // The picker, the questions and the renewal are held as members, and the steps below call
    // whatever is set there. These are the defaults.
    pickMember = [](QWidget* context, ProviderContainer& c, CompanyMemberPickerOptions options) {
        return showCompanyMemberPickerDialog(context, c, std::move(options));
    };
    confirmLeave = [](QWidget* context) { return showLeaveCompanyDialog(context); };
    confirmDissolve = [](QWidget* context) { return showDissolveCompanyDialog(context); };
    confirmTransfer = [](QWidget* context, QString name) {
        return confirmCompanyAction(
            context, QStringLiteral("转让"), true,
            QStringLiteral("确定将老板身份转让给 %1？转让后你将不再拥有老板权限。").arg(name),
            QStringLiteral("转让老板"));
    };
    // The provider is read at each call, not once here, so the renewal in force at that moment is
    // used.
    renewRights = [](ProviderContainer& c) { return (*c.read(renewCompanyRightsProvider))(); };
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    list_ = new QWidget;
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    scroll->setWidget(list_);
    setBody(scroll);
    // When takeCompanyLoad() returns false, the rows already drawn stay as they are.
    subscriptions_.push_back(container_.watch(companyDetailProvider(companyId_), this,
                                              [this](const AsyncValue<CompanyDetail>& value) {
                                                  if (!takeCompanyLoad(detail_, value)) return;
                                                  rebuild();
                                              }));
    // The rows depend on the rights as much as on the details, so a change of access redraws the
    // list too.
    subscriptions_.push_back(
        CompanyPermRefX(container_)
            .watchCompanyAccess(companyId_, this,
                                [this](const std::optional<CompanyRoleAccess>&) { rebuild(); }));
}

// Asks for the current access on every call. The steps rely on this to check again at tap time,
// when the rights may differ from those the row was drawn with.
bool CompanySettingsPane::allows(const char* code) const {
    return CompanyPermRefX(container_).companyAllows(companyId_, QString::fromLatin1(code));
}

// Unknown access gives false, so "not boss" can also mean "not known yet"; callers that need the
// difference must look at the access itself.
bool CompanySettingsPane::isBoss() const {
    const std::optional<CompanyRoleAccess> access = CompanyPermRefX(container_).companyAccess(companyId_);
    return access && access->boss();
}

// Empties the layout and builds it again from detail_ and the current rights, with no patching of
// single rows. error_ points to a label in that layout, so it must be cleared at once or
// errorText() would read a removed widget.
void CompanySettingsPane::rebuild() {
    clearCompanyLayout(listLayout_);
    error_ = nullptr;
    // Turns a member coroutine into a plain row callback. The inner lambda copies step, since the
    // parameter is gone by the time the row is tapped.
    const auto run = [this](QCoro::Task<void> (CompanySettingsPane::*step)()) {
        return [this, step] { fireAndForget((this->*step)(), QStringLiteral("CompanySettingsPane.action")); };
    };
    const bool boss = isBoss();
    if (!detail_.hasValue()) {
        // No value and no error means still loading; an error without a value shows its text. Once
        // there is a value, the permission groups below are drawn instead.
        if (!detail_.hasError()) {
            auto* area = new CompanyStateArea(list_);
            area->setMinimumHeight(160);
            area->showLoading();
            listLayout_->addWidget(area);
        } else {
            error_ = plainLabel(companyErrorText(detail_.error()), list_);
            error_->setAlignment(Qt::AlignCenter);
            error_->setWordWrap(true);
            error_->setStyleSheet(QStringLiteral("color: %1; padding: 24px;").arg(companyRed().name()));
            listLayout_->addWidget(error_);
            // Leaving needs nothing of the detail, so a member can still leave.
            if (!boss && CompanyPermRefX(container_).companyAccess(companyId_)) {
                listLayout_->addWidget(settingHeading(QStringLiteral("公司管理"), list_));
                listLayout_->addWidget(
                    new CompanySettingAction(AppIcons::kLogOut, QStringLiteral("退出公司"),
                                             QStringLiteral("退出公司后，将失去对公司所有资源的访问权限"),
                                             true, run(&CompanySettingsPane::leave), list_));
            }
        }
        listLayout_->addStretch();
        return;
    }
    // A heading is added under the same condition as its rows, so no group appears empty.
    if (allows(company_perm::kCompanyInfoManage)) {
        listLayout_->addWidget(settingHeading(QStringLiteral("公司信息"), list_));
        listLayout_->addWidget(new CompanySettingAction(AppIcons::kPenLine, QStringLiteral("编辑资料"),
                                                        QStringLiteral("修改公司名称、LOGO、联系方式等信息"),
                                                        false, run(&CompanySettingsPane::edit), list_));
    }
    if (allows(company_perm::kCompanyBossTransfer)) {
        listLayout_->addWidget(settingHeading(QStringLiteral("所有权管理"), list_));
        listLayout_->addWidget(new CompanySettingAction(AppIcons::kRepeat, QStringLiteral("转让老板"),
                                                        QStringLiteral("将公司所有权转让给其他成员"), false,
                                                        run(&CompanySettingsPane::transfer), list_));
    }
    // Dissolving needs the permission, leaving needs the user not to be the boss. A boss with the
    // permission sees only dissolve, a member without it only leave, a non-boss with it both; a
    // boss without it gets no heading.
    const bool dissolve = allows(company_perm::kCompanyDelete);
    if (dissolve || !boss) {
        listLayout_->addWidget(settingHeading(QStringLiteral("公司管理"), list_));
        if (dissolve)
            listLayout_->addWidget(
                new CompanySettingAction(AppIcons::kTrash, QStringLiteral("解散公司"),
                                         QStringLiteral("解散公司后，所有数据将被永久删除，无法恢复"), true,
                                         run(&CompanySettingsPane::dissolve), list_));
        if (!boss)
            listLayout_->addWidget(
                new CompanySettingAction(AppIcons::kLogOut, QStringLiteral("退出公司"),
                                         QStringLiteral("退出公司后，将失去对公司所有资源的访问权限"), true,
                                         run(&CompanySettingsPane::leave), list_));
    }
    // The stretch takes up the spare height and keeps the rows at the top.
    listLayout_->addStretch();
}

// Lists headings and row titles from top to bottom. The stretch has no widget, so both casts give
// null and it is passed over, as are error labels, which lack the heading's object name.
QStringList CompanySettingsPane::shownTexts() const {
    QStringList texts;
    for (int i = 0; i < listLayout_->count(); ++i) {
        QWidget* w = listLayout_->itemAt(i)->widget();
        if (auto* action = qobject_cast<CompanySettingAction*>(w))
            texts << action->title();
        else if (auto* label = qobject_cast<QLabel*>(w);
                 label && label->objectName() == QLatin1String("settingHeading"))
            texts << label->text();
    }
    return texts;
}

CompanySettingAction* CompanySettingsPane::action(const QString& title) const {
    for (auto* a : list_->findChildren<CompanySettingAction*>())
        if (a->title() == title) return a;
    return nullptr;
}

QString CompanySettingsPane::errorText() const {
    return error_ ? error_->text() : QString();
}

// Called after the server has accepted a change. A failed renewal is reported but not thrown, so
// the caller does not take it for a failure of the change itself, and the company list is
// invalidated either way. With no renewal set, that is the only step.
QCoro::Task<void> CompanySettingsPane::refreshRights() {
    QPointer<CompanySettingsPane> self(this);
    auto renew = renewRights;
    if (renew) {
        try {
            // std::ref passes the container itself through the call instead of a copy.
            auto renewal = callHeld(renew, std::ref(container_));
            co_await renewal;
        } catch (...) {
            // The server has already applied the change; the rights catch up at the next renewal.
            reportUncaughtError(std::current_exception(), QStringLiteral("CompanySettingsPane.renewRights"));
        }
    }
    // The list reloads after the renewal, so the screens rebuild with the new rights.
    if (self) container_.invalidate(companiesProvider);
}

// Does nothing while another step runs or before the details have loaded. busy_ is set only after
// the early exits, so none of them can leave the pane locked, and it stays set until the dialog
// closes.
QCoro::Task<void> CompanySettingsPane::edit() {
    if (busy_ || !detail_.hasValue()) co_return;
    if (!allows(company_perm::kCompanyInfoManage)) {
        showCompanyNotice(this, QStringLiteral("无权限编辑公司信息"));
        co_return;
    }
    QPointer<CompanySettingsPane> self(this);
    busy_ = true;
    // A copy, because detail_ may be replaced by a reload while the dialog is open; the update is
    // based on the details the user was shown.
    const CompanyDetail detail = detail_.value();
    auto repository = container_.read(companyRepositoryProvider);
    ProviderContainer* container = &container_;
    const QString companyId = companyId_;
    // Captures the container and id directly instead of the pane. The lambda is itself a coroutine
    // and reads its captures after the wait, so the callable must stay alive until the request
    // ends. If the update throws, neither provider is invalidated and the error goes on to the
    // dialog's submission.
    auto save = [repository, detail, container, companyId](CompanyEditDialog::Values v) -> QCoro::Task<void> {
        auto updateCall = repository->update(detail, v.name, v.description, v.industry, v.scale, v.address,
                                             v.contactPhone, v.isPublic);
        co_await updateCall;
        container->invalidate(companyDetailProvider(companyId));
        container->invalidate(companiesProvider);
    };
    QPointer<CompanyEditDialog> dialog = new CompanyEditDialog(detail, save, this);
    co_await awaitDialog(dialog);
    if (dialog) dialog->deleteLater();
    if (self) busy_ = false;
}

// Runs pick, confirm, request and rights renewal in that order. Each early exit after busy_ is set
// must clear it again, except where the pane no longer exists.
QCoro::Task<void> CompanySettingsPane::transfer() {
    if (busy_) co_return;
    if (!allows(company_perm::kCompanyBossTransfer)) {
        showCompanyNotice(this, QStringLiteral("无权限转让老板"));
        co_return;
    }
    QPointer<CompanySettingsPane> self(this);
    busy_ = true;
    const AuthState auth = container_.read(authControllerProvider);
    const QString me = auth.session ? auth.session->userId() : QString();
    CompanyMemberPickerOptions options;
    options.companyId = companyId_;
    options.title = QStringLiteral("转让老板");
    options.multiple = false;
    // The current user is left out, so ownership cannot be transferred to oneself. Without a
    // session there is no id to exclude.
    if (!me.isEmpty()) options.excludeIds.insert(me);
    auto pick = pickMember;
    const std::optional<QList<CompanyMemberRecord>> chosen =
        co_await callHeld(pick, static_cast<QWidget*>(this), std::ref(container_), options);
    if (!self) co_return;
    // No result and an empty list both mean nobody was chosen, and end the step without a message.
    if (!chosen || chosen->isEmpty()) {
        busy_ = false;
        co_return;
    }
    const CompanyMemberRecord member = chosen->first();
    auto confirm = confirmTransfer;
    const bool sure =
        co_await callHeld(confirm, static_cast<QWidget*>(this), companyMemberDisplayName(member));
    if (!self) co_return;
    if (!sure) {
        busy_ = false;
        co_return;
    }
    auto repository = container_.read(companyRepositoryProvider);
    // The exception is stored so that the check for a living pane comes first; only then may busy_
    // be cleared and the error shown on it.
    std::exception_ptr failure;
    try {
        auto transferCall = repository->transfer(companyId_, member.userId);
        co_await transferCall;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        busy_ = false;
        showCompanyError(this, failure);
        co_return;
    }
    // Still busy during the renewal, so no other step starts with rights that are about to change.
    co_await refreshRights();
    if (self) busy_ = false;
}

// A boss is turned away here as well, not only by the missing row. The request captures the
// repository and id by value, so it needs nothing from the pane.
QCoro::Task<void> CompanySettingsPane::leave() {
    if (busy_ || isBoss()) co_return;
    auto repository = container_.read(companyRepositoryProvider);
    const QString id = companyId_;
    auto ending = endMembership(
        confirmLeave, [repository, id] { return repository->leave(id); }, QStringLiteral("已退出公司"));
    co_await ending;
}

// Checks the permission again at tap time, but returns silently where edit() and transfer() show a
// notice.
QCoro::Task<void> CompanySettingsPane::dissolve() {
    if (busy_ || !allows(company_perm::kCompanyDelete)) co_return;
    auto repository = container_.read(companyRepositoryProvider);
    const QString id = companyId_;
    auto ending = endMembership(
        confirmDissolve, [repository, id] { return repository->deleteCompany(id); },
        QStringLiteral("公司已解散"));
    co_await ending;
}

// The common course of leaving and dissolving: ask, send, tell, renew. It sets busy_ but does not
// test it, so callers must do that first. A refusal or a failed request unlocks the pane, and only
// the failure shows a message.
QCoro::Task<void> CompanySettingsPane::endMembership(std::function<QCoro::Task<bool>(QWidget*)> confirm,
                                                     std::function<QCoro::Task<void>()> send, QString done) {
    QPointer<CompanySettingsPane> self(this);
    busy_ = true;
    const bool sure = co_await callHeld(confirm, static_cast<QWidget*>(this));
    if (!self) co_return;
    if (!sure) {
        busy_ = false;
        co_return;
    }
    std::exception_ptr failure;
    try {
        auto sending = callHeld(send);
        co_await sending;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        busy_ = false;
        showCompanyError(this, failure);
        co_return;
    }
    // The notice appears as soon as the request has succeeded, without waiting for the renewal,
    // during which the pane may disappear.
    showCompanyNotice(this, done);
    co_await refreshRights();
    if (self) busy_ = false;
}

}  // namespace orvane

#include "moc_company_settings_pane.cpp"
