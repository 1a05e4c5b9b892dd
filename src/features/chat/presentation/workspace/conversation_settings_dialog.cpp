/*
 * Builds the settings sheet of one conversation and carries out what the user picks in it.
 * Provider values land in sources_, deriveConversationSettings turns them and the conversation
 * into facts_, and rebuild() draws the whole body anew from facts_, conversation_ and busy_. Later
 * changes of state queue a rebuild through scheduleRebuild instead of editing the rows in place.
 * The actions are coroutines that ask the user first where needed and hand their repository calls
 * to run(), which lets one of them work at a time. The sheet may close or be destroyed during a
 * wait, so they hold a QPointer to it and copies of what they still need.
 */
#include "features/chat/presentation/workspace/conversation_settings_dialog.h"

#include "core/widgets/app_full_text.h"
#include "core/widgets/app_plain_text.h"
#include "features/providers/share_opener.h"
#include "features/providers/state_providers.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_binding.h"
#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_group_avatar.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_modal_overlay.h"
#include "core/widgets/app_transient_bar.h"
#include "features/chat/data/chat_repository.h"
#include "features/chat/presentation/workspace/friend_selection_dialog.h"
#include "features/chat/presentation/workspace/group_edit_dialog.h"
#include "features/chat/presentation/workspace/group_members_dialog.h"
#include "features/contacts/data/contacts_repository.h"
#include "features/contacts/presentation/contact_chat_opening.h"
#include "features/contacts/presentation/contact_prompts.h"
#include "core/errors/api_error_text.h"
#include "features/contacts/presentation/user_profile_dialog.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kPrivateAvatar = 56;
constexpr int kGroupAvatar = 48;
constexpr int kTileAvatar = 40;
// Counted in lines of text; a longer announcement scrolls inside its own block and does not
// stretch the sheet.
constexpr int kAnnouncementLines = 12;  // the group announcement shown before it scrolls
constexpr int kTileWidth = 72;
constexpr int kTileGap = 8;
constexpr int kTileRowGap = 12;
// Five tiles of 72 pixels and four gaps of 8 take 392 pixels, and the summary's side margins of 16
// make that 424. The sheet must be at least this wide, since its horizontal scroll bar is switched
// off.
constexpr int kTilesPerRow = 5;
constexpr int kSlideMs = 220;
// The systemAccount value of a friend that is a platform service account. Such a peer gets its own
// summary line and neither the strong notification switch nor the command that creates a group.
constexpr int kSettingsSystemAccount = 1;
const QColor kSettingsAccent(0xFF0F62FE);
const QColor kGroupColor(0xFF0043CE);
const QColor kSettingsGrey(0xFF6F6F6F);
// A server id that begins with this does not count as one: pinning and muting are refused for such
// a conversation.
const QString kLocalPrefix = QStringLiteral("local:");

// The sheet's type: a pixel size, a weight and a colour of its own.
template <typename L>
L* styled(L* l, int pixelSize, bool bold, const QColor& color) {
    // Changes a copy of the label's font, so the family and whatever else the label already had
    // stay. The pointer comes back with its own type, which lets lineLabel return an
    // AppElidedLabel whose fullText() the sheet reads later.
    QFont font = l->font();
    font.setPixelSize(pixelSize);
    if (bold) font.setWeight(QFont::DemiBold);
    l->setFont(font);
    // The default colour is an invalid QColor; no style sheet is set for it and the label keeps
    // the colour it would have anyway.
    if (color.isValid()) l->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return l;
}

QLabel* label(const QString& text, QWidget* parent, int pixelSize, bool bold = false, const QColor& color = {}) {
    // Names and the announcement are other people's text.
    return styled(plainLabel(text, parent), pixelSize, bold, color);
}

// A name or a nickname: one line, cut to the room the sheet gives it.
AppElidedLabel* lineLabel(const QString& text, QWidget* parent, int pixelSize, bool bold = false,
                          const QColor& color = {}) {
    return styled(new AppElidedLabel(text, parent), pixelSize, bold, color);
}

// With the Plain shadow the line is drawn in the frame's foreground colour, which is why the style
// sheet sets "color" and not a background.
QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: #e0e0e0;"));
    return line;
}

// A flat clickable area at least `minHeight` high: the theme's filled-button rules (fill,
// padding, a 36-pixel minimum that would replace the height set in code) stay off it.
// The style sheet's min-width replaces any minimum width set in code once the button is
// polished, so a button that needs a width passes it here.
void makeFlatButton(QPushButton* button, int minHeight, int minWidth = 0) {
    button->setFlat(true);
    button->setMinimumSize(minWidth, minHeight);
    // arg() fills the lowest numbered marker first, whatever its place in the text. The first call
    // therefore puts minHeight into %1 and the second minWidth into %2, although %2 stands earlier
    // in the string. A member tile with a height of 80 and a width of 72 gets "min-width: 72px;
    // min-height: 80px".
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; background: transparent;"
                                         " padding: 0px; min-width: %2px; min-height: %1px; }"
                                         "QPushButton:hover { background: rgba(0, 0, 0, 0.04); }")
                              .arg(minHeight)
                              .arg(minWidth));
}

// A flat clickable row: icon, title, optional subtitle and an optional trailing chevron.
QPushButton* commandRow(QWidget* parent, char32_t icon, const QString& title, const QString& subtitle,
                        const QColor& color, bool chevron) {
    auto* row = new QPushButton(parent);
    // One line of text needs 44 pixels, a title with a subtitle 56. The height is fixed here, so a
    // subtitle cannot be added to a finished row without a new call.
    makeFlatButton(row, subtitle.isEmpty() ? 44 : 56);
    row->setAutoDefault(false);
    // command() and commandTitles() find a row by this property, because the button's own text
    // stays empty: the title is drawn by a child label.
    row->setProperty("commandTitle", title);
    row->setAccessibleName(title);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(16, 6, 12, 6);
    auto* iconLabel = new QLabel(row);
    iconLabel->setPixmap(AppIcon::icon(icon, 18, color.isValid() ? color : kSettingsGrey).pixmap(18, 18));
    layout->addWidget(iconLabel);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel* titleLabel = label(title, row, 14, false, color);
    titleLabel->setObjectName(QStringLiteral("commandTitle"));
    texts->addWidget(titleLabel);
    if (!subtitle.isEmpty()) {
        QLabel* sub = lineLabel(subtitle, row, 12, false, kSettingsGrey);
        // commandSubtitle() looks the label up by this name within its row, so the two strings
        // must stay equal.
        sub->setObjectName(QStringLiteral("commandSubtitle"));
        texts->addWidget(sub);
    }
    layout->addLayout(texts, 1);
    if (chevron) {
        auto* arrow = new QLabel(row);
        arrow->setPixmap(AppIcon::icon(AppIcons::kChevronRight, 16, kSettingsGrey).pixmap(16, 16));
        layout->addWidget(arrow);
    }
    // The labels cover most of the button and would take hover and presses for themselves; made
    // transparent, they let the button see them. This has to come after the last child is added,
    // since findChildren sees just what exists by then.
    for (QWidget* child : row->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    return row;
}

// The switch has no default, so a compiler that checks enum switches can point at a kind added
// later without an icon. The chevron after it serves a value outside the listed kinds.
char32_t commandIcon(SettingsCommandKind kind) {
    switch (kind) {
        case SettingsCommandKind::members:
            return AppIcons::kUsers;
        case SettingsCommandKind::addMembers:
        case SettingsCommandKind::createGroup:
            return AppIcons::kUserPlus;
        case SettingsCommandKind::editGroup:
            return AppIcons::kPenLine;
        case SettingsCommandKind::shareQrCode:
            return AppIcons::kQrCode;
        case SettingsCommandKind::groupNickname:
            return AppIcons::kUser;
        case SettingsCommandKind::search:
            return AppIcons::kSearch;
    }
    return AppIcons::kChevronRight;
}

// The modal layer over the window, clear itself, with the sheet sliding in at its right edge
// and out again when it closes; a click beside the sheet or Escape closes it.
class SettingsSheetHost : public AppModalOverlay {
public:
    explicit SettingsSheetHost(QWidget* window) : AppModalOverlay(window) {}

    // The sheet starts with its left edge at width(), just past the right border, and slides left
    // by its own width. On closed() it takes the same way back. The outgoing animation deletes
    // itself when it stops, and its destroyed signal then deletes the host together with the
    // sheet, its child. Nobody else needs to delete either of them.
    void place(ConversationSettingsDialog* sheet) {
        sheet_ = sheet;
        sheet->setParent(this);
        sheet->setGeometry(width(), 0, ConversationSettingsDialog::kWidth, height());
        slide(QPoint(width() - ConversationSettingsDialog::kWidth, 0), QEasingCurve::OutCubic);
        connect(sheet, &ConversationSettingsDialog::closed, this, [this] {
            release();
            QPropertyAnimation* out = slide(QPoint(width(), 0), QEasingCurve::InCubic);
            connect(out, &QObject::destroyed, this, &QObject::deleteLater);
        });
    }

protected:
    // While the overlay is modal, a resize puts the sheet back at the right edge in full height.
    // Once it is not, the position is left to the animation, so a resize does not pull a leaving
    // sheet back in.
    void resizeEvent(QResizeEvent*) override {
        if (sheet_ && isModal())
            sheet_->setGeometry(width() - ConversationSettingsDialog::kWidth, 0, ConversationSettingsDialog::kWidth,
                                height());
    }
    // A press that the sheet's own widgets ignore travels up to this host with its position mapped
    // to the host. The geometry test tells it from a press beside the sheet, which closes it.
    // Accepting the event keeps it from going on to the window below.
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (sheet_ && !sheet_->geometry().contains(event->position().toPoint())) sheet_->closeSheet();
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && sheet_) {
            sheet_->closeSheet();
            return;
        }
        AppModalOverlay::keyPressEvent(event);
    }

private:
    // Stops a slide that is still running, so that two animations never write "pos" at once, and
    // starts from where the sheet is now. A sheet closed halfway through its entrance turns back
    // from that point without a jump.
    QPropertyAnimation* slide(QPoint to, QEasingCurve::Type curve) {
        if (running_) running_->stop();
        auto* animation = new QPropertyAnimation(sheet_, "pos", this);
        animation->setDuration(kSlideMs);
        animation->setEasingCurve(curve);
        animation->setStartValue(sheet_->pos());
        animation->setEndValue(to);
        running_ = animation;
        animation->start(QAbstractAnimation::DeleteWhenStopped);
        return animation;
    }

    // Both pointers clear themselves: sheet_ when the sheet is destroyed, and running_ when a
    // finished animation deletes itself, so the checks before their use hold without any
    // resetting.
    QPointer<ConversationSettingsDialog> sheet_;
    QPointer<QPropertyAnimation> running_;
};

}  // namespace

// ---- what the sheet derives ----

ConversationSettingsFacts deriveConversationSettings(const Conversation& conversation,
                                                     const ConversationSettingsSources& sources) {
    // Works from its two arguments alone and can be called again at any time. A source without a
    // value leaves its facts at their defaults, and the next provider change derives everything
    // afresh.
    ConversationSettingsFacts facts;
    facts.group = conversation.type() == ConversationType::Group;
    const QString& target = conversation.targetId();
    // Until the friends list has a value, peerFriend stays empty and the peer of a private chat is
    // treated like someone outside the contacts. The lookup also runs for groups, but the facts
    // below read peerFriend for private chats alone.
    if (const QList<FriendContact>* friends = sources.friends.valueOrNull())
        for (const FriendContact& f : *friends)
            if (f.friendId == target) {
                facts.peerFriend = f;
                break;
            }
    if (facts.group) {
        // The group's own detail wins over its entry in the group list. The list is searched while
        // the detail has no value, so the name and the announcement can show before the detail
        // arrives. With neither, groupRecord stays empty and the conversation's own title and
        // picture stand in.
        if (const GroupContact* detail = sources.groupDetail.valueOrNull()) {
            facts.groupRecord = *detail;
        } else if (const QList<GroupContact>* groups = sources.groups.valueOrNull()) {
            for (const GroupContact& g : *groups)
                if (g.id == target) {
                    facts.groupRecord = g;
                    break;
                }
        }
        if (const QList<GroupMemberContact>* members = sources.members.valueOrNull()) {
            facts.membersLoaded = true;
            facts.members = *members;
        } else {
            // An error counts as a failure when there is no member list at all. If a list is held,
            // it is shown and this flag stays false.
            facts.membersFailed = sources.members.hasError();
        }
    } else {
        // A private chat has no members to wait for, so its empty list counts as loaded.
        facts.membersLoaded = true;
    }
    // Without this check an empty user id could match a member whose id is empty too, and give
    // that member's role to the user.
    if (!sources.userId.isEmpty())
        for (const GroupMemberContact& m : facts.members)
            if (m.userId == sources.userId) {
                facts.own = m;
                break;
            }
    // Role 1 is an administrator and 2 the owner, as the labels on the member tiles show, so "at
    // least 1" includes both. Until the members are loaded, own is empty and this is false.
    facts.manager = facts.own && facts.own->role >= 1;
    // Ownership can come from the member list or from the group record, so it may be known before
    // the members are. With the record naming this user and the members still loading, owner is
    // true while manager is false: the sheet offers to dissolve the group but not yet to add
    // members.
    facts.owner = (facts.own && facts.own->role == 2) ||
                  (facts.groupRecord && !sources.userId.isEmpty() && facts.groupRecord->ownerId == sources.userId);
    const bool privateChat = !facts.group;
    // Three outcomes for a private chat: a friend gets a working switch, a peer who is no friend
    // gets a disabled one with a hint, and a service account gets none because both flags are
    // false. A group gets none either.
    facts.strongNotifyOffered = privateChat && facts.peerFriend && facts.peerFriend->systemAccount != kSettingsSystemAccount;
    facts.strongNotifyNeedsFriend = privateChat && !facts.peerFriend;
    const QString& serverId = conversation.serverId();
    // An empty id and one such as "local:42" give false, while "42" gives true. setFlag relies on
    // this before it calls the repository.
    facts.serverConversation = !serverId.isEmpty() && !serverId.startsWith(kLocalPrefix);

    if (facts.group) {
        facts.name = facts.groupRecord ? facts.groupRecord->name : conversation.title();
        facts.avatarUrl = facts.groupRecord ? facts.groupRecord->avatar : conversation.avatarUrl();
        // The record's count is preferred to the loaded list. A record with memberCount 120 gives
        // "群聊 · 120 人" even if fewer members are loaded; without a record, three loaded members
        // give 3.
        const qint64 count = facts.groupRecord ? facts.groupRecord->memberCount : qint64(facts.members.size());
        facts.summaryLine = QStringLiteral("群聊 · %1 人").arg(count);
    } else {
        facts.name = facts.peerFriend ? facts.peerFriend->displayName() : conversation.title();
        facts.avatarUrl = facts.peerFriend ? facts.peerFriend->friendAvatar : conversation.avatarUrl();
        if (!facts.peerFriend)
            facts.summaryLine = QStringLiteral("点击查看资料或添加到通讯录");
        else if (facts.peerFriend->systemAccount == kSettingsSystemAccount)
            facts.summaryLine = QStringLiteral("平台服务账号 · 点击查看资料");
        else
            facts.summaryLine = QStringLiteral("通讯录好友 · 点击查看资料");
    }
    return facts;
}

// The order of appending is the order of the rows. What is offered depends on the facts, so a
// command can appear or vanish with the next rebuild as providers answer.
QList<SettingsCommand> conversationSettingsCommands(const ConversationSettingsFacts& facts) {
    QList<SettingsCommand> commands;
    if (facts.group) {
        commands.append({SettingsCommandKind::members, QStringLiteral("查看全部群成员"),
                         facts.manager ? QStringLiteral("可按来源筛选并移除成员")
                                       : QStringLiteral("查看成员角色、来源与邀请信息")});
        if (facts.manager)
            commands.append(
                {SettingsCommandKind::addMembers, QStringLiteral("添加群成员"), QStringLiteral("邀请通讯录好友进入本群")});
        // Editing starts from the record's present name and announcement, so being a manager is
        // not enough: the record must be there as well.
        if (facts.manager && facts.groupRecord)
            commands.append(
                {SettingsCommandKind::editGroup, QStringLiteral("编辑群资料"), QStringLiteral("修改群名称与群公告")});
        if (facts.groupRecord)
            commands.append(
                {SettingsCommandKind::shareQrCode, QStringLiteral("分享群二维码"), QStringLiteral("生成群邀请二维码")});
        // The nickname itself serves as the subtitle. An empty one, or a user not found among the
        // members, reads "未设置".
        const QString nickname = facts.own ? facts.own->nickname : QString();
        commands.append({SettingsCommandKind::groupNickname, QStringLiteral("我的群昵称"),
                         nickname.isEmpty() ? QStringLiteral("未设置") : nickname});
    } else if (facts.peerFriend && facts.peerFriend->systemAccount != kSettingsSystemAccount) {
        // Reached for a friend who is not a service account. Other peers of a private chat get the
        // search command alone.
        commands.append({SettingsCommandKind::createGroup, QStringLiteral("添加成员并创建群聊"), QString()});
    }
    // Every conversation has this command, and it stands last; rebuild() draws a divider above it.
    commands.append({SettingsCommandKind::search, QStringLiteral("查找聊天内容"), QString()});
    return commands;
}

// ---- the sheet ----

ConversationSettingsDialog::ConversationSettingsDialog(ProviderContainer& container, Conversation conversation,
                                                       QString userId, std::function<void()> openSearch,
                                                       QWidget* parent)
    : QWidget(parent),
      container_(container),
      conversation_(std::move(conversation)),
      userId_(std::move(userId)),
      openSearch_(std::move(openSearch)) {
    setObjectName(QStringLiteral("conversationSettings"));
    setAutoFillBackground(true);
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QWidget(this);
    header->setFixedHeight(kHeaderHeight);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 0, 12, 0);
    const bool group = conversation_.type() == ConversationType::Group;
    title_ = label(group ? QStringLiteral("群聊设置") : QStringLiteral("聊天设置"), header, 16, true);
    headerRow->addWidget(title_);
    headerRow->addStretch();
    auto* close = new QToolButton(header);
    close->setObjectName(QStringLiteral("settingsClose"));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("关闭"));
    close->setIcon(AppIcon::icon(AppIcons::kX, 18, AppTheme::of(this).iconColor()));
    // The button, Escape and a click beside the sheet all end in closeSheet(), which tolerates
    // repeated calls.
    connect(close, &QToolButton::clicked, this, &ConversationSettingsDialog::closeSheet);
    closeButton_ = close;
    headerRow->addWidget(close);
    layout->addWidget(header);
    layout->addWidget(divider(this));
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("conversationSettingsScroll"));
    scroll_->setFrameShape(QFrame::NoFrame);
    // The body takes the viewport's width, which gives the elided labels a width to be cut to.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    layout->addWidget(scroll_, 1);
    // The progress line runs over the header's top edge.
    progress_ = new QProgressBar(this);
    // An empty range turns the bar into a moving indicator without a percentage.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->setFixedHeight(2);
    // The bar is in no layout, so its place is set by hand. That lets it lie over the header
    // without pushing the content down when it appears.
    progress_->setGeometry(0, 0, kWidth, 2);
    progress_->hide();

    sources_.userId = userId_;
    const QString target = conversation_.targetId();
    // Makes a callback that stores a new provider value in its slot of sources_ and then derives
    // the facts again. The slot is the address of a member of this object, so the callback must
    // not outlive the sheet.
    auto watchInto = [this](auto* slot) {
        return [this, slot](const auto& value) {
            *slot = value;
            readSources();
        };
    };
    sources_.friends = container_.read(friendsProvider);
    subscriptions_.push_back(container_.watch(friendsProvider, this, watchInto(&sources_.friends)));
    if (group) {
        // Members join and leave on other clients: the kept answers show at once and are asked
        // afresh below; the chat's header counts again with them.
        const bool keptDetail = container_.exists(groupDetailProvider(target));
        // Both questions are asked before the reads below, so that they tell an answer already
        // kept from one the read itself asks for. Moved after the reads, a fresh request could
        // pass for a kept one and be made twice.
        const bool keptMembers = container_.exists(groupManagementMembersProvider(target));
        sources_.groupDetail = container_.read(groupDetailProvider(target));
        sources_.groups = container_.read(groupsProvider);
        sources_.members = container_.read(groupManagementMembersProvider(target));
        subscriptions_.push_back(container_.watch(groupDetailProvider(target), this, watchInto(&sources_.groupDetail)));
        subscriptions_.push_back(container_.watch(groupsProvider, this, watchInto(&sources_.groups)));
        subscriptions_.push_back(
            container_.watch(groupManagementMembersProvider(target), this, watchInto(&sources_.members)));
        // By now the watches are in place, so the new answers reach sources_ through their
        // callbacks and queue a rebuild.
        if (keptDetail) container_.invalidate(groupDetailProvider(target));
        if (keptMembers) container_.invalidate(groupManagementMembersProvider(target));
        if (container_.exists(groupMembersProvider(target))) container_.invalidate(groupMembersProvider(target));
    }
    // The first build is done directly and not queued, so the sheet already has its content when
    // it slides in.
    facts_ = deriveConversationSettings(conversation_, sources_);
    rebuild();
}

ConversationSettingsDialog::~ConversationSettingsDialog() = default;

void ConversationSettingsDialog::readSources() {
    facts_ = deriveConversationSettings(conversation_, sources_);
    scheduleRebuild();
}

// Rebuilding replaces the rows, so it never runs inside a row's own click.
void ConversationSettingsDialog::scheduleRebuild() {
    // Several changes in one turn of the event loop share one rebuild: if the detail, the groups
    // and the members all change, the first call queues it and the other two return here.
    if (rebuildQueued_) return;
    rebuildQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before rebuild() runs, so a request made during the build queues another one
            // and is not lost. The sheet is the context of the queued call; if it is destroyed
            // first, Qt drops the call.
            rebuildQueued_ = false;
            rebuild();
        },
        Qt::QueuedConnection);
}

void ConversationSettingsDialog::closeSheet() {
    // closed() goes out once, so the host starts a single way out. The flag stays set while the
    // sheet slides away and still exists; that is why the actions test closed_ after a wait and
    // not just whether the pointer is alive.
    if (closed_) return;
    closed_ = true;
    Q_EMIT closed();
}

// Makes the top block and fills summaryName_, summaryLine_, membersText_ and memberTiles_.
// rebuild() must have cleared these first, as this method appends to the tile list and leaves
// membersText_ alone when there is nothing to say.
QWidget* ConversationSettingsDialog::buildSummary(QWidget* parent) {
    auto* summary = new QWidget(parent);
    auto* column = new QVBoxLayout(summary);
    column->setContentsMargins(16, 12, 16, 8);
    QPointer<ConversationSettingsDialog> self(this);
    ProviderContainer* container = &container_;
    const QString target = conversation_.targetId();
    // In a private chat the whole summary is one button that opens the peer's profile, and the
    // method ends here. A group's summary is not clickable; its member tiles are.
    if (!facts_.group) {
        auto* row = new QPushButton(summary);
        row->setObjectName(QStringLiteral("privateSummary"));
        makeFlatButton(row, kPrivateAvatar + 16);
        auto* line = new QHBoxLayout(row);
        line->addWidget(new AppAvatar(facts_.name, facts_.avatarUrl, kPrivateAvatar, kSettingsAccent, true, {}, row));
        auto* texts = new QVBoxLayout;
        summaryName_ = lineLabel(facts_.name, row, 16, true);
        summaryLine_ = lineLabel(facts_.summaryLine, row, 12, false, kSettingsGrey);
        texts->addWidget(summaryName_);
        texts->addWidget(summaryLine_);
        line->addLayout(texts, 1);
        for (QWidget* child : row->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(row, &QPushButton::clicked, this, [self, container, target] {
            if (self) fireAndForget(showUserProfileDialog(self, *container, target), QStringLiteral("settings.profile"));
        });
        column->addWidget(row);
        return summary;
    }
    auto* line = new QHBoxLayout;
    line->addWidget(new AppGroupAvatar(facts_.name, facts_.avatarUrl, {}, kGroupAvatar, kGroupColor, {}, summary));
    auto* texts = new QVBoxLayout;
    summaryName_ = lineLabel(facts_.name, summary, 16, true);
    summaryLine_ = lineLabel(facts_.summaryLine, summary, 12, false, kSettingsGrey);
    texts->addWidget(summaryName_);
    texts->addWidget(summaryLine_);
    line->addLayout(texts, 1);
    column->addLayout(line);
    column->addWidget(label(QStringLiteral("群成员"), summary, 13, true));
    // Loading does not end the method: members already held are still drawn below the line.
    if (sources_.members.isLoading()) {
        auto* loading = new QProgressBar(summary);
        loading->setRange(0, 0);
        loading->setTextVisible(false);
        loading->setFixedHeight(2);
        column->addWidget(loading);
    }
    // A failed load and an empty but loaded list each get a text in place of the tiles. While
    // nothing has loaded yet neither condition holds, and the grid below simply stays empty.
    if (facts_.membersFailed || (facts_.membersLoaded && facts_.members.isEmpty())) {
        membersText_ = label(facts_.membersFailed ? QStringLiteral("群成员加载失败") : QStringLiteral("暂无群成员资料"),
                             summary, 12, false, kSettingsGrey);
        column->addWidget(membersText_);
        return summary;
    }
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(kTileGap);
    grid->setVerticalSpacing(kTileRowGap);
    const int shown = std::min<int>(kShownMembers, int(facts_.members.size()));
    for (int i = 0; i < shown; ++i) {
        const GroupMemberContact& m = facts_.members[i];
        const QString name = m.effectiveDisplayName();
        auto* tile = new QPushButton(summary);
        // The height of 40 + 40 = 80 pixels leaves room for the name and the role under the
        // picture. The width goes in here too, since the button's style sheet would override a
        // minimum set in code.
        makeFlatButton(tile, kTileAvatar + 40, kTileWidth);
        tile->setFixedWidth(kTileWidth);
        tile->setProperty("memberName", name);
        auto* tileLayout = new QVBoxLayout(tile);
        tileLayout->setContentsMargins(0, 0, 0, 0);
        tileLayout->setSpacing(2);
        tileLayout->addWidget(new AppAvatar(name, m.avatar, kTileAvatar, kSettingsAccent, true, {}, tile), 0, Qt::AlignHCenter);
        QLabel* text = label(QString(), tile, 11);
        // A plain label does not shorten its text, so the name is cut to the tile's 72 pixels
        // beforehand. The font has to be set by then, because its metrics decide where the cut
        // falls. memberTiles_ keeps the full name.
        text->setText(elidedShownLine(text->fontMetrics(), name, Qt::ElideRight, kTileWidth));
        text->setAlignment(Qt::AlignHCenter);
        tileLayout->addWidget(text);
        if (m.role > 0) {
            QLabel* role = label(m.role == 2 ? QStringLiteral("群主") : QStringLiteral("管理员"), tile, 10);
            role->setObjectName(QStringLiteral("memberRole"));
            // The accent of the variant in force: the light variant's deep blue is lost on the dark page.
            setThemedTextColor(role, &AppColors::primary);
            role->setAlignment(Qt::AlignHCenter);
            tileLayout->addWidget(role);
        }
        for (QWidget* child : tile->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Copied, because m refers into facts_.members, which the next derivation replaces while
        // the tile may still be clicked.
        const QString userId = m.userId;
        connect(tile, &QPushButton::clicked, this, [self, container, userId, target] {
            if (self)
                fireAndForget(showUserProfileDialog(self, *container, userId, target), QStringLiteral("settings.member"));
        });
        // Division gives the row and the remainder the column: tile 7 lands in row 1, column 2,
        // both counted from zero.
        grid->addWidget(tile, i / kTilesPerRow, i % kTilesPerRow);
        memberTiles_.append(name);
    }
    // The members left out are counted in one more cell right after the last tile; twelve too many
    // read "+12". With nine tiles shown, 9 / 5 and 9 % 5 put it in row 1, column 4.
    if (facts_.members.size() > kShownMembers) {
        const QString more = QStringLiteral("+") + QString::number(facts_.members.size() - kShownMembers);
        QLabel* cell = label(more, summary, 13, true, kSettingsGrey);
        cell->setFixedSize(kTileWidth, kTileAvatar);
        cell->setAlignment(Qt::AlignCenter);
        grid->addWidget(cell, shown / kTilesPerRow, shown % kTilesPerRow);
        memberTiles_.append(more);
    }
    auto* gridRow = new QHBoxLayout;
    gridRow->addLayout(grid);
    // The stretch takes the spare width, so a few tiles stay together at the left and do not
    // spread across the sheet.
    gridRow->addStretch();
    column->addLayout(gridRow);
    return summary;
}

void ConversationSettingsDialog::rebuild() {
    // Taken before the body is replaced and set again at the end, so a provider answer or a
    // flipped switch does not throw the user back to the top. The first build has no body yet and
    // starts at 0.
    const int scrolled = body_ ? scroll_->verticalScrollBar()->value() : 0;
    memberTiles_.clear();
    commands_.clear();
    // These point into the old body, which is about to go. Sections that are not built this time
    // leave their pointer null, and the accessors answer with an empty string for it.
    summaryName_ = summaryLine_ = nullptr;
    membersText_ = strongSubtitle_ = nullptr;
    announcement_ = nullptr;
    pin_ = mute_ = strong_ = nullptr;
    clear_ = leave_ = nullptr;
    body_ = new QWidget(scroll_);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 16);
    column->setSpacing(0);
    column->addWidget(buildSummary(body_));

    const QList<SettingsCommand> commands = conversationSettingsCommands(facts_);
    for (const SettingsCommand& c : commands) {
        if (c.kind == SettingsCommandKind::search) column->addWidget(divider(body_));
        QPushButton* row = commandRow(body_, commandIcon(c.kind), c.title, c.subtitle, {}, true);
        // The handler outlives this loop and its list, so it takes the kind by value and not a
        // reference to c.
        const SettingsCommandKind kind = c.kind;
        connect(row, &QPushButton::clicked, this, [this, kind] { runCommand(kind); });
        commands_.append(row);
        column->addWidget(row);
    }
    column->addWidget(divider(body_));

    QPointer<ConversationSettingsDialog> self(this);
    // Builds one titled check box row and returns the box. It captures by reference, which is fine
    // because it is called within rebuild() alone; the click handler gets its own copy of
    // onChange.
    auto switchRow = [&](const QString& title, const QString& subtitle, bool checked, bool enabled,
                         std::function<void(bool)> onChange, QLabel** subtitleOut) {
        auto* row = new QWidget(body_);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 8, 16, 8);
        auto* texts = new QVBoxLayout;
        texts->addWidget(label(title, row, 14));
        if (!subtitle.isEmpty()) {
            QLabel* sub = label(subtitle, row, 12, false, kSettingsGrey);
            if (subtitleOut) *subtitleOut = sub;
            texts->addWidget(sub);
        }
        line->addLayout(texts, 1);
        auto* box = new QCheckBox(row);
        box->setAccessibleName(title);
        // The handler listens to clicked, which setChecked does not emit, so showing the stored
        // state never starts an action.
        box->setChecked(checked);
        box->setEnabled(enabled);
        // The strong notification row for a peer who is no friend passes no function, so its
        // disabled box is connected to nothing.
        if (onChange)
            connect(box, &QCheckBox::clicked, this, [self, onChange](bool value) {
                if (self) onChange(value);
            });
        line->addWidget(box);
        column->addWidget(row);
        return box;
    };
    const QString where = QStringLiteral("settings.switch");
    // The box flips at once on a click, before anything is saved. Every way through the action
    // queues a rebuild while the sheet stays open, and this line then shows conversation_'s value
    // again: the new one after success, the old one after a refusal or an error.
    pin_ = switchRow(QStringLiteral("置顶聊天"), QString(), conversation_.isPinned(), !busy_,
                     [this, where](bool v) { fireAndForget(setPinned(v), where); }, nullptr);
    mute_ = switchRow(QStringLiteral("消息免打扰"), QString(), conversation_.isMuted(), !busy_,
                      [this, where](bool v) { fireAndForget(setMuted(v), where); }, nullptr);
    if (facts_.strongNotifyOffered)
        strong_ = switchRow(QStringLiteral("强通知"), QStringLiteral("重要消息仍会弹出通知并闪烁任务栏"),
                            conversation_.isStrongNotify(), !busy_,
                            [this, where](bool v) { fireAndForget(setStrongNotify(v), where); }, &strongSubtitle_);
    else if (facts_.strongNotifyNeedsFriend)
        strong_ = switchRow(QStringLiteral("强通知"), QStringLiteral("添加为通讯录好友后可设置"), false, false, {},
                            &strongSubtitle_);

    // An empty announcement gets no block and no divider.
    if (facts_.group && facts_.groupRecord && !facts_.groupRecord->announcement.isEmpty()) {
        column->addWidget(divider(body_));
        auto* block = new QWidget(body_);
        auto* blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(16, 8, 16, 8);
        blockLayout->addWidget(label(QStringLiteral("群公告"), block, 13, true));
        // Whole, scrolling inside past a dozen lines.
        announcement_ = new AppFullText(facts_.groupRecord->announcement, block, kAnnouncementLines);
        announcement_->setObjectName(QStringLiteral("groupAnnouncementText"));
        QFont font = announcement_->font();
        font.setPixelSize(13);
        announcement_->setFont(font);
        blockLayout->addWidget(announcement_);
        column->addWidget(block);
    }

    column->addWidget(divider(body_));
    auto* clear = facts_.group ? commandRow(body_, AppIcons::kTrash, QStringLiteral("清空群聊记录"),
                                            QStringLiteral("同步当前账号的群历史清理状态"), AppTheme::of(this).colors().error, false)
                               : commandRow(body_, AppIcons::kTrash, QStringLiteral("清空本机聊天记录"),
                                            QStringLiteral("不会删除服务端或其他设备上的消息"), AppTheme::of(this).colors().error, false);
    // While an action runs, this row, the leave row and the live switches are disabled. The
    // command rows stay enabled; run() itself turns away a second action.
    clear->setEnabled(!busy_);
    connect(clear, &QPushButton::clicked, this,
            [this] { fireAndForget(clearHistory(), QStringLiteral("settings.clear")); });
    clear_ = clear;
    column->addWidget(clear);
    if (facts_.group) {
        column->addWidget(divider(body_));
        // Copied into the handler, so the question asked and the call made match the label on the
        // row that was clicked, even if the facts have changed since.
        const bool owner = facts_.owner;
        auto* leave = commandRow(body_, owner ? AppIcons::kTrash : AppIcons::kLogOut,
                                 owner ? QStringLiteral("解散群聊") : QStringLiteral("退出群聊"), QString(), AppTheme::of(this).colors().error, false);
        leave->setEnabled(!busy_);
        connect(leave, &QPushButton::clicked, this,
                [this, owner] { fireAndForget(leaveGroup(owner), QStringLiteral("settings.leave")); });
        leave_ = leave;
        column->addWidget(leave);
    }
    column->addStretch();
    // setWidget() would delete a widget it still holds on the spot. Taking the old body out first
    // keeps it alive until control is back in the event loop, where deleteLater() removes it.
    QWidget* old = scroll_->takeWidget();
    scroll_->setWidget(body_);
    if (old) old->deleteLater();
    // The scroll bar limits the value to its range, so a body that became shorter cannot be
    // scrolled past its end.
    scroll_->verticalScrollBar()->setValue(scrolled);
    progress_->setVisible(busy_);
    // The bar shares the top edge with the header and has to be above it in the stacking order to
    // be seen.
    progress_->raise();
}

// Facts are read at the click and not when the row was built, so a command works with the newest
// members and record.
void ConversationSettingsDialog::runCommand(SettingsCommandKind kind) {
    const QString where = QStringLiteral("settings.command");
    switch (kind) {
        case SettingsCommandKind::members:
            fireAndForget(showGroupMembers(), where);
            break;
        case SettingsCommandKind::addMembers:
            fireAndForget(addGroupMembers(facts_.membersLoaded ? facts_.members : QList<GroupMemberContact>{}), where);
            break;
        case SettingsCommandKind::editGroup:
            // The row exists only with a record, but the facts may have been derived again since
            // it was drawn, so the record is checked before it is dereferenced.
            if (facts_.groupRecord) fireAndForget(editGroup(*facts_.groupRecord), where);
            break;
        case SettingsCommandKind::shareQrCode:
            // The function that opens the share view comes from a provider and may be unset; the
            // user then gets a notice and nothing else happens.
            if (auto opener = container_.read(groupShareOpenerProvider); opener.open) {
                fireAndForget(callHeld(opener.open, std::ref(container_), static_cast<QWidget*>(this),
                                       conversation_.targetId()),
                              where);
            } else {
                notify(QStringLiteral("群二维码分享暂不可用"));
            }
            break;
        case SettingsCommandKind::groupNickname:
            fireAndForget(editGroupNickname(facts_.own), where);
            break;
        case SettingsCommandKind::createGroup:
            fireAndForget(createGroupFromPrivate(), where);
            break;
        case SettingsCommandKind::search:
            openSearch();
            break;
    }
}

// ---- what a user sees ----

QString ConversationSettingsDialog::titleText() const {
    return title_->text();
}
QString ConversationSettingsDialog::summaryName() const {
    // The full text and not the shortened one on the screen, so the answer does not depend on the
    // sheet's width.
    return summaryName_ ? summaryName_->fullText() : QString();
}
QString ConversationSettingsDialog::summaryLine() const {
    return summaryLine_ ? summaryLine_->fullText() : QString();
}
QString ConversationSettingsDialog::membersText() const {
    return membersText_ ? membersText_->text() : QString();
}
QStringList ConversationSettingsDialog::memberTiles() const {
    return memberTiles_;
}
QStringList ConversationSettingsDialog::commandTitles() const {
    QStringList titles;
    for (QAbstractButton* b : commands_) titles.append(b->property("commandTitle").toString());
    return titles;
}
QAbstractButton* ConversationSettingsDialog::command(const QString& title) const {
    // Compares the exact title and returns null if the command is not offered at the moment. The
    // pointer is good until the next rebuild, which replaces the rows.
    for (QAbstractButton* b : commands_)
        if (b->property("commandTitle").toString() == title) return b;
    return nullptr;
}
QString ConversationSettingsDialog::commandSubtitle(const QString& title) const {
    QAbstractButton* row = command(title);
    auto* sub = row ? row->findChild<AppElidedLabel*>(QStringLiteral("commandSubtitle")) : nullptr;
    return sub ? sub->fullText() : QString();
}
QString ConversationSettingsDialog::strongSubtitle() const {
    return strongSubtitle_ ? strongSubtitle_->text() : QString();
}
QString ConversationSettingsDialog::announcementText() const {
    return announcement_ ? announcement_->fullText() : QString();
}
bool ConversationSettingsDialog::progressShown() const {
    // Asks whether the bar would show if the sheet did, so the answer is right even while the
    // sheet itself is not on the screen.
    return progress_->isVisibleTo(this);
}

// ---- actions ----

void ConversationSettingsDialog::notify(const QString& text, bool error) {
    // Every notice is also kept in notices_ in order, so it can still be found after the bar has
    // gone.
    notices_.append({text, error});
    const AppColors& colors = AppTheme::of(this).colors();
    showTransientBar(this, text, error ? colors.error : colors.notice);
}

// The frame around every repository action. The action is taken by value on purpose: a coroutine
// lambda reads its captures from the closure object, and this copy in run()'s own frame keeps them
// alive until the action has finished. Taken by reference, the captures could be gone after the
// first wait.
QCoro::Task<void> ConversationSettingsDialog::run(std::function<QCoro::Task<void>()> action) {
    // A second action started while one is running is dropped without a notice, and its task ends
    // at once.
    if (busy_) co_return;
    QPointer<ConversationSettingsDialog> self(this);
    busy_ = true;
    scheduleRebuild();
    try {
        co_await action();
    } catch (const std::exception& error) {
        // Failures end here and do not reach the caller; they show as a notice unless the sheet
        // has closed meanwhile. The action's steps after the failed call are skipped.
        if (self && !self->closed_) self->notify(actionErrorText(error), true);
    }
    // A closed sheet keeps busy_ set, so no further action starts while it slides out.
    if (!self || self->closed_) co_return;
    busy_ = false;
    scheduleRebuild();
}

// Takes over a changed conversation and tells the rest of the window. The selected conversation is
// replaced only if it has the same local key, so a user who has moved on to another chat is not
// pulled back to this one.
void ConversationSettingsDialog::updateConversation(const Conversation& updated) {
    conversation_ = updated;
    facts_ = deriveConversationSettings(conversation_, sources_);
    scheduleRebuild();
    const std::optional<Conversation> selected = container_.read(selectedConversationProvider);
    if (selected && selected->localKey() == updated.localKey())
        container_.set(selectedConversationProvider, std::optional<Conversation>(updated));
}

// Shared by pinning and muting; pinned chooses the flag and value is its new state. refusal is a
// reference to a string that the callers build in place, so it may be read only before the first
// co_await.
QCoro::Task<void> ConversationSettingsDialog::setFlag(bool value, const QString& refusal, bool pinned) {
    if (!facts_.serverConversation) {
        notify(refusal);
        scheduleRebuild();  // the switch shows the working copy again
        co_return;
    }
    QPointer<ConversationSettingsDialog> self(this);
    auto chat = container_.read(chatRepositoryProvider);
    // The repository call and the updated copy both start from the conversation as it was at the
    // click.
    const Conversation current = conversation_;
    auto action = [self, chat, current, value, pinned]() -> QCoro::Task<void> {
        // The changes are applied after the repository call has returned. If it throws,
        // updateConversation is never reached and the conversation keeps its old flag.
        ConversationChanges changes;
        if (pinned) {
            co_await chat->setPinned(current, value);
            changes.isPinned = value;
        } else {
            co_await chat->setMuted(current, value);
            changes.isMuted = value;
        }
        if (self && !self->closed_) self->updateConversation(current.copyWith(changes));
    };
    auto running = run(action);  // named: g++ 12 destroys temporaries of co_await expressions twice
    co_await running;
}

QCoro::Task<void> ConversationSettingsDialog::setPinned(bool pinned) {
    return setFlag(pinned, QStringLiteral("发送第一条消息后可设置置顶"), true);
}

QCoro::Task<void> ConversationSettingsDialog::setMuted(bool muted) {
    return setFlag(muted, QStringLiteral("发送第一条消息后可设置消息免打扰"), false);
}

// Has no check for a server conversation as setFlag has: the live switch depends on the peer being
// a friend and not on a first message.
QCoro::Task<void> ConversationSettingsDialog::setStrongNotify(bool enabled) {
    QPointer<ConversationSettingsDialog> self(this);
    auto chat = container_.read(chatRepositoryProvider);
    ProviderContainer* container = &container_;
    const Conversation current = conversation_;
    auto action = [self, chat, container, current, enabled]() -> QCoro::Task<void> {
        co_await chat->setStrongNotify(current, enabled);
        ConversationChanges changes;
        changes.isStrongNotify = enabled;
        if (self && !self->closed_) self->updateConversation(current.copyWith(changes));
        // The friends are asked for again after the change. This goes through the captured
        // container and not the sheet, so it happens even if the sheet has closed.
        container->invalidate(friendsProvider);
    };
    auto running = run(action);
    co_await running;
}

// Asks first, then clears. For a group the server's history for this account goes before the local
// one; if that call fails, the exception skips the local step and the messages on this computer
// stay. For a private chat just the local history is cleared.
QCoro::Task<void> ConversationSettingsDialog::clearHistory() {
    QPointer<ConversationSettingsDialog> self(this);
    const bool group = facts_.group;
    auto asking = confirmContactAction(
        this, QStringLiteral("清空"),
        group ? QStringLiteral("将按当前账号清除群聊历史，并同步清理这台电脑上的缓存。此操作不可撤销。")
              : QStringLiteral("仅清除这台电脑上的当前会话记录，不会删除服务端或其他设备上的消息。"),
        group ? QStringLiteral("清空群聊记录") : QStringLiteral("清空本机聊天记录"), &prompt_);
    const bool yes = co_await std::move(asking);
    // The sheet may have closed while the question was open. self must be tested first, since
    // closed_ can be read only from a living sheet.
    if (!self || self->closed_ || !yes) co_return;
    auto chat = container_.read(chatRepositoryProvider);
    auto contacts = container_.read(contactsRepositoryProvider);
    const Conversation current = conversation_;
    auto action = [self, chat, contacts, current, group]() -> QCoro::Task<void> {
        if (group) co_await contacts->clearGroupMessageHistory(current.targetId());
        co_await chat->clearLocalHistory(current);
        if (self && !self->closed_)
            self->notify(group ? QStringLiteral("群聊记录已清空") : QStringLiteral("本机聊天记录已清空"));
    };
    auto running = run(action);
    co_await running;
}

// owner decides between dissolving the group for everyone and leaving it, in the question as well
// as in the call.
QCoro::Task<void> ConversationSettingsDialog::leaveGroup(bool owner) {
    QPointer<ConversationSettingsDialog> self(this);
    auto asking = confirmContactAction(
        this, owner ? QStringLiteral("解散") : QStringLiteral("退出"),
        owner ? QStringLiteral("解散后所有成员都会被移出，群聊记录无法恢复。确定继续？")
              : QStringLiteral("退出后将不再接收本群消息。确定退出？"),
        owner ? QStringLiteral("解散群聊") : QStringLiteral("退出群聊"), &prompt_);
    const bool yes = co_await std::move(asking);
    if (!self || self->closed_ || !yes) co_return;
    auto chat = container_.read(chatRepositoryProvider);
    auto contacts = container_.read(contactsRepositoryProvider);
    ProviderContainer* container = &container_;
    const Conversation current = conversation_;
    auto action = [self, chat, contacts, container, current, owner]() -> QCoro::Task<void> {
        const QString id = current.targetId();
        if (owner)
            co_await contacts->dissolveGroup(id);
        else
            co_await contacts->quitGroup(id);
        // Comes after the server has agreed, so a failed request leaves the conversation in the
        // local list and the sheet open with an error.
        co_await chat->removeLocalConversation(current);
        container->invalidate(groupsProvider);
        container->invalidate(groupDetailProvider(id));
        // The group is gone for this user, so nothing stays selected in its place.
        container->set(selectedConversationProvider, std::optional<Conversation>());
        // Closing sets closed_, and run() then returns without clearing busy_ or queuing a
        // rebuild.
        if (self) self->closeSheet();
    };
    auto running = run(action);
    co_await running;
}

QCoro::Task<void> ConversationSettingsDialog::createGroupFromPrivate() {
    QPointer<ConversationSettingsDialog> self(this);
    const Conversation current = conversation_;
    // The peer is left out of the choice because the new group includes them anyway; their id is
    // added to the chosen ones below.
    auto choosing = showFriendSelectionDialog(this, container_, QStringLiteral("添加成员并创建群聊"),
                                              QSet<QString>{current.targetId()});
    const std::optional<QStringList> chosen = co_await std::move(choosing);
    // No answer and an empty choice both end the action here, before any group is created.
    if (!self || self->closed_ || !chosen || chosen->isEmpty()) co_return;
    auto chat = container_.read(chatRepositoryProvider);
    auto contacts = container_.read(contactsRepositoryProvider);
    ProviderContainer* container = &container_;
    const QStringList members = groupMemberIdsFromPrivate(current.targetId(), *chosen);
    // The name is made from the private chat's title: "ABC" gives "ABC等人的群聊".
    const QString name = current.title() + QStringLiteral("等人的群聊");
    auto action = [self, chat, contacts, container, members, name]() -> QCoro::Task<void> {
        const GroupContact group = co_await contacts->createGroup(name, members);
        const Conversation created = groupConversation(group);
        container->invalidate(groupsProvider);
        // The new group is selected and the chats section brought up before the local conversation
        // is opened. This goes through the container, so it works without the sheet.
        container->set(selectedConversationProvider, std::optional<Conversation>(created));
        container->set(desktopSectionProvider, DesktopSection::chats);
        co_await chat->openOrCreateConversation(created);
        if (self) self->closeSheet();
    };
    auto running = run(action);
    co_await running;
}

// Takes the members by value, since the sheet's own list may be replaced while the dialog is open.
// Those already in the group are left out of the choice.
QCoro::Task<void> ConversationSettingsDialog::addGroupMembers(QList<GroupMemberContact> members) {
    QPointer<ConversationSettingsDialog> self(this);
    QSet<QString> leftOut;
    for (const GroupMemberContact& m : members) leftOut.insert(m.userId);
    auto choosing = showFriendSelectionDialog(this, container_, FriendSelectionDialog::kAddMembersTitle, leftOut);
    const std::optional<QStringList> chosen = co_await std::move(choosing);
    if (!self || self->closed_ || !chosen || chosen->isEmpty()) co_return;
    auto contacts = container_.read(contactsRepositoryProvider);
    ProviderContainer* container = &container_;
    const QString id = conversation_.targetId();
    const QStringList ids = *chosen;
    auto action = [self, contacts, container, id, ids]() -> QCoro::Task<void> {
        co_await contacts->addGroupMembers(id, ids);
        // New members change the lists, the permissions, the detail and the count in the group
        // list, so all five answers are dropped. The three this sheet watches bring the new tiles
        // and the new count through readSources.
        container->invalidate(groupMembersProvider(id));
        container->invalidate(groupManagementMembersProvider(id));
        container->invalidate(groupPermissionProvider(id));
        container->invalidate(groupDetailProvider(id));
        container->invalidate(groupsProvider);
        if (self && !self->closed_) self->notify(QStringLiteral("群成员已添加"));
    };
    auto running = run(action);
    co_await running;
}

// The prompt opens with the present nickname, or empty if the user's own member entry is not
// known.
QCoro::Task<void> ConversationSettingsDialog::editGroupNickname(std::optional<GroupMemberContact> own) {
    QPointer<ConversationSettingsDialog> self(this);
    TextPrompt prompt{QStringLiteral("我的群昵称"), own ? own->nickname : QString(), kNicknameMaxLength, QString(),
                      QStringLiteral("留空表示使用全局昵称")};
    auto asking = askContactText(this, prompt, &prompt_);
    const std::optional<QString> text = co_await std::move(asking);
    // No answer means the user cancelled. An empty text is a valid answer and goes on to the
    // repository: it removes the nickname, as the hint in the prompt says. Do not add an isEmpty()
    // test here as in the member choices.
    if (!self || self->closed_ || !text) co_return;
    auto contacts = container_.read(contactsRepositoryProvider);
    ProviderContainer* container = &container_;
    const QString id = conversation_.targetId();
    const QString nickname = *text;
    auto action = [self, contacts, container, id, nickname]() -> QCoro::Task<void> {
        co_await contacts->setGroupNickname(id, nickname);
        container->invalidate(groupManagementMembersProvider(id));
        container->invalidate(groupMembersProvider(id));
        if (self && !self->closed_) self->notify(QStringLiteral("群昵称已更新"));
    };
    auto running = run(action);
    co_await running;
}

// Does not go through run(): the dialog returns the changed group, or nothing, and the sheet
// merely takes its values over.
QCoro::Task<void> ConversationSettingsDialog::editGroup(GroupContact group) {
    QPointer<ConversationSettingsDialog> self(this);
    auto editing = showGroupEditDialog(this, container_, std::move(group));
    const std::optional<GroupContact> updated = co_await std::move(editing);
    if (!self || self->closed_ || !updated) co_return;
    ConversationChanges changes;
    changes.title = updated->name;
    changes.avatarUrl = updated->avatar;
    // The announcement also becomes the conversation's preview, next to its new name and picture.
    changes.preview = updated->announcement;
    updateConversation(conversation_.copyWith(changes));
}

QCoro::Task<void> ConversationSettingsDialog::showGroupMembers() {
    // Whether the user may manage members is settled when the dialog opens, from the facts of that
    // moment.
    auto showing = showGroupMembersDialog(this, container_, conversation_.targetId(), userId_, facts_.manager);
    co_await std::move(showing);
}

void ConversationSettingsDialog::openSearch() {
    // Copied to a local before closing, so the call below does not depend on the sheet's member.
    // Closing comes first so that the sheet is already on its way out when the search opens.
    const std::function<void()> search = openSearch_;
    closeSheet();
    if (search) search();
}

// Opens the sheet over the window that holds context. The sheet returned belongs to its host and
// is deleted after sliding out, so a caller who keeps it longer needs a QPointer.
ConversationSettingsDialog* showConversationSettingsSheet(QWidget* context, ProviderContainer& container,
                                                          Conversation conversation, QString userId,
                                                          std::function<void()> openSearch) {
    QWidget* window = context->window();
    auto* host = new SettingsSheetHost(window);
    auto* sheet = new ConversationSettingsDialog(container, std::move(conversation), std::move(userId),
                                                 std::move(openSearch), host);
    // Placed before the host is shown, so the sheet is outside the right edge in the first frame.
    host->place(sheet);
    // The host is a child of the window and would outlive context; this connection removes it when
    // context is destroyed.
    QObject::connect(context, &QObject::destroyed, host, &QObject::deleteLater);
    host->show();
    return sheet;
}

}  // namespace orvane

#include "moc_conversation_settings_dialog.cpp"
