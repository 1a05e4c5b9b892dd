/*
 * Shows the mention picker's state as a floating card with a spinner, a message or a list of rows,
 * and sends hovering and clicks back to the picker. On each change of the picker, the model first
 * takes a fresh copy of the options, then the card chooses its page and height from the model's
 * row count. The delegate paints rows purely from model roles. The highlight lives in the picker,
 * so mouse and keyboard move the same one.
 */
#include "features/chat/presentation/workspace/mention_suggestions.h"

#include "core/widgets/app_plain_text.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_ink_well.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_row_delegate.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

constexpr int kCardRadius = 12;
constexpr int kListPadding = 4;
constexpr int kMentionRowInset = 12;
constexpr int kMentionTextGap = 10;
const QString kAssistantSubtitle = QStringLiteral("召唤小助手");

// One 52-high row: the avatar, the name on one line and, for the assistant, a second line.
class MentionRowDelegate : public AppRowDelegate {
public:
    explicit MentionRowDelegate(QObject* parent) : AppRowDelegate(MentionSuggestions::kRowHeight, parent) {}

protected:
    // The keyboard's highlight, not the mouse, marks the row.
    QColor rowFill(const QStyleOptionViewItem&, const QModelIndex& index,
                   const AppTheme& theme) const override {
        return index.data(MentionOptionModel::HighlightedRole).toBool()
                   ? AppInkWell::standardHoverColor(theme.isDark())
                   : QColor();
    }

    void paintRow(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                  const AppTheme& theme) const override {
        const AppColors& c = theme.colors();
        const auto mention = index.data(MentionOptionModel::OptionRole).value<MentionOption>();
        const QRect row = option.rect;

        const QRectF avatar(row.left() + kMentionRowInset,
                            row.top() + (row.height() - MentionSuggestions::kAvatarSize) / 2.0,
                            MentionSuggestions::kAvatarSize, MentionSuggestions::kAvatarSize);
        // Told apart by id, so a member who happens to bear the same name is still painted as a
        // member.
        const bool assistant = mention.targetId == kAssistantMentionId;
        if (assistant || mention.isAll) {
            // A circle with "@" for everyone, "助" for the assistant.
            painter.setPen(Qt::NoPen);
            painter.setBrush(c.primaryContainer);
            painter.drawEllipse(avatar);
            // The circle was drawn without a pen, and text needs one.
            painter.setPen(c.onPrimaryContainer);
            QFont font = theme.font(AppTextRole::TitleMedium);
            painter.setFont(font);
            painter.drawText(avatar, Qt::AlignCenter, assistant ? QStringLiteral("助") : QStringLiteral("@"));
        } else {
            const QImage image = index.data(MentionOptionModel::AvatarImageRole).value<QImage>();
            AppAvatar::paintImageOrTile(painter, avatar, image, mention.displayName, c.primary,
                                        avatar.width() / 2);
        }

        // What remains between the avatar and the right inset: with the avatar ending at 42 and
        // row.right() at 299, the text starts at 52 and is 299 - 42 - 10 - 12 = 235 wide.
        const QRect text(int(avatar.right()) + kMentionTextGap, row.top(),
                         row.right() - int(avatar.right()) - kMentionTextGap - kMentionRowInset, row.height());
        const QFont nameFont = theme.font(AppTextRole::BodyMedium);
        const QFontMetrics nameMetrics(nameFont);
        painter.setFont(nameFont);
        painter.setPen(c.onSurface);
        const QString name = elidedShownLine(nameMetrics, mention.displayName, Qt::ElideRight, text.width());
        if (!assistant) {
            painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, name);
        } else {
            const QFont subFont = theme.font(AppTextRole::BodySmall);
            // Both lines are centred as one block: heights of 20 and 16 make 36, which leaves 8
            // above them in a 52-high row.
            const int total = nameMetrics.height() + QFontMetrics(subFont).height();
            const int top = text.top() + (text.height() - total) / 2;
            painter.drawText(QRect(text.left(), top, text.width(), nameMetrics.height()), Qt::AlignLeft,
                             name);
            painter.setFont(subFont);
            painter.setPen(c.onSurfaceVariant);
            painter.drawText(
                QRect(text.left(), top + nameMetrics.height(), text.width(), QFontMetrics(subFont).height()),
                Qt::AlignLeft, kAssistantSubtitle);
        }
    }
};

}  // namespace

// Holds a copy of the picker's options, so that views see a stable list between resets. The
// closing refresh fills it from a picker that may already be open.
MentionOptionModel::MentionOptionModel(MentionPicker* picker, QObject* parent)
    : QAbstractListModel(parent),
      picker_(picker),
      avatars_(new RowAvatarCache(MentionSuggestions::kAvatarSize, this)) {
    connect(picker_, &MentionPicker::changed, this, &MentionOptionModel::refresh);
    // The handler isn't told which image arrived, so every row's avatar is announced. An empty
    // list has no first or last index to name, hence the check.
    connect(avatars_, &RowAvatarCache::loaded, this, [this] {
        if (!options_.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(options_.size()) - 1), {AvatarImageRole});
    });
    refresh();
}

int MentionOptionModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(options_.size());
}

QVariant MentionOptionModel::data(const QModelIndex& index, int role) const {
    // An index past the current rows gets an empty value instead of reading beyond the list.
    if (!index.isValid() || index.row() >= options_.size()) return {};
    const MentionOption& option = options_.at(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return option.displayName;
        case Qt::ToolTipRole:
            return plainToolTip(option.displayName);
        case OptionRole:
            return QVariant::fromValue(option);
        case HighlightedRole:
            return index.row() == highlighted_;
        case AvatarUrlRole:
        case AvatarImageRole: {
            // Looked up at each request, since an option carries no avatar. Everyone has no single
            // member, and an id not found gives an empty URL.
            const GroupMemberContact* member = option.isAll ? nullptr : picker_->findMember(option.targetId);
            const QString url = member ? member->avatar.trimmed() : QString();
            if (role == AvatarUrlRole) return url;
            return avatars_->image(url);
        }
        default:
            return {};
    }
}

// Does the least the views need: a full reset when the options differ, otherwise a repaint of the
// two rows whose highlight changed. A closed picker counts as having no options, so closing
// empties the model.
void MentionOptionModel::refresh() {
    const QList<MentionOption> next = picker_->isOpen() ? picker_->options() : QList<MentionOption>();
    const int highlighted = picker_->highlighted();
    if (next != options_) {
        beginResetModel();
        options_ = next;
        // Set inside the reset, so views that read the model afterwards find rows and highlight in
        // step.
        highlighted_ = highlighted;
        endResetModel();
        return;
    }
    if (highlighted == highlighted_) return;
    const int previous = highlighted_;
    highlighted_ = highlighted;
    // Moving from row 2 to row 3 announces both, one to clear and one to fill. The range check
    // matters because the highlight is 0 even when there are no rows.
    for (int row : {previous, highlighted})
        if (row >= 0 && row < options_.size()) Q_EMIT dataChanged(index(row), index(row), {HighlightedRole});
}

MentionSuggestions::MentionSuggestions(MentionPicker* picker, QWidget* parent)
    : QWidget(parent), picker_(picker) {
    setFixedWidth(kWidth);
    // A plain QWidget subclass doesn't paint its style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground, true);
    // The style sheet in refresh selects by this name, which keeps the card's border off its child
    // widgets.
    setObjectName(QStringLiteral("mentionSuggestions"));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 60));
    setGraphicsEffect(shadow);

    auto* layout = new QVBoxLayout(this);
    // refresh adds the same padding twice to the content height, so the two must change together.
    layout->setContentsMargins(0, kListPadding, 0, kListPadding);
    stack_ = new QStackedWidget(this);
    layout->addWidget(stack_);

    auto* spinnerPage = new QWidget(stack_);
    auto* spinnerLayout = new QVBoxLayout(spinnerPage);
    spinner_ = new AppProgressSpinner(24, 2, std::nullopt, spinnerPage);
    spinnerLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    // Must be the first page added: isLoading and refresh address the spinner by index 0.
    stack_->addWidget(spinnerPage);

    message_ = new QLabel(stack_);
    message_->setAlignment(Qt::AlignCenter);
    stack_->addWidget(message_);

    list_ = new QListView(stack_);
    list_->setFrameShape(QFrame::NoFrame);
    // Without tracking, entered would fire only while a mouse button is held, and hovering
    // wouldn't move the highlight.
    list_->setMouseTracking(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // Clicking a row must not take the keyboard focus away from the composer.
    list_->setFocusPolicy(Qt::NoFocus);
    // Holds because the delegate gives every row the same height, which refresh also relies on
    // when it multiplies by the row count.
    list_->setUniformItemSizes(true);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Rows take the viewport's width, also once a scroll bar narrows it.
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setResizeMode(QListView::Adjust);
    list_->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    model_ = new MentionOptionModel(picker_, this);
    list_->setModel(model_);
    list_->setItemDelegate(new MentionRowDelegate(list_));
    stack_->addWidget(list_);

    connect(list_, &QListView::entered, this,
            [this](const QModelIndex& index) { picker_->setHighlighted(index.row()); });
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        // Taken as a copy before select, which closes the picker and so resets the model behind
        // this index.
        const auto option = index.data(MentionOptionModel::OptionRole).value<MentionOption>();
        picker_->select(option);
    });
    // Must come after the model is created: Qt calls slots in the order they were connected, so
    // the model has its new rows before refresh counts them.
    connect(picker_, &MentionPicker::changed, this, &MentionSuggestions::refresh);
    refresh();
}

void MentionSuggestions::setAvailableHeight(int height) {
    if (height == availableHeight_) return;
    availableHeight_ = height;
    refresh();
}

QString MentionSuggestions::messageText() const {
    return stack_->currentWidget() == message_ ? message_->text() : QString();
}

bool MentionSuggestions::isLoading() const {
    return stack_->currentIndex() == 0;
}

// The rectangle is in the list viewport's coordinates, not the card's.
QRect MentionSuggestions::rowRect(int index) const {
    return list_->visualRect(model_->index(index));
}

// Brings the colours, the page, the height and the scroll position up to date, in that order,
// since the height depends on the page and scrolling on the height.
void MentionSuggestions::refresh() {
    const AppColors& c = AppTheme::of(this).colors();
    const QString sheet =
        QStringLiteral("#mentionSuggestions { background: %1; border: 1px solid %2; border-radius: %3px; }")
            .arg(c.surface.name(), c.outlineVariant.name())
            .arg(kCardRadius);
    // Setting a style sheet restyles the widget and its children, so it is skipped while the
    // colours are unchanged.
    if (styleSheet() != sheet) setStyleSheet(sheet);
    // The spinner and both messages use this height; only a filled list replaces it.
    int contentHeight = kMessageHeight;
    switch (picker_->membersState()) {
        case MentionPicker::MembersState::Loading:
            stack_->setCurrentIndex(0);
            break;
        case MentionPicker::MembersState::Failed:
            message_->setText(QStringLiteral("加载群成员失败"));
            stack_->setCurrentWidget(message_);
            break;
        case MentionPicker::MembersState::Loaded:
            if (model_->rowCount() == 0) {
                message_->setText(QStringLiteral("没有匹配的对象"));
                stack_->setCurrentWidget(message_);
            } else {
                stack_->setCurrentWidget(list_);
                contentHeight = model_->rowCount() * kRowHeight;
            }
            break;
    }
    // Three 52-high rows need 156 + 8 = 164, unless the maximum or the available height is
    // smaller. A negative available height ends as 0.
    setFixedHeight(qMax(0, std::min({kMaxHeight, availableHeight_, contentHeight + 2 * kListPadding})));
    const int highlighted = picker_->highlighted();
    // Runs after the resize so that the highlighted row is brought into view for the new height.
    if (stack_->currentWidget() == list_) list_->scrollTo(model_->index(highlighted));
}

}  // namespace orvane

#include "moc_mention_suggestions.cpp"
