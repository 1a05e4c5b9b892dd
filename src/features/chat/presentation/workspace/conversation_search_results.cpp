/*
 * Keeps the hits of a search answer as list rows, paints them and reports the pointer's doings.
 * The model holds one identity per hit: setResults replaces both lists, and setIdentities later
 * refines names and avatars in place. The delegate reads its values through roles, except the
 * highlighted text, for which it casts to the model and calls segmentsAt. Hover goes round in a
 * loop: the view sets the hovered row, a timer in the model announces HoverRole, and the delegate
 * reads the faded value back as an opacity.
 */
#include "features/chat/presentation/workspace/conversation_search_results.h"
#include "core/widgets/app_plain_text.h"

#include "core/theme/app_theme.h"
#include "core/widgets/app_avatar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>
#include <QTimer>

namespace orvane {

namespace {

constexpr int kFadeMs = 100;
constexpr int kFadeTickMs = 16;
constexpr int kSummaryLines = 2;
constexpr int kTimeColumn = 110;
constexpr int kNameSummaryGap = 4;
const QString kLocateHint = QStringLiteral("定位到聊天位置");
const QString kEllipsis = QStringLiteral("…");

// Lays out `segments` in `width` on at most kSummaryLines lines, the last cut with an
// ellipsis when the text does not fit; draws them from `topLeft`.
void paintHighlighted(QPainter& painter, const QList<HighlightSegment>& segments, const QFont& base,
                      const QColor& plain, const QColor& accent, const QPointF& topLeft, qreal width) {
    QString text;
    QList<QTextLayout::FormatRange> formats;
    QTextCharFormat strong;
    strong.setForeground(accent);
    strong.setFontWeight(600);
    // Only what the lines can show is laid out.
    const qsizetype room = kSummaryLines * shownLineChars(int(width) + 1);
    for (const HighlightSegment& s : segments) {
        if (text.size() >= room) break;
        const QString part = s.text.left(room - text.size());
        if (s.highlighted) formats.append({int(text.size()), int(part.size()), strong});
        text += part;
    }
    // QTextLayout breaks at a line separator, not at a bare newline. The swap is one character for
    // one, so the format positions collected above still hold.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFontMetricsF metrics(base);

    auto layoutOf = [&](const QString& content, const QList<QTextLayout::FormatRange>& ranges) {
        auto layout = std::make_unique<QTextLayout>(content, base);
        layout->setFormats(ranges);
        return layout;
    };
    auto full = layoutOf(text, formats);
    full->beginLayout();
    QList<QTextLine> lines;
    while (lines.size() < kSummaryLines) {
        QTextLine line = full->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        line.setPosition(QPointF(0, lines.size() * metrics.height()));
        lines.append(line);
    }
    full->endLayout();
    if (lines.isEmpty()) return;
    const QTextLine last = lines.last();
    const bool cut = last.textStart() + last.textLength() < text.size();
    painter.setPen(plain);
    if (!cut) {
        full->draw(&painter, topLeft);
        return;
    }
    // Every line but the last as laid out; the last line again, elided, with its formats.
    for (int i = 0; i + 1 < lines.size(); ++i) lines[i].draw(&painter, topLeft);
    const int start = last.textStart();
    // Runs to the end of the text, not just of the line, so that eliding sees what overflowed.
    // Separators then become spaces to keep the tail on one line.
    QString tail = text.mid(start);
    tail.replace(QChar::LineSeparator, QLatin1Char(' '));
    const QString elided = elidedShownLine(metrics, tail, Qt::ElideRight, width);
    const int kept = int(elided.endsWith(kEllipsis) ? elided.size() - kEllipsis.size() : elided.size());
    QList<QTextLayout::FormatRange> tailFormats;
    for (const auto& f : formats) {
        // Moves the format from text positions to tail positions and clips it before the ellipsis.
        // With a tail starting at 30, a match at 28 of length 5 gives from = max(-2, 0) = 0 and to
        // = 3, so its last three characters stay highlighted; a match wholly before the tail is
        // dropped.
        const int from = qMax(f.start - start, 0);
        const int to = qMin(f.start + f.length - start, kept);
        if (to > from) tailFormats.append({from, to - from, f.format});
    }
    auto tailLayout = layoutOf(elided, tailFormats);
    tailLayout->beginLayout();
    QTextLine line = tailLayout->createLine();
    // The elision was measured in the base font, and the heavier highlighted text can come out
    // wider. Twice the width keeps it from wrapping, which would lose its end because only one
    // line is created.
    if (line.isValid()) line.setLineWidth(width * 2);
    tailLayout->endLayout();
    tailLayout->draw(&painter, topLeft + QPointF(0, (lines.size() - 1) * metrics.height()));
}

}  // namespace

// ---- model ----

SearchResultsModel::SearchResultsModel(QObject* parent)
    : QAbstractListModel(parent),
      avatars_(new RowAvatarCache(SearchResultDelegate::kAvatarSize, this)),
      fade_(new QTimer(this)) {
    fade_->setInterval(kFadeTickMs);
    connect(fade_, &QTimer::timeout, this, [this] {
        if (hoverSince_.elapsed() >= kFadeMs) {
            fade_->stop();
            leaving_ = -1;
        }
        repaintHover();
    });
    // A loaded avatar repaints the image of every row; an empty list has no first and last index
    // to announce.
    connect(avatars_, &RowAvatarCache::loaded, this, [this] {
        if (!hits_.isEmpty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {AvatarImageRole});
    });
}

// The identities are resized to the number of hits because data() indexes both lists with the same
// row. Hover is cleared inside the reset, since the old row numbers mean nothing for the new hits.
void SearchResultsModel::setResults(QList<ConversationSearchHit> hits, QString query,
                                    QList<SenderIdentity> identities) {
    beginResetModel();  // another answer: every row is new
    hits_ = std::move(hits);
    query_ = std::move(query);
    identities_ = std::move(identities);
    identities_.resize(hits_.size());
    hovered_ = -1;
    leaving_ = -1;
    fade_->stop();
    endResetModel();
}

// Announces just the rows that differ, so a refresh with nothing new repaints nothing. A list
// shorter than the hits leaves the remaining rows as they are, and surplus entries are ignored.
void SearchResultsModel::setIdentities(const QList<SenderIdentity>& identities) {
    for (int row = 0; row < hits_.size() && row < identities.size(); ++row) {
        if (identities_[row] == identities[row]) continue;
        identities_[row] = identities[row];
        Q_EMIT dataChanged(index(row), index(row), {NameRole, AvatarUrlRole, AvatarImageRole});
    }
}

QList<HighlightSegment> SearchResultsModel::segmentsAt(int row) const {
    if (row < 0 || row >= hits_.size()) return {};
    return highlightSegments(hits_[row].summary(), query_);
}

// Called on each pointer move, so an unchanged row returns early; otherwise the fade would restart
// with every move. The previous row becomes the leaving one, and both run on one clock. A row past
// the end counts as none.
void SearchResultsModel::setHoveredRow(int row) {
    if (row >= hits_.size()) row = -1;
    if (row == hovered_) return;
    leaving_ = hovered_;
    hovered_ = row;
    hoverSince_.start();
    fade_->start();
    repaintHover();
}

// After 40 ms of the 100 ms fade the hovered row is at 0.4 and the leaving one at 0.6. Progress is
// capped at 1, so the hovered row stays fully lit once the timer has stopped.
qreal SearchResultsModel::hoverOf(int row) const {
    const qreal progress = hoverSince_.isValid() ? qMin<qreal>(1, hoverSince_.elapsed() / qreal(kFadeMs)) : 1;
    if (row == hovered_) return progress;
    if (row == leaving_) return 1 - progress;
    return 0;
}

void SearchResultsModel::repaintHover() {
    for (int row : {hovered_, leaving_}) {
        if (row >= 0 && row < hits_.size()) Q_EMIT dataChanged(index(row), index(row), {HoverRole});
    }
}

int SearchResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(hits_.size());
}

QVariant SearchResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= hits_.size()) return {};
    const int row = index.row();
    const ConversationSearchHit& hit = hits_[row];
    const SenderIdentity& who = identities_[row];
    switch (role) {
        case Qt::DisplayRole:
        case SummaryRole:
            return hit.summary();
        case NameRole:
            return who.name;
        case AvatarUrlRole:
            return who.avatarUrl;
        case AvatarImageRole:
            return avatars_->image(who.avatarUrl);
        case TimeRole:
            return searchHitTimeText(hit.sendTime);
        case HintRole:
            return kLocateHint;
        case HoverRole:
            return hoverOf(row);
        default:
            return {};
    }
}

// ---- delegate ----

QSize SearchResultDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kRowHeight};
}

// Paints nothing unless the index belongs directly to a SearchResultsModel, so a proxy model in
// between would leave the rows blank. The painter is saved and restored because the font, pen and
// opacity set here would otherwise carry over to the next row.
void SearchResultDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const AppTheme& theme = AppTheme::of(option.widget);
    const AppColors& c = theme.colors();
    const auto* model = qobject_cast<const SearchResultsModel*>(index.model());
    if (!model) return;
    const QRect row = option.rect;
    const qreal hover = index.data(SearchResultsModel::HoverRole).toReal();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (hover > 0) {
        QColor fill = c.surfaceContainerHighest;
        fill.setAlphaF(fill.alphaF() * hover);
        painter->fillRect(row, fill);
    }
    // Thin divider under every row but the last, indented past the avatar.
    if (index.row() + 1 < model->rowCount()) {
        painter->setPen(c.outlineVariant);
        const int left = row.left() + kInset + kAvatarSize + kGap;
        painter->drawLine(left, row.bottom(), row.right(), row.bottom());
    }

    const QString name = index.data(SearchResultsModel::NameRole).toString();
    const QRectF avatar(row.left() + kInset, row.top() + (row.height() - kAvatarSize) / 2.0, kAvatarSize,
                        kAvatarSize);
    const QImage image = index.data(SearchResultsModel::AvatarImageRole).value<QImage>();
    AppAvatar::paintImageOrTile(*painter, avatar, image, name, c.primary, kAvatarSize / 2.0);

    const int textLeft = int(avatar.right()) + kGap;
    const QRect right(row.right() - kInset - kTimeColumn, row.top(), kTimeColumn, row.height());
    // In a row 620 wide starting at 0, the time column begins at 619 - 16 - 110 = 493 and the text
    // at 16 + 36 + 12 = 64, which leaves 493 - 12 - 64 = 417 for the text. The column is reserved
    // even while the hint is hidden, so the text does not move on hover.
    const int textWidth = right.left() - kGap - textLeft;

    const QFont nameFont = theme.font(AppTextRole::LabelLarge);
    const QFont bodyFont = theme.font(AppTextRole::BodyMedium);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics bodyMetrics(bodyFont);
    const QList<HighlightSegment> segments = model->segmentsAt(index.row());
    const QString summary =
        shownLinesFor(index.data(SearchResultsModel::SummaryRole).toString(), kSummaryLines, textWidth);
    // Sets the height of the block that is centred in the row. With a name height of 16 and a body
    // height of 20, one line makes 40 and starts 14 below the row's top; two lines make 60 and
    // start 4 below it.
    const int summaryLines = bodyMetrics.horizontalAdvance(summary) > textWidth ? kSummaryLines : 1;
    const int block = nameMetrics.height() + kNameSummaryGap + summaryLines * bodyMetrics.height();
    const int top = row.top() + (row.height() - block) / 2;
    painter->setFont(nameFont);
    painter->setPen(c.onSurface);
    painter->drawText(QRect(textLeft, top, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      elidedShownLine(nameMetrics, name, Qt::ElideRight, textWidth));
    paintHighlighted(*painter, segments, bodyFont, c.onSurface, c.primary,
                     QPointF(textLeft, top + nameMetrics.height() + kNameSummaryGap), textWidth);

    // The time above the hint; without a time the hint moves to the top.
    const QFont smallFont = theme.font(AppTextRole::BodySmall);
    const QFontMetrics smallMetrics(smallFont);
    painter->setFont(smallFont);
    const QString time = index.data(SearchResultsModel::TimeRole).toString();
    // Counts both lines whether or not the hint is showing, so the time stays put as the hint
    // fades in. With a font height of 16 the time starts at (68 - 32 - 4) / 2 = 16 and the hint at
    // 36.
    const int rightTop = row.top() + (row.height() - 2 * smallMetrics.height() - kNameSummaryGap) / 2;
    int hintTop = rightTop;
    if (!time.isEmpty()) {
        painter->setPen(c.onSurfaceVariant);
        painter->drawText(QRect(right.left(), rightTop, right.width(), smallMetrics.height()),
                          Qt::AlignRight | Qt::AlignVCenter, time);
        hintTop += smallMetrics.height() + kNameSummaryGap;
    }
    if (hover > 0) {
        // Drawn last, because the opacity applies to whatever follows until restore() resets it.
        painter->setOpacity(hover);
        painter->setPen(c.primary);
        painter->drawText(QRect(right.left(), hintTop, right.width(), smallMetrics.height()),
                          Qt::AlignRight | Qt::AlignVCenter,
                          index.data(SearchResultsModel::HintRole).toString());
    }
    painter->restore();
}

// ---- view ----

SearchResultsView::SearchResultsView(SearchResultsModel* model, QWidget* parent)
    : QListView(parent), model_(model) {
    setModel(model_);
    setItemDelegate(new SearchResultDelegate(this));
    // Without tracking, Qt sends move events only while a button is held, and rows would not light
    // up under a passing pointer.
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    viewport()->setCursor(Qt::PointingHandCursor);
}

QRect SearchResultsView::rowRect(int row) const {
    return visualRect(model_->index(row));
}

void SearchResultsView::mouseMoveEvent(QMouseEvent* event) {
    const QModelIndex at = indexAt(event->position().toPoint());
    model_->setHoveredRow(at.isValid() ? at.row() : -1);
    QListView::mouseMoveEvent(event);
}

// The view gets no more moves once the pointer is outside, so the hovered row has to be let go
// here.
void SearchResultsView::leaveEvent(QEvent* event) {
    model_->setHoveredRow(-1);
    QListView::leaveEvent(event);
}

// The base class finishes with the event before the signal goes out, as a slot may react by
// closing the dialog. The row is the one under the pointer at release; empty space and other
// buttons choose nothing.
void SearchResultsView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex at = indexAt(event->position().toPoint());
    if (at.isValid()) Q_EMIT hitChosen(at.row());
}

}  // namespace orvane

#include "moc_conversation_search_results.cpp"
