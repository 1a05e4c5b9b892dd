/*
 * Prepares each favourite's texts once, when the list is set, then measures, paints and hit-tests
 * the rows from those prepared cards. The model keeps favourites and cards in the same order, so a
 * row number means the same favourite in both. The delegate reads the card directly and goes
 * through the model's roles only for the picture and the busy state, which change between two
 * lists. Sizing and painting share the text helpers, and painting and clicking share the button's
 * rectangle, so a change of geometry belongs in those helpers. A click on the button leaves as
 * removeRequested, and the busy ids come back through setRemoving.
 */
#include "features/favorites/presentation/favorite_list.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "features/chat/presentation/workspace/row_avatar_cache.h"
#include "features/favorites/presentation/favorite_rules.h"

#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QToolTip>

namespace orvane {

namespace {

// kInset is the margin at the card's left and right, kPadding the one at its top and bottom;
// textWidth, removeRect, sizeHint and paint all count on the same values.
constexpr int kInset = 20;
constexpr int kPadding = 15;
constexpr int kGap = 14;
constexpr int kRightColumn = 72;
constexpr int kLine = 18;
constexpr int kSummaryLines = 3;
constexpr int kRemoveSize = 28;
constexpr qreal kPreviewRadius = 8;
// More rows than a tall screen shows of the shortest cards.
constexpr int kLayoutBatch = 32;

// What remains for text beside the preview and the right column. The fixed parts take 40 + 58 + 28
// + 72 = 198, so a card 880 wide leaves 682; below a card width of 238 the floor of 40 holds,
// which keeps the wrapping width positive.
int textWidth(const QRect& card) {
    return qMax(40, card.width() - 2 * kInset - FavoriteListModel::kPreviewSize - 2 * kGap - kRightColumn);
}

// Wraps the summary at `width` in a box far taller than needed and caps the result at three line
// spacings. sizeHint and paint must both call it with the same font and width, or the lines below
// the summary would no longer fit the measured row.
int summaryHeight(const QString& summary, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    const int full = metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, summary).height();
    return qMin(full, kSummaryLines * metrics.lineSpacing());
}

// The source line is there for every card, the remark and the deleted notice only when set, so a
// card with both counts 3. Must match the calls of `line` in paint: a line drawn there but not
// counted here would run past the row's height.
int extraLines(const FavoriteCardView& card) { return 1 + (card.remark.isEmpty() ? 0 : 1) + (card.deleted ? 1 : 0); }

// Shared by sizeHint and paint because the weight changes glyph widths, and with them where the
// summary wraps.
QFont summaryFont(const AppTheme& theme) {
    QFont font = theme.font(AppTextRole::BodyMedium);
    font.setWeight(QFont::Medium);
    return font;
}

}  // namespace

FavoriteListModel::FavoriteListModel(std::function<QString(const QString&)> resolve, QObject* parent)
    : QAbstractListModel(parent), resolve_(std::move(resolve)), previews_(new RowAvatarCache(kPreviewSize, this)) {
    // The signal names only the address. Several favourites may show the same picture, so the loop
    // goes on after the first match and announces every row that has it.
    connect(previews_, &RowAvatarCache::loaded, this, [this](const QString& url) {
        for (int row = 0; row < cards_.size(); ++row) {
            if (cards_[row].previewUrl == url) Q_EMIT dataChanged(index(row), index(row), {PreviewRole});
        }
    });
}

// Builds one card per favourite inside a model reset, so that the view never sees the two lists at
// different lengths. `removing_` is left alone: a favourite whose request still runs stays busy
// when it is in the new list too.
void FavoriteListModel::setFavorites(QList<MessageFavorite> favorites) {
    beginResetModel();
    favorites_ = std::move(favorites);
    cards_.clear();
    cards_.reserve(favorites_.size());
    // One reading of the clock and one zone lookup per stretch of time for all the rows.
    LocalTimeBatch times;
    // All the rows are judged against this one day, even if midnight passes during the loop. The
    // time texts are fixed here and change only with the next setFavorites.
    const QDate today = times.fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch()).date();
    for (const MessageFavorite& favorite : favorites_) {
        FavoriteCardView card;
        // Cut to what the card shows: measuring a card wraps its whole summary.
        card.summary = shownLines(favorite.messageSummary.isEmpty()
                                      ? QString(QStringLiteral("[") + favorite.messageTypeLabel + QStringLiteral("]"))
                                      : favorite.messageSummary,
                                  kSummaryLines);
        card.source = shownLine(favoriteSourceLabel(favorite));
        // Trimmed first, so that a remark of blanks only leaves card.remark empty; sizeHint then
        // reserves no line for it and paint draws none.
        const QString remark = favorite.remark.trimmed();
        if (!remark.isEmpty()) card.remark = shownLine(QStringLiteral("备注：") + remark);
        card.deleted = favorite.originalMessageDeleted;
        card.time = formatFavoriteTime(favorite.createdAt, today, times);
        card.icon = favoriteKindIcon(favorite.messageKind);
        const QString path = favoritePreviewPath(favorite.extraData);
        // The scheme is tested after resolving, since a relative path has none of its own yet.
        // Without a path, a resolver or an http(s) result the address stays empty and the card
        // shows its kind's glyph instead.
        if (!path.isEmpty() && resolve_) {
            const QString url = resolve_(path);
            if (isLoadablePreviewUrl(url)) card.previewUrl = url;
        }
        cards_.append(card);
    }
    endResetModel();
}

// Replaces the whole set rather than adding to it, so the caller passes every id that is still
// busy. All rows are announced without working out which changed; with no cards there is no row 0
// to name, and only the set is stored.
void FavoriteListModel::setRemoving(QSet<QString> ids) {
    removing_ = std::move(ids);
    if (!cards_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(cards_.size()) - 1), {BusyRole});
}

// The bounds come first because the row indexes favorites_ directly; a row of -1 or one past the
// end answers false.
bool FavoriteListModel::isRemoving(int row) const {
    return row >= 0 && row < favorites_.size() && removing_.contains(favorites_[row].id);
}

// A flat list: only the invisible root has rows, so a valid parent gets 0, as Qt expects of list
// models.
int FavoriteListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(cards_.size()); }

// A valid index cannot have a negative row, so only the upper bound is tested, which catches an
// index kept from a longer list.
QVariant FavoriteListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= cards_.size()) return {};
    const FavoriteCardView& card = cards_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            return card.summary;
        case PreviewRole:
            // A null image is the sign for paint to draw the glyph. The cache's loaded signal,
            // handled in the constructor, later has the row drawn again.
            return card.previewUrl.isEmpty() ? QImage() : previews_->image(card.previewUrl);
        case BusyRole:
            return isRemoving(index.row());
        default:
            return {};
    }
}

// A row 1000 wide gives a card 880 wide starting 60 in; a row narrower than 880 is filled
// completely.
QRect FavoriteCardDelegate::cardRect(const QRect& rowRect) {
    const int width = qMin(kMaxColumn, rowRect.width());
    return QRect(rowRect.left() + (rowRect.width() - width) / 2, rowRect.top(), width, rowRect.height());
}

// The one definition of the star's box, used for painting, hover and clicks. QRect::right() is the
// last pixel inside, hence the + 1: for a row at 0,0 and 1000 wide the card ends at pixel 939, so
// the box starts at 892 and covers 892 to 919, leaving the 20 of kInset. Its top is 15 + 18 + 6 =
// 39, just below the time, and its end at 66 fits even the lowest row.
QRect FavoriteCardDelegate::removeRect(const QRect& rowRect) {
    const QRect card = cardRect(rowRect);
    return QRect(card.right() - kInset - kRemoveSize + 1, card.top() + kPadding + kLine + 6, kRemoveSize, kRemoveSize);
}

// Measures at the viewport's width, the width the rows are laid out in, and falls back to the
// option's rectangle without a view.
QSize FavoriteCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const FavoriteListModel*>(index.model());
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int width = view ? view->viewport()->width() : option.rect.width();
    if (!model) return QSize(width, kMinHeight);
    const FavoriteCardView& card = model->card(index.row());
    const AppTheme& theme = AppTheme::of(option.widget);
    const QRect box = cardRect(QRect(0, 0, width, kMinHeight));
    // The 4 is the gap paint leaves below the summary. With a line spacing of 20, one summary line
    // and the source give 20 + 4 + 18 = 42, plus 30 of padding 72, raised to 88; three lines with
    // remark and notice give 60 + 4 + 54 + 30 = 148.
    const int text = summaryHeight(card.summary, summaryFont(theme), textWidth(box)) + 4 + extraLines(card) * kLine;
    return QSize(width, qMax(kMinHeight, text + 2 * kPadding));
}

// Paints the preview, the text column, then the time and star at the right, and last the divider.
// The outer save and restore hand the painter back unchanged to the view, which uses it for the
// next row.
void FavoriteCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const auto* model = qobject_cast<const FavoriteListModel*>(index.model());
    if (!model) return;
    const FavoriteCardView& card = model->card(index.row());
    const AppTheme& theme = AppTheme::of(option.widget);
    const AppColors& colors = theme.colors();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect box = cardRect(option.rect);

    const QRectF preview(box.left() + kInset, box.top() + kPadding, FavoriteListModel::kPreviewSize,
                         FavoriteListModel::kPreviewSize);
    const QImage picture = index.data(FavoriteListModel::PreviewRole).value<QImage>();
    if (!picture.isNull()) {
        AppAvatar::paintCover(*painter, preview, picture, kPreviewRadius);
    } else {
        painter->setPen(Qt::NoPen);
        painter->setBrush(withAlpha(colors.primary, 0.10));
        painter->drawRoundedRect(preview, kPreviewRadius, kPreviewRadius);
        AppIcon::paint(*painter, preview, card.icon, 24, colors.primary);
    }

    // QRectF::right() is left plus width, without QRect's missing pixel, so no + 1 is needed: the
    // text starts 20 + 58 + 14 = 92 from the card's left.
    const int left = int(preview.right()) + kGap;
    const int width = textWidth(box);
    int y = box.top() + kPadding;
    const QFont summary = summaryFont(theme);
    const int summaryH = summaryHeight(card.summary, summary, width);
    painter->setFont(summary);
    painter->setPen(colors.onSurface);
    // The clip cuts a long summary at its measured height; the text rectangle is one line taller,
    // so it is not what ends the text. The inner restore lifts the clip again, or the lines below
    // would be cut away.
    painter->save();
    painter->setClipRect(QRect(left, y, width, summaryH));
    painter->drawText(QRect(left, y, width, summaryH + QFontMetrics(summary).lineSpacing()),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, card.summary);
    painter->restore();
    y += summaryH + 4;
    const QFont small = theme.font(AppTextRole::BodySmall);
    const QFontMetrics smallMetrics(small);
    painter->setFont(small);
    // Captures `y` by reference and moves it down one line per call, so the order of the calls is
    // the order on the card. The indent narrows the elided width as well, keeping the text out of
    // the right column.
    auto line = [&](const QString& text, const QColor& color, int indent = 0) {
        painter->setPen(color);
        painter->drawText(QRect(left + indent, y, width - indent, kLine), Qt::AlignLeft | Qt::AlignVCenter,
                          elidedShownLine(smallMetrics, text, Qt::ElideRight, width - indent));
        y += kLine;
    };
    line(card.source, colors.onSurfaceVariant);
    if (!card.remark.isEmpty()) line(card.remark, colors.onSurfaceVariant);
    if (card.deleted) {
        const QColor light = withAlpha(colors.onSurfaceVariant, 0.7);
        // Painted before the call of `line`, which moves `y` on; the indent of 18 leaves room for
        // this 14 wide glyph.
        AppIcon::paint(*painter, QRectF(left, y + 2, 14, 14), AppIcons::kCircleAlert, 12, light);
        line(QStringLiteral("原消息已删除，收藏内容仍保留"), light, 18);
    }

    const QRect column(box.right() - kInset - kRightColumn + 1, box.top() + kPadding, kRightColumn, kLine);
    painter->setPen(colors.onSurfaceVariant);
    painter->drawText(column, Qt::AlignRight | Qt::AlignVCenter, card.time);
    const QRect remove = removeRect(option.rect);
    const bool busy = index.data(FavoriteListModel::BusyRole).toBool();
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    // The hover is read from the cursor's position at paint time, because it concerns the button
    // and not the whole row. It is therefore only as fresh as the last repaint, which
    // mouseMoveEvent asks for. A busy button gets no hover and a faded star.
    if (view && remove.contains(view->viewport()->mapFromGlobal(QCursor::pos())) && !busy) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(colors.surfaceContainerHighest);
        painter->drawRoundedRect(remove, 6, 6);
    }
    AppIcon::paint(*painter, remove, AppIcons::kStar, 16,
                   busy ? withAlpha(colors.onSurfaceVariant, 0.4) : QColor(0xFFF1C21B));

    painter->setPen(QPen(colors.divider, 1));
    painter->drawLine(box.left(), option.rect.bottom(), box.right(), option.rect.bottom());
    painter->restore();
}

FavoriteListView::FavoriteListView(FavoriteListModel* model, QWidget* parent) : QListView(parent), model_(model) {
    setModel(model);
    setItemDelegate(new FavoriteCardDelegate(this));
    // Without tracking, move events come only while a button is held, and the hover, cursor and
    // tooltip of mouseMoveEvent would not follow the mouse.
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setResizeMode(QListView::Adjust);
    // Rows differ in height, and measuring one lays out its wrapped summary: the rows on
    // screen are measured before the first paint, the rest a batch at a time afterwards.
    setLayoutMode(QListView::Batched);
    setBatchSize(kLayoutBatch);
}

// In viewport coordinates. A row outside the list gives a null rectangle, which contains no point,
// so callers need no check of their own.
QRect FavoriteListView::removeButtonRect(int row) const {
    if (row < 0 || row >= model_->rowCount()) return {};
    return FavoriteCardDelegate::removeRect(visualRect(model_->index(row)));
}

// `point` is in viewport coordinates. Clicks beside the star do nothing, and neither do clicks on
// the star of a row whose removal runs.
void FavoriteListView::clickAt(const QPoint& point) {
    const QModelIndex index = indexAt(point);
    if (!index.isValid() || !removeButtonRect(index.row()).contains(point)) return;
    if (!model_->isRemoving(index.row())) Q_EMIT removeRequested(index.row());
}

void FavoriteListView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) clickAt(event->position().toPoint());
}

void FavoriteListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    // A row is as tall as its summary wrapped at the viewport's width and as wide as the
    // viewport: a new width (the scroll bar coming among the first rows measured) measures the
    // rows again, or they keep the old width and wrapping and the last row never fits the view.
    if (event->size().width() != event->oldSize().width()) scheduleDelayedItemsLayout();
}

void FavoriteListView::mouseMoveEvent(QMouseEvent* event) {
    QListView::mouseMoveEvent(event);
    const QPoint point = event->position().toPoint();
    const QModelIndex index = indexAt(point);
    const bool onRemove = index.isValid() && removeButtonRect(index.row()).contains(point);
    viewport()->setCursor(onRemove ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (onRemove)
        QToolTip::showText(event->globalPosition().toPoint(), QStringLiteral("取消收藏"), viewport());
    else
        QToolTip::hideText();
    // Repaints everything visible, since the star just left has to lose its background as well as
    // the one entered gain it.
    viewport()->update();
}

}  // namespace orvane

#include "moc_favorite_list.cpp"
