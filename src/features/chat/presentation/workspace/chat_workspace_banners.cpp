/*
 * Builds the chat workspace's strips and floating controls as Qt widgets, each of which sets up
 * its layout once in its constructor and later changes just text, colours and visibility. The
 * header, relation strip, new-messages button and recording card are driven by setters, and hand
 * clicks back through std::function callbacks that may be empty. The announcement and
 * pinned-message strips start hidden and watch a provider for their group, whose values decide
 * both their text and whether they show. Unpinning goes out through the chat engine and comes back
 * by way of that same watched provider. Fills and most text colours are registered with theme
 * helpers, so they are recomputed when the theme changes.
 */
#include "features/chat/presentation/workspace/chat_workspace_banners.h"

#include "features/providers/state_providers.h"
#include "core/serialization/json_readers.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_icon_button.h"
#include "core/widgets/app_plain_text.h"
#include "features/chat/presentation/workspace/chat_workspace_rules.h"
#include "features/chat/presentation/workspace/chat_workspace_services.h"

#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kBannerAvatarSize = 36;
// QColor built from a QRgb ignores the top alpha byte, so these come out fully opaque.
const QColor kAvatarBlue(0xFF0F62FE);
const QColor kLightRed(0xFFFFF1F1);
const QColor kGreyText(0xFF525252);
const QColor kBannerLightBlue(0xFFEDF5FF);
constexpr int kPulseMs = 800;

// The strip's fill follows the theme: a chat open while the theme switches repaints at once.
void paintStrip(QWidget* strip, ThemeTint background) {
    // A child QWidget does not paint its Window colour by default; without this flag the palette
    // entry set next would have no visible effect.
    strip->setAutoFillBackground(true);
    setThemedPaletteColor(strip, QPalette::Window, std::move(background));
}

QColor surfaceOf(const AppTheme& theme) {
    return theme.colors().surface;
}

QFrame* dividerLine(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    setThemedPaletteColor(line, QPalette::Window, [](const AppTheme& t) { return t.colors().divider; });
    return line;
}

}  // namespace

// ---- header ----

ChatHeader::ChatHeader(Conversation conversation, Actions actions, QWidget* parent)
    : QWidget(parent), conversation_(std::move(conversation)), actions_(std::move(actions)) {
    setObjectName(QStringLiteral("chatHeader"));
    setFixedHeight(kHeight);
    paintStrip(this, surfaceOf);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(16, 0, 12, 0);
    row->setSpacing(10);
    avatar_ = new AppAvatar(conversation_.title(), conversation_.avatarUrl(), kBannerAvatarSize, kAvatarBlue, false, {}, this);
    row->addWidget(avatar_);
    auto* column = new QVBoxLayout();
    column->setSpacing(0);
    title_ = new AppElidedLabel({}, this);
    title_->setObjectName(QStringLiteral("chatTitle"));
    QFont titleFont = AppTheme::of(this).font(AppTextRole::TitleMedium);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    // Department and job title are the peer's company's words: one line, cut to the column.
    subtitleLabel_ = new AppElidedLabel({}, this);
    subtitleLabel_->setObjectName(QStringLiteral("chatSubtitle"));
    subtitleLabel_->setFont(AppTheme::of(this).font(AppTextRole::BodySmall));
    setThemedPaletteColor(subtitleLabel_, QPalette::WindowText, [](const AppTheme& t) { return t.colors().onSurfaceVariant; });
    // Equal stretches above and below keep the title vertically centred when the subtitle is
    // hidden, and the pair centred when it shows.
    column->addStretch(1);
    column->addWidget(title_);
    column->addWidget(subtitleLabel_);
    column->addStretch(1);
    row->addLayout(column, 1);
    buttonRow_ = new QWidget(this);
    // Passing buttonRow_ installs this as its layout; refresh() later reaches it through
    // buttonRow_->layout(), so it has to exist before the first refresh.
    auto* buttons = new QHBoxLayout(buttonRow_);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    row->addWidget(buttonRow_);
    // The stretch gives the row all height but the divider's: of the fixed 52 px, 51 go to the row
    // and 1 to the line at the bottom edge.
    outer->addLayout(row, 1);
    outer->addWidget(dividerLine(this));
    // Comes last because refresh() uses title_, subtitleLabel_ and buttonRow_, none of which is
    // initialised before the constructor body creates it.
    refresh();
}

// Replaces the conversation but keeps memberCount_ and subtitle_. A caller that moves the header
// to another chat must set those anew, or the earlier values go on showing.
void ChatHeader::setConversation(const Conversation& conversation) {
    conversation_ = conversation;
    avatar_->setName(conversation.title());
    avatar_->setImageUrl(conversation.avatarUrl());
    refresh();
}

// An unchanged count returns early, which avoids deleting and recreating the icon buttons for
// nothing. An empty optional means the count is unknown.
void ChatHeader::setMemberCount(std::optional<int> count) {
    if (memberCount_ == count) return;
    memberCount_ = count;
    refresh();
}

void ChatHeader::setSubtitle(std::optional<QString> subtitle) {
    if (subtitle_ == subtitle) return;
    subtitle_ = std::move(subtitle);
    refresh();
}

// Has no early return like the two setters above, since std::function values cannot be compared
// with each other.
void ChatHeader::setActions(Actions actions) {
    actions_ = std::move(actions);
    refresh();
}

QString ChatHeader::titleText() const { return conversation_.title(); }

QString ChatHeader::shownTitle() const { return title_->text(); }

// isHidden() reads the label's own flag, which refresh() sets, and not whether it is on screen.
// The text can therefore be read before the window is shown.
QString ChatHeader::subtitleText() const {
    return subtitleLabel_->isHidden() ? QString() : subtitleLabel_->fullText();
}

QStringList ChatHeader::buttonTooltips() const {
    QStringList out;
    for (auto* b : buttons_) out << b->toolTip();
    return out;
}

// The tooltip serves as the key, so the settings button answers to a different string in a group
// than in other chats. Returns null when no button matches. The pointer stays valid until the next
// refresh(), which deletes the buttons.
QToolButton* ChatHeader::button(const QString& tooltip) const {
    for (auto* b : buttons_) {
        if (b->toolTip() == tooltip) return b;
    }
    return nullptr;
}

void ChatHeader::refresh() {
    title_->setFullText(conversation_.title());
    QString subtitle;
    // An explicitly set subtitle wins over the member count, even when it is empty: an empty
    // string hides the line in a group whose count is known. Without one, a group with count 12
    // shows "12 人", and other conversation types show nothing.
    if (subtitle_) {
        subtitle = *subtitle_;
    } else if (conversation_.type() == ConversationType::Group && memberCount_) {
        subtitle = QString::number(*memberCount_) + QStringLiteral(" 人");
    }
    subtitleLabel_->setFullText(subtitle);
    subtitleLabel_->setVisible(!subtitle.isEmpty());

    // Deleting the buttons also takes them out of the row's layout. They are then added again in a
    // fixed order, so a button that appears or disappears with its action cannot upset the
    // left-to-right order.
    qDeleteAll(buttons_);
    buttons_.clear();
    auto add = [this](char32_t glyph, const QString& tooltip, const std::function<void()>& action) {
        if (!action) return;
        auto* b = makeAppIconButton(glyph, tooltip, buttonRow_);
        // The action is captured by copy because the parameter may refer to a temporary that is
        // gone once add() returns, as with the fallbacks below.
        connect(b, &QToolButton::clicked, this, [action] { action(); });
        buttonRow_->layout()->addWidget(b);
        buttons_ << b;
    };
    add(AppIcons::kPlus, QStringLiteral("新会话"), actions_.newSession);
    add(AppIcons::kMessageCircle, QStringLiteral("历史对话"), actions_.sessionList);
    // Search and settings fall back to a function that does nothing, which gets past the
    // empty-action test in add(). Their buttons thus stay in place without a handler, unlike the
    // two above.
    add(AppIcons::kSearch, QStringLiteral("搜索聊天记录"), actions_.search ? actions_.search : [] {});
    add(AppIcons::kSettings,
        conversation_.type() == ConversationType::Group ? QStringLiteral("群聊设置") : QStringLiteral("聊天设置"),
        actions_.settings ? actions_.settings : [] {});
}

// ---- relation banner ----

PeerRelationBanner::PeerRelationBanner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("peerRelationBanner"));
    setMinimumHeight(28);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 4, 12, 4);
    label_ = plainLabel({}, this);
    QFont font = label_->font();
    font.setPixelSize(12);
    label_->setFont(font);
    label_->setWordWrap(true);
    button_ = new QPushButton(this);
    button_->setFlat(true);
    button_->setCursor(Qt::PointingHandCursor);
    row->addWidget(label_, 1);
    row->addWidget(button_);
    // action_ is looked up at click time, so this single connection serves whichever action the
    // latest setRelation() stored.
    connect(button_, &QPushButton::clicked, this, [this] {
        if (action_) action_();
    });
}

// Derives the text, button and colours from the kind. Each call replaces the previous action, so
// passing an empty one disarms the button. The strip's own visibility is left to the caller: the
// none kind clears the text and hides the button but does not hide the strip.
void PeerRelationBanner::setRelation(ChatPeerRelationBanner kind, bool stranger, std::function<void()> action) {
    using Kind = ChatPeerRelationBanner;
    action_ = std::move(action);
    QString text;
    QString button;
    switch (kind) {
    case Kind::blockedByPeer: text = QStringLiteral("你已被对方拉黑，暂时无法发送消息"); break;
    case Kind::blockedByMe:
        text = QStringLiteral("你已将对方加入黑名单");
        button = QStringLiteral("解除拉黑");
        break;
    case Kind::notFriend:
        // `stranger` matters in this case alone; it changes the wording while the button stays the
        // same.
        text = stranger ? QStringLiteral("对方不允许陌生人消息，请先添加好友")
                        : QStringLiteral("你们还不是好友，添加后可继续聊天");
        button = QStringLiteral("添加好友");
        break;
    case Kind::self: text = QStringLiteral("不能给自己发消息"); break;
    case Kind::none: break;
    }
    label_->setText(text);
    button_->setText(button);
    // An empty caption doubles as the sign that this kind offers no action, so a new kind gets a
    // button just by setting its caption.
    button_->setVisible(!button.isEmpty());
    const bool red = kind == Kind::blockedByPeer;
    // `red` is captured by value because the function is kept and run again on theme changes,
    // after this call has returned.
    paintStrip(this, [red](const AppTheme&) { return red ? kLightRed : kBannerLightBlue; });
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, red ? AppTheme::of(this).colors().error : kGreyText);
    label_->setPalette(palette);
}

QString PeerRelationBanner::text() const { return label_->text(); }

QString PeerRelationBanner::buttonText() const { return button_->isHidden() ? QString() : button_->text(); }

// ---- announcement ----

AnnouncementBanner::AnnouncementBanner(ProviderContainer& container, QString groupId, std::function<void()> onTap,
                                       QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("announcementBanner"));
    setCursor(Qt::PointingHandCursor);
    paintStrip(this, surfaceOf);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(8);  // a nested layout would take the outer one's none
    row->addWidget(new AppIcon(AppIcons::kBell, 16, std::nullopt, this));
    auto* caption = plainLabel(QStringLiteral("群公告"), this);
    QFont bold = caption->font();
    bold.setWeight(QFont::DemiBold);
    caption->setFont(bold);
    row->addWidget(caption);
    label_ = new AppElidedLabel({}, this);
    // An explicit minimum above zero overrides the label's own minimum size hint, so a long
    // announcement can shrink with the window instead of forcing it wider. Zero would count as not
    // set.
    label_->setMinimumWidth(1);
    row->addWidget(label_, 1);
    outer->addLayout(row);
    outer->addWidget(dividerLine(this));
    // Hidden before the watch begins, so that a value delivered during watch() would not be undone
    // by a later hide().
    hide();
    subscription_ = container.watch(groupDetailProvider(groupId), this, [this](const AsyncValue<GroupContact>& value) {
        // Loading and error both count as no group, even if the value still carries earlier data,
        // so the strip hides in those states. An announcement of nothing but whitespace trims to
        // empty and hides it too.
        const GroupContact* group = value.isLoading() || value.hasError() ? nullptr : value.valueOrNull();
        const QString text = group ? group->announcement.trimmed() : QString();
        label_->setFullText(text);
        setVisible(!text.isEmpty());
    });
}

QString AnnouncementBanner::text() const { return isHidden() ? QString() : label_->fullText(); }

void AnnouncementBanner::tap() {
    if (onTap_) onTap_();
}

// ---- pinned message ----

PinnedMessageBanner::PinnedMessageBanner(ProviderContainer& container, QString groupId, QWidget* parent)
    : QWidget(parent), container_(container), groupId_(std::move(groupId)) {
    setObjectName(QStringLiteral("pinnedMessageBanner"));
    paintStrip(this, surfaceOf);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(16, 4, 12, 4);
    row->setSpacing(8);
    row->addWidget(new AppIcon(AppIcons::kPin, 16, std::nullopt, this));
    label_ = new AppElidedLabel({}, this);
    label_->setMinimumWidth(1);
    row->addWidget(label_, 1);
    unpin_ = makeAppIconButton(AppIcons::kPinOff, QStringLiteral("取消置顶"), this);
    row->addWidget(unpin_);
    outer->addLayout(row);
    outer->addWidget(dividerLine(this));
    hide();
    // A slot cannot await, so the coroutine is started here and left to finish by itself.
    connect(unpin_, &QToolButton::clicked, this, [this] { fireAndForget(unpin()); });
    // Keeps messageId_, the label and visibility in step: all three are set together or cleared
    // together. unpin() relies on this, as it sends whatever messageId_ holds at the click.
    subscription_ = container.watch(groupPinnedMessageProvider(groupId_), this,
                                    [this](const AsyncValue<std::optional<Json>>& value) {
                                        const std::optional<Json>* pinned =
                                            value.isLoading() || value.hasError() ? nullptr : value.valueOrNull();
                                        // The order matters: first whether there is a value, then
                                        // whether the optional holds something, and last whether
                                        // that is a JSON object, since each test dereferences what
                                        // the one before it checked.
                                        if (!pinned || !*pinned || !(*pinned)->is_object()) {
                                            messageId_.clear();
                                            label_->setFullText({});
                                            hide();
                                            return;
                                        }
                                        const Json& p = **pinned;
                                        messageId_ = json::readString(p, "messageId");
                                        // The fallback is applied before the sender is prefixed.
                                        // Sender "Li" with preview "hi" gives "Li：hi", with a
                                        // blank preview "Li：置顶消息", and without a sender just the
                                        // preview or the fallback.
                                        QString text = json::readString(p, "preview").trimmed();
                                        if (text.isEmpty()) text = QStringLiteral("置顶消息");
                                        const QString sender = json::readString(p, "senderNickname");
                                        if (!sender.isEmpty()) text = sender + QStringLiteral("：") + text;
                                        label_->setFullText(text);
                                        show();
                                    });
}

QString PinnedMessageBanner::text() const { return isHidden() ? QString() : label_->fullText(); }

// Asks the engine to remove the pin, then invalidates the provider. It does not touch the label or
// hide the strip itself; that is left to the subscription callback, so the display follows the
// provider's data.
QCoro::Task<void> PinnedMessageBanner::unpin() {
    // The strip may be destroyed while the request is pending, for instance when the chat is
    // closed. QPointer turns null then, and the check after the await stops the coroutine before
    // it reaches container_ through a dead `this`.
    QPointer<PinnedMessageBanner> self(this);
    auto engine = container_.read(chatWorkspaceEngineProvider);
    // A local copy lives in the coroutine's frame and so outlasts the strip during the await.
    const QString groupId = groupId_;
    // A failure reaches the error hooks and leaves the strip as it is.
    co_await engine->removePinnedMessage(groupId, messageId_);
    if (!self) co_return;
    container_.invalidate(groupPinnedMessageProvider(groupId));
}

// ---- new-messages button ----

NewMessagesButton::NewMessagesButton(std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("newMessagesButton"));
    setCursor(Qt::PointingHandCursor);
    // A QWidget subclass does not paint a style sheet background by itself; this attribute turns
    // that on. The same holds for the recording card and its dot.
    setAttribute(Qt::WA_StyledBackground, true);
    setThemedStyleSheet(this, [](const AppTheme& t) {
        // The selector matches the object name set above, which keeps the background and rounding
        // off the child icon and label. Renaming the object would lose the style.
        return QStringLiteral("#newMessagesButton { background: %1; border-radius: 16px; }").arg(t.colors().surface.name());
    });
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 2);
    shadow->setColor(QColor(0, 0, 0, 50));
    setGraphicsEffect(shadow);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 14, 6);
    auto* chevron = new AppIcon(AppIcons::kChevronDown, 14, std::nullopt, this);
    followTheme(chevron, QByteArrayLiteral("color"), [chevron](const AppTheme& t) { chevron->setColor(t.colors().primary); });
    row->addWidget(chevron);
    label_ = plainLabel({}, this);
    QFont font = AppTheme::of(this).font(AppTextRole::BodySmall);
    font.setWeight(QFont::DemiBold);
    label_->setFont(font);
    setThemedPaletteColor(label_, QPalette::WindowText, [](const AppTheme& t) { return t.colors().primary; });
    row->addWidget(label_);
}

// Resizes the button to fit the new text. The position is not adjusted, so whoever places it must
// move it again if it should stay centred.
void NewMessagesButton::setCount(int count) {
    label_->setText(newMessagesText(count));
    adjustSize();
}

QString NewMessagesButton::text() const { return label_->text(); }

void NewMessagesButton::click() {
    if (onTap_) onTap_();
}

void NewMessagesButton::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that took the press even when the pointer has moved away.
    // The rect test lets a user cancel by dragging off before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
}

// ---- recording indicator ----

RecordingIndicator::RecordingIndicator(std::function<void()> onStop, QWidget* parent)
    : QWidget(parent), onStop_(std::move(onStop)) {
    setObjectName(QStringLiteral("recordingIndicator"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_StyledBackground, true);
    const AppColors& colors = AppTheme::of(this).colors();
    setThemedStyleSheet(this, [](const AppTheme& t) {
        return QStringLiteral("#recordingIndicator { background: %1; border-radius: 12px; }"
                              " #recordingChip { background: %2; color: %3; border-radius: 8px;"
                              " padding: 2px 8px; }")
            .arg(t.colors().surface.name(), kLightRed.name(), t.colors().error.name());
    });
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(16);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 60));
    setGraphicsEffect(shadow);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(8);
    dot_ = new QWidget(this);
    dot_->setFixedSize(10, 10);
    dot_->setAttribute(Qt::WA_StyledBackground, true);
    dot_->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg(colors.error.name()));
    // The pulse uses an effect on the dot itself, since a widget holds a single graphics effect
    // and the card's is already taken by the shadow.
    auto* opacity = new QGraphicsOpacityEffect(dot_);
    dot_->setGraphicsEffect(opacity);
    // One loop lasts 2 × 800 = 1600 ms: opacity rises from 0.4 to 1.0 at the halfway point and
    // falls back to 0.4. Equal start and end values make the endless loop run on without a jump.
    // showEvent() starts it, not this constructor.
    pulse_ = new QVariantAnimation(this);
    pulse_->setStartValue(0.4);
    pulse_->setKeyValueAt(0.5, 1.0);
    pulse_->setEndValue(0.4);
    pulse_->setDuration(2 * kPulseMs);
    pulse_->setLoopCount(-1);
    connect(pulse_, &QVariantAnimation::valueChanged, opacity,
            [opacity](const QVariant& v) { opacity->setOpacity(v.toReal()); });
    row->addWidget(dot_);
    row->addWidget(new AppIcon(AppIcons::kMic, 16, colors.error, this));
    label_ = plainLabel({}, this);
    row->addWidget(label_);
    auto* chip = plainLabel(QStringLiteral("点击停止并发送"), this);
    // This name ties the label to the #recordingChip rule in the card's own style sheet, from
    // which it gets its fill, colour and padding.
    chip->setObjectName(QStringLiteral("recordingChip"));
    row->addWidget(chip);
    // Gives the label its text and the card a fitting size before the first update from outside.
    setSeconds(0);
}

// The card keeps no clock of its own; the caller passes the elapsed seconds each time. 7 shows as
// 录音中 7", and the card is resized because the text widens as digits are added.
void RecordingIndicator::setSeconds(int seconds) {
    label_->setText(QStringLiteral("录音中 ") + QString::number(seconds) + QLatin1Char('"'));
    adjustSize();
}

QString RecordingIndicator::text() const { return label_->text(); }

void RecordingIndicator::click() {
    if (onStop_) onStop_();
}

void RecordingIndicator::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) click();
}

// Tying the pulse to show and hide means the endless animation does not keep ticking and
// repainting while the card is out of sight. Each new showing starts the pulse from its beginning.
void RecordingIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    pulse_->start();
}

void RecordingIndicator::hideEvent(QHideEvent* event) {
    pulse_->stop();
    QWidget::hideEvent(event);
}

}  // namespace orvane

#include "moc_chat_workspace_banners.cpp"
