/*
 * Provides the multi-select side of the timeline: the bar shown while messages are selected, the
 * dialog that picks a conversation to forward to, the delete confirmation, and the rules that sort
 * selected messages for deletion. The widgets only report what the user wants, the bar through
 * signals and the dialogs through accept or reject; deleting and forwarding are left to their
 * users. In the forward dialog, typed text refilters the model behind the list, and a click on a
 * row stores that conversation and closes the dialog.
 */
#include "features/chat/presentation/timeline/timeline_selection.h"
#include "core/widgets/app_plain_text.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_primary_button.h"
#include "core/widgets/app_row_delegate.h"
#include "core/widgets/app_dialog_buttons.h"
#include "features/chat/presentation/workspace/row_avatar_cache.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kDialogWidth = 420;
constexpr int kDialogHeight = 480;
constexpr int kCandidateAvatar = 34;
constexpr int kCandidateRowHeight = 52;
constexpr int kBarIconSize = 18;
const QColor kSelectionAccent(0x0F, 0x62, 0xFE);

// Draws a forward candidate: its picture or tile on the left, and the title above the subtitle on
// the right.
class CandidateDelegate : public AppRowDelegate {
public:
    explicit CandidateDelegate(QObject* parent) : AppRowDelegate(kCandidateRowHeight, parent) {}

protected:
    void paintRow(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                  const AppTheme& theme) const override {
        const AppColors& c = theme.colors();
        const QRect row = option.rect;
        // Centred vertically: in a 52 px row the 34 px picture starts 9 px down. Dividing by 2.0
        // keeps the half pixel when the difference is odd.
        const QRectF avatar(row.left() + 8, row.top() + (row.height() - kCandidateAvatar) / 2.0,
                            kCandidateAvatar, kCandidateAvatar);
        const QImage image = index.data(ForwardCandidatesModel::AvatarImageRole).value<QImage>();
        const QString title = index.data(Qt::DisplayRole).toString();
        AppAvatar::paintImageOrTile(painter, avatar, image, title, kSelectionAccent, 10);
        // A QRectF's right edge is left plus width, so in a row starting at x = 0 the text begins
        // at 8 + 34 + 12 = 54.
        const int left = int(avatar.right()) + 12;
        const QFont titleFont = theme.font(AppTextRole::BodyMedium);
        const QFont smallFont = theme.font(AppTextRole::BodySmall);
        const QFontMetrics titleMetrics(titleFont);
        // Centres both lines as one block with a 2 px gap. With line heights of 18 and 14 in a 52
        // px row, the block starts (52 - 18 - 14 - 2) / 2 = 9 px down.
        const int top =
            row.top() + (row.height() - titleMetrics.height() - QFontMetrics(smallFont).height() - 2) / 2;
        painter.setFont(titleFont);
        painter.setPen(c.onSurface);
        const QRect titleBox(left, top, row.right() - left - 8, titleMetrics.height());
        painter.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
                         elidedShownLine(titleMetrics, title, Qt::ElideRight, titleBox.width()));
        painter.setFont(smallFont);
        painter.setPen(c.onSurfaceVariant);
        // QRect::bottom() is the last pixel row inside the box, so adding 3 leaves the 2 px gap
        // counted in the centring above.
        painter.drawText(
            QRect(left, titleBox.bottom() + 3, titleBox.width(), QFontMetrics(smallFont).height()),
            Qt::AlignLeft | Qt::AlignVCenter, index.data(ForwardCandidatesModel::SubtitleRole).toString());
    }
};

// A failure may be recorded in the local sync state or as message status 4; either one is enough,
// but only for the user's own messages.
bool ownFailed(const ChatMessage& message) {
    return message.isMine() && (message.syncState() == MessageSyncState::Failed || message.status() == 4);
}

}  // namespace

// Puts each selected message in exactly one list, keeping the selection's order, so the three
// sizes add up to the size of the selection.
SelectionDeletePlan planSelectionDelete(const std::vector<ChatMessage>& selected) {
    SelectionDeletePlan plan;
    for (const ChatMessage& message : selected) {
        // The server id is tested first, so a failed message that has one is still deleted on the
        // server. A missing id and an empty one count the same.
        if (!message.serverId().value_or(QString()).isEmpty())
            plan.onServer.push_back(message);
        else if (ownFailed(message))
            plan.localOnly.push_back(message);
        else
            plan.kept.push_back(message);
    }
    return plan;
}

QString keptAfterDeleteNotice(int kept) {
    // Nothing was kept back, so the text is empty and there is nothing to tell the user.
    if (kept <= 0) return {};
    return QStringLiteral("有 %1 条消息尚未发送完成，未删除").arg(kept);
}

bool forwardCandidateMatches(const Conversation& conversation, const QString& search) {
    const QString query = search.trimmed().toLower();
    // A blank query matches every conversation. Otherwise case and outer spaces are ignored and a
    // match anywhere in the title counts: " Ops " finds "DevOps".
    return query.isEmpty() || conversation.title().toLower().contains(query);
}

// ---- selection bar ----

TimelineSelectionBar::TimelineSelectionBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("timelineSelectionBar"));
    setFixedHeight(kHeight);
    const AppColors& c = AppTheme::of(this).colors();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 0, 16, 0);
    layout->setSpacing(12);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName(QStringLiteral("selectionCancel"));
    cancel_->setFlat(true);
    cancel_->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: %1;"
                                          " padding: 6px 8px; }")
                               .arg(c.primary.name()));
    cancel_->setCursor(Qt::PointingHandCursor);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("selectionCount"));
    // The two actions show only an icon, so the tooltip is where their text appears. The object
    // name lets a button be found from outside.
    auto makeButton = [&](char32_t glyph, const QString& tip, const QString& name) {
        auto* button = new QToolButton(this);
        button->setObjectName(name);
        button->setAutoRaise(true);
        button->setIcon(AppIcon::icon(glyph, kBarIconSize, c.onSurfaceVariant));
        button->setIconSize(QSize(kBarIconSize + 4, kBarIconSize + 4));
        button->setToolTip(tip);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    forward_ = makeButton(AppIcons::kForward, QStringLiteral("转发"), QStringLiteral("selectionForward"));
    delete_ = makeButton(AppIcons::kTrash, QStringLiteral("删除"), QStringLiteral("selectionDelete"));
    layout->addWidget(cancel_);
    layout->addWidget(count_);
    layout->addStretch(1);
    layout->addWidget(forward_);
    layout->addWidget(delete_);
    // The clicks are passed on as signals; the bar itself neither changes the selection nor acts
    // on messages.
    connect(cancel_, &QPushButton::clicked, this, &TimelineSelectionBar::cancelRequested);
    connect(forward_, &QToolButton::clicked, this, &TimelineSelectionBar::forwardRequested);
    connect(delete_, &QToolButton::clicked, this, &TimelineSelectionBar::deleteRequested);
    // Must come after the label and both buttons exist, since setCount uses all three. The bar
    // starts with its actions disabled.
    setCount(0);
}

void TimelineSelectionBar::setCount(int count) {
    count_->setText(QStringLiteral("已选择 %1 条").arg(count));
    // Forwarding and deleting need at least one message; cancelling stays possible at zero, so the
    // user can always leave the selection.
    forward_->setEnabled(count > 0);
    delete_->setEnabled(count > 0);
}

void TimelineSelectionBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppColors& c = AppTheme::of(this).colors();
    painter.fillRect(rect(), c.surface);
    // Drawn after the background, which would otherwise cover this 1 px line along the top edge.
    painter.fillRect(QRect(0, 0, width(), 1), c.divider);
}

// ---- forward dialog ----

ForwardCandidatesModel::ForwardCandidatesModel(std::vector<Conversation> candidates, QObject* parent)
    : QAbstractListModel(parent),
      all_(std::move(candidates)),
      shown_(all_),
      avatars_(new RowAvatarCache(kCandidateAvatar, this)) {
    // Any loaded picture refreshes the picture role of all shown rows, as the handler does not
    // look up which row it belongs to. An empty list is skipped because it has no first or last
    // index to report.
    connect(avatars_, &RowAvatarCache::loaded, this, [this] {
        if (!shown_.empty()) Q_EMIT dataChanged(index(0), index(int(shown_.size()) - 1), {AvatarImageRole});
    });
}

int ForwardCandidatesModel::rowCount(const QModelIndex& parent) const {
    // A flat list: rows have no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : int(shown_.size());
}

QVariant ForwardCandidatesModel::data(const QModelIndex& index, int role) const {
    // The upper bound matters because a search can shrink the list below a row number a caller
    // still holds.
    if (!index.isValid() || index.row() >= int(shown_.size())) return {};
    const Conversation& conversation = shown_[size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return conversation.title();
        case SubtitleRole:
            return conversation.type() == ConversationType::Group ? QStringLiteral("群聊")
                                                                  : QStringLiteral("好友");
        case AvatarImageRole: {
            const QString url = conversation.avatarUrl().trimmed();
            // A blank address gives a null image without asking the cache. A picture that arrives
            // later reaches the row through the loaded signal connected in the constructor.
            return url.isEmpty() ? QImage() : avatars_->image(url);
        }
        default:
            return {};
    }
}

void ForwardCandidatesModel::setSearch(const QString& search) {
    beginResetModel();  // a new query is a new list
    shown_.clear();
    // Filters the full list each time, not the rows shown so far, so shortening the query brings
    // conversations back. The rows may change only between the begin and end of the reset, and the
    // view drops its old indexes and current row.
    for (const Conversation& conversation : all_) {
        if (forwardCandidateMatches(conversation, search)) shown_.push_back(conversation);
    }
    endResetModel();
}

ForwardTargetDialog::ForwardTargetDialog(std::vector<Conversation> candidates, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("forwardTargetDialog"));
    setWindowTitle(QStringLiteral("转发给"));
    const AppColors& c = AppTheme::of(parent).colors();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);
    auto* title = new QLabel(QStringLiteral("转发给"), this);
    title->setFont(AppTheme::of(parent).font(AppTextRole::TitleMedium));
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("forwardSearch"));
    search_->setPlaceholderText(QStringLiteral("搜索会话"));
    search_->addAction(AppIcon::icon(AppIcons::kSearch, 16, c.onSurfaceVariant), QLineEdit::LeadingPosition);
    model_ = new ForwardCandidatesModel(std::move(candidates), this);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("forwardList"));
    list_->setModel(model_);
    // A view does not take ownership of its delegate; the parent passed here is what frees it.
    list_->setItemDelegate(new CandidateDelegate(list_));
    // Holds because the delegate gives all rows the same height, and it spares the view from
    // measuring each one.
    list_->setUniformItemSizes(true);
    list_->setMouseTracking(true);
    list_->setFrameShape(QFrame::NoFrame);
    // The list is 420 by 420 px. Only its size is fixed here; the dialog grows around it by the
    // title, search field, button and margins.
    list_->setFixedSize(kDialogWidth, kDialogHeight - 60);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("forwardCancel"));
    styleDialogCancel(cancel);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    layout->addWidget(title);
    layout->addWidget(search_);
    layout->addWidget(list_);
    layout->addLayout(buttons);
    // Refilters on each change of the text, with no separate search step.
    connect(search_, &QLineEdit::textChanged, model_, &ForwardCandidatesModel::setSearch);
    // One click both picks and confirms, which is why the dialog has only a cancel button.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { choose(index.row()); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Lets the user type a search at once.
    search_->setFocus();
}

void ForwardTargetDialog::choose(int row) {
    // Rejects a row outside the current list before it is used to read the model, which also
    // covers the -1 of an invalid index.
    if (row < 0 || row >= model_->rowCount()) return;
    // Stored before accept(), which emits its signals at once, so a handler of them already finds
    // the choice. Cancelling leaves it unset.
    chosen_ = model_->at(row);
    accept();
}

// ---- delete confirmation ----

SelectionDeleteDialog::SelectionDeleteDialog(int count, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("selectionDeleteDialog"));
    setWindowTitle(QStringLiteral("删除消息"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(16);
    auto* title = new QLabel(QStringLiteral("删除消息"), this);
    title->setFont(AppTheme::of(parent).font(AppTextRole::TitleMedium));
    // The count serves this text only; the dialog does not know which messages are meant.
    auto* text = new QLabel(QStringLiteral("删除选中的 %1 条消息？").arg(count), this);
    text->setObjectName(QStringLiteral("selectionDeleteText"));
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("selectionDeleteCancel"));
    auto* confirm = new QPushButton(QStringLiteral("删除"), this);
    confirm->setObjectName(QStringLiteral("selectionDeleteConfirm"));
    styleDialogButtons(cancel, confirm, DialogConfirm::Destructive);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addWidget(title);
    layout->addWidget(text);
    layout->addLayout(buttons);
    // The answer is the dialog's result: accepted for delete, rejected for cancel. Closing it with
    // Escape also rejects.
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace orvane

#include "moc_timeline_selection.cpp"
