#pragma once

// The favourites as one painted list of cards (preview, summary, source, remark, the
// deleted-message line, time and the "取消收藏" button) in a column at most 880 wide, centred;
// no widget per card.

#include "domain/favorites/message_favorite.h"

#include <QAbstractListModel>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>

#include <functional>

namespace orvane {

class RowAvatarCache;

// What one card shows.
struct FavoriteCardView {
    QString summary;  // the summary, else "[" + the type label + "]"
    QString source;
    QString remark;  // "备注：" and the remark; "" for none
    bool deleted = false;
    QString time;
    char32_t icon = 0;
    QString previewUrl;  // resolved, http or https only; "" for none
};

class FavoriteListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { PreviewRole = Qt::UserRole + 1, BusyRole };
    static constexpr int kPreviewSize = 58;
    // `resolve` turns a preview path into a full address (the REST client's resolveRemoteUrl).
    explicit FavoriteListModel(std::function<QString(const QString&)> resolve, QObject* parent = nullptr);

    void setFavorites(QList<MessageFavorite> favorites);
    const QList<MessageFavorite>& favorites() const { return favorites_; }
    const FavoriteCardView& card(int row) const { return cards_[row]; }
    // Removal buttons of these favourites ignore clicks (their request runs).
    void setRemoving(QSet<QString> ids);
    bool isRemoving(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::function<QString(const QString&)> resolve_;
    QList<MessageFavorite> favorites_;
    QList<FavoriteCardView> cards_;
    QSet<QString> removing_;
    RowAvatarCache* previews_;
};

class FavoriteCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kMinHeight = 88;
    static constexpr int kMaxColumn = 880;
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The card's box inside a row of the view (the centred column).
    static QRect cardRect(const QRect& rowRect);
    static QRect removeRect(const QRect& rowRect);
};

class FavoriteListView : public QListView {
    Q_OBJECT
public:
    explicit FavoriteListView(FavoriteListModel* model, QWidget* parent = nullptr);
    FavoriteListModel* favoriteModel() const { return model_; }
    QRect removeButtonRect(int row) const;
    void clickAt(const QPoint& point);

Q_SIGNALS:
    void removeRequested(int row);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    FavoriteListModel* model_;
};

}  // namespace orvane
