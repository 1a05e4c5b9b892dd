/*
 * Holds the dialogs for one company member and the coroutines that run them: a detail view, an
 * editor for number and job title, a role chooser and a removal question. The detail dialog
 * changes nothing itself; it records a choice and closes, and showCompanyMemberDetailDialog() then
 * starts the matching flow. The two editing dialogs send their own request, stay open with the
 * error on failure and close on success. After a successful change the member list is invalidated,
 * so whoever watches it gets the new data. Dialogs are held by QPointer during waits because their
 * parent may take them down.
 */
#include "features/company/presentation/company_member_dialogs.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_dialog_buttons.h"
#include "features/company/data/company_repository.h"
#include "features/company/presentation/company_member_picker.h"
#include "features/company/presentation/company_perm.h"
#include "features/providers/state_providers.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kDetailWidth = 440;
constexpr int kDetailAvatar = 64;
constexpr int kDetailLabelWidth = 64;
constexpr int kEditWidth = 420;
// Beyond this height the role list scrolls, which keeps the dialog's buttons in reach for a
// company with many roles.
constexpr int kRoleListMaxHeight = 360;

// Only an empty string becomes a dash; one made of spaces is shown as it is.
QString orDash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("—") : text;
}

// The label starts hidden, and its visibility, not its text, tells the errorText() methods whether
// there is an error.
QLabel* errorLine(QWidget* parent) {
    auto* label = plainLabel(QString(), parent);
    label->setObjectName(QStringLiteral("companyDialogError"));
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(companyRed().name()));
    label->hide();
    return label;
}

void showErrorLine(QLabel* label, std::exception_ptr failure) {
    label->setText(companyErrorText(failure));
    label->show();
}

// The member's role names as the server joins them ("人事, 财务" and the like).
QStringList memberRoleNames(const QString& roleName) {
    // Splits at any one of these characters, with ASCII and full-width forms mixed freely. "人事,
    // 财务" gives "人事" and " 财务", the second then trimmed to "财务".
    static const QRegularExpression separators(QStringLiteral("[,，、/;；]"));
    QStringList names;
    // SkipEmptyParts drops what lies between two adjacent separators; the trimmed test also drops
    // parts that hold only spaces. An empty role name therefore gives an empty list.
    for (const QString& part : roleName.split(separators, Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty()) names << part.trimmed();
    return names;
}

}  // namespace

// ---- detail ----

CompanyMemberDetailDialog::CompanyMemberDetailDialog(ProviderContainer& container, QString companyId,
                                                     CompanyMemberRecord member, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("companyMemberDetailDialog"));
    setWindowTitle(QStringLiteral("成员详情"));
    setModal(true);
    // The rights are read once, while the dialog is built. A change while it is open neither adds
    // nor removes buttons.
    const CompanyPermRefX perms(container);
    const auto allows = [&](const char* code) { return perms.companyAllows(companyId, QString::fromLatin1(code)); };
    auto* layout = new QVBoxLayout(this);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(companyDialogTitle(QStringLiteral("成员详情"), this), 1);
    auto* closeIcon = new QToolButton(this);
    closeIcon->setObjectName(QStringLiteral("companyDetailCloseIcon"));
    closeIcon->setIcon(AppIcon::icon(AppIcons::kX, 18, AppTheme::of(this).iconColor()));
    closeIcon->setToolTip(QStringLiteral("关闭"));
    closeIcon->setAutoRaise(true);
    connect(closeIcon, &QToolButton::clicked, this, &QDialog::reject);
    titleRow->addWidget(closeIcon);
    layout->addLayout(titleRow);

    auto* content = new QWidget(this);
    content->setFixedWidth(kDetailWidth);
    auto* c = new QVBoxLayout(content);
    c->setContentsMargins(0, 8, 0, 8);
    const QString name = companyMemberDisplayName(member);
    auto* avatar = new AppAvatar(name, member.avatar, kDetailAvatar, kCompanyBlue, true, {}, content);
    c->addWidget(avatar, 0, Qt::AlignHCenter);
    auto* nameLabel = new AppElidedLabel(name, content);
    nameLabel->setObjectName(QStringLiteral("memberName"));
    QFont nameFont = nameLabel->font();
    nameFont.setPixelSize(18);
    nameFont.setBold(true);
    nameLabel->setFont(nameFont);
    c->addWidget(nameLabel, 0, Qt::AlignHCenter);
    // A member without a role gets no chip, though the role row further down still appears with a
    // dash.
    if (!member.roleName.isEmpty()) {
        // chip_ keeps the role name as received, while the label shows it after shownLine().
        chip_ = member.roleName;
        auto* chipLabel = plainLabel(shownLine(member.roleName), content);
        chipLabel->setObjectName(QStringLiteral("memberRoleChip"));
        chipLabel->setStyleSheet(QStringLiteral("color: %1; background: %2; border-radius: 4px; padding: 2px 8px;"
                                                " font-size: 12px;")
                                     .arg(kCompanyBlue.name(), withAlpha(kCompanyBlue, 0.1).name(QColor::HexArgb)));
        c->addWidget(chipLabel, 0, Qt::AlignHCenter);
    }
    c->addWidget(companyDivider(content));
    // Adds a caption and value to the layout and records the same pair in rows_ for rowTexts(). An
    // empty job title, for instance, is recorded as "职位: —".
    const auto row = [&](const QString& label, const QString& value) {
        auto* line = new QHBoxLayout;
        auto* caption = plainLabel(label, content);
        // A common caption width makes the values start in one column, although each row is a
        // layout of its own.
        caption->setFixedWidth(kDetailLabelWidth);
        caption->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kCompanyGrey.name()));
        line->addWidget(caption);
        line->addWidget(new AppElidedLabel(value, content), 1);
        c->addLayout(line);
        rows_ << label + QStringLiteral(": ") + value;
    };
    row(QStringLiteral("工号"), orDash(member.employeeNo));
    row(QStringLiteral("职位"), orDash(member.jobTitle));
    row(QStringLiteral("部门"), orDash(member.departmentName));
    row(QStringLiteral("角色"), orDash(member.roleName));
    // Without a join time the row is left out altogether, unlike the rows above, which show a
    // dash.
    if (member.joinTime) row(QStringLiteral("加入时间"), formatCompanyDate(member.joinTime));

    auto* buttons = new QHBoxLayout;
    // Messaging is offered to everyone; the three buttons after it each depend on a permission of
    // their own.
    chat_ = companyFilledButton(QStringLiteral("发消息"), content);
    chat_->setIcon(AppIcon::icon(AppIcons::kMessageCircle, 16, Qt::white));
    connect(chat_, &QPushButton::clicked, this, [this] { choose(Choice::chat); });
    buttons->addWidget(chat_, 1);
    if (allows(company_perm::kMemberEdit)) {
        edit_ = companyOutlinedButton(QStringLiteral("编辑"), content);
        edit_->setIcon(AppIcon::icon(AppIcons::kPenLine, 16, kCompanyBlue));
        connect(edit_, &QPushButton::clicked, this, [this] { choose(Choice::edit); });
        buttons->addWidget(edit_, 1);
    }
    if (allows(company_perm::kRoleAssign)) {
        roles_ = companyOutlinedButton(QStringLiteral("角色"), content);
        roles_->setIcon(AppIcon::icon(AppIcons::kShieldCheck, 16, kCompanyBlue));
        connect(roles_, &QPushButton::clicked, this, [this] { choose(Choice::roles); });
        buttons->addWidget(roles_, 1);
    }
    if (allows(company_perm::kMemberRemove)) {
        remove_ = companyOutlinedButton(QStringLiteral("移除"), content);
        remove_->setStyleSheet(
            QStringLiteral("color: %1; border: 1px solid %1;").arg(companyRed().name()));
        connect(remove_, &QPushButton::clicked, this, [this] { choose(Choice::remove); });
        // Added without a stretch factor, so it keeps its natural width while the other buttons
        // share the rest of the row.
        buttons->addWidget(remove_);
    }
    c->addLayout(buttons);
    layout->addWidget(content);
    auto* foot = new QHBoxLayout;
    foot->addStretch();
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("companyDetailClose"));
    close->setProperty("variant", "text");
    // Push buttons inside a QDialog are auto-default unless told otherwise, which would let the
    // Return key press this one.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    foot->addWidget(close);
    layout->addLayout(foot);
}

// The choice must be stored before accept(), since the waiting flow reads it once the dialog has
// finished. Both close buttons go to reject() and leave choice_ untouched, so closing starts no
// flow.
void CompanyMemberDetailDialog::choose(Choice choice) {
    choice_ = choice;
    accept();
}

QStringList CompanyMemberDetailDialog::rowTexts() const {
    return rows_;
}
QString CompanyMemberDetailDialog::roleChip() const {
    return chip_;
}
// Maps a choice to its button; Choice::none has no button and yields null.
QPushButton* CompanyMemberDetailDialog::button(Choice choice) const {
    switch (choice) {
    case Choice::chat: return chat_;
    case Choice::edit: return edit_;
    case Choice::roles: return roles_;
    case Choice::remove: return remove_;
    case Choice::none: break;
    }
    return nullptr;
}

// ---- edit ----

CompanyMemberEditDialog::CompanyMemberEditDialog(ProviderContainer& container, QString companyId,
                                                 CompanyMemberRecord member, QWidget* parent)
    : QDialog(parent), container_(container), companyId_(std::move(companyId)), member_(std::move(member)) {
    setObjectName(QStringLiteral("companyMemberEditDialog"));
    // Uses the member_ field, because the parameter has already been moved from in the initialiser
    // list.
    const QString title = QStringLiteral("编辑 ") + companyMemberDisplayName(member_);
    setWindowTitle(title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(companyDialogTitle(title, this));
    auto* content = new QWidget(this);
    content->setFixedWidth(kEditWidth);
    auto* form = new QFormLayout(content);
    form->setContentsMargins(0, 8, 0, 8);
    // Both fields start with the current values, and save() sends both, so a field the user leaves
    // alone goes back with its old value, trimmed.
    employeeNo_ = new QLineEdit(member_.employeeNo, content);
    employeeNo_->setObjectName(QStringLiteral("employeeNo"));
    jobTitle_ = new QLineEdit(member_.jobTitle, content);
    jobTitle_->setObjectName(QStringLiteral("jobTitle"));
    form->addRow(QStringLiteral("工号"), employeeNo_);
    form->addRow(QStringLiteral("职位"), jobTitle_);
    layout->addWidget(content);
    error_ = errorLine(this);
    layout->addWidget(error_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName(QStringLiteral("companyEditCancel"));
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    save_ = companyFilledButton(QStringLiteral("保存"), this);
    save_->setObjectName(QStringLiteral("companyEditSave"));
    styleDialogButtons(cancel_, save_);
    connect(save_, &QPushButton::clicked, this,
            [this] { fireAndForget(save(), QStringLiteral("CompanyMemberEdit.save")); });
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    layout->addLayout(buttons);
}

QString CompanyMemberEditDialog::errorText() const {
    // isVisibleTo(this) asks whether the label would show inside this dialog, so the answer is
    // right even while the dialog itself is not on screen.
    return error_->isVisibleTo(this) ? error_->text() : QString();
}

// Sends both fields and closes the dialog only when the request succeeded. On failure the dialog
// stays open with the typed text, so the user can correct it and save again.
QCoro::Task<void> CompanyMemberEditDialog::save() {
    // A second click while a request is running ends here; busy_ and the disabled buttons are set
    // together and released together.
    if (busy_) co_return;
    QPointer<CompanyMemberEditDialog> self(this);
    busy_ = true;
    save_->setEnabled(false);
    cancel_->setEnabled(false);
    error_->hide();
    auto repository = container_.read(companyRepositoryProvider);
    std::exception_ptr failure;
    try {
        // Surrounding spaces are cut before sending, and a cleared field is sent as an empty
        // string.
        auto sending = repository->editMember(companyId_, member_.userId, employeeNo_->text().trimmed(),
                                              jobTitle_->text().trimmed());
        co_await sending;
    } catch (...) {
        // Keeping the error lets both outcomes run through the same code that enables the buttons
        // again.
        failure = std::current_exception();
    }
    if (!failure) container_.invalidate(companyMembersProvider(companyId_));
    if (!self) co_return;
    busy_ = false;
    save_->setEnabled(true);
    cancel_->setEnabled(true);
    if (failure) {
        showErrorLine(error_, failure);
        co_return;
    }
    accept();
}

// ---- roles ----

CompanyRoleAssignDialog::CompanyRoleAssignDialog(ProviderContainer& container, QString companyId,
                                                 CompanyMemberRecord member, QWidget* parent)
    : QDialog(parent), container_(container), companyId_(std::move(companyId)), member_(std::move(member)) {
    setObjectName(QStringLiteral("companyRoleAssignDialog"));
    const QString title = QStringLiteral("设置 ") + companyMemberDisplayName(member_) + QStringLiteral(" 的角色");
    setWindowTitle(title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(companyDialogTitle(title, this));
    // This area shows loading, a load error with a retry, or the scrolled role list; build()
    // decides which.
    area_ = new CompanyStateArea(this);
    area_->setFixedWidth(kEditWidth);
    auto* scroll = new QScrollArea(area_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMaximumHeight(kRoleListMaxHeight);
    // Made without a parent because setWidget() below hands it to the scroll area, which then owns
    // it.
    list_ = new QWidget;
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    scroll->setWidget(list_);
    area_->setContent(scroll);
    layout->addWidget(area_, 1);
    error_ = errorLine(this);
    layout->addWidget(error_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("companyRolesCancel"));
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    save_ = companyFilledButton(QStringLiteral("保存"), this);
    save_->setObjectName(QStringLiteral("companyRolesSave"));
    styleDialogButtons(cancel, save_);
    save_->hide();  // offered only once the roles are there
    connect(save_, &QPushButton::clicked, this,
            [this] { fireAndForget(save(), QStringLiteral("CompanyRoleAssign.save")); });
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    layout->addLayout(buttons);
    subscriptions_.push_back(container_.watch(companyRolesProvider(companyId_), this,
                                              [this](const AsyncValue<QList<CompanyRoleRecord>>& v) {
                                                  // Once the list is built, later values are ignored:
                                                  // building again would add a second set of boxes and
                                                  // discard the ticks the user has made.
                                                  if (built_ || !takeCompanyLoad(roles_, v)) return;
                                                  build();
                                              }));
    // Covers the case where no boxes exist yet, so the dialog opens with its loading or error
    // state instead of an empty area.
    if (!built_) build();
}

// Can run several times, but only the run that finds a value gets past the two early returns, and
// it sets built_. The boxes are thus made once, and until then save() does nothing.
void CompanyRoleAssignDialog::build() {
    if (roles_.hasError()) {
        // Without the company's roles the member's current ones cannot be shown: no save.
        area_->showError(companyErrorText(roles_.error()),
                         [this] { container_.invalidate(companyRolesProvider(companyId_)); });
        save_->hide();
        return;
    }
    if (!roles_.hasValue()) {
        area_->showLoading();
        save_->hide();
        return;
    }
    built_ = true;
    // By id where the server names them; a role name may itself hold a separator
    // ("人事/行政"), so the name is matched whole before its parts.
    const QString wholeName = member_.roleName.trimmed();
    bool wholeIsARole = false;
    // Suppose the member's role name is "人事/行政". If the company has a role of exactly that name,
    // current is that one name; if not, it is split into "人事" and "行政", and each part is looked up
    // alone.
    for (const CompanyRoleRecord& role : roles_.value()) wholeIsARole = wholeIsARole || role.roleName == wholeName;
    const QStringList current = wholeIsARole ? QStringList{wholeName} : memberRoleNames(member_.roleName);
    const auto isCurrent = [&](const CompanyRoleRecord& role) {
        // When the member carries ids they decide alone and names are not consulted. By name, two
        // roles that share one would both count as current.
        if (!member_.roleIds.isEmpty()) return member_.roleIds.contains(role.id);
        return current.contains(role.roleName);
    };
    plainBox_ = new QCheckBox(QStringLiteral("普通成员"), list_);
    plainBox_->setObjectName(QStringLiteral("plainMember"));
    listLayout_->addWidget(plainBox_);
    auto* hint = plainLabel(QStringLiteral("清空所有角色，恢复为普通成员"), list_);
    hint->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; margin-left: 24px;").arg(kCompanyGrey.name()));
    listLayout_->addWidget(hint);
    listLayout_->addWidget(companyDivider(list_));
    for (const CompanyRoleRecord& role : roles_.value()) {
        auto* box = new QCheckBox(plainActionText(role.roleName), list_);
        box->setProperty("roleId", role.id);
        listLayout_->addWidget(box);
        // Keeps the id beside its box, so ticks are matched by id and two roles with the same
        // title stay distinct.
        roleBoxes_.append({role.id, box});
        // The contains() test keeps an id from entering twice, which matters because save()
        // compares the lists element by element.
        if (isCurrent(role) && !initial_.contains(role.id)) initial_ << role.id;
    }
    listLayout_->addStretch();
    // initial_ stays as the starting point for the comparison in save(), while selection_ follows
    // the user's clicks.
    selection_ = initial_;
    plain_ = initial_.isEmpty();
    showTicks();
    // clicked is emitted for user action and not by setChecked(), so showTicks() can set the boxes
    // without calling these handlers again.
    connect(plainBox_, &QCheckBox::clicked, this, [this](bool on) { setPlainMember(on); });
    for (const auto& [id, box] : roleBoxes_) {
        // Each handler gets its own copy of the id, as it is called long after the loop variable
        // is gone.
        const QString roleId = id;
        connect(box, &QCheckBox::clicked, this, [this, roleId](bool on) { setRoleTicked(roleId, on); });
    }
    area_->showContent();
    save_->show();
}

// Writes plain_ and selection_ out to the boxes. The handlers change only those two fields and
// then call this, so the boxes never serve as the source of the state.
void CompanyRoleAssignDialog::showTicks() {
    // There are no boxes to set before build() has found a value.
    if (!plainBox_) return;
    plainBox_->setChecked(plain_);
    for (const auto& [id, box] : roleBoxes_) box->setChecked(selection_.contains(id));
}

// Ticking the plain box drops every chosen role. Unticking it brings none back: plain_ is then
// false with an empty selection, which save() treats the same as a plain member.
void CompanyRoleAssignDialog::setPlainMember(bool ticked) {
    plain_ = ticked;
    if (ticked) selection_.clear();
    showTicks();
}

// Ticking a role also unticks the plain box, as the two exclude each other. Unticking the last
// role does not tick the plain box again, yet save() sends the same empty list in both cases.
void CompanyRoleAssignDialog::setRoleTicked(const QString& roleId, bool ticked) {
    if (ticked) {
        if (!selection_.contains(roleId)) selection_ << roleId;
        plain_ = false;
    } else {
        selection_.removeAll(roleId);
    }
    showTicks();
}

// The plain-member title comes first, followed by the roles in the order the server gave them;
// before build() has succeeded the list is empty.
QStringList CompanyRoleAssignDialog::rowTitles() const {
    QStringList titles;
    if (plainBox_) titles << plainBox_->text();
    for (const auto& [id, box] : roleBoxes_) titles << box->text();
    return titles;
}

QStringList CompanyRoleAssignDialog::tickedTitles() const {
    QStringList titles;
    if (plainBox_ && plainBox_->isChecked()) titles << plainBox_->text();
    for (const auto& [id, box] : roleBoxes_)
        if (box->isChecked()) titles << box->text();
    return titles;
}

QString CompanyRoleAssignDialog::errorText() const {
    // A failed save takes precedence; otherwise the text comes from the area's own state, such as
    // a failed load of the roles.
    return error_->isVisibleTo(this) ? error_->text() : area_->stateText();
}

// Sends the full set of chosen role ids, not the difference from before; an empty list stands for
// a plain member.
QCoro::Task<void> CompanyRoleAssignDialog::save() {
    if (busy_ || !built_) co_return;
    const QStringList ids = plain_ ? QStringList() : selection_;
    // Sorted copies make the comparison independent of click order. With A and B at the start,
    // unticking A and ticking it again leaves selection_ as B, A; sorted, both lists are equal and
    // no request goes out. The list that is sent keeps its own order.
    QStringList before = initial_;
    QStringList after = ids;
    before.sort();
    after.sort();
    if (before == after) {
        // Nothing changed: the member keeps every role as it is.
        accept();
        co_return;
    }
    QPointer<CompanyRoleAssignDialog> self(this);
    busy_ = true;
    save_->setEnabled(false);
    error_->hide();
    auto repository = container_.read(companyRepositoryProvider);
    std::exception_ptr failure;
    try {
        auto sending = repository->assignMemberRoles(companyId_, member_.userId, ids);
        co_await sending;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) container_.invalidate(companyMembersProvider(companyId_));
    if (!self) co_return;
    busy_ = false;
    save_->setEnabled(true);
    if (failure) {
        // The ticks are left as the user set them, so pressing save again repeats the same
        // request.
        showErrorLine(error_, failure);
        co_return;
    }
    accept();
}

// ---- flows ----

QCoro::Task<void> runCompanyMemberEdit(QWidget* context, ProviderContainer& container, QString companyId,
                                       CompanyMemberRecord member) {
    // The parent may be destroyed during the wait and take the dialog with it. The QPointer is
    // then null and the deleteLater() below is skipped.
    QPointer<CompanyMemberEditDialog> dialog = new CompanyMemberEditDialog(container, companyId, member, context);
    auto waiting = awaitDialog(dialog);
    // The result is not used, because the dialog's save() has already sent the change and
    // invalidated the member list.
    co_await waiting;
    if (dialog) dialog->deleteLater();
}

QCoro::Task<void> runCompanyRoleAssign(QWidget* context, ProviderContainer& container, QString companyId,
                                       CompanyMemberRecord member) {
    // Held and released in the same way as the edit dialog; the role dialog also does its own
    // saving.
    QPointer<CompanyRoleAssignDialog> dialog = new CompanyRoleAssignDialog(container, companyId, member, context);
    auto waiting = awaitDialog(dialog);
    co_await waiting;
    if (dialog) dialog->deleteLater();
}

// Asks first, then removes. The company id and the member are taken by value and so live in the
// coroutine frame across both waits; the container is a reference and must outlive them.
QCoro::Task<void> removeCompanyMember(QWidget* context, ProviderContainer& container, QString companyId,
                                      CompanyMemberRecord member) {
    QPointer<QWidget> owner(context);
    const QString name = companyMemberDisplayName(member);
    auto asking = confirmCompanyAction(context, QStringLiteral("移除"), true,
                                       QStringLiteral("确定要将 ") + name + QStringLiteral(" 从公司移除吗？"),
                                       QStringLiteral("移除成员"));
    const bool sure = co_await asking;
    // A declined question ends the flow before any request is made.
    if (!sure) co_return;
    auto repository = container.read(companyRepositoryProvider);
    std::exception_ptr failure;
    try {
        auto sending = repository->removeMember(companyId, member.userId);
        co_await sending;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        container.invalidate(companyMembersProvider(companyId));
        container.invalidate(companiesProvider);  // the head count
        co_return;
    }
    // The error needs a widget to appear on, so it is dropped when the owner has gone in the
    // meantime. The invalidation above does not depend on the owner.
    if (owner) showCompanyError(owner, failure);
}

QCoro::Task<void> showCompanyMemberDetailDialog(QWidget* context, ProviderContainer& container, QString companyId,
                                                CompanyMemberRecord member) {
    QPointer<QWidget> owner(context);
    QPointer<CompanyMemberDetailDialog> dialog = new CompanyMemberDetailDialog(container, companyId, member, context);
    auto waiting = awaitDialog(dialog);
    co_await waiting;
    // A dialog destroyed along with its parent counts as closed without a choice.
    const auto choice = dialog ? dialog->choice() : CompanyMemberDetailDialog::Choice::none;
    if (dialog) dialog->deleteLater();
    // The follow-up dialogs take the owner as their parent, so nothing is started once it is gone,
    // the chat included.
    if (!owner) co_return;
    switch (choice) {
    case CompanyMemberDetailDialog::Choice::chat:
        openMemberChat(container, member.userId, companyMemberDisplayName(member), member.avatar);
        break;
    case CompanyMemberDetailDialog::Choice::edit:
        // The next flow is started and not awaited, so this coroutine ends while the edit dialog
        // is still open. The new coroutine takes its own copies of the id and the member.
        fireAndForget(runCompanyMemberEdit(owner, container, companyId, member), QStringLiteral("CompanyMember.edit"));
        break;
    case CompanyMemberDetailDialog::Choice::roles:
        fireAndForget(runCompanyRoleAssign(owner, container, companyId, member), QStringLiteral("CompanyMember.roles"));
        break;
    case CompanyMemberDetailDialog::Choice::remove:
        fireAndForget(removeCompanyMember(owner, container, companyId, member), QStringLiteral("CompanyMember.remove"));
        break;
    case CompanyMemberDetailDialog::Choice::none: break;
    }
}

}  // namespace orvane

#include "moc_company_member_dialogs.cpp"
