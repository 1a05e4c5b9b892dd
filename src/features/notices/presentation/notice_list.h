#pragma once

// The notice centre's list as one painted view: a row per notice (avatar, title, content,
// the workflow hint, and at the right the answer buttons, the time and the unread dot), no
// widget per row. Clicks come back as "open" or "answer" with the row.

#include "domain/notices/interaction_notice.h"

#include <QAbstractListModel>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>

namespace orvane {

class RowAvatarCache;

// What one row shows. A notice without an id cannot be marked read, answered or opened: its
// title and content are shown read-only. One without an id and with nothing to show is the
// plain fallback ("通知展示失败", "已跳过异常条目").
struct NoticeRowView {
    bool fallback = false;
    bool readOnly = false;
    QString title;
    QString content;           // trimmed; "" for none
    bool workflowHint = false;  // "点击查看审批详情"
    bool unread = false;
    bool actionable = false;
    QString outcome;  // "已接受" / "已拒绝" for an answered request; "" otherwise
    QString time;  // "" for none
    QString avatarName;
    QString avatarUrl;

    static NoticeRowView of(const InteractionNotice& notice);
};

class NoticeListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { RowRole = Qt::UserRole + 1, AvatarRole, BusyRole };
    explicit NoticeListModel(QObject* parent = nullptr);

    void setNotices(QList<InteractionNotice> notices);
    const QList<InteractionNotice>& notices() const { return notices_; }
    const NoticeRowView& rowView(int row) const { return rows_[row]; }
    // Answer buttons of every row are disabled while one answer is in flight.
    void setAnswering(bool answering);
    bool answering() const { return answering_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<InteractionNotice> notices_;
    QList<NoticeRowView> rows_;
    RowAvatarCache* avatars_;
    bool answering_ = false;
};

class NoticeRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kMinHeight = 60;
    static constexpr int kAvatarSize = 42;
    static constexpr int kButtonWidth = 60;
    static constexpr int kButtonHeight = 28;
    static constexpr int kButtonGap = 8;

    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class NoticeListView : public QListView {
    Q_OBJECT
public:
    explicit NoticeListView(NoticeListModel* model, QWidget* parent = nullptr);
    NoticeListModel* noticeModel() const { return model_; }
    QRect rowRect(int row) const { return visualRect(model_->index(row)); }
    // Where "接受" (or "拒绝") of a row is drawn, in the viewport; empty when the row has none.
    QRect answerButtonRect(int row, bool accept) const;
    // Clicks as a user would at `point` in the viewport.
    void clickAt(const QPoint& point);

Q_SIGNALS:
    void openRequested(int row);
    void answerRequested(int row, bool accept);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    NoticeListModel* model_;
};

}  // namespace orvane
