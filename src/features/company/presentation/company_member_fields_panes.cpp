/*
 * Shows a company's former members, and lets a permitted user change which member fields are
 * required, who may see them and how widely the contact directory is open. The panes watch
 * providers and turn each accepted state into an error, a loading view or content. A field edit
 * changes the local rows, puts a snapshot of the complete list in a queue, and one coroutine sends
 * the snapshots in order. When the queue is empty or a save fails, the provider is invalidated.
 * Permission decides whether the controls are enabled and is checked again before an edit is
 * queued.
 */
#include "features/company/presentation/company_member_fields_panes.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/utils/async.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_select.h"
#include "domain/company/company_permissions.h"
#include "features/company/data/company_repository.h"
#include "features/company/presentation/company_pane_rules.h"
#include "features/company/presentation/company_perm.h"
#include "features/company/presentation/company_table.h"
#include "features/providers/state_providers.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kHistoryRowHeight = 60;
constexpr int kFieldRowHeight = 56;
constexpr int kFieldSelectWidth = 120;
constexpr int kFieldSelectHeight = 32;

}  // namespace

// ---- member history ----

CompanyMemberHistoryPane::CompanyMemberHistoryPane(ProviderContainer& container, QString companyId,
                                                   QWidget* parent)
    : CompanyPaneFrame(QStringLiteral("成员历史"), parent), container_(container) {
    // The area and table must exist before the watch below is set up, because its callback uses
    // both.
    setObjectName(QStringLiteral("companyMemberHistoryPane"));
    area_ = new CompanyStateArea(this);
    table_ = new CompanyTable({{QString(), 3}, {QString(), 1, 0, true}}, kHistoryRowHeight, 0, area_);
    area_->setContent(table_);
    setBody(area_);
    subscriptions_.push_back(container_.watch(
        companyMemberHistoryProvider(companyId), this,
        [this](const AsyncValue<QList<CompanyMemberHistory>>& v) {
            // A reload leaves the rows, message or error on screen; a loading state goes further
            // only while the area itself still shows loading.
            if (v.isLoading() && area_->shown() != CompanyStateArea::Shown::Loading)
                return;  // keep until answered
            if (v.hasError()) return area_->showError(companyErrorText(v.error()));
            if (!v.hasValue()) return area_->showLoading();
            if (v.value().isEmpty()) return area_->showMessage(QStringLiteral("暂无历史成员"));
            QList<CompanyTableRow> rows;
            // A member without a leave time gets an empty date cell, so the row still has its two
            // columns.
            for (const CompanyMemberHistory& h : v.value()) {
                // The date as the server sent it: no conversion to local time.
                CompanyTableCell date = CompanyTableCell::plain(
                    h.leaveTime ? h.leaveTime->toString(QStringLiteral("yyyy-MM-dd")) : QString(), true,
                    true);
                date.alignRight = true;
                rows.append(CompanyTableRow{
                    CompanyTableCell::identity(
                        h.nickname, h.nickname, h.avatar,
                        h.jobTitle + QStringLiteral(" · ") + companyLeaveTypeLabel(h.leaveType), 40),
                    date});
            }
            table_->setRows(std::move(rows));
            area_->showContent();
        }));
}

QString CompanyMemberHistoryPane::bodyText() const {
    return area_->stateText();
}

// ---- field configuration ----

CompanyFieldConfigPane::CompanyFieldConfigPane(ProviderContainer& container, QString companyId,
                                               QWidget* parent)
    : CompanyPaneFrame(QStringLiteral("字段与可见性"), parent),
      container_(container),
      companyId_(std::move(companyId)) {
    // The widgets are built before the two subscriptions at the end, because both callbacks end in
    // rebuild(), which uses the range button, the list and the area.
    setObjectName(QStringLiteral("companyFieldConfigPane"));
    range_ = new QToolButton(this);
    range_->setText(QStringLiteral("通讯录范围"));
    range_->setToolTip(QStringLiteral("通讯录可见性"));
    range_->setIcon(AppIcon::icon(AppIcons::kEye, 16, kCompanyBlue));
    range_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    range_->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(range_);
    for (const CompanyOption& option : companyDirectoryRangeOptions()) {
        // The copy is captured by value because the action fires long after this loop, and its
        // option, are gone.
        const QString value = option.value;
        menu->addAction(plainActionText(option.label), this, [this, value] {
            fireAndForget(setRange(value), QStringLiteral("CompanyFieldConfig.range"));
        });
    }
    range_->setMenu(menu);
    setAction(range_);
    area_ = new CompanyStateArea(this);
    auto* scroll = new QScrollArea(area_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    list_ = new QWidget;
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(0);
    scroll->setWidget(list_);
    area_->setContent(scroll);
    setBody(area_);
    subscriptions_.push_back(container_.watch(companyFieldConfigProvider(companyId_), this,
                                              [this](const AsyncValue<QList<CompanyFieldConfig>>& v) {
                                                  // When takeCompanyLoad returns false, the state is
                                                  // skipped and the rows on screen stay as they are.
                                                  if (!takeCompanyLoad(loaded_, v)) return;
                                                  // Queued saves keep building on their own rows.
                                                  if (v.hasValue() && !saving_) latest_ = v.value();
                                                  rebuild();
                                              }));
    // A change of access also rebuilds the rows, so the range button and the enabled state of the
    // controls follow the new permissions without a new load.
    subscriptions_.push_back(
        CompanyPermRefX(container_)
            .watchCompanyAccess(companyId_, this,
                                [this](const std::optional<CompanyRoleAccess>&) { rebuild(); }));
}

// Asks afresh on each call and keeps no answer here, so a caller gets the permission as it stands
// at that moment.
bool CompanyFieldConfigPane::allows(const char* code) const {
    return CompanyPermRefX(container_).companyAllows(companyId_, QString::fromLatin1(code));
}

QString CompanyFieldConfigPane::bodyText() const {
    return area_->stateText();
}
QString CompanyFieldConfigPane::rowTitle(int index) const {
    return rows_.at(index).title;
}
QString CompanyFieldConfigPane::rowSubtitle(int index) const {
    return rows_.at(index).subtitle;
}
// The index runs from 0 to rowCount() - 1; at() throws std::out_of_range beyond that. The pointer
// is good until the next rebuild(), which schedules the old row widgets for deletion.
QCheckBox* CompanyFieldConfigPane::requiredBox(int index) const {
    return rows_.at(index).required;
}
AppSelect* CompanyFieldConfigPane::visibilitySelect(int index) const {
    return rows_.at(index).visibility;
}

// Discards the row widgets and builds them again from loaded_. An error or a missing value returns
// early with rows_ empty, so rowCount() is then 0.
void CompanyFieldConfigPane::rebuild() {
    range_->setVisible(allows(company_perm::kCompanyInfoManage));
    // deleteLater() waits for the event loop, so the old widgets may still sit in the layout while
    // the new ones are added.
    for (Row& row : rows_) row.widget->deleteLater();
    rows_.clear();
    if (loaded_.hasError()) return area_->showError(companyErrorText(loaded_.error()));
    if (!loaded_.hasValue()) return area_->showLoading();
    const bool grant = allows(company_perm::kPermissionGrant);
    QList<AppSelectOption> options;
    for (const CompanyOption& o : companyFieldVisibilityOptions())
        options.append(AppSelectOption{o.value, o.label});
    const QList<CompanyFieldConfig>& fields = loaded_.value();
    for (int i = 0; i < fields.size(); ++i) {
        const CompanyFieldConfig& f = fields[i];
        auto* widget = new QWidget(list_);
        widget->setMinimumHeight(kFieldRowHeight);
        auto* h = new QHBoxLayout(widget);
        h->setContentsMargins(16, 6, 16, 6);
        auto* texts = new QVBoxLayout;
        // A field without a name shows its code as title; the line below the title shows the code
        // in either case.
        const QString title = f.fieldName.isEmpty() ? f.fieldCode : f.fieldName;
        texts->addWidget(plainLabel(title, widget));
        auto* sub = plainLabel(f.fieldCode, widget);
        sub->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kCompanyGrey.name()));
        texts->addWidget(sub);
        h->addLayout(texts, 1);
        auto* required = new QCheckBox(widget);
        required->setChecked(f.required);
        required->setToolTip(QStringLiteral("必填字段"));
        required->setEnabled(grant);
        // clicked reports the user's clicks and not setChecked(), so filling in a row never queues
        // a save. The handler keeps the index and reads latest_ at click time, so it builds on
        // edits made since the row was drawn; an index beyond latest_ is ignored.
        connect(required, &QCheckBox::clicked, this, [this, i](bool checked) {
            if (i < latest_.size()) saveField(i, latest_[i].copyWith(std::nullopt, checked));
        });
        h->addWidget(required);
        auto* select = new AppSelect(
            f.visibility, options,
            [this, i](const QVariant& value) {
                if (i < latest_.size()) saveField(i, latest_[i].copyWith(value.toString()));
            },
            QStringLiteral("请选择"), grant, kFieldSelectHeight, std::nullopt, std::nullopt, widget);
        select->setFixedWidth(kFieldSelectWidth);
        h->addWidget(select);
        // Inserting at i puts the new rows ahead of old widgets still waiting for deletion and
        // ahead of the stretch.
        listLayout_->insertWidget(i, widget);
        rows_.push_back({widget, required, select, title, f.fieldCode});
    }
    // Adds the stretch just once. With 5 fields the first build counts 5 items and appends it,
    // making 6; a later build counts at least 6 against 5 rows and leaves it alone.
    if (listLayout_->count() == static_cast<int>(rows_.size())) listLayout_->addStretch();
    area_->showContent();
}

// Permission is checked again because the control may have been enabled before access changed. The
// queue takes the complete list: with rows A and B, changing A queues A'B, and then changing B
// queues A'B', so the second save keeps the first change.
void CompanyFieldConfigPane::saveField(int index, CompanyFieldConfig changed) {
    if (!allows(company_perm::kPermissionGrant) || index < 0 || index >= latest_.size()) return;
    latest_[index] = std::move(changed);
    queue_.push_back(latest_);
    // A running runSaves() picks up the new entry in its loop; starting a second one would let two
    // saves overlap.
    if (!saving_) fireAndForget(runSaves(), QStringLiteral("CompanyFieldConfig.save"));
}

// Sends the queued snapshots one after another, including those added while a save is awaited. The
// pane can be destroyed during an await, so self is tested before a member is touched again.
QCoro::Task<void> CompanyFieldConfigPane::runSaves() {
    QPointer<CompanyFieldConfigPane> self(this);
    // Set before the first await, so an edit made meanwhile joins the queue and a reload leaves
    // latest_ alone.
    saving_ = true;
    auto repository = container_.read(companyRepositoryProvider);
    const QString companyId = companyId_;
    while (self && !queue_.empty()) {
        const QList<CompanyFieldConfig> rows = queue_.front();
        queue_.pop_front();
        std::exception_ptr failure;
        try {
            auto saveFieldConfigCall = repository->saveFieldConfig(companyId, rows);
            co_await saveFieldConfigCall;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!self) co_return;
        if (failure) {
            // Later changes were built on this one: drop them and show the server's rows again.
            queue_.clear();
            saving_ = false;
            // Falls back to the rows last loaded, or to none; with none, further edits are refused
            // by the size check until a load brings rows.
            latest_ = loaded_.hasValue() ? loaded_.value() : QList<CompanyFieldConfig>();
            showCompanyError(this, failure);
            container_.invalidate(companyFieldConfigProvider(companyId));
            co_return;
        }
    }
    if (!self) co_return;
    // Cleared before the invalidate, since the watch callback takes the server's rows into latest_
    // only while no save is running.
    saving_ = false;
    container_.invalidate(companyFieldConfigProvider(companyId));
}

QCoro::Task<void> CompanyFieldConfigPane::setRange(QString value) {
    QPointer<CompanyFieldConfigPane> self(this);
    auto repository = container_.read(companyRepositoryProvider);
    std::exception_ptr failure;
    try {
        auto setVisibilityCall = repository->setVisibility(companyId_, value);
        co_await setVisibilityCall;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    // Either way the user hears what became of the choice.
    if (failure) {
        showCompanyError(this, failure);
        co_return;
    }
    // The notice names the range by its menu label, or by the raw value if no option has it.
    QString label = value;
    for (const CompanyOption& option : companyDirectoryRangeOptions())
        if (option.value == value) label = option.label;
    showCompanyNotice(this, QStringLiteral("通讯录范围已设为“") + label + QStringLiteral("”"));
}

}  // namespace orvane

#include "moc_company_member_fields_panes.cpp"
