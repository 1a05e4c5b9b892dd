/*
 * Edits who leads or administers a department, one dialog serving both roles by the forAdmins_
 * flag. load() fills rows_ from the repository, pick(), setPrimary() and remove() change only that
 * local list, and save() sends the complete list and closes the dialog on success. refresh()
 * derives the visible page, the enabled buttons and the table from rows_, error_ and the loading,
 * failed and saving flags, so it follows each change of them. For leaders the order of rows_
 * matters: the first row is the main one.
 */
#include "features/company/presentation/company_department_leaders_dialog.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/utils/async.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_dialog_buttons.h"
#include "features/company/data/company_repository.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/company/presentation/company_table.h"
#include "features/providers/state_providers.h"

#include <algorithm>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kAssigneeRowHeight = 56;
constexpr int kAssigneeAvatar = 36;
constexpr int kAssigneeButtonsWidth = 150;

}  // namespace

CompanyDepartmentAssigneesDialog::CompanyDepartmentAssigneesDialog(ProviderContainer& container, QString companyId,
                                                                   QString departmentId, bool forAdmins,
                                                                   QWidget* parent)
    : QDialog(parent),
      container_(container),
      companyId_(std::move(companyId)),
      departmentId_(std::move(departmentId)),
      forAdmins_(forAdmins) {
    // The picker is a replaceable function, set here to the real dialog; pick() calls whatever is
    // stored when it runs.
    pickMembers = [](QWidget* context, ProviderContainer& c, CompanyMemberPickerOptions options) {
        return showCompanyMemberPickerDialog(context, c, std::move(options));
    };
    setObjectName(QStringLiteral("companyDepartmentAssigneesDialog"));
    const QString title = forAdmins_ ? QStringLiteral("设置部门管理员") : QStringLiteral("设置部门负责人");
    setWindowTitle(title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(companyDialogTitle(title, this));
    stack_ = new QStackedWidget(this);
    // Both pages share one fixed size, so the dialog does not jump when loading gives way to the
    // list.
    stack_->setFixedSize(kWidth, kHeight);
    state_ = new CompanyStateArea(stack_);
    state_->showLoading();
    stack_->addWidget(state_);
    auto* body = new QWidget(stack_);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    auto* hint = plainLabel(forAdmins_ ? QStringLiteral("覆盖式：保存后，列表外的现有管理员将被移除。")
                                       : QStringLiteral("多选；列表第一位为主负责人，其余为副负责人。"),
                            body);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color: %1;").arg(kCompanyGrey.name()));
    bodyLayout->addWidget(hint);
    errorLabel_ = plainLabel({}, body);
    errorLabel_->setObjectName(QStringLiteral("companyAssigneesError"));
    errorLabel_->setWordWrap(true);
    errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(companyRed().name()));
    bodyLayout->addWidget(errorLabel_);
    pick_ = new QPushButton(forAdmins_ ? QStringLiteral("选择管理员") : QStringLiteral("选择负责人"), body);
    pick_->setObjectName(QStringLiteral("companyAssigneesPick"));
    pick_->setProperty("variant", "text");
    pick_->setIcon(AppIcon::icon(AppIcons::kPlus, 14, kCompanyBlue));
    // Otherwise Enter could press this button, as push buttons in a QDialog are auto-default.
    pick_->setAutoDefault(false);
    connect(pick_, &QPushButton::clicked, this,
            [this] { fireAndForget(pick(), QStringLiteral("CompanyAssignees.pick")); });
    auto* pickRow = new QHBoxLayout;
    pickRow->addWidget(pick_);
    pickRow->addStretch();
    bodyLayout->addLayout(pickRow);
    empty_ = plainLabel(forAdmins_ ? QStringLiteral("暂未设置部门管理员") : QStringLiteral("暂未设置部门负责人"), body);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setStyleSheet(QStringLiteral("color: %1;").arg(kCompanyGrey.name()));
    bodyLayout->addWidget(empty_, 1);
    table_ = new CompanyTable({{QStringLiteral("成员"), 1}, {QString(), 0, kAssigneeButtonsWidth, true}}, kAssigneeRowHeight, 0, body);
    // Clicks are dropped while saving, since the request already carries the ids of the list as it
    // was. The "badge" key has no branch because it only marks the main leader.
    table_->setOnButton([this](int row, const QString& key) {
        if (row < 0 || row >= rows_.size() || saving_) return;
        if (key == QLatin1String("primary"))
            setPrimary(row);
        else if (key == QLatin1String("remove"))
            remove(rows_[row].userId);
    });
    bodyLayout->addWidget(table_, 1);
    // The checkbox exists for administrators only, so other code must test cascade_ or forAdmins_
    // before using it.
    if (forAdmins_) {
        cascade_ = new QCheckBox(QStringLiteral("级联子部门"), body);
        cascade_->setObjectName(QStringLiteral("companyAssigneesCascade"));
        cascade_->setToolTip(QStringLiteral("开启后同步成为所有子部门管理员"));
        bodyLayout->addWidget(cascade_);
        auto* sub = plainLabel(QStringLiteral("开启后同步成为所有子部门管理员"), body);
        sub->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kCompanyGrey.name()));
        bodyLayout->addWidget(sub);
    }
    stack_->addWidget(body);
    layout->addWidget(stack_);
    auto* buttons = new QHBoxLayout;
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName(QStringLiteral("companyFormCancel"));
    cancel_->setAutoDefault(false);
    ok_ = companyFilledButton(QStringLiteral("保存"), this);
    ok_->setObjectName(QStringLiteral("companyFormOk"));
    styleDialogButtons(cancel_, ok_);
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(ok_);
    layout->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok_, &QPushButton::clicked, this, [this] { fireAndForget(save(), QStringLiteral("CompanyAssignees.save")); });
    refresh();
    fireAndForget(load(), QStringLiteral("CompanyAssignees.load"));
}

QString CompanyDepartmentAssigneesDialog::errorText() const {
    return error_;
}

QString CompanyDepartmentAssigneesDialog::emptyText() const {
    // The text is reported only when the list is known to be empty; during a load or after a
    // failed one it returns an empty string.
    return rows_.isEmpty() && !loading_ && !loadFailed_ ? empty_->text() : QString();
}

void CompanyDepartmentAssigneesDialog::setCascade(bool on) {
    if (cascade_) cascade_->setChecked(on);
}

void CompanyDepartmentAssigneesDialog::refresh() {
    // A failed load is that failure with "重试", never "no one assigned".
    if (loading_) {
        state_->showLoading();
    } else if (loadFailed_) {
        state_->showError(error_, [this] { fireAndForget(load(), QStringLiteral("CompanyAssignees.retry")); });
    }
    // Page 0 is the state area and page 1 the list, in the order the constructor added them.
    stack_->setCurrentIndex(loading_ || loadFailed_ ? 0 : 1);
    errorLabel_->setText(error_);
    // A failed save shows its error above the list, which stays editable for another try. A failed
    // load has its error on the state page instead, so the label stays hidden.
    errorLabel_->setVisible(!error_.isEmpty() && !loadFailed_);
    // loading_ is left out because the list page is not shown then, and pick() tests it itself.
    const bool editable = !saving_ && !loadFailed_;
    pick_->setEnabled(editable);
    cancel_->setEnabled(!saving_);
    ok_->setEnabled(!loading_ && !saving_ && !loadFailed_);
    ok_->setText(saving_ ? QStringLiteral("保存中…") : QStringLiteral("保存"));
    if (cascade_) cascade_->setEnabled(editable);
    empty_->setVisible(rows_.isEmpty());
    table_->setVisible(!rows_.isEmpty());
    QList<CompanyTableRow> rows;
    for (int i = 0; i < rows_.size(); ++i) {
        const CompanyAssigneeRow& r = rows_[i];
        QList<CompanyTableButton> actions;
        // Of three leaders, row 0 gets the "主" badge and rows 1 and 2 a "设为主" button.
        // Administrators have no ranking, so their rows offer only removal.
        if (!forAdmins_) {
            if (i == 0)
                actions.append({QStringLiteral("badge"), QStringLiteral("主"), true, false});
            else
                actions.append({QStringLiteral("primary"), QStringLiteral("设为主"), false, editable, true});
        }
        actions.append({QStringLiteral("remove"), QStringLiteral("移除"), false, editable, true, companyRed()});
        rows.append(CompanyTableRow{CompanyTableCell::identity(r.name, r.name, r.avatar, r.jobTitle, kAssigneeAvatar),
                                    CompanyTableCell::actions(actions)});
    }
    table_->setRows(std::move(rows));
}

// Used for the first load and for the retry. There is no serial number as in the department pane:
// the department stays the same, and a retry is offered only once the previous load has failed.
QCoro::Task<void> CompanyDepartmentAssigneesDialog::load() {
    QPointer<CompanyDepartmentAssigneesDialog> self(this);
    loading_ = true;
    error_.clear();
    refresh();
    QList<DepartmentLeaderRecord> records;
    std::exception_ptr failure;
    try {
        auto repository = container_.read(companyRepositoryProvider);
        auto fetching = forAdmins_ ? repository->fetchDepartmentAdmins(departmentId_)
                                   : repository->fetchDepartmentLeaders(departmentId_);
        records = co_await fetching;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        error_ = formatDesktopApiError(failure, QStringLiteral("加载失败"));
        // The flag also stays set during a retry, where refresh() looks at loading_ first, and is
        // cleared only by a load that succeeds.
        loadFailed_ = true;
    } else {
        rows_.clear();
        for (const DepartmentLeaderRecord& r : records) rows_.append(companyAssigneeFromRecord(r));
        loadFailed_ = false;
    }
    loading_ = false;
    refresh();
}

QCoro::Task<void> CompanyDepartmentAssigneesDialog::pick() {
    if (saving_ || loading_ || loadFailed_) co_return;
    QPointer<CompanyDepartmentAssigneesDialog> self(this);
    CompanyMemberPickerOptions options;
    options.companyId = companyId_;
    options.title = forAdmins_ ? QStringLiteral("选择部门管理员") : QStringLiteral("选择部门负责人");
    for (const CompanyAssigneeRow& r : rows_) options.selectedIds.insert(r.userId);
    // Unticking everyone is a valid choice, and differs from cancelling: an empty list is merged
    // into rows_, while no value at all leaves them untouched.
    options.allowEmpty = true;
    options.multiple = true;
    auto picking = callHeld(pickMembers, static_cast<QWidget*>(this), std::ref(container_), options);
    const std::optional<QList<CompanyMemberRecord>> picked = co_await picking;
    if (!self || !picked) co_return;
    rows_ = mergeCompanyAssignees(rows_, *picked);
    refresh();
}

void CompanyDepartmentAssigneesDialog::setPrimary(int index) {
    // Administrators have no main person, so a call in that mode is ignored.
    if (forAdmins_ || saving_) return;
    companyMakePrimaryAssignee(rows_, index);
    refresh();
}

// Changes the local list only; nothing is sent until save(). If the first leader goes, the second
// moves up to row 0 and the redraw gives it the badge.
void CompanyDepartmentAssigneesDialog::remove(const QString& userId) {
    if (saving_) return;
    rows_.erase(std::remove_if(rows_.begin(), rows_.end(), [&](const auto& r) { return r.userId == userId; }),
                rows_.end());
    refresh();
}

QCoro::Task<void> CompanyDepartmentAssigneesDialog::save() {
    // The request carries the whole list, not a difference. Saving before a successful load would
    // send an empty or outdated list and could remove people the user never saw.
    if (saving_ || loading_ || loadFailed_) co_return;
    QPointer<CompanyDepartmentAssigneesDialog> self(this);
    saving_ = true;
    error_.clear();
    refresh();
    // The ids keep the row order, which tells the main leader from the deputies: rows B, A, C are
    // sent as B, A, C with B as main.
    QStringList ids;
    for (const CompanyAssigneeRow& r : rows_) ids << r.userId;
    std::exception_ptr failure;
    try {
        auto repository = container_.read(companyRepositoryProvider);
        // cascade_ needs no test here, as the constructor creates it whenever forAdmins_ is set.
        auto saving = forAdmins_ ? repository->setDepartmentAdmins(departmentId_, ids, cascade_->isChecked())
                                 : repository->setDepartmentLeaders(departmentId_, ids);
        co_await saving;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Cleared on both outcomes; after a failure this unlocks the buttons, with the edited rows
    // kept as they were.
    saving_ = false;
    if (failure) {
        error_ = formatDesktopApiError(failure, QStringLiteral("保存失败"));
        refresh();
        co_return;
    }
    refresh();
    accept();
}

QCoro::Task<std::optional<DepartmentAssigneesResult>> showDepartmentAssigneesDialog(
    QWidget* context, ProviderContainer& container, QString companyId, QString departmentId, bool forAdmins) {
    // The dialog is a child of context and may be destroyed with it during the wait, so it is held
    // by a QPointer.
    QPointer<CompanyDepartmentAssigneesDialog> dialog =
        new CompanyDepartmentAssigneesDialog(container, companyId, departmentId, forAdmins, context);
    const int result = co_await awaitDialog(dialog);
    if (dialog) dialog->deleteLater();
    if (result != QDialog::Accepted) co_return std::nullopt;
    // save() accepts only after the repository call succeeded, so the default-built result just
    // says that something was stored; it does not carry the list. Callers that need the people
    // must fetch them again.
    co_return DepartmentAssigneesResult{};
}

}  // namespace orvane

#include "moc_company_department_leaders_dialog.cpp"
