#pragma once

// The chain of an approval step by step, painted: a rail with a numbered, ticked, crossed or
// in-progress dot per step and a line to the next, the step's name and status tag, and one
// row per approver with avatar, name, comment, time and what that person did. An approver's
// picture (http or https only) loads through the shared image loader, the letter tile standing
// in until then; a comment is a full-text view of its own over the painting, wrapping to the
// width and scrolling when long, so it reads in full. No actions; an empty list takes no space.

#include "domain/workflow/workflow_models.h"

#include <QHash>
#include <QImage>
#include <QWidget>

class AppFullText;

namespace orvane {

class WorkflowApprovalTimeline : public QWidget {
    Q_OBJECT
public:
    explicit WorkflowApprovalTimeline(QList<WorkflowStep> steps, QWidget* parent = nullptr);

    const QList<WorkflowStep>& steps() const { return steps_; }
    // The loaded picture of an approver's avatar URL; null while loading, after a failure and
    // for a URL that is not http or https.
    QImage avatarImage(const QString& url) const { return images_.value(url.trimmed()); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, heightForWidth(width())); }

    // The view of the comment of `approver` of `step`; null when it has none.
    AppFullText* commentView(int step, int approver) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeComments();
    // Height of one step's content (name row and approver rows) at `width`, without the gap below.
    int stepContentHeight(int index, int width) const;
    void loadAvatars();

    QList<WorkflowStep> steps_;
    QHash<QString, QImage> images_;
    QList<AppFullText*> comments_;  // one per approver, in order; null for none
};

}  // namespace orvane
