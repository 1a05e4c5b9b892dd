#include "features/company/presentation/company_subsidiaries_pane.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "domain/company/company_permissions.h"
#include "features/company/data/company_repository.h"
#include "features/company/presentation/company_guided_empty.h"
#include "features/company/presentation/company_pane_rules.h"
#include "features/company/presentation/company_perm.h"
#include "features/company/presentation/company_table.h"
#include "features/company/presentation/company_text_dialog.h"
#include "features/providers/state_providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kSubsidiaryRowHeight = 60;
constexpr int kSubsidiaryDialogWidth = 620;
constexpr int kSubsidiaryDialogHeight = 520;
constexpr int kSubsidiaryEditWidth = 460;
constexpr int kSubsidiaryMemberEditWidth = 420;

QString subsidiaryInfoManage() {
    return QString::fromLatin1(company_perm::kCompanyInfoManage);
}

CompanyConfirm defaultCompanyConfirm() {
    return [](QWidget* context, QString label, QString message, QString title) {
        return confirmCompanyAction(context, std::move(label), true, std::move(message), std::move(title));
    };
}

// Asks, then sends when confirmed; a failure goes to the red bar over `owner`. Whether it was sent.
QCoro::Task<bool> subsidiaryConfirmThenSend(QPointer<QWidget> owner, CompanyConfirm ask, QString label,
                                            QString message, QString title,
                                            std::function<QCoro::Task<void>()> send) {
    const bool sure = co_await callHeld(ask, owner.data(), label, message, title);
    if (!sure || !owner) co_return false;
    std::exception_ptr failure;
    try {
        auto sending = callHeld(send);
        co_await sending;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure && owner) showCompanyError(owner, failure);
    co_return !failure;
}

}  // namespace

// ---- members dialog ----

SubsidiaryMembersDialog::SubsidiaryMembersDialog(ProviderContainer& container, CompanySubsidiary subsidiary,
                                                 QString parentCompanyId, QWidget* parent)
    : QDialog(parent),
      container_(container),
      subsidiary_(std::move(subsidiary)),
      parentId_(std::move(parentCompanyId)) {
    setObjectName(QStringLiteral("subsidiaryMembersDialog"));
    setWindowTitle(subsidiary_.companyName + QStringLiteral(" · 成员管理"));
    setModal(true);
    pickMember = [](QWidget* context, ProviderContainer& c, CompanyMemberPickerOptions options) {
        return showCompanyMemberPickerDialog(context, c, std::move(options));
    };
    confirm = defaultCompanyConfirm();
    auto* layout = new QVBoxLayout(this);
    auto* titleRow = new QHBoxLayout;
    title_ = companyDialogTitle(windowTitle(), this);
    titleRow->addWidget(title_, 1);
    invite_ = new QPushButton(this);
    invite_->setProperty("variant", "text");
    invite_->setIcon(AppIcon::icon(AppIcons::kUserPlus, 18, kCompanyBlue));
    invite_->setToolTip(QStringLiteral("邀请成员"));
    invite_->setAutoDefault(false);
    connect(invite_, &QPushButton::clicked, this,
            [this] { fireAndForget(invite(), QStringLiteral("SubsidiaryMembers.invite")); });
    titleRow->addWidget(invite_);
    layout->addLayout(titleRow);
    auto* sub = plainLabel(QStringLiteral("在父公司权限下管理"), this);
    sub->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kCompanyGrey.name()));
    layout->addWidget(sub);
    auto* content = new QWidget(this);
    content->setFixedSize(kSubsidiaryDialogWidth, kSubsidiaryDialogHeight);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    search_ = new QLineEdit(content);
    search_->setPlaceholderText(QStringLiteral("搜索成员"));
    search_->addAction(AppIcon::icon(AppIcons::kSearch, 16, AppTheme::of(this).iconColor()),
                       QLineEdit::LeadingPosition);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) {
        searchText_ = t.trimmed();
        redraw();
    });
    contentLayout->addWidget(search_);
    area_ = new CompanyStateArea(content);
    table_ = new CompanyTable({{QString(), 3}, {QString(), 1, 0, true}}, kSubsidiaryRowHeight, 0, area_);
    table_->setOnButton([this](int row, const QString& key) {
        if (row >= shown_.size()) return;
        const CompanyMemberRecord m = shown_[row];
        if (key == QLatin1String("remove"))
            fireAndForget(remove(m), QStringLiteral("SubsidiaryMembers.remove"));
        else
            fireAndForget(edit(m), QStringLiteral("SubsidiaryMembers.edit"));
    });
    area_->setContent(table_);
    contentLayout->addWidget(area_, 1);
    layout->addWidget(content);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    subscriptions_.push_back(container_.watch(companyMembersProvider(subsidiary_.id), this,
                                              [this](const AsyncValue<QList<CompanyMemberRecord>>& v) {
                                                  if (!takeCompanyLoad(members_, v)) return;
                                                  redraw();
                                              }));
    subscriptions_.push_back(
        CompanyPermRefX(container_)
            .watchCompanyAccess(parentId_, this,
                                [this](const std::optional<CompanyRoleAccess>&) { redraw(); }));
}

QString SubsidiaryMembersDialog::titleText() const {
    return title_->text();
}
bool SubsidiaryMembersDialog::mayManage() const {
    return CompanyPermRefX(container_).companyAllows(parentId_, subsidiaryInfoManage());
}
QString SubsidiaryMembersDialog::bodyText() const {
    return area_->stateText();
}

void SubsidiaryMembersDialog::redraw() {
    const bool manage = mayManage();
    invite_->setVisible(manage);
    invite_->setEnabled(!busy_);
    if (members_.hasError()) {
        area_->showError(companyErrorText(members_.error()));
        return;
    }
    if (!members_.hasValue()) {
        area_->showLoading();
        return;
    }
    shown_.clear();
    const QString needle = searchText_.toLower();
    for (const CompanyMemberRecord& m : members_.value())
        if (needle.isEmpty() || companyMemberDisplayName(m).toLower().contains(needle)) shown_.append(m);
    if (shown_.isEmpty()) {
        area_->showMessage(QStringLiteral("暂无成员"));
        return;
    }
    QList<CompanyTableRow> rows;
    for (const CompanyMemberRecord& m : shown_) {
        const QString name = companyMemberDisplayName(m);
        CompanyTableCell actions;
        if (manage)
            actions = CompanyTableCell::actions(
                {{QStringLiteral("edit"), QStringLiteral("编辑"), false, !busy_, true},
                 {QStringLiteral("remove"), QStringLiteral("移除"), false, !busy_, true, companyRed()}});
        rows.append(CompanyTableRow{
            CompanyTableCell::identity(name, name, m.avatar, companyMemberSubtitle(m), 38), actions});
    }
    table_->setRows(std::move(rows));
    area_->showContent();
}

QCoro::Task<void> SubsidiaryMembersDialog::remove(CompanyMemberRecord member) {
    if (busy_ || !mayManage()) co_return;
    QPointer<SubsidiaryMembersDialog> self(this);
    busy_ = true;
    redraw();
    const QString name = companyMemberDisplayName(member);
    auto repository = container_.read(companyRepositoryProvider);
    const QString subsidiaryId = subsidiary_.id;
    const QString userId = member.userId;
    auto sending = subsidiaryConfirmThenSend(this, confirm, QStringLiteral("移除"),
                                             QStringLiteral("确定将 ") + name + QStringLiteral(" 移出 ") +
                                                 subsidiary_.companyName + QStringLiteral("？"),
                                             QStringLiteral("移除成员"), [repository, subsidiaryId, userId] {
                                                 return repository->removeMember(subsidiaryId, userId);
                                             });
    const bool sent = co_await sending;
    if (!self) co_return;
    busy_ = false;
    if (sent) container_.invalidate(companyMembersProvider(subsidiary_.id));
    redraw();
}

QCoro::Task<void> SubsidiaryMembersDialog::edit(CompanyMemberRecord member) {
    if (busy_ || !mayManage()) co_return;
    QPointer<SubsidiaryMembersDialog> self(this);
    busy_ = true;
    auto repository = container_.read(companyRepositoryProvider);
    ProviderContainer* container = &container_;
    const QString subsidiaryId = subsidiary_.id;
    const QString userId = member.userId;
    auto save = [repository, container, subsidiaryId, userId](QStringList v) -> QCoro::Task<void> {
        auto editMemberCall =
            repository->editMember(subsidiaryId, userId, v.value(0).trimmed(), v.value(1).trimmed());
        co_await editMemberCall;
        container->invalidate(companyMembersProvider(subsidiaryId));
    };
    const QList<CompanyFormField> fields{CompanyFormField{QStringLiteral("工号"), member.employeeNo},
                                         CompanyFormField{QStringLiteral("职位"), member.jobTitle}};
    auto asking = runCompanyForm(this, QStringLiteral("编辑 ") + companyMemberDisplayName(member), fields,
                                 QStringLiteral("保存"), kSubsidiaryMemberEditWidth, save);
    co_await asking;
    if (self) busy_ = false;
}

QCoro::Task<void> SubsidiaryMembersDialog::invite() {
    if (busy_ || !mayManage()) co_return;
    QPointer<SubsidiaryMembersDialog> self(this);
    CompanyMemberPickerOptions options;
    options.companyId = parentId_;
    options.title = QStringLiteral("邀请成员到 ") + subsidiary_.companyName;
    auto pick = pickMember;
    const std::optional<QList<CompanyMemberRecord>> chosen =
        co_await callHeld(pick, static_cast<QWidget*>(this), std::ref(container_), options);
    if (!self || !chosen || chosen->isEmpty()) co_return;
    busy_ = true;
    redraw();
    auto repository = container_.read(companyRepositoryProvider);
    int sent = 0;
    std::exception_ptr failure;
    for (const CompanyMemberRecord& m : *chosen) {
        try {
            auto inviteUserCall = repository->inviteUser(subsidiary_.id, m.userId);
            co_await inviteUserCall;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) break;  // the rest are not invited
        ++sent;
    }
    busy_ = false;
    if (failure) {
        QStringList left;
        for (int i = sent; i < chosen->size(); ++i) left << companyMemberDisplayName((*chosen)[i]);
        showCompanyErrorText(this, QStringLiteral("邀请 %1 失败：%2。未邀请：%3")
                                       .arg(companyMemberDisplayName((*chosen)[sent]),
                                            companyErrorText(failure), left.join(QStringLiteral("、"))));
        redraw();
        co_return;
    }
    container_.invalidate(companyMembersProvider(subsidiary_.id));
    redraw();
}

// ---- pane ----

CompanySubsidiariesPane::CompanySubsidiariesPane(ProviderContainer& container, QString companyId,
                                                 QWidget* parent)
    : CompanyPaneFrame(QStringLiteral("子公司"), parent),
      container_(container),
      companyId_(std::move(companyId)) {
    setObjectName(QStringLiteral("companySubsidiariesPane"));
    confirm = defaultCompanyConfirm();
    openMembers = [](QWidget* context, ProviderContainer& c, CompanySubsidiary item,
                     QString parentId) -> QCoro::Task<void> {
        QPointer<SubsidiaryMembersDialog> dialog =
            new SubsidiaryMembersDialog(c, std::move(item), std::move(parentId), context);
        co_await awaitDialog(dialog);
        if (dialog) dialog->deleteLater();
    };
    create_ = companyFilledButton(QStringLiteral("新建子公司"), this);
    create_->setIcon(AppIcon::icon(AppIcons::kPlus, 16, Qt::white));
    connect(create_, &QPushButton::clicked, this,
            [this] { fireAndForget(edit(std::nullopt), QStringLiteral("CompanySubsidiariesPane.create")); });
    setAction(create_);
    area_ = new CompanyStateArea(this);
    auto* box = new QWidget(area_);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    table_ = new CompanyTable({{QString(), 3}, {QString(), 2, 0, true}}, kSubsidiaryRowHeight, 0, box);
    table_->setOnButton([this](int row, const QString& key) {
        const QList<CompanySubsidiary>* items = items_.valueOrNull();
        if (!items || row >= items->size()) return;
        const CompanySubsidiary item = (*items)[row];
        if (key == QLatin1String("members"))
            fireAndForget(manageMembers(item), QStringLiteral("Subsidiaries.members"));
        else if (key == QLatin1String("edit"))
            fireAndForget(edit(item), QStringLiteral("Subsidiaries.edit"));
        else
            fireAndForget(remove(item), QStringLiteral("Subsidiaries.remove"));
    });
    boxLayout->addWidget(table_);
    area_->setContent(box);
    setBody(area_);
    subscriptions_.push_back(
        container_.watch(companiesProvider, this, [this](const AsyncValue<QList<CompanySummary>>& v) {
            companies_ = v.hasValue() ? v.value() : QList<CompanySummary>();
            redraw();
        }));
    subscriptions_.push_back(container_.watch(companySubsidiariesProvider(companyId_), this,
                                              [this](const AsyncValue<QList<CompanySubsidiary>>& v) {
                                                  if (!takeCompanyLoad(items_, v)) return;
                                                  redraw();
                                              }));
    subscriptions_.push_back(
        CompanyPermRefX(container_)
            .watchCompanyAccess(companyId_, this,
                                [this](const std::optional<CompanyRoleAccess>&) { redraw(); }));
}

bool CompanySubsidiariesPane::allows(const char* code) const {
    return CompanyPermRefX(container_).companyAllows(companyId_, QString::fromLatin1(code));
}

QString CompanySubsidiariesPane::bodyText() const {
    return area_->stateText();
}

void CompanySubsidiariesPane::redraw() {
    QString name;
    for (const CompanySummary& c : companies_)
        if (c.id == companyId_) name = c.name;
    setTitle(name.isEmpty() ? QStringLiteral("子公司") : QStringLiteral("子公司 · ") + name);
    const bool manage = allows(company_perm::kCompanyInfoManage);
    const bool remove = allows(company_perm::kCompanyDelete);
    create_->setVisible(manage);
    create_->setEnabled(!busy_);
    if (items_.hasError()) {
        area_->showError(companyErrorText(items_.error()));
        return;
    }
    if (!items_.hasValue()) {
        area_->showLoading();
        return;
    }
    if (empty_) {
        empty_->deleteLater();
        empty_ = nullptr;
    }
    if (items_.value().isEmpty()) {
        auto* empty =
            manage ? new CompanyGuidedEmpty(
                         AppIcons::kBuilding, QStringLiteral("暂无子公司"),
                         QStringLiteral("创建子公司后可独立管理组织与成员"), QStringLiteral("新建子公司"),
                         [this] { fireAndForget(edit(std::nullopt), QStringLiteral("Subsidiaries.create")); })
                   : new CompanyGuidedEmpty(AppIcons::kBuilding, QStringLiteral("暂无子公司"),
                                            QStringLiteral("创建子公司后可独立管理组织与成员"));
        empty->setParent(table_->parentWidget());
        static_cast<QVBoxLayout*>(table_->parentWidget()->layout())->addWidget(empty, 1, Qt::AlignCenter);
        empty_ = empty;
        table_->hide();
        area_->showContent();
        return;
    }
    table_->show();
    QList<CompanyTableRow> rows;
    for (const CompanySubsidiary& s : items_.value()) {
        QList<CompanyTableButton> buttons{
            {QStringLiteral("members"), QStringLiteral("成员管理"), false, true, true}};
        if (manage)
            buttons.append(
                CompanyTableButton{QStringLiteral("edit"), QStringLiteral("编辑"), false, !busy_, true});
        if (remove)
            buttons.append(CompanyTableButton{QStringLiteral("delete"), QStringLiteral("删除"), false, !busy_,
                                              true, companyRed()});
        rows.append(CompanyTableRow{CompanyTableCell::identity(s.companyName, s.companyName, s.avatar,
                                                               companySubsidiarySubtitle(s), 40),
                                    CompanyTableCell::actions(buttons)});
    }
    table_->setRows(std::move(rows));
    area_->showContent();
}

QCoro::Task<void> CompanySubsidiariesPane::edit(std::optional<CompanySubsidiary> item) {
    if (busy_ || !allows(company_perm::kCompanyInfoManage)) co_return;
    QPointer<CompanySubsidiariesPane> self(this);
    busy_ = true;
    auto repository = container_.read(companyRepositoryProvider);
    ProviderContainer* container = &container_;
    const QString parentId = companyId_;
    const QString id = item ? item->id : QString();
    auto save = [repository, container, parentId, id](QStringList v) -> QCoro::Task<void> {
        auto saveSubsidiaryCall = repository->saveSubsidiary(parentId, v.value(0).trimmed(),
                                                             v.value(2).trimmed(), v.value(1).trimmed(), id);
        co_await saveSubsidiaryCall;
        container->invalidate(companySubsidiariesProvider(parentId));
    };
    const QList<CompanyFormField> fields{
        CompanyFormField{QStringLiteral("公司名称 *"), item ? item->companyName : QString()},
        CompanyFormField{QStringLiteral("公司编码"), item ? item->companyCode : QString()},
        CompanyFormField{QStringLiteral("头像链接"), item ? item->avatar : QString(),
                         QStringLiteral("可选，留空保持默认")}};
    auto asking = runCompanyForm(this, item ? QStringLiteral("编辑子公司") : QStringLiteral("新建子公司"),
                                 fields, QStringLiteral("保存"), kSubsidiaryEditWidth, save);
    co_await asking;
    if (self) {
        busy_ = false;
        redraw();
    }
}

QCoro::Task<void> CompanySubsidiariesPane::remove(CompanySubsidiary item) {
    if (busy_ || !allows(company_perm::kCompanyDelete)) co_return;
    QPointer<CompanySubsidiariesPane> self(this);
    busy_ = true;
    redraw();
    auto repository = container_.read(companyRepositoryProvider);
    const QString id = item.id;
    auto sending = subsidiaryConfirmThenSend(
        this, confirm, QStringLiteral("删除"),
        QStringLiteral("确定删除子公司 ") + item.companyName + QStringLiteral("？"),
        QStringLiteral("删除子公司"), [repository, id] { return repository->deleteSubsidiary(id); });
    const bool sent = co_await sending;
    if (!self) co_return;
    busy_ = false;
    if (sent) container_.invalidate(companySubsidiariesProvider(companyId_));
    redraw();
}

QCoro::Task<void> CompanySubsidiariesPane::manageMembers(CompanySubsidiary item) {
    QPointer<CompanySubsidiariesPane> self(this);
    auto open = openMembers;
    co_await callHeld(open, static_cast<QWidget*>(this), std::ref(container_), item, companyId_);
    if (self) container_.invalidate(companySubsidiariesProvider(companyId_));
}

}  // namespace orvane

#include "moc_company_subsidiaries_pane.cpp"
