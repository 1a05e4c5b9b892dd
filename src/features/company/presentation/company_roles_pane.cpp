/*
 * Shows a company's roles in a table, with a panel below it for the one expanded role, and lets
 * those who may manage roles create them, delete them and edit their permissions. Watches on the
 * roles, the permission catalogue and the user's access feed one redraw, which rebuilds the table
 * from the members. The actions are coroutines that check the right again, wait for a dialog or
 * the repository, and on success invalidate the roles provider, whose reload then comes back
 * through the watch. After a wait they must check that the pane still exists.
 */
#include "features/company/presentation/company_roles_pane.h"

#include "core/theme/app_icons.h"
#include "core/utils/async.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_select.h"
#include "domain/company/company_permissions.h"
#include "features/company/data/company_repository.h"
#include "features/company/presentation/company_perm.h"
#include "features/company/presentation/company_table.h"
#include "features/company/presentation/company_text_dialog.h"
#include "features/providers/state_providers.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kRoleChipGap = 6;
constexpr int kRoleChipPadX = 8;
constexpr int kRoleChipHeight = 22;
constexpr int kRoleChipText = 12;
constexpr int kRoleActionWidth = 90;
constexpr int kRolePanelMaxHeight = 240;
constexpr int kRolePermissionsSide = 520;
constexpr int kNewRoleWidth = 560;
constexpr int kNewRoleHeight = 620;

// Measuring and painting both take their font from here; if they differed, the text would no
// longer fit the rectangles worked out for it.
QFont roleChipFont(const QWidget* w) {
    QFont f = w->font();
    f.setPixelSize(kRoleChipText);
    return f;
}

// The permission's code travels in the item's user data, and the dialogs identify a row by it,
// since the text is for display and falls back to the code when the name is empty. The flags leave
// out selection, so a row can be ticked but not highlighted.
QListWidgetItem* addRolePermissionRow(QListWidget* list, const CompanyPermission& p, bool ticked) {
    auto* item = new QListWidgetItem(p.name.isEmpty() ? p.code : p.name, list);
    item->setData(Qt::UserRole, p.code);
    item->setToolTip(plainToolTip(p.categoryName));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    // The category as the row's second line.
    if (!p.categoryName.isEmpty()) item->setText(item->text() + QLatin1Char('\n') + p.categoryName);
    return item;
}

}  // namespace

// ---- chips ----

CompanyChipRow::CompanyChipRow(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void CompanyChipRow::setChips(QStringList chips) {
    chips_ = std::move(chips);
    // New chips can need more or fewer lines, so the parent layout has to ask for the height again
    // as well as the row being repainted.
    updateGeometry();
    update();
}

// Places the chips from left to right and wraps to a new line when the next one doesn't fit. With
// a width of 200 and chips 90, 80 and 60 wide, the first two sit at x 0 and 96; the third would
// reach 182 + 60 = 242, so it goes to x 0, y 28.
QList<QRect> CompanyChipRow::layoutChips(int width) const {
    const QFontMetrics m(roleChipFont(this));
    QList<QRect> rects;
    int x = 0;
    int y = 0;
    for (const QString& chip : chips_) {
        // A chip is never wider than the row; a longer text is shortened when it is painted.
        const int w = qMin(width, m.horizontalAdvance(shownLineFor(chip, width)) + 2 * kRoleChipPadX);
        if (x > 0 && x + w > width) {
            x = 0;
            y += kRoleChipHeight + kRoleChipGap;
        }
        rects.append(QRect(x, y, w, kRoleChipHeight));
        x += w + kRoleChipGap;
    }
    return rects;
}

int CompanyChipRow::heightForWidth(int width) const {
    const QList<QRect> rects = layoutChips(qMax(width, 1));
    return rects.isEmpty() ? 0 : rects.last().bottom() + 1;
}

QSize CompanyChipRow::sizeHint() const {
    // Without a width yet, the height is worked out for the hinted 400.
    return QSize(400, heightForWidth(width() > 0 ? width() : 400));
}

void CompanyChipRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppColors& colors = AppTheme::of(this).colors();
    const QColor fill = colors.surfaceContainerHighest.isValid() ? colors.surfaceContainerHighest : colors.surface;
    painter.setFont(roleChipFont(this));
    // The rectangles are computed again from the current width rather than stored, so painting
    // follows the same wrapping that heightForWidth reported.
    const QList<QRect> rects = layoutChips(width());
    const QFontMetrics m(painter.font());
    for (int i = 0; i < rects.size(); ++i) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rects[i], 4, 4);
        painter.setPen(colors.onSurface);
        // The padding comes off both sides, and the text is elided to the same reduced width,
        // which matters for a chip that was capped at the row's width.
        painter.drawText(rects[i].adjusted(kRoleChipPadX, 0, -kRoleChipPadX, 0),
                         Qt::AlignVCenter | Qt::AlignLeft,
                         elidedShownLine(m, chips_[i], Qt::ElideRight, rects[i].width() - 2 * kRoleChipPadX));
    }
}

// ---- the permission points of a role ----

CompanyRolePermissionsDialog::CompanyRolePermissionsDialog(const CompanyRoleRecord& role,
                                                           QList<CompanyPermission> catalogue, Submit submit,
                                                           QWidget* parent)
    : QDialog(parent), selection_(role.permissions) {
    setObjectName(QStringLiteral("companyRolePermissionsDialog"));
    const QString title = role.roleName + QStringLiteral(" · 权限");
    setWindowTitle(title);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(companyDialogTitle(title, this));
    list_ = new QListWidget(this);
    list_->setFixedSize(kRolePermissionsSide, kRolePermissionsSide);
    // The rows are ticked before the signal below is connected, so filling the list leaves the
    // selection alone. Codes that the role holds but the catalogue lacks get no row, and stay in
    // selection_ from the constructor.
    for (const CompanyPermission& p : catalogue) addRolePermissionRow(list_, p, selection_.contains(p.code));
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        companyTogglePermission(selection_, item->data(Qt::UserRole).toString(), item->checkState() == Qt::Checked);
    });
    layout->addWidget(list_);
    error_ = companyFormError(this);
    layout->addWidget(error_);
    ok_ = addCompanyFormButtons(this, layout, QStringLiteral("保存"), &cancel_);
    // The selection is copied at the click, so ticks changed while the save runs don't alter what
    // is sent. Both buttons and the error line go to the shared submit helper.
    connect(ok_, &QPushButton::clicked, this, [this, run = std::move(submit)] {
        const QStringList codes = selection_;
        fireAndForget(submitCompanyForm(this, {ok_, cancel_}, error_, [run, codes] { return run(codes); }),
                      QStringLiteral("CompanyRolePermissions.save"));
    });
}

// Changing a check state makes the list emit itemChanged, so selection_ is updated by the same
// path as a click. A code without a row changes nothing.
void CompanyRolePermissionsDialog::setTicked(const QString& code, bool ticked) {
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->data(Qt::UserRole).toString() == code)
            list_->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

// isHidden() tells whether the line itself was hidden, so the answer doesn't depend on the dialog
// being on screen, as isVisible() would.
QString CompanyRolePermissionsDialog::errorText() const {
    return error_->isHidden() ? QString() : error_->text();
}

// ---- a new role ----

CompanyNewRoleDialog::CompanyNewRoleDialog(QList<CompanyRoleTemplate> templates, QList<CompanyPermission> catalogue,
                                           Submit onSubmit, QWidget* parent)
    : QDialog(parent), templates_(std::move(templates)), submit_(std::move(onSubmit)) {
    setObjectName(QStringLiteral("companyNewRoleDialog"));
    setWindowTitle(QStringLiteral("新建角色"));
    setModal(true);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(companyDialogTitle(QStringLiteral("新建角色"), this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedSize(kNewRoleWidth, kNewRoleHeight);
    auto* body = new QWidget(scroll);
    auto* layout = new QVBoxLayout(body);
    layout->setSpacing(10);
    layout->addWidget(plainLabel(QStringLiteral("从模板复制"), body));
    // A null value stands for no template; the callback below turns it into the empty code that
    // the form uses for the same choice.
    QList<AppSelectOption> templateOptions{{QVariant(), QStringLiteral("不使用模板")}};
    for (const CompanyRoleTemplate& t : templates_) templateOptions.append({t.roleCode, t.roleName});
    template_ = new AppSelect(QVariant(), templateOptions,
                              [this](const QVariant& v) { chooseTemplate(v.isNull() ? QString() : v.toString()); },
                              QStringLiteral("不使用模板"), true, 36, std::nullopt, std::nullopt, body);
    layout->addWidget(template_);
    // Appends a label and its field to the layout, so the order of the calls is the order on
    // screen.
    const auto field = [&](const QString& label) {
        auto* edit = new QLineEdit(body);
        edit->setPlaceholderText(label);
        layout->addWidget(plainLabel(label, body));
        layout->addWidget(edit);
        return edit;
    };
    code_ = field(QStringLiteral("角色编码"));
    name_ = field(QStringLiteral("角色名称"));
    level_ = field(QStringLiteral("角色级别"));
    // The hint only suggests a keypad to input methods and doesn't stop other characters from
    // being typed. The level therefore stays text until it is converted on creation.
    level_->setInputMethodHints(Qt::ImhDigitsOnly);
    layout->addWidget(plainLabel(QStringLiteral("数据范围"), body));
    QList<AppSelectOption> scopes;
    for (const auto& [value, label] : companyRoleScopeOptions()) scopes.append({value, label});
    scope_ = new AppSelect(QVariant(), scopes, [this](const QVariant& v) { chooseScope(v.toString()); },
                           QStringLiteral("请选择"), true, 36, std::nullopt, std::nullopt, body);
    layout->addWidget(scope_);
    description_ = field(QStringLiteral("说明"));
    auto* heading = plainLabel(QStringLiteral("权限"), body);
    heading->setStyleSheet(QStringLiteral("font-weight: 600;"));
    layout->addWidget(heading);
    list_ = new QListWidget(body);
    list_->setMinimumHeight(260);
    for (const CompanyPermission& p : catalogue) addRolePermissionRow(list_, p, false);
    // Connected after the rows are added, so that building the list toggles nothing.
    connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        companyTogglePermission(selection_, item->data(Qt::UserRole).toString(), item->checkState() == Qt::Checked);
    });
    layout->addWidget(list_, 1);
    scroll->setWidget(body);
    outer->addWidget(scroll);
    error_ = companyFormError(this);
    outer->addWidget(error_);
    ok_ = addCompanyFormButtons(this, outer, QStringLiteral("创建"), &cancel_);
    connect(ok_, &QPushButton::clicked, this,
            [this] { fireAndForget(submit(), QStringLiteral("CompanyNewRoleDialog.submit")); });
    // The starting state goes through the same path as a template's, which gives the scope and
    // template selects their values too. It writes to all the inputs and the list, so it has to
    // follow their creation.
    showForm(CompanyRoleForm{});
    code_->setFocus();
}

// The line edits are read directly, while the scope, the permissions and the template come from
// members that the callbacks and showForm keep up to date. Texts are returned untrimmed.
CompanyRoleForm CompanyNewRoleDialog::form() const {
    CompanyRoleForm f;
    f.roleCode = code_->text();
    f.roleName = name_->text();
    f.level = level_->text();
    f.dataScope = scopeValue_;
    f.description = description_->text();
    f.permissions = selection_;
    f.templateCode = templateCode_;
    return f;
}

void CompanyNewRoleDialog::showForm(const CompanyRoleForm& f) {
    code_->setText(f.roleCode);
    name_->setText(f.roleName);
    level_->setText(f.level);
    description_->setText(f.description);
    scopeValue_ = f.dataScope;
    scope_->setValue(f.dataScope);
    templateCode_ = f.templateCode;
    template_->setValue(f.templateCode.isEmpty() ? QVariant() : QVariant(f.templateCode));
    // Ticking below calls the toggle; set the selection after so its order is the form's.
    const QSignalBlocker block(list_);
    // With the list's signals blocked, these ticks don't reach the toggle, and selection_ keeps
    // its old value until the assignment after the loop. That assignment also brings in codes of
    // the form that have no row in the catalogue.
    for (int i = 0; i < list_->count(); ++i)
        list_->item(i)->setCheckState(f.permissions.contains(list_->item(i)->data(Qt::UserRole).toString())
                                          ? Qt::Checked
                                          : Qt::Unchecked);
    selection_ = f.permissions;
    list_->viewport()->update();
}

// Starts from what is on screen, lets the template change that form, and writes the whole form
// back, so input that the template leaves alone survives the choice.
void CompanyNewRoleDialog::chooseTemplate(const QString& code) {
    CompanyRoleForm f = form();
    companyApplyRoleTemplate(f, templates_, code);
    showForm(f);
}

// form() reads scopeValue_ and not the select, so both have to be set together.
void CompanyNewRoleDialog::chooseScope(const QString& scope) {
    scopeValue_ = scope;
    scope_->setValue(scope);
}

// Goes through itemChanged like a click, so selection_ follows the tick.
void CompanyNewRoleDialog::setTicked(const QString& code, bool ticked) {
    for (int i = 0; i < list_->count(); ++i)
        if (list_->item(i)->data(Qt::UserRole).toString() == code)
            list_->item(i)->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

QString CompanyNewRoleDialog::errorText() const {
    return error_->isHidden() ? QString() : error_->text();
}

QCoro::Task<void> CompanyNewRoleDialog::submit() {
    // One snapshot serves both the check and the request, so what is sent is what was checked,
    // even if a field changes while the request runs.
    const CompanyRoleForm f = form();
    // A blank code or name stays on screen with its error rather than closing the dialog.
    if (const QString problem = companyRoleFormProblem(f); !problem.isEmpty()) {
        error_->setText(problem);
        error_->show();
        co_return;
    }
    auto run = submit_;
    auto submitting = submitCompanyForm(this, {ok_, cancel_}, error_, [run, f] { return run(f); });
    co_await submitting;
}

// ---- the pane ----

CompanyRolesPane::CompanyRolesPane(ProviderContainer& container, QString companyId, QWidget* parent)
    : QWidget(parent), container_(container), companyId_(std::move(companyId)) {
    setObjectName(QStringLiteral("companyRolesPane"));
    // deleteRole asks through this member instead of calling the function directly, so the
    // question can be answered by something other than the real dialog.
    confirm = [](QWidget* context, QString label, bool destructive, QString message, QString title) {
        return confirmCompanyAction(context, std::move(label), destructive, std::move(message), std::move(title));
    };
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    create_ = companyFilledButton(QStringLiteral("新建角色"), this);
    create_->setObjectName(QStringLiteral("companyNewRole"));
    create_->setIcon(AppIcon::icon(AppIcons::kPlus, 16, Qt::white));
    connect(create_, &QPushButton::clicked, this,
            [this] { fireAndForget(createRole(), QStringLiteral("CompanyRoles.create")); });
    toolbar_ = new PaneToolbar(QStringLiteral("角色与权限"), {}, {}, create_, this);
    layout->addWidget(toolbar_);
    area_ = new CompanyStateArea(this);
    auto* content = new QWidget(area_);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    table_ = new CompanyTable({{QStringLiteral("角色名称"), 3},
                               {QStringLiteral("角色类型"), 2},
                               {QStringLiteral("用户数"), 1},
                               {QStringLiteral("操作"), 0, kRoleActionWidth, true}},
                              kRowHeight, 40, content);
    table_->setOnRow([this](int row) { toggleRow(row); });
    // The row number is an index into shown_, so it is checked against the current list first. Any
    // key but "delete" expands or collapses the row.
    table_->setOnButton([this](int row, const QString& key) {
        if (row < 0 || row >= shown_.size()) return;
        if (key == QLatin1String("delete"))
            fireAndForget(deleteRole(shown_[row]), QStringLiteral("CompanyRoles.delete"));
        else
            toggleRow(row);
    });
    contentLayout->addWidget(table_, 1);
    panel_ = new QWidget(content);
    panel_->setObjectName(QStringLiteral("companyRoleExpanded"));
    panel_->setMaximumHeight(kRolePanelMaxHeight);
    auto* panelLayout = new QVBoxLayout(panel_);
    panelLayout->setContentsMargins(CompanyTable::kInset, 10, CompanyTable::kInset, 12);
    panelLayout->setSpacing(8);
    scope_ = plainLabel({}, panel_);
    scope_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kCompanyGrey.name()));
    panelLayout->addWidget(scope_);
    chips_ = new CompanyChipRow(panel_);
    panelLayout->addWidget(chips_);
    none_ = plainLabel(QStringLiteral("暂无权限点"), panel_);
    none_->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kCompanyGrey.name()));
    panelLayout->addWidget(none_);
    edit_ = companyOutlinedButton(QStringLiteral("编辑权限"), panel_);
    edit_->setObjectName(QStringLiteral("companyEditRolePermissions"));
    edit_->setIcon(AppIcon::icon(AppIcons::kPenLine, 14, kCompanyBlue));
    // The panel remembers just the id of the expanded role, so the record is looked up at the
    // click and is the one from the latest load.
    connect(edit_, &QPushButton::clicked, this, [this] {
        for (const CompanyRoleRecord& r : shown_)
            if (r.id == expanded_) fireAndForget(editPermissions(r), QStringLiteral("CompanyRoles.edit"));
    });
    auto* editRow = new QHBoxLayout;
    editRow->addWidget(edit_);
    editRow->addStretch();
    panelLayout->addLayout(editRow);
    contentLayout->addWidget(companyDivider(content));
    contentLayout->addWidget(panel_);
    area_->setContent(content);
    layout->addWidget(area_, 1);

    subscriptions_.push_back(container_.watch(companyRolesProvider(companyId_), this,
                                              [this](const AsyncValue<QList<CompanyRoleRecord>>& v) {
                                                  // A reload that begins while roles are on screen is
                                                  // skipped here, so the table stays up until the new
                                                  // answer arrives.
                                                  if (!takeCompanyLoad(roles_, v)) return;
                                                  redraw();
                                              }));
    subscriptions_.push_back(
        container_.watch(companyPermissionsProvider, this, [this](const AsyncValue<QList<CompanyPermission>>& v) {
            // While the catalogue is loading or has failed, the labels are empty and the chips
            // show the bare codes; the pane doesn't report that failure.
            labels_ = v.hasValue() ? companyPermissionLabels(v.value()) : QHash<QString, QString>();
            redraw();
        }));
    // The entry passed in is ignored because redraw reads the current one itself.
    subscriptions_.push_back(CompanyPermRefX(container_).watchCompanyAccess(
        companyId_, this, [this](const std::optional<CompanyRoleAccess>&) { redraw(); }));
    // Draws a first state at once, without waiting for a watch to call back.
    redraw();
}

bool CompanyRolesPane::canManageRoles() const {
    return CompanyPermRefX(container_).companyAllows(companyId_, QString::fromLatin1(company_perm::kRoleManage));
}

QString CompanyRolesPane::scopeText() const {
    return panel_->isHidden() ? QString() : scope_->text();
}

// Returns what the panel displays: the chips, or the "暂无权限点" text that takes their place when the
// role has no permissions.
QStringList CompanyRolesPane::chipTexts() const {
    if (panel_->isHidden()) return {};
    return none_->isHidden() ? chips_->chips() : QStringList{none_->text()};
}

// At most one role is open, since a single id is kept: with "r1" open, a tap on "r1" clears it and
// a tap on "r2" moves the panel there.
void CompanyRolesPane::toggleRow(int row) {
    if (row < 0 || row >= shown_.size()) return;
    expanded_ = expanded_ == shown_[row].id ? QString() : shown_[row].id;
    redraw();
}

// Rebuilds everything from the members, so it can be called after any change of state. The create
// button is updated before the early returns and so stays correct in the loading, error and empty
// states. An error is tested before a value and wins over it.
void CompanyRolesPane::redraw() {
    const bool manage = canManageRoles();
    create_->setVisible(manage);
    create_->setEnabled(!creating_);
    if (roles_.hasError()) {
        // Invalidating starts the load again; the loading state that follows an error is let
        // through by takeCompanyLoad, so the retry is visible.
        area_->showError(companyErrorText(roles_.error()),
                         [this] { container_.invalidate(companyRolesProvider(companyId_)); });
        return;
    }
    if (!roles_.hasValue()) {
        area_->showLoading();
        return;
    }
    // The rows below are added in the order of shown_, and the table's callbacks rely on that when
    // they use a row number as an index.
    shown_ = roles_.value();
    if (shown_.isEmpty()) {
        area_->showMessage(QStringLiteral("暂无角色"));
        return;
    }
    QList<CompanyTableRow> rows;
    // Points into shown_, which must not change until the panel has been filled. It stays null
    // when the expanded role is no longer in the list, and the panel is then hidden.
    const CompanyRoleRecord* open = nullptr;
    for (const CompanyRoleRecord& r : shown_) {
        if (r.id == expanded_) open = &r;
        CompanyTableCell name = CompanyTableCell::plain(r.roleName);
        name.bold = true;
        if (r.isBuiltin) name.tags << QStringLiteral("内置");
        if (r.isDefault) name.tags << QStringLiteral("默认");
        CompanyTableCell end;
        // For a manager, a custom role has the delete button in place of the expand one, so it is
        // opened by a tap on the row itself. A built-in role never gets the delete button.
        if (!r.isBuiltin && manage)
            end = CompanyTableCell::actions({{QStringLiteral("delete"), QStringLiteral("删除角色"), false,
                                              !deleting_.contains(r.id), true, companyRed()}});
        else
            end = CompanyTableCell::actions({{QStringLiteral("expand"),
                                              r.id == expanded_ ? QStringLiteral("收起") : QStringLiteral("展开"),
                                              false, true, true}});
        rows.append(CompanyTableRow{
            name, CompanyTableCell::plain(r.isBuiltin ? QStringLiteral("内置角色") : QStringLiteral("自定义"), true),
            CompanyTableCell::plain(QString::number(r.userCount)), end});
    }
    table_->setRows(std::move(rows));
    panel_->setVisible(open != nullptr);
    if (open) {
        scope_->setText(QStringLiteral("数据范围：") + companyRoleScopeText(open->dataScope));
        QStringList chips;
        // A code without a known label is shown as itself.
        for (const QString& code : open->permissions) chips << labels_.value(code, code);
        chips_->setChips(chips);
        chips_->setVisible(!chips.isEmpty());
        none_->setVisible(chips.isEmpty());
        edit_->setVisible(!open->isBuiltin && manage);
    }
    area_->showContent();
}

// Takes the role by value because shown_ can be replaced while the coroutine waits. The id enters
// deleting_ before the question is asked, so a second tap on the same role ends at the first line
// even while the dialog is open; other roles can still be deleted meanwhile.
QCoro::Task<void> CompanyRolesPane::deleteRole(CompanyRoleRecord role) {
    if (role.isBuiltin || deleting_.contains(role.id)) co_return;
    QPointer<CompanyRolesPane> self(this);
    // The right may have been withdrawn since the button was drawn, so it is checked again before
    // anything is asked.
    if (!canManageRoles()) {
        showCompanyNotice(this, QStringLiteral("无权限管理角色"));
        co_return;
    }
    deleting_.insert(role.id);
    redraw();
    auto asking = callHeld(confirm, static_cast<QWidget*>(this), QStringLiteral("删除"), true,
                           QStringLiteral("确定删除角色「") + role.roleName + QStringLiteral("」？"),
                           QStringLiteral("删除角色"));
    const bool sure = co_await asking;
    // The pane may have been destroyed during the wait; its members must not be touched until this
    // check has passed.
    if (!self) co_return;
    std::exception_ptr failure;
    if (sure) {
        try {
            auto repository = container_.read(companyRepositoryProvider);
            auto deleting = repository->deleteRole(role.id);
            co_await deleting;
        } catch (...) {
            // The failure is kept rather than shown here, so that the role leaves deleting_ and
            // the row is redrawn on success, failure and refusal alike.
            failure = std::current_exception();
        }
        if (!self) co_return;
    }
    deleting_.remove(role.id);
    redraw();
    if (failure) {
        showCompanyError(this, failure);
    } else if (sure) {
        // The role stays in the table until the reload answers. A refusal reaches neither branch
        // and changes nothing.
        container_.invalidate(companyRolesProvider(companyId_));
    }
}

QCoro::Task<void> CompanyRolesPane::editPermissions(CompanyRoleRecord role) {
    QPointer<CompanyRolesPane> self(this);
    if (!canManageRoles()) {
        showCompanyNotice(this, QStringLiteral("无权限管理角色"));
        co_return;
    }
    QList<CompanyPermission> catalogue;
    std::exception_ptr failure;
    try {
        // Waits for the catalogue if it is still loading. Without it there would be no rows to
        // tick, so a failure ends the action before a dialog opens.
        auto loading = container_.future(companyPermissionsProvider);
        catalogue = co_await loading;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure) {
        showCompanyError(this, failure);
        co_return;
    }
    // The list may have been reloaded during the wait; if the role is gone from it, no dialog is
    // opened for it.
    const auto shownNow = std::any_of(shown_.begin(), shown_.end(), [&](const auto& r) { return r.id == role.id; });
    if (!shownNow) co_return;
    auto repository = container_.read(companyRepositoryProvider);
    const QString roleId = role.id;
    // The dialog is a child of the pane and is destroyed along with it, so it is held by a
    // QPointer and tested before deleteLater. The save callback captures the repository and the id
    // rather than the pane.
    QPointer<CompanyRolePermissionsDialog> dialog = new CompanyRolePermissionsDialog(
        role, catalogue,
        [repository, roleId](QStringList codes) { return repository->assignRolePermissions(roleId, codes); }, this);
    const int result = co_await awaitDialog(dialog);
    if (dialog) dialog->deleteLater();
    if (!self) co_return;
    // Closing the dialog in any other way leaves the loaded roles as they are.
    if (result == QDialog::Accepted) container_.invalidate(companyRolesProvider(companyId_));
}

QCoro::Task<void> CompanyRolesPane::createRole() {
    if (creating_) co_return;
    QPointer<CompanyRolesPane> self(this);
    if (!canManageRoles()) {
        showCompanyNotice(this, QStringLiteral("无权限新建角色"));
        co_return;
    }
    // The flag is held from here until the dialog has closed, which keeps a second dialog from
    // opening. redraw reads it too, so a reload in between doesn't enable the button again.
    creating_ = true;
    create_->setEnabled(false);
    auto repository = container_.read(companyRepositoryProvider);
    QList<CompanyRoleTemplate> templates;
    QList<CompanyPermission> catalogue;
    std::exception_ptr failure;
    try {
        // Both requests are made before either is awaited, so the second doesn't have to wait for
        // the first one's answer.
        auto fetchingTemplates = repository->fetchRoleTemplates();
        auto fetchingCatalogue = repository->fetchPermissions();
        templates = co_await fetchingTemplates;
        catalogue = co_await fetchingCatalogue;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // If the pane was hidden while the data loaded, no dialog pops up over what the user is now
    // looking at. The button is released on this path as well, and a failure is still reported.
    if (failure || !isVisible()) {
        creating_ = false;
        create_->setEnabled(true);
        if (failure) showCompanyError(this, failure);
        co_return;
    }
    const QString companyId = companyId_;
    QPointer<CompanyNewRoleDialog> dialog = new CompanyNewRoleDialog(
        templates, catalogue,
        [repository, companyId](CompanyRoleForm f) {
            // The texts are trimmed and the level is converted only here, at the moment of
            // sending. The template's code isn't passed on: it served to fill the form, and what
            // goes out is the form's final content.
            return repository->createRole(companyId, f.roleCode.trimmed(), f.roleName.trimmed(),
                                          f.description.trimmed(), companyRoleLevel(f.level), f.dataScope,
                                          f.permissions);
        },
        this);
    const int result = co_await awaitDialog(dialog);
    if (dialog) dialog->deleteLater();
    if (!self) co_return;
    // Released on cancel as well as on success, since the button would otherwise stay disabled.
    creating_ = false;
    create_->setEnabled(true);
    if (result == QDialog::Accepted) container_.invalidate(companyRolesProvider(companyId_));
}

}  // namespace orvane

#include "moc_company_roles_pane.cpp"
