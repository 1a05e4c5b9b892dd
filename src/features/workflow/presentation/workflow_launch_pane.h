#pragma once

// Templates by category: the category glyph, the launch grid of startable templates with its
// tiles, the management grid with edit and delete, and the launch pane that lists a company's
// startable templates grouped by category and searchable by name.

#include "core/state/provider_container.h"
#include "domain/workflow/workflow_models.h"

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace orvane {

// A rounded square with the category's icon; 32 in launch tiles, 36 in management tiles.
class WorkflowGlyph : public QWidget {
    Q_OBJECT
public:
    WorkflowGlyph(QString category, int side, QWidget* parent = nullptr);
    int iconSize() const { return side_ >= 36 ? 18 : 16; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString category_;
    int side_;
};

class WorkflowLaunchTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 56;
    WorkflowLaunchTile(WorkflowTemplate workflowTemplate, std::function<void()> onTap, QWidget* parent = nullptr);
    const WorkflowTemplate& workflowTemplate() const { return template_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    WorkflowTemplate template_;
    std::function<void()> onTap_;
};

class WorkflowManageTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 68;
    WorkflowManageTile(WorkflowTemplate workflowTemplate, std::function<void()> onEdit, std::function<void()> onDelete,
                       QWidget* parent = nullptr);
    const WorkflowTemplate& workflowTemplate() const { return template_; }
    QString subtitle() const;
    QToolButton* editButton() const { return edit_; }
    QToolButton* deleteButton() const { return delete_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    WorkflowTemplate template_;
    std::function<void()> onEdit_;
    QToolButton* edit_;
    QToolButton* delete_;
};

// Tiles in wrapping rows that fill the width exactly.
class WorkflowTileGrid : public QWidget {
    Q_OBJECT
public:
    WorkflowTileGrid(int pitch, int minColumns, int maxColumns, int tileHeight, QWidget* parent = nullptr);
    void addTile(QWidget* tile);
    const QList<QWidget*>& tiles() const { return tiles_; }
    int columns() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    int pitch_;
    int minColumns_;
    int maxColumns_;
    int tileHeight_;
    QList<QWidget*> tiles_;
};

class WorkflowLaunchGrid : public WorkflowTileGrid {
    Q_OBJECT
public:
    WorkflowLaunchGrid(const QList<WorkflowTemplate>& templates, std::function<void(WorkflowTemplate)> onLaunch,
                       QWidget* parent = nullptr);
};

class WorkflowManageGrid : public WorkflowTileGrid {
    Q_OBJECT
public:
    WorkflowManageGrid(const QList<WorkflowTemplate>& templates, std::function<void(WorkflowTemplate)> onEdit,
                       std::function<void(WorkflowTemplate)> onDelete, QWidget* parent = nullptr);
};

// "部分审批表单未能加载：<reason>" when one of the two requests behind the company's last
// merged template list failed while the other answered; "" when both answered.
QString workflowPartialTemplatesText(ProviderContainer& container, const QString& companyId);

// The launch tab's body: the search field and the company's startable templates by category.
class WorkflowLaunchPane : public QWidget {
    Q_OBJECT
public:
    enum class Shown { NoCompany, Loading, Error, Empty, Groups };

    WorkflowLaunchPane(ProviderContainer& container, QString companyId, QString search,
                       std::function<void(QString)> onSearch, std::function<void(WorkflowTemplate)> onLaunch,
                       QWidget* parent = nullptr);

    Shown shown() const { return shown_; }
    QString stateText() const;
    QLineEdit* searchField() const { return search_; }
    // The headings shown, in order, and the grids under them.
    QStringList headings() const;
    QList<WorkflowLaunchGrid*> grids() const { return grids_; }
    // The failure of one of the two template lists, shown above what the other brought ("" when
    // both answered), and its "重试".
    QString partialFailureText() const;
    QPushButton* partialRetryButton() const { return partialRetry_; }

private:
    void redraw();
    void showState(Shown state);

    ProviderContainer& container_;
    QString companyId_;
    QString searchText_;
    std::function<void(QString)> onSearch_;
    std::function<void(WorkflowTemplate)> onLaunch_;
    AsyncValue<QList<WorkflowTemplate>> value_;
    Shown shown_ = Shown::Loading;
    QLineEdit* search_ = nullptr;
    QStackedWidget* stack_;
    QLabel* message_;
    QWidget* partial_;
    QLabel* partialText_;
    QPushButton* partialRetry_;
    QVBoxLayout* groups_;
    QList<QLabel*> headings_;
    QList<WorkflowLaunchGrid*> grids_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvane
