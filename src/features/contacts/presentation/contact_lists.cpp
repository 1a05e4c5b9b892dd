/*
 * Shows friends, groups and both kinds of friend requests as painted list rows. Builder functions
 * turn the domain lists into ContactRow values, showValue() chooses between loading, error, empty
 * and rows for a watched value, and ContactRowsModel hands the rows to ContactRowDelegate for
 * painting. The buttons of a request are painted, not widgets, so clicks are tested against the
 * rectangles the delegate draws and end in FriendRequestsList::handle(). Selection, busy state and
 * the keyboard ring are kept in the model by row id, so they outlast a replaced list of rows.
 */
#include "features/contacts/presentation/contact_lists.h"

#include "features/contacts/presentation/contacts_kit.h"

#include "features/providers/state_providers.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/utils/contact_index_letters.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_transient_bar.h"
#include "features/chat/presentation/workspace/row_avatar_cache.h"
#include "features/contacts/presentation/contacts_list_states.h"
#include "core/errors/api_error_text.h"
#include "features/contacts/presentation/friendly_contact_error.h"

#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

constexpr int kListHeaderHeight = 28;
constexpr int kFriendRowHeight = 52;
constexpr int kGroupRowHeight = 60;
// FriendRequestsList::rowClicked() rebuilds the row rectangle from this height, so it has to stay
// the height that sizeHint() returns for request rows.
constexpr int kRequestRowHeight = 60;
constexpr int kFriendAvatar = 36;
constexpr int kRowAvatar = 42;
constexpr int kPadding = 12;
constexpr int kBadgeSide = 18;
constexpr int kLetterStripWidth = 16;
const QColor kSelected(0xFFE8F1FF);
const QColor kSelectedDark(0xFF353535);
const QColor kFocusRing(0xFF0043CE);
constexpr qreal kFocusRingWidth = 2;

// Keeps section headers out of the selection: their id is a letter, which could otherwise equal
// the selected id.
bool isTextRow(ContactRow::Kind kind) {
    return kind != ContactRow::Kind::header;
}

// The avatar size that a list passes to its model has to agree with this one, since the model's
// image cache is made for a single size.
int avatarSizeOf(ContactRow::Kind kind) {
    return kind == ContactRow::Kind::friendRow ? kFriendAvatar : kRowAvatar;
}

}  // namespace

// ---- rows ----

std::vector<ContactRow> buildFriendRows(const QList<FriendContact>& friends, const QString& search) {
    // The search text must already be in lower case: it is compared as it stands with lower-cased
    // names, so "An" would not find "Anna" while "an" does.
    std::vector<FriendContact> kept;
    for (const FriendContact& f : friends)
        if (search.isEmpty() || f.displayName().toLower().contains(search) ||
            f.friendUsername.toLower().contains(search))
            kept.push_back(f);
    // Plain UTF-16 order: QString's operator< compares code units, without a locale.
    std::stable_sort(kept.begin(), kept.end(), [](const FriendContact& a, const FriendContact& b) {
        // The sort is stable, so friends with the same name keep the order of the incoming list.
        return a.displayName() < b.displayName();
    });
    const auto sections = groupByContactIndexLetter<FriendContact>(
        kept, [](const FriendContact& f) { return f.displayName(); });
    std::vector<ContactRow> rows;
    // Each section gives one header row and then its friends: two sections with 3 and 1 friends
    // make 6 rows.
    for (const auto& section : sections) {
        ContactRow header;
        header.kind = ContactRow::Kind::header;
        // The letter doubles as the row id, which indexLetters() reads back for the letter strip.
        header.id = section.letter;
        header.title = section.letter;
        rows.push_back(std::move(header));
        for (const FriendContact& f : section.items) {
            ContactRow row;
            row.kind = ContactRow::Kind::friendRow;
            row.id = f.friendId;
            row.title = f.displayName();
            row.avatarUrl = f.friendAvatar;
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

// Reads the letters from finished rows, so the strip names only sections that still have friends
// after the search.
QStringList indexLetters(const std::vector<ContactRow>& rows) {
    QStringList letters;
    for (const ContactRow& row : rows)
        if (row.kind == ContactRow::Kind::header) letters.append(row.id);
    return letters;
}

std::vector<ContactRow> buildGroupRows(const QList<GroupContact>& groups, const QString& search) {
    std::vector<ContactRow> rows;
    for (const GroupContact& g : groups) {
        // Only the name is searched, not the announcement, and the search text must be in lower
        // case here too.
        if (!search.isEmpty() && !g.name.toLower().contains(search)) continue;
        ContactRow row;
        row.kind = ContactRow::Kind::group;
        row.id = g.id;
        row.title = g.name;
        // With 12 members and the announcement "Hi" the line reads "12 人  ·  Hi"; without an
        // announcement the separator is left out.
        row.subtitle = QString::number(g.memberCount) + QStringLiteral(" 人");
        if (!g.announcement.isEmpty()) row.subtitle += QStringLiteral("  ·  ") + g.announcement;
        row.avatarUrl = g.avatar;
        row.memberAvatars = g.memberAvatars;
        row.badge = g.unreadCount;
        rows.push_back(std::move(row));
    }
    return rows;
}

QString requestStatusText(qint64 status, bool sent) {
    switch (status) {
        case 0:
            // A received request that is still open gets no text, because its row shows the two
            // buttons in that place.
            return sent ? QStringLiteral("等待处理") : QString();
        case 1:
            return QStringLiteral("已同意");
        case 2:
            return QStringLiteral("已拒绝");
        default:
            // A status number not listed above is shown as handled, without saying how.
            return QStringLiteral("已处理");
    }
}

std::vector<ContactRow> buildRequestRows(const QList<FriendRequest>& requests) {
    std::vector<ContactRow> rows;
    for (const FriendRequest& r : requests) {
        ContactRow row;
        row.kind = ContactRow::Kind::request;
        row.id = r.id;
        row.title = r.displayName();
        row.subtitle = r.remark.isEmpty() ? QStringLiteral("请求添加你为好友") : r.remark;
        row.avatarUrl = r.fromAvatar;
        // Decides whether the row can be answered: paint() draws the buttons, and mouse and
        // keyboard act on the row, only while this is true.
        row.pending = r.status == 0;
        row.statusText = requestStatusText(r.status, false);
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<ContactRow> buildSentRequestRows(const QList<SentFriendRequest>& requests) {
    std::vector<ContactRow> rows;
    for (const SentFriendRequest& r : requests) {
        ContactRow row;
        row.kind = ContactRow::Kind::sent;
        row.id = r.id;
        row.title = r.displayName();
        // The first text that is not blank wins: a remark of two spaces and the username "li" give
        // "@li".
        if (!r.remark.trimmed().isEmpty())
            row.subtitle = r.remark.trimmed();
        else if (!r.username.trimmed().isEmpty())
            row.subtitle = QStringLiteral("@") + r.username.trimmed();
        else
            row.subtitle = QStringLiteral("申请添加好友");
        row.avatarUrl = r.avatar;
        row.statusText = requestStatusText(r.status, true);
        rows.push_back(std::move(row));
    }
    return rows;
}

qint64 pendingRequestCount(const QList<FriendRequest>& requests) {
    // The same test that sets pending in buildRequestRows(), so the count matches the number of
    // rows with buttons.
    return std::count_if(requests.begin(), requests.end(),
                         [](const FriendRequest& r) { return r.status == 0; });
}

// ---- model ----

ContactRowsModel::ContactRowsModel(int avatarSize, QObject* parent)
    : QAbstractListModel(parent), avatars_(new RowAvatarCache(avatarSize, this)) {
    // The slot does not learn which image has arrived, so the avatars of all rows are reported as
    // changed. With no rows there is no valid index to report.
    connect(avatars_, &RowAvatarCache::loaded, this, [this] {
        if (!rows_.empty()) Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1), {AvatarImageRole});
    });
}

void ContactRowsModel::setRows(std::vector<ContactRow> rows) {
    // The reset makes the view forget its current row. selectedId_, busy_ and keyId_ are not
    // touched and apply again to new rows with the same ids.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void ContactRowsModel::setSelectedId(const QString& id) {
    if (selectedId_ == id) return;
    selectedId_ = id;
    // One row loses the mark and another gains it, so the whole range is reported instead of
    // searching for the two.
    if (!rows_.empty()) Q_EMIT dataChanged(index(0), index(int(rows_.size()) - 1), {SelectedRole});
}

void ContactRowsModel::setKeyButton(const QString& id, KeyButton button) {
    if (id == keyId_ && button == keyButton_) return;
    const QString before = keyId_;
    // An empty id or KeyButton::none clears both fields, so there is never an id without a button
    // or a button without an id.
    keyId_ = button == KeyButton::none ? QString() : id;
    keyButton_ = keyId_.isEmpty() ? KeyButton::none : button;
    for (int i = 0; i < int(rows_.size()); ++i) {
        const QString& rowId = rows_[size_t(i)].id;
        // Only the row that had the ring and the row that gets it need painting again.
        if (!rowId.isEmpty() && (rowId == before || rowId == keyId_))
            Q_EMIT dataChanged(index(i), index(i), {KeyButtonRole});
    }
}

void ContactRowsModel::setBusy(const QString& id, bool busy) {
    // Busy ids are kept apart from the rows, so a request stays busy even if setRows() replaces
    // its row while the answer is under way.
    if (busy)
        busy_.insert(id);
    else
        busy_.remove(id);
    for (int i = 0; i < int(rows_.size()); ++i)
        if (rows_[size_t(i)].id == id) Q_EMIT dataChanged(index(i), index(i), {BusyRole});
}

int ContactRowsModel::rowCount(const QModelIndex& parent) const {
    // The rows of a list have no children, so a valid parent has to report none.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant ContactRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const ContactRow& row = rows_[size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return row.title;
        case Qt::ToolTipRole:
            return plainToolTip(row.subtitle);
        case SelectedRole:
            return isTextRow(row.kind) && !selectedId_.isEmpty() && row.id == selectedId_;
        case BusyRole:
            return busy_.contains(row.id);
        case KeyButtonRole:
            return int(!keyId_.isEmpty() && row.id == keyId_ ? keyButton_ : KeyButton::none);
        case AvatarImageRole: {
            QString url = row.avatarUrl.trimmed();
            // A group without an avatar of its own borrows the first member's. If the cache has no
            // image to give, paint() draws a tile from the title instead.
            if (url.isEmpty() && !row.memberAvatars.isEmpty()) url = row.memberAvatars.first();
            return avatars_->image(url);
        }
        default:
            return {};
    }
}

// ---- delegate ----

QRect ContactRowDelegate::acceptRect(const QRect& rowRect) {
    // Painting and hit testing share this rectangle. For a row at (0, 0) of 300 by 60, right() is
    // 299 and center().y() is 29, so x is 287 - kButtonWidth and y is 29 - kButtonHeight / 2.
    return {rowRect.right() - kPadding - kButtonWidth, rowRect.center().y() - kButtonHeight / 2, kButtonWidth,
            kButtonHeight};
}

QRect ContactRowDelegate::rejectRect(const QRect& rowRect) {
    // The accept rectangle moved left by one button and one gap, so both keep the same size and
    // height in the row.
    return acceptRect(rowRect).translated(-(kButtonWidth + kButtonGap), 0);
}

QSize ContactRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The cast needs the view to sit directly on a ContactRowsModel; with a proxy model in
    // between, index.model() would be the proxy. paint() relies on the same.
    const auto* model = static_cast<const ContactRowsModel*>(index.model());
    const ContactRow& row = model->rows()[size_t(index.row())];
    // An option without a width falls back to 300, so the hint is never empty.
    const int width = option.rect.width() > 0 ? option.rect.width() : 300;
    switch (row.kind) {
        case ContactRow::Kind::header:
            return {width, kListHeaderHeight};
        case ContactRow::Kind::friendRow:
            return {width, kFriendRowHeight};
        case ContactRow::Kind::group:
            return {width, kGroupRowHeight};
        default:
            return {width, kRequestRowHeight};
    }
}

void ContactRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const auto* model = static_cast<const ContactRowsModel*>(index.model());
    const ContactRow& row = model->rows()[size_t(index.row())];
    const AppTheme& theme = AppTheme::of(option.widget);
    const bool dark = AppTheme::isDarkFor(option.widget);
    const QRect r = option.rect;
    // Each way out of this method needs its own restore(), which is why the header branch calls it
    // before returning.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (row.kind == ContactRow::Kind::header) {
        painter->fillRect(r, theme.colors().surfaceContainerHighest);
        QFont font = option.font;
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(theme.colors().outline);
        painter->drawText(r.adjusted(kPadding, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, row.title);
        painter->restore();
        return;
    }
    if (index.data(ContactRowsModel::SelectedRole).toBool()) {
        // The band fills the whole row, so it is painted before the avatar and the texts, which it
        // would otherwise cover.
        QColor band = dark ? kSelectedDark : kSelected;
        if (row.kind == ContactRow::Kind::group)
            band = theme.colors().primaryContainer.isValid() ? theme.colors().primaryContainer
                                                             : theme.colors().primary;
        painter->fillRect(r, band);
    }
    const int side = avatarSizeOf(row.kind);
    // In a row of height 60 at y 0, center() rounds 29.5 down to 29 and the 0.5 makes up for it:
    // an avatar of 42 starts at 29 - 21 + 0.5 = 8.5.
    const QRectF avatar(r.left() + kPadding, r.center().y() - side / 2.0 + 0.5, side, side);
    const QImage image = index.data(ContactRowsModel::AvatarImageRole).value<QImage>();
    const QColor tile = row.kind == ContactRow::Kind::group ? kContactsGroupColor : kContactsAccent;
    // The tile also stands in while an image is still loading; the cache's loaded signal then has
    // the row painted again. A radius of half the side makes both forms round.
    if (image.isNull())
        AppAvatar::paintTile(*painter, avatar, row.title, tile, side / 2.0);
    else
        AppAvatar::paintCover(*painter, avatar, image, side / 2.0);

    // Right end: buttons, a status text or a badge.
    int right = r.right() - kPadding;
    const bool busy = index.data(ContactRowsModel::BusyRole).toBool();
    QFont small = option.font;
    small.setPixelSize(12);
    // At most one of these branches runs, and each moves the right edge inwards by what it draws,
    // so the title and subtitle are cut off before it.
    if (row.kind == ContactRow::Kind::request && row.pending) {
        const QRect accept = acceptRect(r);
        const QRect reject = rejectRect(r);
        painter->setFont(small);
        painter->setPen(Qt::NoPen);
        // A busy request keeps its buttons in place in grey. The colour alone blocks nothing;
        // handle() turns away a second answer.
        painter->setBrush(busy ? theme.colors().outline : kContactsAccent);
        painter->drawRoundedRect(accept, 6, 6);
        painter->setPen(Qt::white);
        painter->drawText(accept, Qt::AlignCenter, QStringLiteral("同意"));
        painter->setPen(busy ? theme.colors().outline : kContactsAccent);
        painter->drawText(reject, Qt::AlignCenter, QStringLiteral("拒绝"));
        const auto key = ContactRowsModel::KeyButton(index.data(ContactRowsModel::KeyButtonRole).toInt());
        if (key != ContactRowsModel::KeyButton::none) {
            painter->setPen(QPen(kFocusRing, kFocusRingWidth));
            painter->setBrush(Qt::NoBrush);
            const QRect ringed = key == ContactRowsModel::KeyButton::accept ? accept : reject;
            // The ring lies 2.5 pixels outside the button and its pen of 2 reaches 1 pixel back
            // inwards, which leaves a gap of 1.5 between them.
            painter->drawRoundedRect(QRectF(ringed).adjusted(-2.5, -2.5, 2.5, 2.5), 8, 8);
        }
        right = reject.left() - kButtonGap;
    } else if (!row.statusText.isEmpty()) {
        painter->setFont(small);
        painter->setPen(theme.colors().outline);
        const int w = QFontMetrics(small).horizontalAdvance(row.statusText);
        painter->drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignVCenter | Qt::AlignRight,
                          row.statusText);
        right -= w + kButtonGap;
    } else if (row.kind == ContactRow::Kind::group && row.badge >= 1) {
        const QString text = CountBadge::textFor(row.badge);
        QFont badgeFont = option.font;
        badgeFont.setPixelSize(11);
        // A text 5 pixels wide would need only 15, so the badge takes 18 and becomes a circle; a
        // text 20 pixels wide gives a pill of 30.
        const int w = std::max(kBadgeSide, QFontMetrics(badgeFont).horizontalAdvance(text) + 10);
        const QRect badge(right - w, r.center().y() - kBadgeSide / 2, w, kBadgeSide);
        painter->setPen(Qt::NoPen);
        painter->setBrush(theme.colors().error);
        painter->drawRoundedRect(badge, kBadgeSide / 2.0, kBadgeSide / 2.0);
        painter->setFont(badgeFont);
        painter->setPen(Qt::white);
        painter->drawText(badge, Qt::AlignCenter, text);
        right = badge.left() - kButtonGap;
    }

    const int textLeft = int(avatar.right()) + kPadding;
    // In a very narrow row the text would start to the right of its own end, so the width stops at
    // zero.
    const int textWidth = std::max(0, right - textLeft);
    QFont title = option.font;
    title.setPixelSize(14);
    painter->setPen(theme.colors().onSurface);
    painter->setFont(title);
    const QFontMetrics titleMetrics(title);
    const QString titleText = elidedShownLine(titleMetrics, row.title, Qt::ElideRight, textWidth);
    if (row.subtitle.isEmpty()) {
        painter->drawText(QRect(textLeft, r.top(), textWidth, r.height()), Qt::AlignVCenter | Qt::AlignLeft,
                          titleText);
    } else {
        // The two lines meet around the middle of the row: with the centre at 29 and a title
        // height of 18, the title runs from 11 to 29 and the subtitle starts at 31.
        const int lineTop = r.center().y() - titleMetrics.height();
        painter->drawText(QRect(textLeft, lineTop, textWidth, titleMetrics.height()), Qt::AlignLeft,
                          titleText);
        painter->setFont(small);
        painter->setPen(theme.colors().onSurfaceVariant);
        const QString sub = elidedShownLine(QFontMetrics(small), row.subtitle, Qt::ElideRight, textWidth);
        painter->drawText(QRect(textLeft, r.center().y() + 2, textWidth, QFontMetrics(small).height()),
                          Qt::AlignLeft, sub);
    }
    if (row.kind != ContactRow::Kind::friendRow) {
        painter->setPen(theme.colors().divider);
        painter->drawLine(QPoint(textLeft, r.bottom()), QPoint(r.right(), r.bottom()));
    }
    painter->restore();
}

// ---- the list frame ----

class LetterStrip : public QWidget {
public:
    using QWidget::QWidget;
    void setLetters(QStringList letters) {
        letters_ = std::move(letters);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (letters_.isEmpty()) return;
        QPainter p(this);
        QFont font = this->font();
        font.setPixelSize(10);
        p.setFont(font);
        p.setPen(AppTheme::of(this).colors().outline);
        const int lineHeight = QFontMetrics(font).height();
        // Centres the letters as one block: 5 letters with a line height of 12 in a strip of 300
        // start at (300 - 60) / 2 = 120.
        int y = (height() - lineHeight * int(letters_.size())) / 2;
        for (const QString& letter : letters_) {
            p.drawText(QRect(0, y, width(), lineHeight), Qt::AlignCenter, letter);
            y += lineHeight;
        }
    }

private:
    QStringList letters_;
};

ContactListPane::ContactListPane(ProviderContainer& container, int avatarSize, QWidget* parent)
    : QWidget(parent),
      container_(container),
      stack_(new QStackedLayout(this)),
      spinner_(new QWidget(this)),
      stateHolder_(new QWidget(this)),
      view_(new QListView(this)),
      model_(new ContactRowsModel(avatarSize, this)) {
    auto* spinLayout = new QVBoxLayout(spinner_);
    spinLayout->addWidget(new AppProgressSpinner(28, 2, std::nullopt, spinner_), 0, Qt::AlignCenter);
    // The holder starts with only a layout; showError() and showRows() put the error or empty
    // widget into it when needed.
    new QVBoxLayout(stateHolder_);
    view_->setModel(model_);
    view_->setItemDelegate(new ContactRowDelegate(view_));
    view_->setFrameShape(QFrame::NoFrame);
    // Headers and rows differ in height, so the view has to ask sizeHint() for each row instead of
    // reusing the first answer.
    view_->setUniformItemSizes(false);
    view_->setMouseTracking(true);
    // The selected look comes from SelectedRole, not from the view. The view still keeps a current
    // row, which FriendRequestsList uses for the keyboard.
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    stack_->addWidget(spinner_);
    stack_->addWidget(stateHolder_);
    stack_->addWidget(view_);
    connect(view_, &QListView::clicked, this, [this](const QModelIndex& index) {
        // clicked() carries no position, so the cursor is read and made relative to the row: a
        // cursor at y 130 in a row that starts at 120 gives 10.
        const QPoint pos = view_->viewport()->mapFromGlobal(QCursor::pos());
        clickRow(index.row(), pos - view_->visualRect(index).topLeft());
    });
}

ContactListPane::~ContactListPane() = default;

QString ContactListPane::stateText() const {
    if (auto* empty = qobject_cast<EmptyState*>(state_)) return empty->text();
    if (auto* error = qobject_cast<ErrorState*>(state_)) return error->message();
    return {};
}

QWidget* ContactListPane::retryButton() const {
    auto* error = qobject_cast<ErrorState*>(state_);
    return error ? error->retryButton() : nullptr;
}

void ContactListPane::clickRow(int row, std::optional<QPoint> pos) {
    if (row < 0 || row >= int(model_->rows().size())) return;
    // A copy, because the handler may lead to setRows(), which would leave a reference into the
    // old rows dangling.
    const ContactRow copy = model_->rows()[size_t(row)];
    // Without a position the handler gets a point outside the row. Friend and group rows ignore
    // the position anyway.
    rowClicked(copy, pos.value_or(QPoint(-1, -1)));
}

// Does nothing by default. SentFriendRequestsList leaves it at that, so its rows do not react to
// clicks.
void ContactListPane::rowClicked(const ContactRow&, const QPoint&) {}

void ContactListPane::showLoading() {
    shown_ = Shown::loading;
    stack_->setCurrentWidget(spinner_);
}

void ContactListPane::showError(const QString& sentence, std::function<void()> retry) {
    // The previous state widget goes first, or the holder would show both. Deleting a widget also
    // takes it out of its layout.
    delete state_;
    state_ = new ErrorState(sentence, std::move(retry), stateHolder_);
    stateHolder_->layout()->addWidget(state_);
    shown_ = Shown::error;
    stack_->setCurrentWidget(stateHolder_);
}

void ContactListPane::showRows(std::vector<ContactRow> rows, const QString& emptyText) {
    if (rows.empty()) {
        // The old rows are dropped as well, so code that reads the model does not find entries the
        // user no longer sees.
        model_->setRows({});
        delete state_;
        state_ = new EmptyState(emptyText, stateHolder_);
        stateHolder_->layout()->addWidget(state_);
        shown_ = Shown::empty;
        stack_->setCurrentWidget(stateHolder_);
        return;
    }
    model_->setRows(std::move(rows));
    shown_ = Shown::rows;
    stack_->setCurrentWidget(view_);
}

// A value wins over an error and an error over loading, so a list that still has its value is
// shown even if an error comes with it. Callers have to name V, because it cannot be deduced from
// a lambda passed as std::function.
template <typename V>
void ContactListPane::showValue(const AsyncValue<V>& value, std::function<void()> retry,
                                const std::function<std::vector<ContactRow>(const V&)>& build,
                                const QString& emptyText) {
    // A reload keeps the rows it had until the new list is in.
    if (const V* list = value.valueOrNull())
        showRows(build(*list), emptyText);
    else if (value.hasError())
        showError(friendlyContactError(value.error()), std::move(retry));
    else
        showLoading();
}

// ---- friends ----

FriendsList::FriendsList(ProviderContainer& container, std::function<void(const FriendContact&)> onSelect,
                         QWidget* parent)
    : ContactListPane(container, kFriendAvatar, parent),
      onSelect_(std::move(onSelect)),
      strip_(new LetterStrip(this)) {
    // The strip lies over the right edge of the list and only displays letters; letting the mouse
    // through keeps the rows beneath it clickable.
    strip_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Started after strip_ has been made, because redraw() uses it.
    subscription_ = std::make_unique<Subscription>(
        container_.watch(friendsProvider, this, [this](const AsyncValue<QList<FriendContact>>& value) {
            value_ = value;
            redraw();
        }));
}

void FriendsList::setSearch(const QString& search) {
    // An unchanged text is skipped, since redraw() would reset the model and with it the view's
    // current row.
    if (search_ == search) return;
    search_ = search;
    redraw();
}

void FriendsList::setSelectedId(const QString& friendId) {
    model()->setSelectedId(friendId);
}

void FriendsList::redraw() {
    // The lambdas capture the container and the search text instead of this, so the retry action
    // handed to the error widget does not depend on the list.
    ProviderContainer* container = &container_;
    const QString search = search_;
    showValue<QList<FriendContact>>(
        value_, [container] { container->invalidate(friendsProvider); },
        [search](const QList<FriendContact>& list) { return buildFriendRows(list, search); },
        QStringLiteral("暂无好友"));
    // Read only while rows are shown: under the loading or error state the model may still hold
    // the rows of an earlier list.
    letterTexts_ = shown() == Shown::rows ? indexLetters(model()->rows()) : QStringList();
    strip_->setLetters(letterTexts_);
    strip_->setVisible(!letterTexts_.isEmpty());
    // The strip is a sibling of the stacked pages, so it has to be lifted above whichever page is
    // current now.
    strip_->raise();
}

void FriendsList::resizeEvent(QResizeEvent* event) {
    ContactListPane::resizeEvent(event);
    // The strip is not part of the stacked layout, so its place has to be set by hand after each
    // resize.
    strip_->setGeometry(width() - kLetterStripWidth, 0, kLetterStripWidth, height());
}

void FriendsList::rowClicked(const ContactRow& row, const QPoint&) {
    if (row.kind != ContactRow::Kind::friendRow || !onSelect_) return;
    // The row holds only what is displayed, so the full contact is found again by id in the last
    // value. If the friend is no longer in it, nothing is selected.
    for (const FriendContact& f : value_.valueOr({}))
        if (f.friendId == row.id) return onSelect_(f);
}

// ---- groups ----

GroupsList::GroupsList(ProviderContainer& container, std::function<void(const GroupContact&)> onSelect,
                       QWidget* parent)
    : ContactListPane(container, kRowAvatar, parent), onSelect_(std::move(onSelect)) {
    subscription_ = std::make_unique<Subscription>(
        container_.watch(groupsProvider, this, [this](const AsyncValue<QList<GroupContact>>& value) {
            value_ = value;
            redraw();
        }));
}

void GroupsList::setSearch(const QString& search) {
    if (search_ == search) return;
    search_ = search;
    // Filters the list already held in value_; nothing is fetched again.
    redraw();
}

void GroupsList::setSelectedId(const QString& groupId) {
    model()->setSelectedId(groupId);
}

void GroupsList::redraw() {
    ProviderContainer* container = &container_;
    const QString search = search_;
    showValue<QList<GroupContact>>(
        value_, [container] { container->invalidate(groupsProvider); },
        [search](const QList<GroupContact>& list) { return buildGroupRows(list, search); },
        QStringLiteral("暂无群聊"));
}

void GroupsList::rowClicked(const ContactRow& row, const QPoint&) {
    // Each row in this list is a group, so there are no headers to turn away first.
    if (!onSelect_) return;
    // Stops at the first match, so the callback runs once even if an id occurs twice.
    for (const GroupContact& g : value_.valueOr({}))
        if (g.id == row.id) return onSelect_(g);
}

// ---- received requests ----

FriendRequestsList::FriendRequestsList(ProviderContainer& container, QWidget* parent)
    : ContactListPane(container, kRowAvatar, parent) {
    subscription_ = std::make_unique<Subscription>(
        container_.watch(friendRequestsProvider, this, [this](const AsyncValue<QList<FriendRequest>>& value) {
            ProviderContainer* c = &container_;
            showValue<QList<FriendRequest>>(
                value, [c] { c->invalidate(friendRequestsProvider); },
                [](const QList<FriendRequest>& list) { return buildRequestRows(list); },
                QStringLiteral("暂无好友申请"));
            // New rows reset the model, which clears the current row without emitting
            // currentChanged, so the ring has to be updated here too.
            showKeyButton();
        }));
    // The filter sees the keys before the view does, which lets Left and Right choose a button.
    view()->installEventFilter(this);
    // A view gets a new selection model with each setModel(), so this connection lasts only as
    // long as the model set by the base constructor stays.
    connect(view()->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { showKeyButton(); });
}

void FriendRequestsList::rowClicked(const ContactRow& row, const QPoint& posInRow) {
    // Answered requests show a status text where the buttons were, so a click there must not send
    // anything.
    if (row.kind != ContactRow::Kind::request || !row.pending) return;
    // The position is relative to the row, so the row rectangle is set at the origin before the
    // delegate works out its button rectangles.
    const QRect rect(0, 0, view()->viewport()->width(), kRequestRowHeight);
    const QString where = QStringLiteral("FriendRequestsList.handle");
    if (ContactRowDelegate::acceptRect(rect).contains(posInRow))
        fireAndForget(handle(row.id, true), where);
    else if (ContactRowDelegate::rejectRect(rect).contains(posInRow))
        fireAndForget(handle(row.id, false), where);
}

// The pointer leads into the model's own rows and is valid only until the next setRows().
const ContactRow* FriendRequestsList::currentRequest() const {
    const QModelIndex current = view()->currentIndex();
    if (!current.isValid() || current.row() >= int(model()->rows().size())) return nullptr;
    const ContactRow& row = model()->rows()[size_t(current.row())];
    return row.kind == ContactRow::Kind::request && row.pending ? &row : nullptr;
}

void FriendRequestsList::showKeyButton() {
    // The ring is shown only while the view has the focus, since the keys reach it only then.
    const ContactRow* row = view()->hasFocus() ? currentRequest() : nullptr;
    using KeyButton = ContactRowsModel::KeyButton;
    model()->setKeyButton(row ? row->id : QString(),
                          !row ? KeyButton::none : keyOnAccept_ ? KeyButton::accept : KeyButton::reject);
}

bool FriendRequestsList::eventFilter(QObject* watched, QEvent* event) {
    if (watched != view()) return ContactListPane::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        // The view sets its current row while it takes the focus: look after it has.
        QTimer::singleShot(0, this, [this] { showKeyButton(); });
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
            // Right means accept because that button is painted at the right end. The choice is
            // one flag for the whole list, so it carries over when the current row changes.
            keyOnAccept_ = key->key() == Qt::Key_Right;
            showKeyButton();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (const ContactRow* row = currentRequest()) {
                // The coroutine receives its own copy of the id, so the row may be replaced while
                // the answer is under way.
                fireAndForget(handle(row->id, keyOnAccept_), QStringLiteral("FriendRequestsList.key"));
                return true;
            }
            // Without a pending request on the current row the key is left to the view.
            return false;
        default:
            return false;
    }
}

QCoro::Task<void> FriendRequestsList::handle(QString requestId, bool accept) {
    // Drops a second click or key press for the same request. Other requests can be answered
    // meanwhile, since the busy state is kept per id.
    if (model()->isBusy(requestId)) co_return;
    QPointer<FriendRequestsList> self(this);
    // container_ is reached through this, which may be gone after the co_await. The local pointer
    // lets the invalidations run even then, provided the container itself outlives the task.
    ProviderContainer* container = &container_;
    model()->setBusy(requestId, true);
    try {
        auto repository = container->read(contactsRepositoryProvider);
        co_await repository->handleFriendRequest(requestId, accept);
        container->invalidate(friendRequestsProvider);
        // Only an accepted request adds a friend, so a rejection leaves the friends list as it is.
        if (accept) container->invalidate(friendsProvider);
    } catch (const std::exception& error) {
        if (self) showTransientBar(self, actionErrorText(error), AppTheme::of(self).colors().error);
    }
    // Reached after success and after a reported error alike, so a failed request can be answered
    // again.
    if (self) self->model()->setBusy(requestId, false);
}

// ---- sent requests ----

SentFriendRequestsList::SentFriendRequestsList(ProviderContainer& container, QWidget* parent)
    : ContactListPane(container, kRowAvatar, parent) {
    view()->setCursor(Qt::ArrowCursor);
    // The value is turned into rows at once and not stored: this list has neither a search to
    // repeat nor a click that looks an entry up.
    subscription_ = std::make_unique<Subscription>(container_.watch(
        sentFriendRequestsProvider, this, [this](const AsyncValue<QList<SentFriendRequest>>& value) {
            ProviderContainer* c = &container_;
            showValue<QList<SentFriendRequest>>(
                value, [c] { c->invalidate(sentFriendRequestsProvider); },
                [](const QList<SentFriendRequest>& list) { return buildSentRequestRows(list); },
                QStringLiteral("暂无发出的申请"));
        }));
}

}  // namespace orvane

#include "moc_contact_lists.cpp"
