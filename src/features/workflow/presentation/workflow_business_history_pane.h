#pragma once

// The business records that finished approvals left (leave, expenses and the like), newest
// as the server orders them, for one company or for all of the user's companies. Read only.

#include "core/state/provider_container.h"
#include "domain/workflow/workflow_models.h"

#include <QAbstractListModel>
#include <QWidget>

#include <optional>
#include <vector>

class QListView;

namespace orvane {

class CompanyStateArea;

// "离职申请", "请假申请" and so on; an unknown code reads as itself, none as "业务记录".
QString workflowBusinessTypeLabel(const QString& businessType);
// "已生效", "待生效", "已应用", "不适用"; none for an empty status and "未知状态" for an unknown
// one (its code only in the row's tooltip), so that a status this client does not know is never
// shown as in force nor as a raw code.
QString workflowBusinessStatusLabel(const QString& businessStatus);
bool workflowBusinessStatusKnown(const QString& businessStatus);
// The title, or the type's label when the title is empty.
QString workflowBusinessTitle(const WorkflowBusinessRecord& record);
// The summary, with " · " and the amount when there is one.
QString workflowBusinessSubtitle(const WorkflowBusinessRecord& record);
// The creation time as local "MM-dd HH:mm", or "".
QString workflowBusinessTime(const WorkflowBusinessRecord& record);

class WorkflowBusinessRecordsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setRecords(QList<WorkflowBusinessRecord> records);
    const WorkflowBusinessRecord& record(int row) const { return records_[row]; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<WorkflowBusinessRecord> records_;
};

class WorkflowBusinessHistoryPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 64;

    // An empty company id asks for the records of every company of the user.
    WorkflowBusinessHistoryPane(ProviderContainer& container, const QString& companyId, QWidget* parent = nullptr);

    CompanyStateArea* area() const { return area_; }
    QListView* listView() const { return list_; }
    WorkflowBusinessRecordsModel* model() const { return model_; }

private:
    void redraw();

    ProviderContainer& container_;
    std::optional<QString> companyId_;
    AsyncValue<QList<WorkflowBusinessRecord>> records_;
    CompanyStateArea* area_;
    QListView* list_;
    WorkflowBusinessRecordsModel* model_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvane
