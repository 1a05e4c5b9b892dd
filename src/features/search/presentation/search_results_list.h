#pragma once

// The answer of the global search as one painted list: a header row before each section
// that has hits ("联系人", "群聊", "聊天记录", with its count), then its hits in the server's
// order, then a blank tail row. One model row per hit, no widget per row.

#include "domain/search/global_search_result.h"
#include "features/search/presentation/search_hit_rules.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QVariantAnimation>

#include <optional>

namespace orvane {

class RowAvatarCache;

enum class SearchRowKind { section, user, group, message, tail };

class GlobalSearchResultsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        KindRole = Qt::UserRole + 1,  // SearchRowKind as int
        SubtitleRole,                 // user name, member count, or the message's summary
        CountRole,                    // section rows: the number of hits
        TimeRole,                     // message rows: "MM-dd HH:mm" or ""
        AvatarUrlRole,
        AvatarImageRole,
        MemberFacesRole,  // group rows: QList<QImage> of the member faces, when drawn as a grid
        AvatarColorRole,
        HoverRole,  // message rows: 0..1, how far the hover look has faded in
        HitIndexRole,  // the hit's place in its own list
    };

    explicit GlobalSearchResultsModel(QObject* parent = nullptr);

    void setResult(GlobalSearchResult result, SearchIdentityContext context);
    // New signed-in user, profile, groups or friends: the message rows' titles and pictures.
    void setIdentityContext(SearchIdentityContext context);
    const GlobalSearchResult& result() const { return result_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    SearchRowKind kindAt(int row) const;
    int hitIndexAt(int row) const;
    // The row of the `n`th hit of a kind; -1 when there is none.
    int rowOf(SearchRowKind kind, int n) const;

    // The message row under the pointer (-1: none); its hover look fades in over 100 ms.
    void setHoveredRow(int row);
    int hoveredRow() const { return hovered_; }

private:
    struct Row {
        SearchRowKind kind;
        int index = -1;
    };
    RowAvatarCache* avatars_;
    GlobalSearchResult result_;
    QList<Row> rows_;
    QList<MessageHitIdentity> identities_;
    SearchIdentityContext context_;
    int hovered_ = -1;
    QVariantAnimation* fade_;
};

class GlobalSearchResultsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kSectionHeight = 40;
    static constexpr int kHitHeight = 60;
    static constexpr int kMessageHeight = 76;
    static constexpr int kTailHeight = 16;
    static constexpr int kAvatarSize = 36;

    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Tracks the pointer for the hover look and reports the hit row that was clicked.
class GlobalSearchResultsView : public QListView {
    Q_OBJECT
public:
    explicit GlobalSearchResultsView(GlobalSearchResultsModel* model, QWidget* parent = nullptr);
    GlobalSearchResultsModel* resultsModel() const { return model_; }
    QRect rowRect(int row) const { return visualRect(model_->index(row)); }

Q_SIGNALS:
    void hitClicked(int row);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    GlobalSearchResultsModel* model_;
};

}  // namespace orvane
