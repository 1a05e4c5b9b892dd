#pragma once

// The hits of the history search as painted rows: the sender's avatar, name and the hit's
// text with the query highlighted (two lines at most), and at the right the send time above
// "定位到聊天位置", which shows, like the row's hover fill, only while the pointer is over the
// row (both fade in and out over 100 ms). A click anywhere on a row chooses its hit.

#include "features/chat/presentation/workspace/conversation_search_rules.h"
#include "features/chat/presentation/workspace/row_avatar_cache.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QListView>
#include <QStyledItemDelegate>

class QTimer;

namespace orvane {

class SearchResultsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        AvatarUrlRole,
        AvatarImageRole,
        SummaryRole,
        TimeRole,
        HintRole,
        HoverRole,  // 0 … 1: how far the hover look has faded in
    };

    explicit SearchResultsModel(QObject* parent = nullptr);

    // A new answer replaces every row; identities start as given.
    void setResults(QList<ConversationSearchHit> hits, QString query, QList<SenderIdentity> identities);
    // Repaints the rows whose identity changed.
    void setIdentities(const QList<SenderIdentity>& identities);
    const QList<ConversationSearchHit>& hits() const { return hits_; }
    const QList<SenderIdentity>& identities() const { return identities_; }
    const QString& query() const { return query_; }
    QList<HighlightSegment> segmentsAt(int row) const;

    // The row under the pointer (-1 for none); the fade runs on its own.
    void setHoveredRow(int row);
    int hoveredRow() const { return hovered_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    qreal hoverOf(int row) const;
    void repaintHover();

    QList<ConversationSearchHit> hits_;
    QList<SenderIdentity> identities_;
    QString query_;
    RowAvatarCache* avatars_;
    int hovered_ = -1;
    int leaving_ = -1;
    QElapsedTimer hoverSince_;
    QTimer* fade_;
};

class SearchResultDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 68;
    static constexpr int kAvatarSize = 36;
    static constexpr int kInset = 16;
    static constexpr int kGap = 12;
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The list of hits; tracks the pointer for the hover look and reports the chosen row.
class SearchResultsView : public QListView {
    Q_OBJECT
public:
    explicit SearchResultsView(SearchResultsModel* model, QWidget* parent = nullptr);
    SearchResultsModel* resultsModel() const { return model_; }
    // Where the row is drawn, in the viewport.
    QRect rowRect(int row) const;

Q_SIGNALS:
    void hitChosen(int row);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    SearchResultsModel* model_;
};

}  // namespace orvane
