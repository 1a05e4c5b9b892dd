/*
 * Shows one department's properties and members and changes its membership. The pane keeps its
 * state in a few fields (department, members, loading flag, error text), and redraw() turns them
 * into widgets. load() fetches the members; action() and add() send a change and then go through
 * afterChange(), which reloads the list before it notifies the owner. Two small dialogs collect
 * the input for editing and moving, and run a submit function that action() hands them. The pane's
 * coroutines hold a QPointer to it and test that after a wait, because the pane can be destroyed
 * meanwhile.
 */
#include "features/company/presentation/company_department_detail_pane.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/utils/async.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_select.h"
#include "domain/company/company_permissions.h"
#include "features/company/data/company_repository.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/company/presentation/company_perm.h"
#include "features/company/presentation/company_table.h"
#include "features/company/presentation/company_text_dialog.h"
#include "features/providers/state_providers.h"

#include <QCheckBox>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kDeptMemberDialogWidth = 420;
constexpr int kDeptMemberAvatar = 34;
// A name wraps in its row; more than these lines of it is never laid out.
constexpr int kDeptValueLines = 3;
constexpr int kDeptMemberMenuWidth = 56;
constexpr int kDeptKvRowHeight = 40;

// QColor takes this as a QRgb and ignores the alpha byte, so the result is an opaque grey whose
// name() is "#8d8d8d".
const QColor kDeptStatusOff(0xFF8D8D8D);

QString deptMemberName(const DepartmentMemberRecord& m) {
    return m.displayName();
}

}  // namespace

// ---- member dialogs ----

CompanyDepartmentMemberDialog::CompanyDepartmentMemberDialog(const DepartmentMemberRecord& member, Submit submit,
                                                             QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("companyDepartmentMemberDialog"));
    const QString title = QStringLiteral("编辑 ") + deptMemberName(member);
    setWindowTitle(title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(companyDialogTitle(title, this));
    layout->addWidget(plainLabel(QStringLiteral("部门职位"), this));
    job_ = new QLineEdit(member.jobTitle, this);
    job_->setFixedWidth(kDeptMemberDialogWidth);
    layout->addWidget(job_);
    primary_ = new QCheckBox(QStringLiteral("设为主部门"), this);
    primary_->setChecked(member.isPrimary);
    layout->addWidget(primary_);
    error_ = companyFormError(this);
    layout->addWidget(error_);
    ok_ = addCompanyFormButtons(this, layout, QStringLiteral("保存"), &cancel_);
    // The fields are read at the click and captured by value, so typing during the save cannot
    // change the request. The title is trimmed: "  Lead " is sent as "Lead", and a blank field as
    // an empty string, which is how a title is removed.
    connect(ok_, &QPushButton::clicked, this, [this, run = std::move(submit)] {
        const QString job = job_->text().trimmed();
        const bool primary = primary_->isChecked();
        fireAndForget(submitCompanyForm(this, {ok_, cancel_}, error_, [run, job, primary] { return run(job, primary); }),
                      QStringLiteral("CompanyDepartmentMember.save"));
    });
}

CompanyDepartmentMoveDialog::CompanyDepartmentMoveDialog(const DepartmentMemberRecord& member,
                                                         const QList<CompanyDepartmentRecord>& targets, Submit submit,
                                                         QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("companyDepartmentMoveDialog"));
    const QString title = QStringLiteral("移动 ") + deptMemberName(member);
    setWindowTitle(title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(companyDialogTitle(title, this));
    layout->addWidget(plainLabel(QStringLiteral("目标部门"), this));
    QList<AppSelectOption> options;
    for (const CompanyDepartmentRecord& d : targets) options.append({d.id, d.name});
    // With no targets the select starts on an invalid QVariant. Its toString() is empty, and the
    // confirm handler below takes that as nothing chosen.
    target_ = new AppSelect(targets.isEmpty() ? QVariant() : QVariant(targets.first().id), options, {},
                            QStringLiteral("请选择"), true, 36, std::nullopt, std::nullopt, this);
    target_->setFixedWidth(kDeptMemberDialogWidth);
    // The picked value is written back into the select because the confirm handler reads it from
    // there; no separate field remembers the choice.
    target_->setOnChanged([this](const QVariant& v) { target_->setValue(v); });
    layout->addWidget(target_);
    error_ = companyFormError(this);
    layout->addWidget(error_);
    ok_ = addCompanyFormButtons(this, layout, QStringLiteral("确定"), &cancel_);
    connect(ok_, &QPushButton::clicked, this, [this, run = std::move(submit)] {
        const QString target = target_->value().toString();
        if (target.isEmpty()) return;
        fireAndForget(submitCompanyForm(this, {ok_, cancel_}, error_, [run, target] { return run(target); }),
                      QStringLiteral("CompanyDepartmentMove.save"));
    });
}

// ---- the pane ----

CompanyDepartmentDetailPane::CompanyDepartmentDetailPane(ProviderContainer& container, QString companyId,
                                                         CompanyDepartmentRecord department,
                                                         QList<CompanyDepartmentRecord> flat, QString parentText,
                                                         std::function<void()> onChanged, QWidget* parent)
    : QWidget(parent),
      container_(container),
      companyId_(std::move(companyId)),
      department_(std::move(department)),
      flat_(std::move(flat)),
      parentText_(std::move(parentText)),
      onChanged_(std::move(onChanged)) {
    setObjectName(QStringLiteral("companyDepartmentDetail"));
    // The picker and the confirmation are public function members that start out as the real
    // dialogs. add() and action() call whatever is stored when they run, so a replacement must be
    // set before that.
    pickMembers = [](QWidget* context, ProviderContainer& c, CompanyMemberPickerOptions options) {
        return showCompanyMemberPickerDialog(context, c, std::move(options));
    };
    confirm = [](QWidget* context, QString label, bool destructive, QString message, QString title) {
        return confirmCompanyAction(context, std::move(label), destructive, std::move(message), std::move(title));
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 0);
    layout->setSpacing(0);
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    title_ = new AppElidedLabel({}, this);
    QFont big = title_->font();
    big.setPixelSize(20);
    big.setWeight(QFont::DemiBold);
    title_->setFont(big);
    titles->addWidget(title_);
    status_ = plainLabel({}, this);
    titles->addWidget(status_);
    header->addLayout(titles, 1);
    add_ = new QPushButton(this);
    add_->setObjectName(QStringLiteral("companyDepartmentAddMember"));
    add_->setToolTip(QStringLiteral("添加成员"));
    add_->setIcon(AppIcon::icon(AppIcons::kUserPlus, 18, kCompanyBlue));
    add_->setProperty("variant", "text");
    // A push button inside a QDialog is auto-default unless told otherwise, and Enter could then
    // press it if the pane is ever placed in one.
    add_->setAutoDefault(false);
    connect(add_, &QPushButton::clicked, this,
            [this] { fireAndForget(add(), QStringLiteral("CompanyDepartmentDetail.add")); });
    header->addWidget(add_, 0, Qt::AlignTop);
    layout->addLayout(header);
    layout->addSpacing(12);
    // redraw() fills these rows by position, values_[0] to values_[5]. A row that is inserted or
    // moved here needs the same change there, or values appear under the wrong label.
    const QStringList names{QStringLiteral("部门名称"), QStringLiteral("上级部门"), QStringLiteral("部门负责人"),
                            QStringLiteral("本级成员"), QStringLiteral("含下级"), QStringLiteral("子部门")};
    for (const QString& name : names) {
        auto* row = new QWidget(this);
        row->setMinimumHeight(kDeptKvRowHeight);
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto* label = plainLabel(name, row);
        label->setFixedWidth(kLabelWidth);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(kCompanyGrey.name()));
        auto* value = plainLabel({}, row);
        value->setWordWrap(true);
        rowLayout->addWidget(label);
        rowLayout->addWidget(value, 1);
        layout->addWidget(row);
        layout->addWidget(companyDivider(this));
        labels_ << label;
        values_ << value;
    }
    layout->addSpacing(16);
    auto* heading = plainLabel(QStringLiteral("部门成员"), this);
    heading->setStyleSheet(QStringLiteral("font-weight: 600;"));
    layout->addWidget(heading);
    layout->addSpacing(8);
    area_ = new CompanyStateArea(this);
    table_ = new CompanyTable({{QStringLiteral("成员"), 1}, {QString(), 0, kDeptMemberMenuWidth, true}}, kMemberRowHeight, 0,
                              area_);
    // A row has just one button, the menu, so the button's key is not looked at.
    table_->setOnButton([this](int row, const QString&) { openMenu(row); });
    area_->setContent(table_);
    layout->addWidget(area_, 1);
    // Subscribed only after the widgets exist, since redraw() touches nearly all of them. The new
    // access value is ignored because redraw() reads the rights again itself.
    subscriptions_.push_back(CompanyPermRefX(container_).watchCompanyAccess(
        companyId_, this, [this](const std::optional<CompanyRoleAccess>&) { redraw(); }));
    // loading_ starts as true, so this first pass shows the loading state and not the text for an
    // empty department.
    redraw();
    fireAndForget(load(), QStringLiteral("CompanyDepartmentDetail.load"));
}

void CompanyDepartmentDetailPane::setDepartment(CompanyDepartmentRecord department,
                                                QList<CompanyDepartmentRecord> flat, QString parentText) {
    // Both comparisons need the old department_, so they come before the moves below. Direct and
    // total counts going from 4/9 to 5/10 reload the members; a new name with the same counts only
    // redraws.
    const bool other = department.id != department_.id;
    // action() takes the department id from department_ but the member from a row, so rows of the
    // former department must not stay behind under the new id, not even when the next load fails.
    if (other) members_.clear();
    const bool countsChanged = department.memberCount != department_.memberCount ||
                               department.totalMemberCount != department_.totalMemberCount;
    department_ = std::move(department);
    flat_ = std::move(flat);
    parentText_ = std::move(parentText);
    redraw();
    if (other || countsChanged) fireAndForget(load(), QStringLiteral("CompanyDepartmentDetail.load"));
}

QString CompanyDepartmentDetailPane::titleText() const {
    return title_->text();
}
QString CompanyDepartmentDetailPane::statusText() const {
    return status_->text();
}
QStringList CompanyDepartmentDetailPane::propertyRows() const {
    QStringList rows;
    // The constructor appends to labels_ and values_ in pairs, so one index fits both lists.
    for (int i = 0; i < labels_.size(); ++i) rows << labels_[i]->text() + QStringLiteral(": ") + values_[i]->text();
    return rows;
}

// The rights are read at each call, so a menu opened after a change of role already has the new
// entries.
QList<CompanyMenuEntry> CompanyDepartmentDetailPane::menuEntries() const {
    return companyDepartmentMemberMenu(CompanyPermRefX(container_).companyAccess(companyId_));
}

// Redraws everything from the fields and may be called at any time. The header and properties are
// always refreshed; the member area then shows the first state that applies: loading, error,
// empty, rows. Loading has to come first, as the list may still hold the previous members during a
// reload.
void CompanyDepartmentDetailPane::redraw() {
    const CompanyDepartmentRecord& d = department_;
    title_->setFullText(d.name);
    // Status 1 alone counts as active; every other value is shown as disabled.
    const bool on = d.status == 1;
    status_->setText(on ? QStringLiteral("正常") : QStringLiteral("已停用"));
    status_->setStyleSheet(QStringLiteral("color: %1;").arg((on ? kCompanyGreen : kDeptStatusOff).name()));
    add_->setVisible(CompanyPermRefX(container_).companyAllowsAny(companyId_));
    // Who is already a member is known only from a loaded list: without it the picker would
    // offer them again.
    add_->setEnabled(!adding_ && !loading_ && error_.isEmpty());
    values_[0]->setText(shownLines(d.name, kDeptValueLines));
    values_[1]->setText(parentText_.isEmpty() ? QStringLiteral("—") : shownLines(parentText_, kDeptValueLines));
    values_[2]->setText(d.leaderNickname.isEmpty() ? QStringLiteral("未设置")
                                                   : shownLines(d.leaderNickname, kDeptValueLines));
    values_[3]->setText(QString::number(d.memberCount) + QStringLiteral(" 人"));
    values_[4]->setText(QString::number(d.totalMemberCount) + QStringLiteral(" 人"));
    values_[5]->setText(QString::number(d.children.size()) + QStringLiteral(" 个"));
    if (loading_) {
        area_->showLoading();
        return;
    }
    if (!error_.isEmpty()) {
        area_->showError(error_, [this] { fireAndForget(load(), QStringLiteral("CompanyDepartmentDetail.load")); });
        return;
    }
    if (members_.isEmpty()) {
        area_->showMessage(QStringLiteral("暂无部门成员"));
        return;
    }
    // Rights apply to the department as a whole, so one check serves all rows. Without any entry a
    // row gets an empty cell, which keeps the number of cells equal to the number of columns.
    const bool menu = !menuEntries().isEmpty();
    QList<CompanyTableRow> rows;
    for (const DepartmentMemberRecord& m : members_) {
        const QString name = deptMemberName(m);
        CompanyTableCell who =
            CompanyTableCell::identity(name, name, m.avatar, companyDepartmentMemberSubtitle(m), kDeptMemberAvatar);
        who.bold = true;
        rows.append(CompanyTableRow{
            who, menu ? CompanyTableCell::actions({{QStringLiteral("menu"), QStringLiteral("···"), false, true, true}})
                      : CompanyTableCell()});
    }
    table_->setRows(std::move(rows));
    area_->showContent();
}

// Fetches the members of the current department. A failure does not leave this coroutine as an
// exception: it ends up in error_, where redraw() offers a retry and add() refuses to start.
QCoro::Task<void> CompanyDepartmentDetailPane::load() {
    QPointer<CompanyDepartmentDetailPane> self(this);
    // Each load takes a new number. If load 1 is still waiting when load 2 starts, load 1 later
    // finds 1 != 2 and leaves without touching loading_, so the loading state lasts until load 2
    // is done.
    const quint64 serial = ++serial_;
    ++loads_;
    loading_ = true;
    error_.clear();
    redraw();
    QList<DepartmentMemberRecord> members;
    std::exception_ptr failure;
    try {
        auto repository = container_.read(companyRepositoryProvider);
        auto fetching = repository->fetchDepartmentMembers(department_.id);
        members = co_await fetching;
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the newest load lands: a department picked meanwhile keeps its own list.
    if (!self || serial != serial_) co_return;
    // On failure members_ keeps its former content, but the error state covers it until a load
    // succeeds.
    if (failure)
        error_ = formatDesktopApiError(failure, QStringLiteral("加载失败"));
    else
        members_ = members;
    loading_ = false;
    redraw();
}

// Runs after a successful change. The owner is told even if the reload failed or a newer load
// replaced it, because the change itself went through. If the owner answers with setDepartment()
// and new counts, the members are loaded once more.
QCoro::Task<void> CompanyDepartmentDetailPane::afterChange() {
    QPointer<CompanyDepartmentDetailPane> self(this);
    auto reloading = load();
    co_await reloading;
    if (!self) co_return;
    if (onChanged_) onChanged_();
}

void CompanyDepartmentDetailPane::openMenu(int row) {
    if (row < 0 || row >= members_.size()) return;
    // A copy, because a reload can replace members_ while the menu is open; the chosen entry then
    // still means the member that was clicked, not whoever now has that row.
    const DepartmentMemberRecord member = members_[row];
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("companyDepartmentMemberMenu"));
    // A new menu is built for each click with the pane as parent. Without this attribute the
    // closed ones would pile up until the pane goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const CompanyMenuEntry& entry : menuEntries()) {
        const QString value = entry.value;
        menu->addAction(plainActionText(entry.label), this, [this, member, value] {
            fireAndForget(action(member, value), QStringLiteral("CompanyDepartmentDetail.menu"));
        });
    }
    menu->popup(QCursor::pos());
}

// Carries out one menu entry. The parameters are taken by value since the coroutine outlives the
// caller's variables. A cancelled dialog, a refused question, a failed removal or an unknown value
// returns early; only a completed change reaches afterChange() at the end.
QCoro::Task<void> CompanyDepartmentDetailPane::action(DepartmentMemberRecord member, QString value) {
    QPointer<CompanyDepartmentDetailPane> self(this);
    auto repository = container_.read(companyRepositoryProvider);
    // The id is fixed before the first wait. If another department is selected while a dialog is
    // open, the request still goes to the one the member was picked from.
    const QString departmentId = department_.id;
    const QString userId = member.userId;
    if (value == QLatin1String("edit")) {
        // The dialog is a child of the pane and dies with it, hence the QPointer and the test
        // before deleteLater().
        QPointer<CompanyDepartmentMemberDialog> dialog = new CompanyDepartmentMemberDialog(
            member,
            [repository, departmentId, userId](QString job, bool primary) {
                // The two signatures order their arguments differently: the dialog passes title
                // then flag, the repository takes flag then title.
                return repository->updateDepartmentMember(departmentId, userId, primary, job);
            },
            this);
        const int answer = co_await awaitDialog(dialog);
        if (dialog) dialog->deleteLater();
        if (!self || answer != QDialog::Accepted) co_return;
    } else if (value == QLatin1String("move")) {
        QList<CompanyDepartmentRecord> targets;
        for (const CompanyDepartmentRecord& d : flat_)
            if (d.id != departmentId) targets.append(d);
        // When this is the sole department there is nowhere to move to, and the entry does
        // nothing.
        if (targets.isEmpty()) co_return;
        QPointer<CompanyDepartmentMoveDialog> dialog = new CompanyDepartmentMoveDialog(
            member, targets,
            [repository, departmentId, userId](QString target) {
                return repository->moveDepartmentMembers(departmentId, target, {userId});
            },
            this);
        const int answer = co_await awaitDialog(dialog);
        if (dialog) dialog->deleteLater();
        if (!self || answer != QDialog::Accepted) co_return;
    } else if (value == QLatin1String("remove")) {
        auto asking = callHeld(confirm, static_cast<QWidget*>(this), QStringLiteral("移出"), true,
                               QStringLiteral("确定将「") + deptMemberName(member) + QStringLiteral("」移出「") +
                                   department_.name + QStringLiteral("」？"),
                               QStringLiteral("移出部门"));
        const bool sure = co_await asking;
        if (!self || !sure) co_return;
        std::exception_ptr failure;
        try {
            auto removing = repository->removeDepartmentMember(departmentId, userId);
            co_await removing;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
            // The pane may have been hidden during the request; the error is then dropped and not
            // shown over some other view.
            if (isVisible()) showCompanyErrorText(this, formatDesktopApiError(failure, QStringLiteral("移出成员失败")));
            co_return;
        }
    } else {
        co_return;
    }
    auto after = afterChange();
    co_await after;
}

// Lets the user pick company members and adds them one request at a time. Picking nobody or
// cancelling skips the requests but still passes the reset of adding_ below, without which the
// button would stay disabled.
QCoro::Task<void> CompanyDepartmentDetailPane::add() {
    // The same three conditions disable the button in redraw(). They are tested again because this
    // method is public and can be called without a click.
    if (adding_ || loading_ || !error_.isEmpty()) co_return;
    QPointer<CompanyDepartmentDetailPane> self(this);
    adding_ = true;
    add_->setEnabled(false);
    CompanyMemberPickerOptions options;
    options.companyId = companyId_;
    options.title = QStringLiteral("添加部门成员");
    for (const DepartmentMemberRecord& m : members_) options.excludeIds.insert(m.userId);
    options.emptyHint = QStringLiteral("没有可添加的公司成员（本部门成员已全部加入）");
    auto picking = callHeld(pickMembers, static_cast<QWidget*>(this), std::ref(container_), options);
    const std::optional<QList<CompanyMemberRecord>> picked = co_await picking;
    if (!self) co_return;
    int added = 0;
    std::exception_ptr failure;
    if (picked && !picked->isEmpty()) {
        auto repository = container_.read(companyRepositoryProvider);
        // Read once for the whole batch, so selecting another department between two requests does
        // not split the people over two departments.
        const QString departmentId = department_.id;
        for (const CompanyMemberRecord& m : *picked) {
            try {
                auto adding = repository->addDepartmentMember(departmentId, m.userId);
                co_await adding;
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self) co_return;
            // The first failure ends the batch. With three people picked and the second refused,
            // added is 1, the third is never sent, and the message says that 1 was added.
            if (failure) break;
            ++added;
        }
    }
    adding_ = false;
    // Needed here because nothing redraws when nobody was added. If somebody was, the reload below
    // disables the button again until the list is in.
    add_->setEnabled(!loading_ && error_.isEmpty());
    if (failure && isVisible()) showCompanyErrorText(this, companyPartialAddText(failure, added));
    // Those added before a failure are in the department: the list and the counts show them.
    if (added > 0) {
        auto after = afterChange();
        co_await after;
    }
}

// The count is appended only above zero: a failure at the first person gives the plain error, one
// at the third adds "（已添加 2 人）".
QString companyPartialAddText(std::exception_ptr failure, int added) {
    const QString text = formatDesktopApiError(failure, QStringLiteral("添加成员失败"));
    return added > 0 ? text + QStringLiteral("（已添加 ") + QString::number(added) + QStringLiteral(" 人）") : text;
}

}  // namespace orvane

#include "moc_company_department_detail_pane.cpp"
