#pragma once

// The chain of an approval step by step, painted: a rail with a numbered, ticked, crossed or
// in-progress dot per step and a line to the next, the step's name and status tag, and one
// row per approver with avatar, name, comment, time and what that person did. No state, no
// actions; an empty list takes no space.

#include "domain/workflow/workflow_models.h"

#include <QWidget>

namespace orvane {

class WorkflowApprovalTimeline : public QWidget {
    Q_OBJECT
public:
    explicit WorkflowApprovalTimeline(QList<WorkflowStep> steps, QWidget* parent = nullptr);

    const QList<WorkflowStep>& steps() const { return steps_; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, heightForWidth(width())); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Height of one step's content (name row and approver rows), without the gap below.
    int stepContentHeight(const WorkflowStep& step) const;

    QList<WorkflowStep> steps_;
};

}  // namespace orvane
