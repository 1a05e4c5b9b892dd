/*
 * Shows a company's members as a searchable table and starts the dialogs and requests that change
 * them. The constructor subscribes to the member list and to the user's rights; both callbacks,
 * like typing in the search field, lead to redraw, which rebuilds shown_ from members_ and query_.
 * Table rows and shown_ share their indexes, so a click on row 3 acts on shown_[3]. Editing, role,
 * removal and import coroutines check their right again when they start. A finished import
 * invalidates providers instead of changing members_, so the new list comes back through the
 * subscription.
 */
#include "features/company/presentation/company_members_pane.h"

#include "core/theme/app_icons.h"
#include "core/utils/async.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "domain/company/company_permissions.h"
#include "features/company/data/company_repository.h"
#include "features/company/presentation/company_member_dialogs.h"
#include "features/company/presentation/company_member_picker.h"
#include "features/company/presentation/company_perm.h"
#include "features/company/presentation/company_table.h"
#include "features/company/presentation/company_workspace_rules.h"
#include "features/contacts/presentation/user_picker_dialog.h"
#include "features/providers/state_providers.h"

#include <QCursor>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kMemberRowHeight = 60;
constexpr int kMemberRoleWidth = 140;
constexpr int kMemberMenuWidth = 64;
constexpr int kMemberAvatar = 36;

}  // namespace

// The order of the steps matters: import_ is handed to the toolbar, and the area and table must
// exist before the subscriptions, whose callbacks draw into them.
CompanyMembersPane::CompanyMembersPane(ProviderContainer& container, QString companyId, QWidget* parent)
    : QWidget(parent), container_(container), companyId_(std::move(companyId)) {
    setObjectName(QStringLiteral("companyMembersPane"));
    // The default picker is set here, so a replacement has to be assigned after construction and
    // before importMembers runs.
    pickUsers = [](QWidget* context, ProviderContainer& c, QString title) {
        return showUserPickerDialog(context, c, std::move(title), true);
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    import_ = companyFilledButton(QStringLiteral("批量导入"), this);
    import_->setObjectName(QStringLiteral("companyMembersImport"));
    import_->setIcon(AppIcon::icon(AppIcons::kUpload, 16, Qt::white));
    connect(import_, &QPushButton::clicked, this,
            [this] { fireAndForget(importMembers(), QStringLiteral("CompanyMembers.import")); });
    toolbar_ = new PaneToolbar(
        QStringLiteral("成员管理"), QStringLiteral("搜索姓名、部门、职位或工号"),
        [this](const QString& text) {
            // Stored trimmed and in lower case because companyMemberMatches gets it as it is:
            // typing "  Li " filters by "li".
            query_ = text.trimmed().toLower();
            redraw();
        },
        import_, this);
    layout->addWidget(toolbar_);
    area_ = new CompanyStateArea(this);
    table_ = new CompanyTable({{QStringLiteral("成员"), 2},
                               {QStringLiteral("部门 / 职位"), 3},
                               {QStringLiteral("角色"), 0, kMemberRoleWidth},
                               {QStringLiteral("操作"), 0, kMemberMenuWidth, true}},
                              kMemberRowHeight, 40, area_);
    // The button's id is ignored because a row carries just one button, the menu.
    table_->setOnButton([this](int row, const QString&) { openMenu(row); });
    table_->setOnRow([this](int row) {
        if (row < 0 || row >= shown_.size()) return;
        fireAndForget(manageMember(shown_[row], QStringLiteral("detail")), QStringLiteral("CompanyMembers.detail"));
    });
    area_->setContent(table_);
    layout->addWidget(area_, 1);
    // Held in subscriptions_ for as long as the pane lives. An update that takeCompanyLoad turns
    // down leaves the current view untouched.
    subscriptions_.push_back(container_.watch(companyMembersProvider(companyId_), this,
                                              [this](const AsyncValue<QList<CompanyMemberRecord>>& v) {
                                                  if (!takeCompanyLoad(members_, v)) return;
                                                  redraw();
                                              }));
    // A change of the user's rights redraws the toolbar and the menus.
    subscriptions_.push_back(CompanyPermRefX(container_).watchCompanyAccess(
        companyId_, this, [this](const std::optional<CompanyRoleAccess>&) { redraw(); }));
    // Gives the pane a defined first view: while members_ has neither an error nor a value, this
    // shows the loading state.
    redraw();
}

QLineEdit* CompanyMembersPane::searchField() const {
    return toolbar_->searchField();
}

bool CompanyMembersPane::allows(const char* code) const {
    return CompanyPermRefX(container_).companyAllows(companyId_, QString::fromLatin1(code));
}

// Details and chat need no right, so the list is never empty. The other three appear only while
// the matching right is held, and the list is built anew for each menu.
QList<std::pair<QString, QString>> CompanyMembersPane::menuEntries() const {
    QList<std::pair<QString, QString>> entries{{QStringLiteral("详情"), QStringLiteral("detail")},
                                               {QStringLiteral("发消息"), QStringLiteral("chat")}};
    if (allows(company_perm::kMemberEdit)) entries.append({QStringLiteral("编辑成员"), QStringLiteral("edit")});
    if (allows(company_perm::kRoleAssign)) entries.append({QStringLiteral("设置角色"), QStringLiteral("roles")});
    if (allows(company_perm::kMemberRemove)) entries.append({QStringLiteral("移除成员"), QStringLiteral("remove")});
    return entries;
}

void CompanyMembersPane::openMenu(int row) {
    // The row number comes from the table, so it is checked against shown_ before it is used as an
    // index.
    if (row < 0 || row >= shown_.size()) return;
    // A copy, because popup returns at once and a redraw may rebuild shown_ while the menu is
    // still open. The chosen action then still concerns the member that was clicked.
    const CompanyMemberRecord member = shown_[row];
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("companyMemberMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const auto& [label, value] : menuEntries()) {
        // The entry list is a temporary that ends with the loop, so the lambda captures its own
        // copy of the value.
        const QString action = value;
        QAction* entry = menu->addAction(plainActionText(label), this, [this, member, action] {
            fireAndForget(manageMember(member, action), QStringLiteral("CompanyMembers.menu"));
        });
        if (value == QLatin1String("remove")) entry->setObjectName(QStringLiteral("remove"));
    }
    menu->popup(QCursor::pos());
}

// Picks one of four views in a fixed order: error, loading, no match, table. Rights and filter are
// read afresh on each call, so any change of state only has to call this.
void CompanyMembersPane::redraw() {
    // Done before the early returns, so the button follows the user's rights in the error and
    // loading views too.
    import_->setVisible(allows(company_perm::kMemberImport));
    if (members_.hasError()) {
        // Retrying invalidates the provider; the reloaded list arrives through the subscription
        // made in the constructor.
        area_->showError(companyErrorText(members_.error()),
                         [this] { container_.invalidate(companyMembersProvider(companyId_)); });
        return;
    }
    if (!members_.hasValue()) {
        area_->showLoading();
        return;
    }
    // Filled in the same order as the rows below, which keeps a table row number valid as an index
    // into shown_.
    shown_.clear();
    for (const CompanyMemberRecord& m : members_.value())
        if (companyMemberMatches(m, query_)) shown_.append(m);
    if (shown_.isEmpty()) {
        area_->showMessage(QStringLiteral("没有匹配的成员"));
        return;
    }
    QList<CompanyTableRow> rows;
    for (const CompanyMemberRecord& m : shown_) {
        const QString name = companyMemberDisplayName(m);
        CompanyTableCell who = CompanyTableCell::identity(name, name, m.avatar, {}, kMemberAvatar);
        who.bold = true;
        // The cells stand in the order of the columns given to the table: member, department and
        // job title, role, actions. An empty role name shows as a dash.
        rows.append(CompanyTableRow{
            who, CompanyTableCell::plain(companyMemberDepartmentJob(m), true),
            CompanyTableCell::plain(m.roleName.isEmpty() ? QStringLiteral("—") : m.roleName),
            CompanyTableCell::actions({{QStringLiteral("menu"), QStringLiteral("···"), false, true, true}})});
    }
    table_->setRows(std::move(rows));
    area_->showContent();
}

// The member and the action are taken by value, so they stay in the coroutine while a dialog is
// open, even if the list is reloaded meanwhile. In each branch the await is the last step, so no
// member of the pane is used after it resumes.
QCoro::Task<void> CompanyMembersPane::manageMember(CompanyMemberRecord member, QString action) {
    QPointer<CompanyMembersPane> self(this);
    const QString name = companyMemberDisplayName(member);
    if (action == QLatin1String("detail")) {
        auto showing = showCompanyMemberDetailDialog(this, container_, companyId_, member);
        co_await showing;
    } else if (action == QLatin1String("chat")) {
        openMemberChat(container_, member.userId, name, member.avatar);
    } else if (action == QLatin1String("remove")) {
        // The menu may have been opened before the right was withdrawn, so its entry alone doesn't
        // permit the action.
        if (!allows(company_perm::kMemberRemove)) {
            showCompanyNotice(this, QStringLiteral("无权限移除成员"));
            co_return;
        }
        auto removing = removeCompanyMember(this, container_, companyId_, member);
        co_await removing;
    } else if (action == QLatin1String("edit")) {
        if (!allows(company_perm::kMemberEdit)) {
            showCompanyNotice(this, QStringLiteral("无权限编辑成员"));
            co_return;
        }
        auto editing = runCompanyMemberEdit(this, container_, companyId_, member);
        // Any action value not named above lands here and is treated as a role assignment, so a
        // new menu entry needs its own branch before this one.
        co_await editing;
    } else {
        if (!allows(company_perm::kRoleAssign)) {
            showCompanyNotice(this, QStringLiteral("无权限设置角色"));
            co_return;
        }
        auto assigning = runCompanyRoleAssign(this, container_, companyId_, member);
        co_await assigning;
    }
}

QCoro::Task<void> CompanyMembersPane::importMembers() {
    if (!allows(company_perm::kMemberImport)) {
        showCompanyNotice(this, QStringLiteral("无权限批量导入成员"));
        co_return;
    }
    QPointer<CompanyMembersPane> self(this);
    const QString title = QStringLiteral("批量导入成员");
    auto picking = callHeld(pickUsers, static_cast<QWidget*>(this), std::ref(container_), title);
    const std::optional<QList<UserSearchResult>> picked = co_await picking;
    // The pane may have been destroyed while the picker was open, so self is tested before any
    // member is used. A cancelled picker or an empty choice ends the import without a request.
    if (!self || !picked || picked->isEmpty()) co_return;
    QStringList ids;
    for (const UserSearchResult& u : *picked) ids << u.userId;
    // Prevents a second import by click while this request runs. It is enabled again below on
    // success and on failure alike.
    import_->setEnabled(false);
    auto repository = container_.read(companyRepositoryProvider);
    std::exception_ptr failure;
    try {
        auto sending = repository->importMembers(companyId_, ids);
        co_await sending;
    } catch (...) {
        // Kept for later, since the error may only be shown once the pane is known to exist, and
        // the button has to be enabled first.
        failure = std::current_exception();
    }
    if (!self) co_return;
    import_->setEnabled(true);
    if (failure) {
        showCompanyError(this, failure);
        co_return;
    }
    // Reached only after success, so a failed import leaves the loaded list as it was.
    container_.invalidate(companyMembersProvider(companyId_));
    container_.invalidate(companiesProvider);  // the head count
}

}  // namespace orvane

#include "moc_company_members_pane.cpp"
