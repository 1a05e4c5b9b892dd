#pragma once

// The "todo" and "initiated" tabs of the workflow section: the list header with its tabs, a
// painted table of the user's approvals filtered by the sidebar's search, the detail of the
// shown instance beside it and a draggable divider between the two. Which instance is shown
// follows the workspace's state (selected instance, wanted id); the table keeps the shown one
// listed and highlighted even when the search or a reload leaves it out.

#include "core/state/provider_container.h"
#include "domain/workflow/workflow_models.h"
#include "features/workflow/presentation/workflow_rules.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVariantAnimation;

namespace orvane {

class WorkflowInstanceDetail;

// The workspace's state; every visit of the section starts from these values.
struct WorkflowWorkspaceState {
    QString tab = QStringLiteral("launch");
    std::optional<WorkflowInstance> selected;
    QString wantedId;
    QString listSearch;
    QString launchSearch;
    std::optional<WorkflowStartDraft> draft;
    double listWidth = kWorkflowListInitialWidth;
};

// The strip above the list and the history: "我的审批", the three tabs, "发起审批" and "刷新".
class WorkflowListHeader : public QWidget {
    Q_OBJECT
public:
    WorkflowListHeader(const QString& currentTab, std::function<void(QString)> onTab, std::function<void()> onRefresh,
                       std::function<void()> onStart, QWidget* parent = nullptr);
    QPushButton* tab(const QString& key) const;
    QPushButton* startButton() const { return start_; }
    QToolButton* refreshButton() const { return refresh_; }

private:
    QList<QPair<QString, QPushButton*>> tabs_;
    QPushButton* start_;
    QToolButton* refresh_;
};

// The rows of the table; the shown instance's row is highlighted.
class WorkflowInstanceListModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(QList<WorkflowInstance> rows, QString shownId);
    const QList<WorkflowInstance>& rows() const { return rows_; }
    const QString& shownId() const { return shownId_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<WorkflowInstance> rows_;
    QString shownId_;
};

class WorkflowInstanceRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 48;
    using QStyledItemDelegate::QStyledItemDelegate;
    // What a row `width` wide shows in its title, type, applicant and time columns, each cut
    // to its cell (empty for a column left out at that width), in `font`'s measure.
    static QStringList shownTexts(const WorkflowInstance& item, int width, const QFont& titleFont,
                                  const QFont& bodyFont);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The column captions of the table.
class WorkflowTableHeader : public QWidget {
    Q_OBJECT
public:
    explicit WorkflowTableHeader(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The strip between the list and the detail; a horizontal drag reports its distance.
class WorkflowListDivider : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 5;
    WorkflowListDivider(std::function<void(double)> onResize, QWidget* parent = nullptr);
    bool hovered() const { return hovered_; }
    bool dragging() const { return dragging_; }
    QColor lineColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void animateTo(bool accent);
    std::function<void(double)> onResize_;
    bool hovered_ = false;
    bool dragging_ = false;
    double lastX_ = 0;
    double accent_ = 0;  // 0 grey, 1 accent
    QVariantAnimation* animation_;
};

// The list area of one list tab: loading, error with "重试", empty state, or the table with the
// detail. The workspace owns the state and tells the area to redraw after every change.
class WorkflowListArea : public QWidget {
    Q_OBJECT
public:
    enum class Shown { Loading, Error, Empty, Data };
    struct Hooks {
        std::function<void(WorkflowInstance)> onRowTap;
        std::function<void(WorkflowInstance)> onDetailChanged;
        // The detail loaded its instance again and found it changed (decided by someone else).
        std::function<void(WorkflowInstance)> onDetailReloaded;
        std::function<void(double)> onResize;
    };

    WorkflowListArea(ProviderContainer& container, QString tab, const WorkflowWorkspaceState& state, Hooks hooks,
                     QWidget* parent = nullptr);
    ~WorkflowListArea() override;

    void redraw();

    Shown shown() const { return shown_; }
    QString stateText() const;
    QPushButton* retryButton() const { return retry_; }
    QListView* list() const { return list_; }
    WorkflowInstanceListModel* model() const { return model_; }
    WorkflowInstanceDetail* detail() const { return detail_; }
    WorkflowListDivider* divider() const { return divider_; }
    QWidget* listColumn() const { return listColumn_; }
    const QList<WorkflowInstance>& loaded() const { return loaded_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showState(Shown state);
    void fitListColumn();

    ProviderContainer& container_;
    QString tab_;
    const WorkflowWorkspaceState& state_;
    Hooks hooks_;
    // Where the load stands; the instances themselves are in loaded_. The provider's JSON is
    // not kept: a copy of a thousand approvals costs more than painting them.
    bool hasLoaded_ = false;
    std::exception_ptr loadError_;
    QList<WorkflowInstance> loaded_;
    Shown shown_ = Shown::Loading;
    QStackedWidget* stack_;
    QLabel* errorText_;
    QPushButton* retry_;
    QLabel* emptyText_;
    QWidget* listColumn_;
    QListView* list_;
    WorkflowInstanceListModel* model_;
    WorkflowListDivider* divider_;
    QWidget* detailHost_;
    WorkflowInstanceDetail* detail_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvane
