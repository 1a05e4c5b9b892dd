/*
 * Turns notices into display rows, paints them straight onto the list's viewport and maps clicks
 * back to a row. NoticeRowView::of() decides what a row shows and allows when the model gets a new
 * list; sizing, painting and hit-testing then read that result. buttonRect() places the buttons
 * for both the painter and the click handler, so what is drawn and what reacts stay together. The
 * model's answering flag dims the buttons and blocks answers in the whole list.
 */
#include "features/notices/presentation/notice_list.h"

#include "core/theme/app_theme.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_plain_text.h"
#include "features/chat/presentation/workspace/row_avatar_cache.h"
#include "features/notices/presentation/notice_rules.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace orvane {

namespace {

constexpr int kInset = 16;
constexpr int kPadding = 12;
constexpr int kTextGap = 12;
// sizeHint() and paint() add up the same line heights, so a change here moves row height and text
// block together.
constexpr int kTitleLine = 20;
constexpr int kSubLine = 18;
constexpr int kDot = 8;
// Reserved in full even for a lone dot, so the buttons line up in all rows that have this column.
constexpr int kTimeColumn = 112;
constexpr qreal kAvatarRadius = 10;

// An unread row without a time still gets the column. Painting and hit-testing must both ask this,
// or buttons would be drawn 120 pixels away from where they react.
bool hasRightColumn(const NoticeRowView& row) { return !row.time.isEmpty() || row.unread; }

// Counts back from the right edge; index 0 is accept, 1 is reject. In a row 800 wide starting at
// 0, right() is 799, so with the column the buttons end before 799 - 16 - 120 = 663: accept starts
// at 663 - 120 - 8 = 535, reject at 663 - 60 = 603.
QRect buttonRect(const QRect& rowRect, bool withTime, int index) {
    const int right = rowRect.right() - kInset - (withTime ? kTimeColumn + NoticeRowDelegate::kButtonGap : 0);
    const int x = right - (2 - index) * NoticeRowDelegate::kButtonWidth - (1 - index) * NoticeRowDelegate::kButtonGap;
    // center() rounds down for an even height and the + 1 makes up for it: in a 60-pixel row the
    // centre is 29, so the button covers 16 to 43 with 16 pixels free above and below.
    return QRect(x, rowRect.center().y() - NoticeRowDelegate::kButtonHeight / 2 + 1, NoticeRowDelegate::kButtonWidth,
                 NoticeRowDelegate::kButtonHeight);
}

}  // namespace

NoticeRowView NoticeRowView::of(const InteractionNotice& notice) {
    NoticeRowView row;
    row.readOnly = notice.id.isEmpty();
    // The type does not count here: without id, title and content a notice becomes the fallback
    // even if its bizType has a label. The early return leaves time, avatar and action flags at
    // their defaults.
    if (row.readOnly && notice.title.trimmed().isEmpty() && notice.content.trimmed().isEmpty()) {
        row.fallback = true;
        row.title = QStringLiteral("通知展示失败");
        row.content = QStringLiteral("已跳过异常条目");
        return row;
    }
    // A row shows one line of each; the rest is never laid out.
    row.title = shownLine(noticeRowTitle(notice));
    row.content = shownLine(notice.content.trimmed());
    row.workflowHint = !row.readOnly && notice.isWorkflowNotice();
    row.unread = !row.readOnly && !notice.isRead;
    row.actionable = !row.readOnly && notice.actionable();
    // Buttons and outcome exclude each other, since paint() puts both in the same place.
    if (!row.actionable) row.outcome = noticeOutcomeText(notice);
    row.time = noticeTimeText(notice);
    const QString nickname = notice.senderNickname.trimmed();
    row.avatarName = nickname.isEmpty() ? row.title : nickname;
    row.avatarUrl = notice.senderAvatar;
    return row;
}

NoticeListModel::NoticeListModel(QObject* parent)
    : QAbstractListModel(parent), avatars_(new RowAvatarCache(NoticeRowDelegate::kAvatarSize, this)) {
    connect(avatars_, &RowAvatarCache::loaded, this, [this](const QString& url) {
        // Several rows can share one picture, so the search does not stop at the first match.
        for (int row = 0; row < rows_.size(); ++row) {
            if (rows_[row].avatarUrl.trimmed() == url) Q_EMIT dataChanged(index(row), index(row), {AvatarRole});
        }
    });
}

// notices_ and rows_ are rebuilt together inside one reset, so a row number from the view's
// signals addresses the same notice in both. answering_ is left alone: a reload during an answer
// keeps the buttons blocked.
void NoticeListModel::setNotices(QList<InteractionNotice> notices) {
    beginResetModel();
    notices_ = std::move(notices);
    rows_.clear();
    rows_.reserve(notices_.size());
    for (const InteractionNotice& notice : notices_) rows_.append(NoticeRowView::of(notice));
    endResetModel();
}

void NoticeListModel::setAnswering(bool answering) {
    if (answering_ == answering) return;
    answering_ = answering;
    // An empty list has no first or last index to report.
    if (!rows_.isEmpty()) Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1), {BusyRole});
}

int NoticeListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

QVariant NoticeListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_.size()) return {};
    const NoticeRowView& row = rows_[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            return row.title;
        case AvatarRole:
            return row.avatarUrl.trimmed().isEmpty() ? QImage() : avatars_->image(row.avatarUrl);
        case BusyRole:
            return answering_;
        default:
            return {};
    }
}

QSize NoticeRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const NoticeListModel*>(index.model());
    int height = kMinHeight;
    if (model) {
        const NoticeRowView& row = model->rowView(index.row());
        // Title, content and hint take 20 + 18 + 18 = 56, and 24 of padding makes 80. Title and
        // content give 62; a title alone gives 44 and is raised to 60.
        const int lines = kTitleLine + (row.content.isEmpty() ? 0 : kSubLine) + (row.workflowHint ? kSubLine : 0);
        height = qMax(kMinHeight, lines + 2 * kPadding);
    }
    return QSize(option.rect.width(), height);
}


void NoticeRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = qobject_cast<const NoticeListModel*>(index.model());
    if (!model) return;
    const NoticeRowView& row = model->rowView(index.row());
    const AppTheme& theme = AppTheme::of(option.widget);
    const AppColors& colors = theme.colors();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect box = option.rect;
    // Rows that ignore clicks do not light up under the pointer.
    if (!row.fallback && !row.readOnly && (option.state & QStyle::State_MouseOver)) painter->fillRect(box, colors.surfaceContainerHighest);

    int textLeft = box.left() + kInset;
    if (!row.fallback) {
        const QRectF avatar(box.left() + kInset, box.center().y() - kAvatarSize / 2.0 + 1, kAvatarSize, kAvatarSize);
        AppAvatar::paintImageOrTile(*painter, avatar, index.data(NoticeListModel::AvatarRole).value<QImage>(),
                                    row.avatarName, colors.primary, kAvatarRadius);
        textLeft = int(avatar.right()) + kTextGap;
    }

    // The edge still free for text. Column, then buttons or chip, move it left, so their order
    // matters: in the 800-wide row 783 becomes 663 after the column and 527 after the buttons.
    int right = box.right() - kInset;
    const bool rightColumn = !row.fallback && hasRightColumn(row);
    if (rightColumn) {
        const QRect column(right - kTimeColumn, box.top(), kTimeColumn, box.height());
        painter->setFont(theme.font(AppTextRole::BodySmall));
        // Time and dot together are 28 high (16, a gap of 4, then 8), so they start 14 above the
        // centre; a time alone starts 8 above.
        const int lineTop = box.center().y() - (row.unread && !row.time.isEmpty() ? 14 : 8);
        if (!row.time.isEmpty()) {
            painter->setPen(colors.onSurfaceVariant);
            painter->drawText(QRect(column.left(), lineTop, column.width(), 16), Qt::AlignRight | Qt::AlignVCenter,
                              row.time);
        }
        if (row.unread) {
            const int dotTop = row.time.isEmpty() ? box.center().y() - kDot / 2 : lineTop + 20;
            painter->setPen(Qt::NoPen);
            painter->setBrush(colors.primary);
            painter->drawEllipse(QRect(column.right() - kDot, dotTop, kDot, kDot));
        }
        right = column.left() - kButtonGap;
    }
    if (row.actionable) {
        const bool enabled = !index.data(NoticeListModel::BusyRole).toBool();
        const QRect accept = buttonRect(box, rightColumn, 0);
        const QRect reject = buttonRect(box, rightColumn, 1);
        painter->setFont(theme.font(AppTextRole::LabelLarge));
        const qreal opacity = enabled ? 1.0 : 0.45;
        painter->setPen(Qt::NoPen);
        painter->setBrush(withAlpha(colors.primary, opacity));
        painter->drawRoundedRect(accept, 6, 6);
        painter->setPen(withAlpha(colors.onPrimary, opacity));
        painter->drawText(accept, Qt::AlignCenter, QStringLiteral("接受"));
        // Without this the outline would be filled with the accept button's colour.
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(withAlpha(colors.outline, opacity), 1));
        // Half a pixel inwards puts the one-pixel pen on whole pixels; on the edge itself
        // antialiasing would smear it over two.
        painter->drawRoundedRect(QRectF(reject).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter->setPen(withAlpha(colors.onSurface, opacity));
        painter->drawText(reject, Qt::AlignCenter, QStringLiteral("拒绝"));
        right = accept.left() - kButtonGap;
    }

    if (!row.fallback && !row.outcome.isEmpty()) {
        // The answer the request got, as a quiet chip where its buttons stood.
        const QFont chipFont = theme.font(AppTextRole::LabelMedium);
        const int chipWidth = QFontMetrics(chipFont).horizontalAdvance(row.outcome) + 16;
        const QRect chip(right - chipWidth, box.center().y() - 11 + 1, chipWidth, 22);
        painter->setPen(Qt::NoPen);
        painter->setBrush(colors.surfaceContainerHighest);
        painter->drawRoundedRect(chip, 11, 11);
        painter->setFont(chipFont);
        painter->setPen(colors.onSurfaceVariant);
        painter->drawText(chip, Qt::AlignCenter, row.outcome);
        right = chip.left() - kButtonGap;
    }

    // In a very narrow view right can fall left of textLeft; the width then stays at 0.
    const int width = qMax(0, right - textLeft);
    const int lines = kTitleLine + (row.content.isEmpty() ? 0 : kSubLine) + (row.workflowHint ? kSubLine : 0);
    int y = box.center().y() - lines / 2;
    QFont titleFont = theme.font(AppTextRole::BodyMedium);
    titleFont.setWeight(row.fallback || !row.unread ? QFont::Medium : QFont::DemiBold);
    painter->setFont(titleFont);
    painter->setPen(colors.onSurface);
    painter->drawText(QRect(textLeft, y, width, kTitleLine), Qt::AlignLeft | Qt::AlignVCenter,
                      elidedShownLine(QFontMetrics(titleFont), row.title, Qt::ElideRight, width));
    y += kTitleLine;
    const QFont small = theme.font(AppTextRole::BodySmall);
    painter->setFont(small);
    if (!row.content.isEmpty()) {
        painter->setPen(colors.onSurfaceVariant);
        painter->drawText(QRect(textLeft, y, width, kSubLine), Qt::AlignLeft | Qt::AlignVCenter,
                          elidedShownLine(QFontMetrics(small), row.content, Qt::ElideRight, width));
        y += kSubLine;
    }
    if (row.workflowHint) {
        painter->setPen(colors.primary);
        painter->drawText(QRect(textLeft, y, width, kSubLine), Qt::AlignLeft | Qt::AlignVCenter,
                          QStringLiteral("点击查看审批详情"));
    }
    painter->setPen(QPen(colors.divider, 1));
    painter->drawLine(box.left(), box.bottom(), box.right(), box.bottom());
    painter->restore();
}

NoticeListView::NoticeListView(NoticeListModel* model, QWidget* parent) : QListView(parent), model_(model) {
    setModel(model);
    // setItemDelegate() takes no ownership, so the delegate is freed through its parent, this
    // view.
    setItemDelegate(new NoticeRowDelegate(this));
    setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_Hover);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Heights differ with content and hint, so the first row's size cannot stand for the rest.
    setUniformItemSizes(false);
}

QRect NoticeListView::answerButtonRect(int row, bool accept) const {
    // rowView() does not check its index, so the range test has to come first.
    if (row < 0 || row >= model_->rowCount() || !model_->rowView(row).actionable) return {};
    return buttonRect(rowRect(row), hasRightColumn(model_->rowView(row)), accept ? 0 : 1);
}

void NoticeListView::clickAt(const QPoint& point) {
    const QModelIndex index = indexAt(point);
    if (!index.isValid()) return;
    // Refers into the model's list. A slot may call setNotices(), so nothing may read it after a
    // signal is emitted.
    const NoticeRowView& row = model_->rowView(index.row());
    if (row.fallback || row.readOnly) return;
    const QRect box = visualRect(index);
    if (row.actionable) {
        const bool withTime = hasRightColumn(row);
        const bool onAccept = buttonRect(box, withTime, 0).contains(point);
        const bool onReject = buttonRect(box, withTime, 1).contains(point);
        if (onAccept || onReject) {
            // Buttons ignore clicks while an answer runs, and never open the row.
            if (!model_->answering()) Q_EMIT answerRequested(index.row(), onAccept);
            return;
        }
    }
    // Also reached by a click beside the buttons of an actionable row.
    Q_EMIT openRequested(index.row());
}

void NoticeListView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) clickAt(event->position().toPoint());
}

}  // namespace orvane

#include "moc_notice_list.cpp"
