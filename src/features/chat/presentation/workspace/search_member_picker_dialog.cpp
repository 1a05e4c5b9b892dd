/*
 * Shows a group's members in a dialog and reports the one clicked. A provider subscription fills
 * either the full member list or a failure text, and both it and the search field end in
 * refresh(), which picks the page to show and hands the filtered members to the list model. The
 * model asks the avatar cache for a picture when a row is painted and signals a redraw once one
 * arrives. A click goes through choose(), which reads the row from the filtered model, calls the
 * handler and accepts the dialog.
 */
#include "features/chat/presentation/workspace/search_member_picker_dialog.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_ink_well.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_row_delegate.h"
#include "core/widgets/app_search_field.h"
#include "core/widgets/app_dialog_buttons.h"
#include "features/chat/presentation/workspace/row_avatar_cache.h"
#include "features/providers/state_providers.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kPickerRowInset = 12;
constexpr int kPickerTextGap = 10;
constexpr int kPickerSpinnerSide = 22;
constexpr int kPickerSearchHeight = 36;

class MemberRowDelegate : public AppRowDelegate {
public:
    explicit MemberRowDelegate(QObject* parent)
        : AppRowDelegate(SearchMemberPickerDialog::kRowHeight, parent) {}

protected:
    QColor rowFill(const QStyleOptionViewItem& option, const QModelIndex&,
                   const AppTheme& theme) const override {
        return option.state & QStyle::State_MouseOver ? AppInkWell::standardHoverColor(theme.isDark())
                                                      : QColor();
    }

    void paintRow(QPainter& painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                  const AppTheme& theme) const override {
        const AppColors& c = theme.colors();
        const QRect row = option.rect;
        const int side = SearchMemberPickerDialog::kAvatarSize;
        // The avatar is centred vertically: with a 52 px row and a 36 px side it starts (52 - 36)
        // / 2 = 8 px below the row's top.
        const QRectF avatar(row.left() + kPickerRowInset, row.top() + (row.height() - side) / 2.0, side, side);
        const QString name = index.data(Qt::DisplayRole).toString();
        const QImage image = index.data(MemberRowsModel::AvatarImageRole).value<QImage>();
        AppAvatar::paintImageOrTile(painter, avatar, image, name, c.primary, side / 2.0);
        // The text takes what is left between the avatar and the right inset. In a row 380 px wide
        // starting at 0, the avatar ends at 48, so the text starts at 58 and is 379 - 48 - 10 - 12
        // = 309 px wide.
        const QRect text(int(avatar.right()) + kPickerTextGap, row.top(),
                         row.right() - int(avatar.right()) - kPickerTextGap - kPickerRowInset, row.height());
        const QFont font = theme.font(AppTextRole::BodyMedium);
        painter.setFont(font);
        painter.setPen(c.onSurface);
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         elidedShownLine(QFontMetrics(font), name, Qt::ElideRight, text.width()));
    }
};

}  // namespace

// Matches anywhere in the name: the query " Li " becomes "li" and finds "Alice". A blank query
// keeps all members, and the order of the input is kept.
QList<GroupMemberContact> filterMembersByName(const QList<GroupMemberContact>& members,
                                              const QString& query) {
    const QString needle = query.trimmed().toLower();
    if (needle.isEmpty()) return members;
    QList<GroupMemberContact> out;
    for (const GroupMemberContact& m : members) {
        if (m.effectiveDisplayName().toLower().contains(needle)) out.append(m);
    }
    return out;
}

MemberRowsModel::MemberRowsModel(QObject* parent)
    : QAbstractListModel(parent), avatars_(new RowAvatarCache(SearchMemberPickerDialog::kAvatarSize, this)) {
    // The URL is ignored and the whole range is announced, since several members may share one
    // picture. With no rows there is no valid last index to announce, hence the check.
    connect(avatars_, &RowAvatarCache::loaded, this, [this] {
        if (!members_.isEmpty()) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {AvatarImageRole});
    });
}

void MemberRowsModel::setMembers(QList<GroupMemberContact> members) {
    beginResetModel();  // the filter picks another set of rows
    members_ = std::move(members);
    endResetModel();
}

int MemberRowsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(members_.size());
}

QVariant MemberRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= members_.size()) return {};
    const GroupMemberContact& m = members_[index.row()];
    if (role == Qt::DisplayRole) return m.effectiveDisplayName();
    if (role == Qt::ToolTipRole) return plainToolTip(m.effectiveDisplayName());
    // Reading this role has a side effect: the first request for a URL starts its load and returns
    // a null image, for which the delegate still paints the name's tile.
    if (role == AvatarImageRole) return avatars_->image(m.avatar);
    return {};
}

SearchMemberPickerDialog::SearchMemberPickerDialog(ProviderContainer& container,
                                                   const Conversation& conversation, OnChosen onChosen,
                                                   QWidget* parent)
    : QDialog(parent), onChosen_(std::move(onChosen)) {
    setWindowTitle(QStringLiteral("选择群成员"));
    const AppTheme& theme = AppTheme::of(this);

    auto* title = plainLabel(windowTitle(), this);
    title->setFont(theme.font(AppTextRole::TitleLarge));
    close_ = new QToolButton(this);
    close_->setIcon(AppIcon::icon(AppIcons::kX, 18, theme.iconColor()));
    close_->setToolTip(QStringLiteral("关闭"));
    close_->setAutoRaise(true);
    connect(close_, &QToolButton::clicked, this, &QDialog::reject);
    auto* header = new QHBoxLayout;
    header->addWidget(title, 1);
    header->addWidget(close_);

    search_ = new QLineEdit(this);
    search_->setFixedHeight(kPickerSearchHeight);
    makeCompactField(search_);
    search_->setPlaceholderText(QStringLiteral("搜索群成员"));
    search_->addAction(AppIcon::icon(AppIcons::kSearch, 16, theme.iconColor()), QLineEdit::LeadingPosition);
    connect(search_, &QLineEdit::textChanged, this, [this] { refresh(); });

    area_ = new QStackedWidget(this);
    // The stack stretches its pages, so the spinner sits in a box of its own that keeps it centred
    // at its own size.
    auto* spinnerBox = new QWidget(area_);
    spinner_ = new AppProgressSpinner(kPickerSpinnerSide, 2, std::nullopt, spinnerBox);
    (new QVBoxLayout(spinnerBox))->addWidget(spinner_, 0, Qt::AlignCenter);
    message_ = plainLabel({}, area_);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    model_ = new MemberRowsModel(this);
    list_ = new QListView(area_);
    list_->setModel(model_);
    list_->setItemDelegate(new MemberRowDelegate(list_));
    list_->setMouseTracking(true);
    // A click acts at once, so no row stays selected; clicked is still emitted without a
    // selection.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { choose(index.row()); });
    area_->addWidget(spinnerBox);
    area_->addWidget(message_);
    area_->addWidget(list_);

    auto* content = new QWidget(this);
    // The fixed size keeps the dialog from changing its size when the pages switch or the filter
    // shortens the list.
    content->setFixedSize(kContentWidth, kContentHeight);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(search_);
    contentLayout->addWidget(area_, 1);

    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    // Push buttons in a dialog are auto-default, so without this Enter in the search field would
    // press cancel and close the picker.
    cancel_->setAutoDefault(false);
    styleDialogCancel(cancel_);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    auto* actions = new QHBoxLayout;
    actions->addStretch();
    actions->addWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(content);
    layout->addLayout(actions);

    // Watched only after the widgets that refresh() touches exist, because the callback calls it.
    subscription_ =
        container.watch(groupMembersProvider(conversation.targetId()), this,
                        [this](const AsyncValue<QList<GroupMemberContact>>& value) {
                            if (value.hasError()) {
                                // A failure drops the members held so far, so the list does not
                                // come back until a new value arrives.
                                members_.reset();
                                failure_ = value.errorText();
                            } else if (const auto* list = value.valueOrNull(); list && !value.isLoading()) {
                                // Only a settled value is taken. While a reload is running neither
                                // branch applies, so the members already shown stay and the
                                // spinner does not return.
                                members_ = *list;
                                failure_.clear();
                            }
                            refresh();
                        });
    search_->setFocus();
    refresh();
}

// Chooses the page in a fixed order: a failure text wins, then the spinner while no list has
// arrived, then the filtered rows. An unset members_ means still loading, while an empty list
// counts as loaded and leads to the "没有匹配的群成员" text.
void SearchMemberPickerDialog::refresh() {
    if (!failure_.isEmpty()) {
        message_->setText(failure_);
        area_->setCurrentWidget(message_);
        return;
    }
    if (!members_) {
        area_->setCurrentWidget(spinner_->parentWidget());
        return;
    }
    // Filters the full list each time rather than the rows on show, so deleting characters from
    // the query brings members back.
    model_->setMembers(filterMembersByName(*members_, search_->text()));
    if (model_->rowCount() == 0) {
        message_->setText(QStringLiteral("没有匹配的群成员"));
        area_->setCurrentWidget(message_);
    } else {
        area_->setCurrentWidget(list_);
    }
}

// Reads the page on show, because message_ keeps its last text after the stack has moved on to the
// list or the spinner.
QString SearchMemberPickerDialog::messageText() const {
    return area_->currentWidget() == message_ ? message_->text() : QString();
}

bool SearchMemberPickerDialog::isLoading() const {
    return area_->currentWidget() == spinner_->parentWidget();
}

// The row counts within the filtered rows, not within members_. An out-of-range row is ignored,
// and so is every call after the first accepted one.
void SearchMemberPickerDialog::choose(int row) {
    if (chosen_ || row < 0 || row >= model_->members().size()) return;
    // Set before the handler runs, so a call to choose() from inside it does nothing.
    chosen_ = true;
    // A copy, because the handler may cause a refresh that replaces the model's rows while the
    // member is still in use.
    const GroupMemberContact member = model_->members()[row];
    if (onChosen_) onChosen_(member.userId, member.effectiveDisplayName());
    accept();
}

}  // namespace orvane

#include "moc_search_member_picker_dialog.cpp"
