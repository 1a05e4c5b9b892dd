/*
 * Shows a global search answer as one scrolling list of users, groups and messages, each block
 * under a header with its count. The model flattens the answer into rows that hold a kind and an
 * index, and serves texts, pictures and hover strength through roles. The delegate paints from
 * those roles alone, so a change becomes visible through dataChanged or a model reset. The view
 * feeds the mouse position back into the model, which fades in the hovered message row, and
 * reports clicks on hits by row number.
 */
#include "features/search/presentation/search_results_list.h"
#include "core/widgets/app_plain_text.h"

#include "core/theme/app_theme.h"
#include "core/utils/local_time.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_group_avatar.h"
#include "features/chat/presentation/workspace/row_avatar_cache.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

namespace orvane {

namespace {

constexpr int kFadeMs = 100;
constexpr int kInset = 20;
constexpr int kGap = 12;
// Reserved at the right of a message row for both the time and the locate hint; the title and
// summary get what is left.
constexpr int kTimeColumn = 120;
constexpr int kLineGap = 4;
// Message rows have a fixed height, so raising this also needs a larger kMessageHeight.
constexpr int kSummaryLines = 2;
constexpr qreal kAvatarRadius = 8;
const QColor kPrivateColor(0xFF0F62FE);
const QColor kGroupColor(0xFF0043CE);
const QString kTimeFormat = QStringLiteral("MM-dd HH:mm");
const QString kLocateHint = QStringLiteral("定位到聊天位置");

QString sectionTitle(SearchRowKind kind) {
    switch (kind) {
        case SearchRowKind::user:
            return QStringLiteral("联系人");
        case SearchRowKind::group:
            return QStringLiteral("群聊");
        // Callers pass only user, group or message, so the default stands for messages.
        default:
            return QStringLiteral("聊天记录");
    }
}

// Up to kSummaryLines lines of `text` in `box`, the last cut with an ellipsis.
void paintSummary(QPainter& painter, const QString& text, const QFont& font, const QRectF& box) {
    QString flat = text;
    // QTextLayout breaks at a line separator, not at '\n'. The swap is one character for one, so
    // positions in `flat` stay those of `text`.
    flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(flat, font);
    const QFontMetricsF metrics(font);
    layout.beginLayout();
    QList<QTextLine> lines;
    // Lines may be created only between beginLayout and endLayout. `lines.size()` is read before
    // the append, so the first line sits at 0 and the second one line height lower. An invalid
    // line means the text is used up.
    while (lines.size() < kSummaryLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(box.width());
        line.setPosition(QPointF(0, lines.size() * metrics.height()));
        lines.append(line);
    }
    layout.endLayout();
    if (lines.isEmpty()) return;
    for (int i = 0; i + 1 < lines.size(); ++i) lines[i].draw(&painter, box.topLeft());
    const QTextLine& last = lines.last();
    // Takes everything from the last line's start to the end of the text, not just what fitted on
    // that line, so that the elision sees the overflow and can mark it. Separators become spaces
    // because the rest has to stay on one line.
    QString tail = flat.mid(last.textStart());
    tail.replace(QChar::LineSeparator, QLatin1Char(' '));
    painter.setFont(font);
    const qreal top = box.top() + (lines.size() - 1) * metrics.height();
    painter.drawText(QRectF(box.left(), top, box.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     elidedShownLine(metrics, tail, Qt::ElideRight, box.width()));
}

}  // namespace

// ---- model ----

GlobalSearchResultsModel::GlobalSearchResultsModel(QObject* parent)
    : QAbstractListModel(parent),
      avatars_(new RowAvatarCache(GlobalSearchResultsDelegate::kAvatarSize, this)),
      fade_(new QVariantAnimation(this)) {
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->setDuration(kFadeMs);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this] {
        // Each animation step repaints just the hovered row. After a reset or a leave `hovered_`
        // is -1, and steps still arriving from a running fade are dropped.
        if (hovered_ >= 0) Q_EMIT dataChanged(index(hovered_), index(hovered_), {HoverRole});
    });
    connect(avatars_, &RowAvatarCache::loaded, this, [this] {
        // Which rows use the loaded picture is not looked up; the whole range is announced,
        // limited to the two picture roles. The check is needed because an empty model has no
        // index 0.
        if (!rows_.isEmpty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {AvatarImageRole, MemberFacesRole});
    });
}

void GlobalSearchResultsModel::setResult(GlobalSearchResult result, SearchIdentityContext context) {
    beginResetModel();  // another answer: every row is new
    result_ = std::move(result);
    context_ = std::move(context);
    // Row numbers of the old answer mean nothing in the new one, so the hover is dropped until the
    // mouse moves again.
    hovered_ = -1;
    rows_.clear();
    // Adds a header and its hits, or nothing for an empty block. Two users, no groups and one
    // message give header, user 0, user 1, header, message 0 and the tail: six rows.
    auto section = [this](SearchRowKind kind, qsizetype count) {
        if (count == 0) return;
        // A header has no hit, so its index field carries the kind it introduces; data() casts it
        // back to pick title and count.
        rows_.append({SearchRowKind::section, int(kind)});
        for (int i = 0; i < count; ++i) rows_.append({kind, i});
    };
    section(SearchRowKind::user, result_.users.size());
    section(SearchRowKind::group, result_.groups.size());
    section(SearchRowKind::message, result_.messages.size());
    // An empty answer gets no tail either, so rowCount() is then 0.
    if (!rows_.isEmpty()) rows_.append({SearchRowKind::tail, -1});
    identities_.clear();
    // Runs parallel to `result_.messages`: data() reads both with the same index, so this must be
    // complete before endResetModel lets the view ask for rows.
    for (const SearchMessageHit& hit : result_.messages) identities_.append(resolveMessageHitIdentity(hit, context_));
    endResetModel();
}

// Only message rows depend on the context, and the set of rows does not, so no reset is needed and
// the scroll position and hover survive. Titles that come out the same are skipped, which avoids
// needless repaints.
void GlobalSearchResultsModel::setIdentityContext(SearchIdentityContext context) {
    context_ = std::move(context);
    for (int i = 0; i < result_.messages.size(); ++i) {
        MessageHitIdentity next = resolveMessageHitIdentity(result_.messages[i], context_);
        if (next == identities_[i]) continue;
        identities_[i] = std::move(next);
        const int row = rowOf(SearchRowKind::message, i);
        Q_EMIT dataChanged(index(row), index(row));
    }
}

int GlobalSearchResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(rows_.size());
}

SearchRowKind GlobalSearchResultsModel::kindAt(int row) const {
    // Anything out of range counts as the tail, which can be neither hovered nor clicked. The view
    // can therefore pass on the row -1 of an invalid index without checking it.
    return row >= 0 && row < rows_.size() ? rows_[row].kind : SearchRowKind::tail;
}

int GlobalSearchResultsModel::hitIndexAt(int row) const {
    // For a header this is the number of its kind, not a hit, and for the tail it is -1; look at
    // kindAt() before using it on a result list.
    return row >= 0 && row < rows_.size() ? rows_[row].index : -1;
}

int GlobalSearchResultsModel::rowOf(SearchRowKind kind, int n) const {
    for (int row = 0; row < rows_.size(); ++row)
        if (rows_[row].kind == kind && rows_[row].index == n) return row;
    return -1;
}

void GlobalSearchResultsModel::setHoveredRow(int row) {
    // Headers, users, groups and empty space all count as no hover, so moving from a message onto
    // a header clears the highlight.
    if (kindAt(row) != SearchRowKind::message) row = -1;
    if (row == hovered_) return;
    const int before = hovered_;
    // Set before the signals go out: when the row just left is asked for its hover it must already
    // read 0. That row goes dark at once; only the fade in is animated.
    hovered_ = row;
    fade_->stop();
    if (before >= 0) Q_EMIT dataChanged(index(before), index(before), {HoverRole});
    if (row >= 0) fade_->start();
}

QVariant GlobalSearchResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const Row& row = rows_[index.row()];
    if (role == KindRole) return int(row.kind);
    if (role == HitIndexRole) return row.index;
    // The list lookups below need no bounds check, because `rows_` and `result_` are replaced
    // together within one model reset.
    switch (row.kind) {
        case SearchRowKind::section: {
            const auto kind = SearchRowKind(row.index);
            if (role == Qt::DisplayRole) return sectionTitle(kind);
            if (role == CountRole)
                return int(kind == SearchRowKind::user    ? result_.users.size()
                           : kind == SearchRowKind::group ? result_.groups.size()
                                                          : result_.messages.size());
            return {};
        }
        case SearchRowKind::user: {
            const SearchUserHit& hit = result_.users[row.index];
            switch (role) {
                case Qt::DisplayRole:
                    return hit.title();
                case SubtitleRole:
                    return hit.username;
                case AvatarUrlRole:
                    return hit.avatarUrl;
                case AvatarImageRole:
                    return avatars_->image(hit.avatarUrl);
                case AvatarColorRole:
                    return kPrivateColor;
                default:
                    return {};
            }
        }
        case SearchRowKind::group: {
            const SearchGroupHit& hit = result_.groups[row.index];
            switch (role) {
                case Qt::DisplayRole:
                    return hit.name;
                case SubtitleRole:
                    // The explicit QString matters when Qt's string builder is enabled: the sum is
                    // then a helper type that QVariant does not accept.
                    return QString(QString::number(hit.memberCount) + QStringLiteral(" 位成员"));
                case AvatarUrlRole:
                    return hit.avatarUrl;
                case AvatarImageRole:
                    return avatars_->image(hit.avatarUrl);
                case MemberFacesRole: {
                    const QStringList faces = groupAvatarFaces(hit.memberAvatars);
                    // An invalid value tells the delegate to paint the single picture or the
                    // letter tile instead. User and message rows end up there as well, through
                    // their default case.
                    if (!shouldUseCompositeGroupAvatar(hit.avatarUrl, faces)) return {};
                    QList<QImage> images;
                    // One entry per face, in the order of `faces`; when a picture is loaded later,
                    // the role is announced again and the list is rebuilt.
                    for (const QString& face : faces) images.append(avatars_->image(face));
                    return QVariant::fromValue(images);
                }
                case AvatarColorRole:
                    return kGroupColor;
                default:
                    return {};
            }
        }
        case SearchRowKind::message: {
            const SearchMessageHit& hit = result_.messages[row.index];
            const MessageHitIdentity& identity = identities_[row.index];
            switch (role) {
                case Qt::DisplayRole:
                    return identity.title;
                case SubtitleRole:
                    return hit.summary();
                case TimeRole:
                    // A hit without a time gives an empty text, which paint() leaves out.
                    return hit.sendTime ? localTimeOf(*hit.sendTime).toString(kTimeFormat) : QString();
                case AvatarUrlRole:
                    return identity.avatarUrl;
                case AvatarImageRole:
                    return avatars_->image(identity.avatarUrl);
                case AvatarColorRole:
                    return hit.isGroup() ? kGroupColor : kPrivateColor;
                case HoverRole:
                    // The animation is shared, so only the hovered row may read it; halfway
                    // through its 100 ms it returns 0.5, and all other rows get 0. Once finished
                    // it stays at 1, which keeps the row lit.
                    return index.row() == hovered_ ? fade_->currentValue().toReal() : 0.0;
                default:
                    return {};
            }
        }
        case SearchRowKind::tail:
            return {};
    }
    return {};
}

// ---- delegate ----

QSize GlobalSearchResultsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    switch (SearchRowKind(index.data(GlobalSearchResultsModel::KindRole).toInt())) {
        case SearchRowKind::section:
            return {option.rect.width(), kSectionHeight};
        case SearchRowKind::message:
            return {option.rect.width(), kMessageHeight};
        case SearchRowKind::tail:
            return {option.rect.width(), kTailHeight};
        default:
            return {option.rect.width(), kHitHeight};
    }
}

void GlobalSearchResultsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    const auto kind = SearchRowKind(index.data(GlobalSearchResultsModel::KindRole).toInt());
    // Leaves before save(), so nothing has to be restored; every later exit calls restore()
    // itself. The tail is just blank space of its own height.
    if (kind == SearchRowKind::tail) return;
    const AppTheme& theme = AppTheme::of(option.widget);
    const AppColors& c = theme.colors();
    const QRect row = option.rect;
    const QString title = index.data(Qt::DisplayRole).toString();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    if (kind == SearchRowKind::section) {
        painter->fillRect(row, withAlpha(c.onSurface, 0.04));
        painter->setPen(c.outlineVariant);
        painter->drawLine(row.left(), row.top(), row.right(), row.top());
        painter->drawLine(row.left(), row.bottom(), row.right(), row.bottom());
        painter->setFont(theme.font(AppTextRole::LabelLarge));
        painter->setPen(c.onSurfaceVariant);
        const QRect text = row.adjusted(kInset, 0, -kInset, 0);
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter, title);
        painter->drawText(text, Qt::AlignRight | Qt::AlignVCenter,
                          QString::number(index.data(GlobalSearchResultsModel::CountRole).toInt()));
        painter->restore();
        return;
    }

    const qreal hover = kind == SearchRowKind::message ? index.data(GlobalSearchResultsModel::HoverRole).toReal() : 0;
    // Scales the colour's own alpha, so at a hover of 0.5 the fill has half its final strength.
    if (hover > 0) painter->fillRect(row, withAlpha(c.surfaceContainerHighest, c.surfaceContainerHighest.alphaF() * hover));

    // QRectF::right() is left plus width, so with the row at x = 0 the text starts at 20 +
    // kAvatarSize + 12.
    const QRectF avatar(row.left() + kInset, row.top() + (row.height() - kAvatarSize) / 2.0, kAvatarSize, kAvatarSize);
    const QColor tile = index.data(GlobalSearchResultsModel::AvatarColorRole).value<QColor>();
    const QVariant faces = index.data(GlobalSearchResultsModel::MemberFacesRole);
    if (faces.isValid()) {
        AppGroupAvatar::paintComposite(*painter, avatar, faces.value<QList<QImage>>());
    } else {
        AppAvatar::paintImageOrTile(*painter, avatar, index.data(GlobalSearchResultsModel::AvatarImageRole).value<QImage>(),
                                    title, tile, kAvatarRadius);
    }

    const int textLeft = int(avatar.right()) + kGap;
    // What the summary's lines can show at most: its width is measured and laid out below.
    const QString subtitle = shownLinesFor(index.data(GlobalSearchResultsModel::SubtitleRole).toString(),
                                           kSummaryLines, qMax(0, row.width()));
    if (kind != SearchRowKind::message) {
        const int textWidth = row.right() - kInset - textLeft;
        const QFont titleFont = theme.font(AppTextRole::TitleMedium);
        const QFont subFont = theme.font(AppTextRole::BodySmall);
        const QFontMetrics tm(titleFont), sm(subFont);
        // Without a subtitle its gap is dropped too, which centres the title alone in the row.
        const int block = tm.height() + (subtitle.isEmpty() ? 0 : kLineGap + sm.height());
        const int top = row.top() + (row.height() - block) / 2;
        painter->setFont(titleFont);
        painter->setPen(c.onSurface);
        painter->drawText(QRect(textLeft, top, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          elidedShownLine(tm, title, Qt::ElideRight, textWidth));
        if (!subtitle.isEmpty()) {
            painter->setFont(subFont);
            painter->setPen(c.onSurfaceVariant);
            painter->drawText(QRect(textLeft, top + tm.height() + kLineGap, textWidth, sm.height()),
                              Qt::AlignLeft | Qt::AlignVCenter,
                              elidedShownLine(sm, subtitle, Qt::ElideRight, textWidth));
        }
        painter->restore();
        return;
    }

    const QRect right(row.right() - kInset - kTimeColumn, row.top(), kTimeColumn, row.height());
    // For a row from x = 0 and 600 wide, right() is 599, the time column starts at 459 and the
    // text must end by 447.
    const int textWidth = right.left() - kGap - textLeft;
    QFont titleFont = theme.font(AppTextRole::BodySmall);
    titleFont.setWeight(QFont::DemiBold);
    const QFont bodyFont = theme.font(AppTextRole::BodyMedium);
    const QFont smallFont = theme.font(AppTextRole::BodySmall);
    const QFontMetrics tm(titleFont), bm(bodyFont), sm(smallFont);
    // The summary's width on a single line decides how much height the block reserves, so a short
    // summary is centred with its title as two lines instead of three.
    const int summaryLines = bm.horizontalAdvance(subtitle) > textWidth ? kSummaryLines : 1;
    const int block = tm.height() + kLineGap + summaryLines * bm.height();
    const int top = row.top() + (row.height() - block) / 2;
    painter->setFont(titleFont);
    painter->setPen(c.onSurface);
    painter->drawText(QRect(textLeft, top, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      elidedShownLine(tm, title, Qt::ElideRight, textWidth));
    painter->setPen(c.onSurfaceVariant);
    // The pen set above also colours the lines that the text layout draws, since no colour is
    // passed along.
    paintSummary(*painter, subtitle, bodyFont, QRectF(textLeft, top + tm.height() + kLineGap, textWidth,
                                                      summaryLines * bm.height()));

    painter->setFont(smallFont);
    const QString time = index.data(GlobalSearchResultsModel::TimeRole).toString();
    // Always leaves room for both lines, even when the hint is hidden, so the time does not jump
    // as the hint fades in. With a line height of 16 the pair takes 2 * 16 + 4 = 36 pixels.
    const int rightTop = row.top() + (row.height() - 2 * sm.height() - kLineGap) / 2;
    if (!time.isEmpty()) {
        painter->setPen(c.onSurfaceVariant);
        painter->drawText(QRect(right.left(), rightTop, right.width(), sm.height()), Qt::AlignRight | Qt::AlignVCenter,
                          time);
    }
    if (hover > 0) {
        // Fades the hint in step with the background; the opacity lasts until restore(), so
        // anything drawn after this would fade as well.
        painter->setOpacity(hover);
        painter->setPen(c.primary);
        painter->drawText(QRect(right.left(), rightTop + sm.height() + kLineGap, right.width(), sm.height()),
                          Qt::AlignRight | Qt::AlignVCenter, kLocateHint);
    }
    painter->restore();
}

// ---- view ----

GlobalSearchResultsView::GlobalSearchResultsView(GlobalSearchResultsModel* model, QWidget* parent)
    : QListView(parent), model_(model) {
    setObjectName(QStringLiteral("globalSearchResults"));
    setModel(model);
    // The view does not take ownership of a delegate, so it is passed as the parent.
    setItemDelegate(new GlobalSearchResultsDelegate(this));
    // Without tracking, move events arrive only while a button is held, and the hover would not
    // follow the mouse.
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Headers, hits, messages and the tail differ in height; uniform sizes would apply the first
    // row's height to all of them.
    setUniformItemSizes(false);
    viewport()->setAutoFillBackground(false);
}

void GlobalSearchResultsView::mouseMoveEvent(QMouseEvent* event) {
    QListView::mouseMoveEvent(event);
    // Runs on every move, which is cheap: the model returns early while the row stays the same.
    model_->setHoveredRow(indexAt(event->position().toPoint()).row());
}

void GlobalSearchResultsView::leaveEvent(QEvent* event) {
    QListView::leaveEvent(event);
    // No further move event comes once the mouse is outside, so the highlight has to be cleared
    // here.
    model_->setHoveredRow(-1);
}

void GlobalSearchResultsView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const int row = indexAt(event->position().toPoint()).row();
    const SearchRowKind kind = model_->kindAt(row);
    // The signal carries the list row, not a hit index; the receiver gets the hit through kindAt()
    // and hitIndexAt(). Headers, the tail and empty space stay silent.
    if (kind == SearchRowKind::user || kind == SearchRowKind::group || kind == SearchRowKind::message)
        Q_EMIT hitClicked(row);
}

}  // namespace orvane

#include "moc_search_results_list.cpp"
