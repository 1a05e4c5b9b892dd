/*
 * Puts together one conversation's chat screen, from header and banners through timeline and
 * composer to the overlays, and keeps it in step with the providers and the chat engine. The parts
 * are built in a fixed order, in one go or one per timer turn, and the conversation is bound last.
 * Provider and engine callbacks mostly store what they received in members and call refresh, which
 * works out the peer relation first and then updates the parts from those members. Coroutines that
 * touch the workspace after an await hold a QPointer to it and check that first, because the
 * widget may be gone by then.
 */
#include "features/chat/presentation/workspace/chat_workspace.h"

#include "features/providers/state_providers.h"
#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_binding.h"
#include "core/utils/async.h"
#include "core/widgets/app_dialog_await.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_transient_bar.h"
#include "domain/chat/assistant_route.h"
#include "domain/chat/recall_reedit.h"
#include "features/chat/presentation/timeline/cards/card_environment.h"
#include "features/workflow/presentation/workflow_message_card.h"
#include "features/chat/presentation/timeline/message_timeline.h"
#include "features/chat/presentation/workspace/chat_workspace_banners.h"
#include "features/chat/presentation/workspace/chat_workspace_services.h"
#include "features/chat/presentation/workspace/conversation_search_dialog.h"
#include "features/chat/presentation/workspace/conversation_settings_dialog.h"
#include "features/chat/presentation/workspace/emoji_picker_dialog.h"
#include "features/chat/presentation/workspace/emoji_text_editing_controller.h"
#include "features/chat/presentation/workspace/group_message_visibility_dialog.h"
#include "features/chat/presentation/workspace/mention_picker.h"
#include "features/chat/presentation/workspace/mention_suggestions.h"
#include "features/chat/presentation/workspace/message_composer.h"
#include "features/chat/presentation/workspace/temporary_image_files.h"
#include "features/chat/presentation/workspace/workspace_assistant.h"
#include "features/contacts/presentation/user_profile_dialog.h"

#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QTimerEvent>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

// QColor's constructor from one packed number ignores the alpha byte and gives an opaque colour.
// Translucency has to be set afterwards, as the drop cover does with setAlphaF.
const QColor kAssistantBackground(0xFFF4F6FC);
const QColor kLightBlue(0xFFD0E2FF);
const QColor kDropBorder(0xFF0F62FE);
constexpr int kDropIconSize = 48;
constexpr int kRecordingGap = 16;
constexpr int kMentionGap = 4;
constexpr int kMentionLeft = 16;
constexpr int kOverlayRight = 20;
constexpr int kLoadingSide = 20;

QWidget* assistantStrip(const QString& text, const QString& buttonText, std::function<void()> action,
                        QWidget* parent) {
    auto* strip = new QWidget(parent);
    // A child widget fills itself with its palette's Window colour only when this is on; without
    // it the parent's ground would show through and the light blue would be lost.
    strip->setAutoFillBackground(true);
    QPalette palette = strip->palette();
    palette.setColor(QPalette::Window, kLightBlue);
    strip->setPalette(palette);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(16, 6, 12, 6);
    row->addWidget(plainLabel(text, strip), 1);
    auto* button = new QPushButton(buttonText, strip);
    button->setFlat(true);
    // The strip is the connection's context, so the stored action goes away with the strip. An
    // empty action makes the button do nothing.
    QObject::connect(button, &QPushButton::clicked, strip, [action = std::move(action)] {
        if (action) action();
    });
    row->addWidget(button);
    strip->hide();
    return strip;
}

// Takes the chat engine's timeline actions when the list first acts, so a conversation opened
// before the engine can be made still shows its messages.
class DeferredTimelineActions : public TimelineActions {
public:
    explicit DeferredTimelineActions(ProviderContainer& container) : container_(container) {}
    QCoro::Task<void> deleteMessage(Conversation conversation, ChatMessage message) override {
        return actions().deleteMessage(std::move(conversation), std::move(message));
    }
    QCoro::Task<void> deleteMessages(Conversation conversation, std::vector<ChatMessage> messages) override {
        return actions().deleteMessages(std::move(conversation), std::move(messages));
    }
    QCoro::Task<void> forwardMessages(std::vector<ChatMessage> messages, Conversation target) override {
        return actions().forwardMessages(std::move(messages), std::move(target));
    }
    QCoro::Task<void> resendMessage(Conversation conversation, ChatMessage message) override {
        return actions().resendMessage(std::move(conversation), std::move(message));
    }
    QCoro::Task<void> recallMessage(Conversation conversation, ChatMessage message) override {
        return actions().recallMessage(std::move(conversation), std::move(message));
    }
    QCoro::Task<void> pinMessage(QString groupId, ChatMessage message) override {
        return actions().pinMessage(std::move(groupId), std::move(message));
    }
    QCoro::Task<void> reportMessage(ChatMessage message, QString reason) override {
        return actions().reportMessage(std::move(message), std::move(reason));
    }
    QCoro::Task<void> addFavorite(ChatMessage message) override {
        return actions().addFavorite(std::move(message));
    }

private:
    // Reads the provider on first use and keeps the pointer, so later actions go to the same
    // object. If the read throws, actions_ stays empty and the next action tries again. The
    // overrides above are plain functions, so such a throw leaves them directly and does not
    // arrive through a returned task.
    TimelineActions& actions() {
        if (!actions_) actions_ = container_.read(workspaceTimelineActionsProvider);
        return *actions_;
    }
    ProviderContainer& container_;
    std::shared_ptr<TimelineActions> actions_;
};

}  // namespace

ChatWorkspace::ChatWorkspace(ProviderContainer& container, Conversation conversation, Options options,
                             ChatWorkspaceHooks hooks, QWidget* parent)
    : QWidget(parent),
      container_(container),
      conversation_(std::move(conversation)),
      options_(std::move(options)),
      hooks_(std::move(hooks)),
      temporaryImages_(std::make_shared<TemporaryImageFiles>()) {
    setObjectName(QStringLiteral("chatWorkspace"));
    setAcceptDrops(true);
    // Read before any part is made, because the assistant and the timeline are both given this
    // clock when they are built.
    clock_ = container_.read(workspaceClockProvider);
    // Without a hook each confirmation is answered with no, so unblockPeer, for one, ends before
    // it changes anything.
    if (!hooks_.confirm) {
        hooks_.confirm = [](QWidget*, QString, QString, QString, bool) -> QCoro::Task<bool> {
            co_return false;
        };
    }
    if (!hooks_.showUserProfile) {
        hooks_.showUserProfile = [this](QWidget* context, QString userId) {
            return showUserProfileDialog(context, container_, std::move(userId));
        };
    }
    if (!hooks_.showConversationSettings) {
        hooks_.showConversationSettings = [this](QWidget* context, Conversation conversation) {
            QPointer<ChatWorkspace> self(this);
            showConversationSettingsSheet(context, container_, std::move(conversation), userId_, [self] {
                if (self) fireAndForget(self->showHistorySearch(), QStringLiteral("historySearch"));
            });
        };
    }
    if (!hooks_.chooseVisibility) {
        hooks_.chooseVisibility = [this](QWidget* context, QString groupId, GroupMessageVisibility current)
            -> QCoro::Task<std::optional<GroupMessageVisibility>> {
            auto* dialog = new GroupMessageVisibilityDialog(container_, std::move(groupId), current, context);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            // Awaited, not run on the workspace's stack: a sign-out may delete both meanwhile.
            auto waiting = awaitDialog(dialog, [dialog] { return dialog->chosen(); });
            // The result is an optional around the dialog's own optional: an empty outer one and
            // an empty choice inside both come out as nullopt, one answer for "nothing chosen".
            // Nothing of the workspace is touched after this await, which is why no QPointer is
            // needed here.
            const auto answer = co_await std::move(waiting);
            co_return answer ? *answer : std::nullopt;
        };
    }
    if (!hooks_.showHistorySearch) {
        hooks_.showHistorySearch = [this](QWidget* context, Conversation conversation) {
            return historySearchMessageId(context, container_, std::move(conversation));
        };
    }
    if (options_.buildInSteps) {
        // Nothing of the screen is made on the turn that asks for the chat (a click on the
        // conversation list paints its selection on it): every part waits for a step.
        postBuildStep();
        return;
    }
    // The same order as the cases in timerEvent, and the two must stay alike. The timeline and the
    // composer add themselves to the layout buildColumn makes, the composer and the mention list
    // need what buildParts makes, and the overlays come last so that they start above the column's
    // widgets.
    buildParts();
    buildColumn();
    buildTimeline();
    buildComposer();
    buildOverlays();
    finishBuilding();
}

ChatWorkspace::~ChatWorkspace() {
    // First, so that nothing it does on leaving reaches a workspace half gone.
    delete assistant_;
    assistant_ = nullptr;
    // The engine is shared and can outlive this widget. QObject's own destructor would cut these
    // connections too, but only after the members of this class are gone, so a signal in between
    // would reach destroyed fields.
    for (const auto& c : engineConnections_) disconnect(c);
    subscriptions_.clear();
    conversationSubscriptions_.clear();
    highlightTimer_.reset();
    // A destructor cannot await, so a recording still running is cancelled without waiting for the
    // outcome.
    if (recording_ && media_) fireAndForget(media_->cancelRecording(), QStringLiteral("cancelRecording"));
    // While the chat is open, sweep is given the images the draft still holds; the empty list says
    // that none is held any more.
    temporaryImages_->sweep({});
}

// ---- building ----

// A chat opened by a click or automatically after sign-in is built while the conversation list
// is still settling or painting the click: each step is one part of the screen (3 to 6 ms), none
// with another, and the constructor makes none of them. The steps run on a timer, which Qt
// serves once the turn's posted work is done, so a paint asked for goes first.
void ChatWorkspace::postBuildStep() { buildTimer_.start(0, this); }

void ChatWorkspace::timerEvent(QTimerEvent* event) {
    if (event->timerId() != buildTimer_.timerId()) return QWidget::timerEvent(event);
    // A QBasicTimer repeats until stopped. Stopping it before the step keeps the next step from
    // starting inside this one should the step run an event loop; postBuildStep arms it again at
    // the end.
    buildTimer_.stop();
    if (retired_) return;
    try {
        // Counted up before the step runs, so a step that throws is not run a second time. A full
        // build takes seven timer turns: 0 to 5 make and bind the parts, and 6 falls to the
        // default case, emits built and returns without arming the timer. beforeBuildStep is
        // called with all seven numbers.
        const int step = buildStep_++;
        if (options_.beforeBuildStep) options_.beforeBuildStep(step);
        switch (step) {
            case 0: buildParts(); break;
            case 1: buildColumn(); break;
            case 2: buildTimeline(); break;
            case 3: buildComposer(); break;
            case 4: buildOverlays(); break;
            case 5: finishBuilding(); break;  // binding: a step of its own
            default: guarded(QStringLiteral("chat workspace"), [this] { Q_EMIT built(); }); return;
        }
    } catch (...) {
        // A chat missing a part (or half bound) is never shown: whoever waits for it hears of
        // the failure instead of waiting for a `built` that never comes.
        reportUncaughtError(std::current_exception(), QStringLiteral("chat workspace"));
        // Both this flag and retired_ are set before the signal goes out, so a slot that looks at
        // the workspace finds it failed and stopped.
        failed_ = true;
        retire();
        guarded(QStringLiteral("chat workspace"), [this] { Q_EMIT buildFailed(); });
        return;
    }
    postBuildStep();
}

// Ends a build under way and mutes later work: timerEvent, showEvent, afterFrame's callbacks and
// consumePendingFocus all test retired_, so turns posted before the call come to nothing. The
// widget itself is not deleted here.
void ChatWorkspace::retire() {
    retired_ = true;
    buildTimer_.stop();
}

void ChatWorkspace::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // consumePendingFocus leaves a locate waiting while the workspace is hidden, so becoming
    // visible is a reason to look again. During a stepped build this is skipped, as finishBuilding
    // posts the same check.
    if (built_ && !retired_) afterFrame([this] { consumePendingFocus(); });
}

void ChatWorkspace::finishBuilding() {
    // Set before the binding, because refresh and layoutOverlays return at once while it is false
    // and the redraw that ends bindConversation would be lost.
    built_ = true;
    bindConversation();
    // A locate asked for while this chat is open (a global-search hit in it) is served on the
    // next turn, not whenever its messages next change.
    subscriptions_.push_back(container_.listen(
        pendingChatLocateProvider,
        [this](const std::optional<PendingChatLocate>&, const PendingChatLocate& next) {
            if (isPending(next)) afterFrame([this] { consumePendingFocus(); });
        },
        ListenOptions{this, false}));
    // Engine, signed-in user and assistant wait for a later turn. afterFirstFrame begins with
    // consumePendingFocus, so a locate set before the listener above existed is picked up too.
    afterFrame([this] { afterFirstFrame(); });
}

void ChatWorkspace::buildParts() {
    controller_ = new EmojiTextEditingController(this);
    mentionPicker_ = new MentionPicker(controller_, this);
    // These callbacks look up members when they are called, not now: composer_, for example, is
    // made three steps later. A redraw asked for while parts are missing does no harm, since
    // refresh returns until built_ is set.
    WorkspaceAssistantHost assistantHost;
    assistantHost.redraw = [this] { refresh(); };
    assistantHost.focusComposer = [this] { composer_->focusField(); };
    assistantHost.notify = [this](const QString& text, int durationMs) { notify(text, durationMs); };
    assistantHost.confirm = [this](QString title, QString text, QString confirmText, bool danger) {
        return callHeld(hooks_.confirm, this, std::move(title), std::move(text), std::move(confirmText),
                        danger);
    };
    // Assistant text goes through the composer's controller and then send, the same way as a click
    // on the send button.
    assistantHost.sendText = [this](const QString& text) {
        controller_->setText(text);
        fireAndForget(send(), QStringLiteral("send"));
    };
    assistantHost.context = this;
    assistant_ = new WorkspaceAssistant(container_, clock_, conversation_, options_.assistantMode,
                                        std::move(assistantHost), this);
    connect(mentionPicker_, &MentionPicker::assistantRequested, this,
            [this] { fireAndForget(assistant_->activateSidecar(), QStringLiteral("activateSidecar")); });
}

void ChatWorkspace::buildColumn() {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // With the header turned off header_ stays unset, which is why later code tests it before each
    // use.
    if (options_.showHeader) {
        header_ = new ChatHeader(conversation_, {}, this);
        column->addWidget(header_);
    }
    relationBanner_ = new PeerRelationBanner(this);
    relationBanner_->hide();
    column->addWidget(relationBanner_);
    // A holder with a fixed place in the column. bindConversation can delete and remake the group
    // banners inside it without having to find their position among the column's other widgets.
    groupStrips_ = new QWidget(this);
    auto* strips = new QVBoxLayout(groupStrips_);
    strips->setContentsMargins(0, 0, 0, 0);
    strips->setSpacing(0);
    column->addWidget(groupStrips_);
}

void ChatWorkspace::buildTimeline() {
    // The cast is unchecked: it relies on buildColumn having installed a QVBoxLayout on this
    // widget.
    auto* column = static_cast<QVBoxLayout*>(layout());
    timelinePane_ = new QStackedWidget(this);
    messagesLoading_ = new QWidget(timelinePane_);
    auto* loadingLayout = new QVBoxLayout(messagesLoading_);
    loadingLayout->addWidget(new AppProgressSpinner(kLoadingSide, 2, std::nullopt, messagesLoading_), 0, Qt::AlignCenter);
    messagesError_ = plainLabel({}, timelinePane_);
    messagesError_->setObjectName(QStringLiteral("messagesLoadError"));
    messagesError_->setAlignment(Qt::AlignCenter);
    messagesError_->setWordWrap(true);
    QPalette red = messagesError_->palette();
    red.setColor(QPalette::WindowText, AppTheme::of(this).colors().error);
    messagesError_->setPalette(red);
    timeline_ = new MessageTimeline(container_, std::make_shared<DeferredTimelineActions>(container_), clock_,
                                    timelinePane_);
    attachClientCardKinds(*timeline_, container_);
    // The composer is built one step after the timeline, so a card that gives the focus back
    // before then finds no composer.
    attachWorkflowCardKind(*timeline_, container_)->focusReturn = [this] {
        if (composer_) composer_->focusField();
    };
    // The first page added to a QStackedWidget becomes the current one, so the list is on top
    // until showMessagesState picks a page. A further page for external load errors is added when
    // first needed.
    timelinePane_->addWidget(timeline_);
    timelinePane_->addWidget(messagesLoading_);
    timelinePane_->addWidget(messagesError_);
    column->addWidget(timelinePane_, 1);
    connect(timeline_->listView()->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { handleTimelineScroll(); });
}

void ChatWorkspace::buildComposer() {
    auto* column = static_cast<QVBoxLayout*>(layout());
    // The strip, the interrupted bar and the composer area all stay in the column. A hidden widget
    // takes no room in a layout, so switching between them is a matter of visibility.
    bottomStrip_ = new QWidget(this);
    bottomStrip_->setObjectName(QStringLiteral("composerUnavailableStrip"));
    bottomStrip_->setFixedHeight(kStripHeight);
    auto* stripLayout = new QVBoxLayout(bottomStrip_);
    stripLayout->setContentsMargins(0, 0, 0, 0);
    auto* line = new QFrame(bottomStrip_);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    stripLayout->addWidget(line);
    bottomStripLabel_ = plainLabel({}, bottomStrip_);
    bottomStripLabel_->setAlignment(Qt::AlignCenter);
    bottomStripLabel_->setFont(AppTheme::of(this).font(AppTextRole::BodySmall));
    setThemedPaletteColor(bottomStripLabel_, QPalette::WindowText,
                          [](const AppTheme& theme) { return theme.colors().onSurfaceVariant; });
    stripLayout->addWidget(bottomStripLabel_, 1);
    bottomStrip_->hide();
    column->addWidget(bottomStrip_);

    interruptedBar_ = assistantStrip(QStringLiteral("AI 回复已打断，请开启新会话继续"), QStringLiteral("新会话"),
                                     [this] { fireAndForget(assistant_->startNewAiSession(), QStringLiteral("newAiSession")); },
                                     this);
    interruptedBar_->setObjectName(QStringLiteral("assistantInterruptedBar"));
    column->addWidget(interruptedBar_);

    composerArea_ = new QWidget(this);
    auto* composerLayout = new QVBoxLayout(composerArea_);
    composerLayout->setContentsMargins(0, 0, 0, 0);
    composerLayout->setSpacing(0);
    // composerArea_ already owns this layout, so adding the accessory reparents it to
    // composerArea_; from then on it is deleted with the workspace.
    if (options_.composerAccessory) composerLayout->addWidget(options_.composerAccessory);
    sidecarBar_ = assistantStrip(QStringLiteral("助手模式 · 仅你可见"), QStringLiteral("退出"),
                                 [this] { assistant_->exitSidecar(); }, composerArea_);
    sidecarBar_->setObjectName(QStringLiteral("sidecarBar"));
    composerLayout->addWidget(sidecarBar_);
    composer_ = new MessageComposer(controller_, composerArea_);
    composerLayout->addWidget(composer_);
    column->addWidget(composerArea_);
    // The column moves and resizes this area outside the workspace's own code. The filter hears of
    // it and places the overlays that sit on the composer's top edge again.
    composerArea_->installEventFilter(this);

    composer_->setKeyHandler([this](QKeyEvent* event) { return handleComposerKey(event); });
    connect(composer_, &MessageComposer::sendRequested, this, [this] { fireAndForget(send(), QStringLiteral("send")); });
    connect(composer_, &MessageComposer::pickFilesRequested, this,
            [this] { fireAndForget(pickFiles(), QStringLiteral("pickFiles")); });
    connect(composer_, &MessageComposer::captureRequested, this,
            [this] { fireAndForget(captureScreenshot(), QStringLiteral("capture")); });
    connect(composer_, &MessageComposer::recordingToggled, this,
            [this] { fireAndForget(toggleRecording(), QStringLiteral("recording")); });
    connect(composer_, &MessageComposer::visibilityRequested, this,
            [this] { fireAndForget(showGroupVisibility(), QStringLiteral("visibility")); });
    connect(composer_, &MessageComposer::replyCancelled, this, [this] { cancelReply(); });
    connect(composer_, &MessageComposer::interruptRequested, this, [this] { assistant_->interruptAssistantReply(); });
    // The reported height is set on the composer here. The area's geometry follows when the
    // column's layout runs, and the event filter then calls layoutOverlays once more with the
    // final numbers.
    connect(composer_, &MessageComposer::composerHeightChanged, this, [this](qreal h) {
        composer_->setComposerHeight(h);
        layoutOverlays();
    });
    connect(composer_, &MessageComposer::mentionTriggerRequested, mentionPicker_, &MentionPicker::insertTrigger);
    connect(composer_, &MessageComposer::emojiRequested, this, [this] {
        auto* dialog = new EmojiPickerDialog({}, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &EmojiPickerDialog::entryChosen, this, [this](const EmojiEntry& entry) {
            controller_->insertEmoji(entry);
            composer_->focusField();
        });
        dialog->popupBeside(composer_->emojiButton());
    });
    connect(controller_, &EmojiTextEditingController::changed, this,
            [this] { temporaryImages_->sweep(controller_->images()); });
    connect(mentionPicker_, &MentionPicker::changed, this, [this] { layoutOverlays(); });
    connect(mentionPicker_, &MentionPicker::focusComposerRequested, this, [this] { composer_->focusField(); });
}

void ChatWorkspace::buildOverlays() {
    // In paint order.
    mentionSuggestions_ = new MentionSuggestions(mentionPicker_, this);
    mentionSuggestions_->installEventFilter(this);
    mentionSuggestions_->hide();
    dropCover_ = new QWidget(this);
    dropCover_->setObjectName(QStringLiteral("dropCover"));
    // The cover appears under the pointer in the middle of a drag. Qt skips widgets with this
    // attribute when it looks for the one under the pointer, so the workspace goes on receiving
    // the drag's leave and drop.
    dropCover_->setAttribute(Qt::WA_TransparentForMouseEvents);
    dropCover_->setAttribute(Qt::WA_StyledBackground, true);
    QColor cover = kLightBlue;
    cover.setAlphaF(0.72);
    // The selector by object name keeps the ground and the border off the icon inside the cover.
    // HexArgb carries the 0.72 alpha into the style sheet; a plain name() would give an opaque
    // colour, as is wanted for the border.
    dropCover_->setStyleSheet(QStringLiteral("#dropCover { background: %1; border: 2px solid %2; }")
                                  .arg(cover.name(QColor::HexArgb), kDropBorder.name()));
    auto* coverLayout = new QVBoxLayout(dropCover_);
    coverLayout->addWidget(new AppIcon(AppIcons::kUpload, kDropIconSize, kDropBorder, dropCover_), 0, Qt::AlignCenter);
    dropCover_->hide();
    recordingIndicator_ = new RecordingIndicator([this] { fireAndForget(toggleRecording(), QStringLiteral("recording")); }, this);
    recordingIndicator_->hide();
    newMessages_ = new NewMessagesButton([this] { goToLatestMessage(); }, this);
    newMessages_->hide();
}

// Runs at the end of building and again whenever setConversation brings another chat. The old
// chat's subscriptions go before the values they filled are reset, and those values are reset
// before the new subscriptions start.
void ChatWorkspace::bindConversation() {
    // The subscriptions below answer at once, each asking for a redraw: one redraw at the end
    // does for all of them.
    QScopedValueRollback<bool> batching(batchingRedraws_, true);
    conversationSubscriptions_.clear();
    messages_.reset();
    profile_.reset();
    members_.reset();
    subtitle_.reset();
    // Before the subscriptions: one whose value is already loaded (a chat opened before) answers
    // within its listen when nothing else is being delivered (a build step, a test's own call),
    // and nothing may wipe that answer afterwards.
    timelineMessages_.clear();
    // A list handed in by the embedding screen fills the timeline now; otherwise it stays empty
    // until the messages subscription below delivers one.
    if (options_.externalMessages) {
        timelineMessages_.assign(options_.externalMessages->begin(), options_.externalMessages->end());
    }
    const bool isGroup = conversation_.type() == ConversationType::Group;
    mentionPicker_->setGroup(isGroup);
    mentionPicker_->setAssistantMode(effectiveAssistantMode());

    if (header_) {
        header_->setConversation(conversation_);
        ChatHeader::Actions actions;
        actions.search = [this] { fireAndForget(showHistorySearch(), QStringLiteral("historySearch")); };
        actions.settings = [this] { showConversationSettings(); };
        // Records the set of buttons given here: no new-session and no session-list button.
        // refreshHeader compares with this pair and sets the actions again only where the chat
        // needs one of them.
        headerAssistantButtons_ = {false, false};
        header_->setActions(std::move(actions));
    }

    // Group strips: a fresh pair for the group.
    for (QWidget* w : {announcement_, pinned_}) delete w;
    // A private chat makes no new pair, and the next binding deletes whatever these point at, so
    // they must not keep the old addresses. On the first binding both are still null, and deleting
    // null does nothing.
    announcement_ = nullptr;
    pinned_ = nullptr;
    if (isGroup) {
        announcement_ = new AnnouncementBanner(container_, conversation_.targetId(), [this] { showConversationSettings(); },
                                               groupStrips_);
        pinned_ = new PinnedMessageBanner(container_, conversation_.targetId(), groupStrips_);
        groupStrips_->layout()->addWidget(announcement_);
        groupStrips_->layout()->addWidget(pinned_);
    }

    const QString key = conversation_.localKey();
    // Listened to and not just watched, because onMessages needs the previous value beside the new
    // one to tell which messages have just come in.
    conversationSubscriptions_.push_back(container_.listen(
        messagesProvider(key),
        [this](const std::optional<AsyncValue<QList<ChatMessage>>>& previous,
               const AsyncValue<QList<ChatMessage>>& next) {
            // A loading or failed value counts as no list, even if it still carries an old one.
            // onMessages then returns without touching the messages already held.
            auto dataOf = [](const AsyncValue<QList<ChatMessage>>* v) -> std::optional<QList<ChatMessage>> {
                if (!v || v->isLoading() || v->hasError() || !v->valueOrNull()) return std::nullopt;
                return *v->valueOrNull();
            };
            // The page is chosen before the messages go in, since onMessages asks
            // hasScrollPosition, which looks at the pane's current page.
            showMessagesState(next);
            onMessages(dataOf(previous ? &*previous : nullptr), dataOf(&next));
        },
        ListenOptions{this, true}));

    if (isGroup) {
        // People join and leave on other clients: a group chat opened again counts its members
        // again instead of showing the count of its first opening.
        container_.invalidate(groupMembersProvider(conversation_.targetId()));
        conversationSubscriptions_.push_back(container_.watch(
            groupMembersProvider(conversation_.targetId()), this,
            [this](const AsyncValue<QList<GroupMemberContact>>& value) {
                // A reload that still carries a list counts as loaded, but a failed one does not,
                // even with an old list in it. While a reload has no list, members_ is left alone,
                // so the header keeps its count until the answer comes.
                if (const auto* list = value.valueOrNull(); list && !value.hasError()) {
                    members_ = *list;
                    mentionPicker_->setMembers(MentionPicker::MembersState::Loaded, *list);
                } else {
                    // A list that no longer loads (the user was removed from the group, or the
                    // group is gone) counts nobody: the header stops claiming the old count.
                    if (value.hasError()) members_.reset();
                    mentionPicker_->setMembers(value.hasError() ? MentionPicker::MembersState::Failed
                                                                : MentionPicker::MembersState::Loading);
                }
                refresh();
            }));
    } else if (!isBuiltInAiPeer()) {
        // The built-in assistant gets neither of these two watches: profile_ stays empty for it
        // and refreshHeader gives it a fixed subtitle.
        conversationSubscriptions_.push_back(
            container_.watch(userProfileProvider(conversation_.targetId()), this, [this](const AsyncValue<UserProfile>& value) {
                // A loading or failed profile leaves the last one in place, so the relation is not
                // judged without a profile during each reload.
                if (const UserProfile* p = value.valueOrNull()) profile_ = *p;
                refresh();
            }));
        conversationSubscriptions_.push_back(
            container_.watch(friendsProvider, this, [this](const AsyncValue<QList<FriendContact>>& value) {
                // Stricter than the profile above: while the friend list is loading or has failed,
                // the subtitle is dropped and not kept from before.
                const auto* list = value.isLoading() || value.hasError() ? nullptr : value.valueOrNull();
                subtitle_ = list ? privateSubtitle(*list, conversation_.targetId()) : std::nullopt;
                refresh();
            }));
    }
    // Cleared by hand because refresh returns while the flag is set. The rollback object still
    // matters: if something above throws, it is what lifts the flag, and without it later redraws
    // would be skipped.
    batchingRedraws_ = false;
    refresh();
}

// Works only for a workspace created with an external list; one that follows the store ignores the
// call. The messages are held twice and both must change together: resolveRelation and
// settleFailures read the copy in options_, and pushTimeline reads timelineMessages_.
void ChatWorkspace::setExternalMessages(const QList<ChatMessage>& messages) {
    if (!options_.externalMessages) return;
    options_.externalMessages = messages;
    timelineMessages_.assign(messages.begin(), messages.end());
    refresh();
}

// An empty error text means the load recovered: the list comes back, but only if the error page is
// the one showing. A real error needs timelinePane_, so a stepped build must have passed
// buildTimeline by then.
void ChatWorkspace::setExternalLoadError(const QString& error, std::function<void()> retry) {
    if (!options_.externalMessages) return;
    // Stored on each call, while the page below is built once. The button looks the retry up when
    // clicked and so runs the latest one.
    externalRetry_ = std::move(retry);
    if (error.isEmpty()) {
        if (externalError_ && timelinePane_->currentWidget() == externalError_) timelinePane_->setCurrentWidget(timeline_);
        return;
    }
    if (!externalError_) {
        externalError_ = new QWidget(timelinePane_);
        externalError_->setObjectName(QStringLiteral("externalLoadError"));
        auto* column = new QVBoxLayout(externalError_);
        column->addStretch(1);
        externalErrorText_ = plainLabel({}, externalError_);
        externalErrorText_->setAlignment(Qt::AlignCenter);
        externalErrorText_->setWordWrap(true);
        setThemedPaletteColor(externalErrorText_, QPalette::WindowText,
                              [](const AppTheme& t) { return t.colors().error; });
        column->addWidget(externalErrorText_);
        auto* retryButton = new QPushButton(QStringLiteral("重试"), externalError_);
        retryButton->setObjectName(QStringLiteral("externalLoadRetry"));
        connect(retryButton, &QPushButton::clicked, this, [this] {
            // Later: the retry may clear this page under the click.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (externalRetry_) externalRetry_();
                },
                Qt::QueuedConnection);
        });
        column->addWidget(retryButton, 0, Qt::AlignHCenter);
        column->addStretch(1);
        timelinePane_->addWidget(externalError_);
    }
    externalErrorText_->setText(error);
    timelinePane_->setCurrentWidget(externalError_);
}

void ChatWorkspace::setConversation(const Conversation& conversation) {
    const bool same = conversation.localKey() == conversation_.localKey();
    // The same localKey means the same chat with new details, so the object is replaced without
    // binding again; reply, subscriptions and relation state stay. The header takes the new
    // details at once.
    if (same || !built_) {
        // Still building: the binding at the end takes the conversation last handed over.
        if (!same && assistant_) assistant_->setConversation(conversation);
        conversation_ = conversation;
        if (header_) header_->setConversation(conversation);
        return;
    }
    conversation_ = conversation;
    // What follows belongs to the chat being left. A reply target, a stranger's refusal or a
    // relation override carried over would be judged against the wrong peer. It is reset before
    // bindConversation, whose closing refresh works out the relation from these fields.
    visibility_ = GroupMessageVisibility{};
    replyTarget_.reset();
    composer_->setReplyText({});
    // Told before the binding, because bindConversation asks the assistant whether its mode
    // applies to the chat.
    assistant_->setConversation(conversation);
    strangerRefusal_ = false;
    relationOverride_.reset();
    profileFetchedAtMs_.reset();
    settledFailures_.clear();
    bindConversation();
    afterFrame([this] {
        consumePendingFocus();
        afterFirstFrame();
    });
}

void ChatWorkspace::afterFrame(std::function<void()> work) {
    // A zero timer runs the work from the event loop, after the current call has returned. With
    // this as its context, Qt drops the timer if the workspace is destroyed first; a workspace
    // retired in the meantime skips the work.
    QTimer::singleShot(0, this, [this, work = std::move(work)] {
        if (!retired_) guarded(QStringLiteral("chat workspace"), work);
    });
}

// Runs after building and after each change to another chat. The order counts: the signed-in user
// is read before the assistant gets the id, and the assistant has the id before it starts.
void ChatWorkspace::afterFirstFrame() {
    consumePendingFocus();
    bindEngine();
    readSignedInUser();
    invalidatePeerProfile();
    assistant_->setUserId(userId_);
    assistant_->start();
}

void ChatWorkspace::bindEngine() {
    std::shared_ptr<ChatWorkspaceEngine> engine;
    try {
        engine = container_.read(chatWorkspaceEngineProvider);
    } catch (...) {
        return;  // the previous binding stays
    }
    // bindEngine runs for each chat opened and before each resend. Leaving early for an unchanged
    // engine keeps its signals from being connected twice, which would show one send failure as
    // two notices.
    if (engine == engine_) return;
    for (const auto& c : engineConnections_) disconnect(c);
    engineConnections_.clear();
    engine_ = std::move(engine);
    engineConnections_ << connect(engine_.get(), &ChatWorkspaceEngine::sendFailed, this,
                                  [this](const QString& text) { onSendFailure(text); });
    engineConnections_ << connect(engine_.get(), &ChatWorkspaceEngine::peerRelationChanged, this,
                                  [this](const ChatPeerRelationSync& change) { onPeerRelationChanged(change); });
    engineConnections_ << connect(engine_.get(), &ChatWorkspaceEngine::transferProgress, this,
                                  [this](qint64 done, qint64 total) {
                                      if (composer_) composer_->setBusyProgress(done, total);
                                  });
}

// Signed out gives an empty id. If the auth state cannot be read, the id known so far stays. The
// redraw happens only on a change, since the member count and the peer relation depend on the id.
void ChatWorkspace::readSignedInUser() {
    try {
        const AuthState auth = container_.read(authControllerProvider);
        const QString id = auth.session ? auth.session->userId() : QString();
        if (id != userId_) {
            userId_ = id;
            refresh();
        }
    } catch (...) {
    }
}

bool ChatWorkspace::isPrivatePeer() const { return conversation_.type() == ConversationType::Private; }

// Recognised by the user id alone: a title is chosen by users and proves nothing.
bool ChatWorkspace::isBuiltInAiPeer() const {
    return isPrivatePeer() && isBuiltInAiAssistantUserId(conversation_.targetId());
}

bool ChatWorkspace::effectiveAssistantMode() const { return assistant_->effectiveAssistantMode(); }

QString ChatWorkspace::replySender() const {
    return replySenderLabel(replyTarget_, conversation_, members_ ? &*members_ : nullptr);
}

std::optional<int> ChatWorkspace::headerMemberCount() const {
    // Without a loaded member list no count is given, not a zero.
    if (conversation_.type() != ConversationType::Group || !members_) return std::nullopt;
    // The member list leaves out the signed-in user; the count is of everyone in the group.
    bool listsMe = false;
    for (const GroupMemberContact& m : *members_) listsMe = listsMe || (!userId_.isEmpty() && m.userId == userId_);
    // Four listed members without the signed-in user give 5, and five with that user among them
    // give 5 as well. While userId_ is empty no entry can match, so one is added.
    return int(members_->size()) + (listsMe ? 0 : 1);
}

// Redraws from the members alone, so it can be called after any change. resolveRelation comes
// first because the banner, the bottom area and the timeline read relation_. The overlays come
// after refreshBottomArea, since their place depends on whether the composer area is shown.
void ChatWorkspace::refresh() {
    if (batchingRedraws_ || !built_) return;
    resolveRelation();
    refreshBackground();
    refreshHeader();
    refreshRelationBanner();
    refreshBottomArea();
    updateComposerInputs();
    pushTimeline();
    layoutOverlays();
    assistant_->afterRedraw();
}

void ChatWorkspace::resolveRelation() {
    PeerRelationInput input;
    input.type = conversation_.type();
    input.targetId = conversation_.targetId();
    input.builtInAiPeer = isBuiltInAiPeer();
    input.profile = profile_;
    input.currentUserId = userId_;
    // A list handed in by the embedding screen takes the place of the stored one, so failed
    // messages are looked for among the messages on screen.
    input.messages = options_.externalMessages ? options_.externalMessages : messages_;
    input.relationOverride = relationOverride_;
    input.strangerRefusal = strangerRefusal_;
    input.settledFailures = settledFailures_;
    relation_ = resolvePeerRelation(input);
    // The assistant gets the user and the hint before the rest of the redraw asks it for its mode.
    // Without a loaded profile the hint is false.
    assistant_->setUserId(userId_);
    assistant_->setAssistantConversationHint(profile_ && profile_->isInteractiveAppBot() && profile_->systemAccount == 1);
}

void ChatWorkspace::refreshBackground() {
    const bool assistant = effectiveAssistantMode();
    setThemedPaletteColor(this, QPalette::Window, [assistant](const AppTheme& theme) {
        // The assistant's pale blue ground is a light-variant colour; the dark one keeps the page's.
        return assistant && !theme.isDark() ? kAssistantBackground : theme.colors().pageBackground;
    });
    setAutoFillBackground(true);
}

void ChatWorkspace::refreshHeader() {
    if (!header_) return;
    header_->setMemberCount(headerMemberCount());
    std::optional<QString> subtitle;
    if (isBuiltInAiPeer()) subtitle = QStringLiteral("系统助手");
    else if (isPrivatePeer()) subtitle = subtitle_;
    header_->setSubtitle(subtitle);
    // Rebuilt only when the set changes: a rebuild deletes the buttons.
    const std::pair<bool, bool> assistantButtons{assistant_->isAssistantSurface(), isBuiltInAiPeer()};
    if (assistantButtons == headerAssistantButtons_) return;
    headerAssistantButtons_ = assistantButtons;
    ChatHeader::Actions actions;
    actions.search = [this] { fireAndForget(showHistorySearch(), QStringLiteral("historySearch")); };
    actions.settings = [this] { showConversationSettings(); };
    if (assistantButtons.first)
        actions.newSession = [this] { fireAndForget(assistant_->startNewAiSession(), QStringLiteral("newAiSession")); };
    if (assistantButtons.second)
        actions.sessionList = [this] {
            fireAndForget(assistant_->openBuiltInAiSessionList(), QStringLiteral("aiSessionList"));
        };
    header_->setActions(std::move(actions));
}

void ChatWorkspace::refreshRelationBanner() {
    using Kind = ChatPeerRelationBanner;
    if (relation_.kind == Kind::none) {
        relationBanner_->hide();
        return;
    }
    // Stays empty for kinds other than the two below, so the banner is then given nothing to run.
    std::function<void()> action;
    if (relation_.kind == Kind::blockedByMe) action = [this] { fireAndForget(unblockPeer(), QStringLiteral("unblock")); };
    if (relation_.kind == Kind::notFriend) {
        action = [this] {
            fireAndForget(callHeld(hooks_.showUserProfile, this, conversation_.targetId()), QStringLiteral("profile"));
        };
    }
    relationBanner_->setRelation(relation_.kind, relation_.stranger, std::move(action));
    relationBanner_->show();
}

// The strip that says why nothing can be sent, the interrupted bar, or the composer; and the
// assistant's sidecar bar.
void ChatWorkspace::refreshBottomArea() {
    QString stripText;
    // Push-only is tested first, so an account that is also blocked shows the push-only text. An
    // empty stripText stands for "no strip", which is why a blocked chat without a text of its own
    // needs the fallback: without it the composer would stay open.
    if (relation_.pushOnly) stripText = QStringLiteral("该账号仅推送通知，不支持回复");
    else if (relation_.blocked)
        stripText = relation_.blockedText.isEmpty() ? QStringLiteral("当前无法发送消息") : relation_.blockedText;
    bottomStripLabel_->setText(stripText);
    bottomStrip_->setVisible(!stripText.isEmpty());
    const bool interrupted = assistant_->isInterrupted();
    interruptedBar_->setVisible(stripText.isEmpty() && interrupted);
    composerArea_->setVisible(stripText.isEmpty() && !interrupted);
    // The bar sits inside composerArea_, so it disappears with the composer whatever is set here.
    sidecarBar_->setVisible(assistant_->state().sidecarActive && !effectiveAssistantMode());
}

// Hands the timeline a complete new set of inputs each time; nothing is patched. Callbacks for
// stopping the assistant and for prompt chips are filled in only where they apply and are
// otherwise left empty.
void ChatWorkspace::pushTimeline() {
    MessageTimelineInputs inputs;
    inputs.conversation = conversation_;
    // Stored messages pass through the assistant, which returns the list to show; an external list
    // goes in as it is.
    inputs.messages = options_.externalMessages ? timelineMessages_ : assistant_->timelineMessages(timelineMessages_);
    inputs.assistantSurface = effectiveAssistantMode();
    inputs.onReply = [this](const ChatMessage& m) { startReply(m); };
    inputs.onLocateMessage = [this](const QString& id) { scrollToMessage(id); };
    inputs.onResend = [this](const ChatMessage& m) { fireAndForget(resendFailedMessage(m), QStringLiteral("resend")); };
    inputs.onRecallReedit = [this](const ChatMessage& m) { applyRecallReedit(m); };
    inputs.composerAvailable = relation_.composerAvailable;
    inputs.highlightMessageId = highlighted_.value_or(QString());
    inputs.onOpenAnnouncement = [this] { showConversationSettings(); };
    if (assistant_->isAssistantSurface()) inputs.onStopAssistant = [this] { assistant_->interruptAssistantReply(); };
    if (isBuiltInAiPeer()) inputs.onPromptChip = [this](const QString& prompt) { assistant_->sendBuiltInAiPrompt(prompt); };
    timeline_->setInputs(std::move(inputs));
}

// Part of refresh, but startReply and cancelReply also call it alone, since a reply changes just
// the composer and the place of the overlays.
void ChatWorkspace::updateComposerInputs() {
    composer_->setBusy(busy_);
    composer_->setRecording(recording_, recordedSeconds_);
    composer_->setVisibilityLabel(conversation_.type() == ConversationType::Group ? visibility_.label() : QString());
    composer_->setAssistantStyle(isBuiltInAiPeer() ? false : assistant_->isAssistantSurface());
    composer_->setAssistantThinking(assistant_->isThinking());
    composer_->setInterruptAvailable(assistant_->isAssistantSurface());
    composer_->setBuiltInAiPeer(isBuiltInAiPeer());
    composer_->setHintText(isBuiltInAiPeer() ? QStringLiteral("说点什么...") : QString());
    if (replyTarget_) {
        // Put together anew on each call, because the sender's label depends on members_, which
        // may load after the reply was started.
        composer_->setReplyText(QStringLiteral("回复 ") + replySender() + QStringLiteral("：") + replyTarget_->displayText());
    } else {
        composer_->setReplyText({});
    }
}

// isHidden reads the strip's own state. isVisible would also be false while the workspace or its
// window is not shown, and the text would seem to be missing.
QString ChatWorkspace::bottomStripText() const { return bottomStrip_->isHidden() ? QString() : bottomStripLabel_->text(); }

bool ChatWorkspace::isComposerShown() const { return !composerArea_->isHidden(); }

void ChatWorkspace::layoutOverlays() {
    if (!built_) return;
    // With the composer area hidden the bottom edge stands in for its top: bottomGap becomes 0 and
    // the recording indicator moves down to the edge.
    const int composerTop = composerArea_->isHidden() ? height() : composerArea_->geometry().top();
    const int bottomGap = height() - composerTop;
    mentionSuggestions_->setVisible(mentionPicker_->isOpen() && !composerArea_->isHidden());
    if (mentionSuggestions_->isVisible()) {
        // Above the composer, below the header, and inside the window even where the
        // workspace reaches past it.
        const QRect shown(mapFrom(window(), QPoint(0, 0)), window()->size());
        // With a header whose last pixel row is 55 and the composer starting at 480, both well
        // inside the window, top is 56 + 4 = 60 and bottom 480 - 4 = 476, which leaves 416 for the
        // list. The + 1 is there because QRect::bottom() is the last row inside the rectangle, not
        // the edge below it.
        const int top = qMax(shown.top(), header_ ? header_->geometry().bottom() + 1 : 0) + kMentionGap;
        const int bottom = qMin(composerTop, shown.bottom() + 1) - kMentionGap;
        mentionSuggestions_->setAvailableHeight(bottom - top);
        // Placed by its lower edge, so it grows upwards. The height is read after
        // setAvailableHeight, which may have changed it: with bottom at 476, a list 200 high
        // starts at 276.
        mentionSuggestions_->move(kMentionLeft, bottom - mentionSuggestions_->height());
        mentionSuggestions_->raise();
    }
    dropCover_->setGeometry(rect());
    dropCover_->setVisible(dropHover_);
    if (dropHover_) dropCover_->raise();
    recordingIndicator_->setVisible(recording_);
    if (recording_) {
        recordingIndicator_->setSeconds(recordedSeconds_);
        // Centred, with a gap above the composer. In a workspace 600 high whose composer starts at
        // 480, bottomGap is 120; an indicator 40 high then starts at 600 - 120 - 16 - 40 = 424 and
        // ends 16 above the composer.
        recordingIndicator_->move((width() - recordingIndicator_->width()) / 2,
                                  height() - bottomGap - kRecordingGap - recordingIndicator_->height());
        recordingIndicator_->raise();
    }
    newMessages_->setVisible(newMessageCount_ > 0);
    if (newMessageCount_ > 0) {
        newMessages_->setCount(newMessageCount_);
        const int top = (header_ ? ChatHeader::kHeight : 0) + kNewMessagesTop;
        newMessages_->move(width() - kOverlayRight - newMessages_->width(), top);
        newMessages_->raise();
    }
}

void ChatWorkspace::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutOverlays();
}

bool ChatWorkspace::eventFilter(QObject* watched, QEvent* event) {
    // The mention list grows as its rows come in: its bottom stays on the composer.
    const bool moved = event->type() == QEvent::Resize ||
                       (watched == composerArea_ && event->type() == QEvent::Move);
    // A move counts for the composer area but not for the mention list: layoutOverlays moves the
    // list itself, and answering that move would call it again from within. The event is only
    // observed and goes on to the base class.
    if (moved && (watched == composerArea_ || watched == mentionSuggestions_)) layoutOverlays();
    return QWidget::eventFilter(watched, event);
}

// ---- the message list ----

std::optional<QList<ChatMessage>> ChatWorkspace::storedMessages() const {
    try {
        const auto value = container_.read(messagesProvider(conversation_.localKey()));
        // A chat without messages gives an empty list, while one that is loading, failed or
        // unreadable gives nullopt. Callers test for both.
        if (value.isLoading() || value.hasError() || !value.valueOrNull()) return std::nullopt;
        return *value.valueOrNull();
    } catch (...) {
        return std::nullopt;
    }
}

void ChatWorkspace::onMessages(const std::optional<QList<ChatMessage>>& previous,
                               const std::optional<QList<ChatMessage>>& next) {
    // No list means the provider is loading or has failed; the last messages stay as they are, and
    // showMessagesState has already chosen the page.
    if (!next) return;
    messages_ = next;
    // The first list of a chat has no previous one to compare with, so opening a group does not
    // reload its data a second time on account of old tips.
    if (previous && conversation_.type() == ConversationType::Group && hasNewSystemTip(*previous, *next)) {
        // A group tip tells of a member who joined or left, or of a changed group: the header,
        // an open settings sheet and the member lists load the group again.
        const QString groupId = conversation_.targetId();
        container_.invalidate(groupMembersProvider(groupId));
        container_.invalidate(groupManagementMembersProvider(groupId));
        container_.invalidate(groupDetailProvider(groupId));
    }
    // A settled failure that was sent again is judged anew when it fails again.
    for (auto it = settledFailures_.begin(); it != settledFailures_.end();) {
        // Stays false for a message that is no longer in the list as well, so its id is dropped
        // from the set together with those that were sent after all.
        bool stillFailed = false;
        for (const ChatMessage& m : *next) {
            if (m.localId() == *it) {
                stillFailed = m.syncState() == MessageSyncState::Failed;
                break;
            }
        }
        // erase returns the iterator after the removed id, so both branches move on and the loop
        // header does not. std::next is written in full because next is a parameter here.
        it = stillFailed ? std::next(it) : settledFailures_.erase(it);
    }
    if (options_.externalMessages) {
        refresh();
        return;
    }
    // Comes before refresh, since pushTimeline asks the assistant for the list to show and it
    // should know the new messages by then.
    assistant_->onStoredMessages(previous, *next);
    // Measured while the timeline still holds the old rows. After refresh the new rows are in, and
    // the distance to the newest end would no longer say where the user was reading.
    const bool nearNewestEnd = isNearNewestEnd();
    // Thins out the timeline's copy only; messages_ keeps the full list for the relation and the
    // settled failures.
    timelineMessages_ = keepLatestGroupAnnouncementTips(std::vector<ChatMessage>(next->begin(), next->end()));
    refresh();

    // Only the arrival of the list serves a locate that waited for it: a later message never
    // jumps back to an old hit.
    if (!previous || previous->isEmpty()) afterFrame([this] { consumePendingFocus(); });
    const int n = countNewIncomingMessages(previous, *next);
    if (nearNewestEnd) {
        // The list follows new messages when the user is already at the end. A locate waiting for
        // this chat takes precedence, because a jump to the newest would take the list away from
        // the message being looked for.
        const PendingChatLocate locate = container_.read(pendingChatLocateProvider);
        if (!isPending(locate) || locate->conversationKey != conversation_.localKey()) {
            afterFrame([this] {
                // Asked again on the later turn, since the pane may have changed to its loading or
                // error page meanwhile.
                if (hasScrollPosition()) jumpToNewest();
            });
        }
    } else if (n > 0) {
        // Adds up over deliveries: 2 messages and then 3 more while the user reads further up show
        // 5. Getting near the newest end or clicking the button sets it back to 0.
        newMessageCount_ += n;
        layoutOverlays();
    }
}

void ChatWorkspace::showMessagesState(const AsyncValue<QList<ChatMessage>>& value) {
    if (options_.externalMessages) return;  // the embedding screen's list is always loaded
    QWidget* page = timeline_;
    // Tested before the value, so a failed reload shows the error page even if it still carries an
    // old list. A reload under way that carries a list keeps the timeline on screen, and only one
    // without a list shows the spinner.
    if (value.hasError()) {
        messagesError_->setText(formatDesktopApiError(value.error(), QStringLiteral("消息加载失败")));
        page = messagesError_;
    } else if (!value.valueOrNull()) {
        page = messagesLoading_;
    }
    timelinePane_->setCurrentWidget(page);
}

QWidget* ChatWorkspace::timelinePage() const { return timelinePane_->currentWidget(); }

// The list shows rows (not the empty or the blank page).
bool ChatWorkspace::hasScrollPosition() const {
    return timelinePane_->currentWidget() == timeline_ && timeline_->model()->rowCount() > 0 &&
           timeline_->currentPage() == timeline_->listView();
}

bool ChatWorkspace::isNearNewestEnd() const {
    // A list without rows counts as being at the newest end, so the first messages to arrive are
    // shown from the newest.
    if (!hasScrollPosition()) return true;
    timeline_->listView()->layoutNow();
    // scrollOffset is small near the newest end, whereas the scroll bar has that end at its
    // maximum, as jumpToNewest shows. The two must not be mixed up.
    return timeline_->scrollOffset() < kNearNewestEnd;
}

void ChatWorkspace::jumpToNewest() {
    // The bar's maximum comes from the laid-out rows, so rows just added have to be laid out
    // first, or the jump would end short of the newest.
    timeline_->listView()->layoutNow();
    QScrollBar* bar = timeline_->listView()->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void ChatWorkspace::handleTimelineScroll() {
    // The count is tested first because isNearNewestEnd lays the list out, a cost that scrolling
    // would otherwise pay at each change of the bar with nothing to clear.
    if (newMessageCount_ != 0 && isNearNewestEnd()) {
        newMessageCount_ = 0;
        layoutOverlays();
    }
}

void ChatWorkspace::goToLatestMessage() {
    if (newMessageCount_ <= 0) return;
    newMessageCount_ = 0;
    layoutOverlays();
    afterFrame([this] {
        if (hasScrollPosition()) jumpToNewest();
    });
}

// Looks the message up in the stored list, scrolls to it and highlights it for kHighlightMs. An
// empty id, or a list that is empty or not loaded, ends it silently; an id missing from a loaded
// list gives a notice.
void ChatWorkspace::scrollToMessage(const QString& id) {
    if (id.isEmpty()) return;
    const auto list = storedMessages();
    if (!list || list->isEmpty()) return;
    const ChatMessage* found = nullptr;
    for (const ChatMessage& m : *list) {
        // Either id will do, since a message can be known by its server id or by its local one.
        if (m.serverId() == id || m.localId() == id) {
            found = &m;
            break;
        }
    }
    if (!found) {
        notify(QStringLiteral("该消息不在当前加载范围内"), int(kHighlightMs));
        return;
    }
    timeline_->state().ensureVisibleMessage(id);
    // Drops the timer of an earlier highlight first. Left running, it would clear the new
    // highlight before its own time was up.
    highlightTimer_.reset();
    highlighted_ = id;
    pushTimeline();
    QPointer<ChatWorkspace> self(this);
    highlightTimer_ = clock_->schedule(kHighlightMs, [self] {
        if (!self) return;
        self->highlighted_.reset();
        self->pushTimeline();
    });
    notify(found->isMine() ? QStringLiteral("已定位到你发送的消息") : QStringLiteral("已定位到该消息"), int(kHighlightMs));
}

void ChatWorkspace::consumePendingFocus() {
    // A locate is this conversation's alone, served once the chat is on screen (one built in
    // steps is shown a turn after its binding); a locate of another conversation stays for
    // its own chat.
    if (retired_ || !isVisible()) return;
    const PendingChatLocate pending = container_.read(pendingChatLocateProvider);
    if (!isPending(pending) || pending->conversationKey != conversation_.localKey()) return;
    const auto list = storedMessages();
    if (!list || list->isEmpty()) return;  // stays pending until the list arrives
    // Cleared before scrolling, so a locate is served once. Clearing it also reaches the listener
    // set up in finishBuilding, which ignores a value that is not pending.
    container_.set(pendingChatLocateProvider, PendingChatLocate{});
    scrollToMessage(pending->messageId);
}

// ---- relation ----

void ChatWorkspace::onSendFailure(const QString& text) {
    if (text.isEmpty()) return;
    if (isPrivatePeer()) {
        // The relation is read from the wording of the failure: a recognised text overrides what
        // the profile says, and one that contains "陌生人" marks a stranger's refusal. The profile is
        // loaded again after each failure in a private chat, but that reload does not clear either
        // mark.
        const auto kind = relationBannerFromSendFailure(text);
        const bool stranger = text.contains(QStringLiteral("陌生人"));
        if (kind || (stranger && !strangerRefusal_)) {
            if (kind) relationOverride_ = *kind;
            if (stranger) strangerRefusal_ = true;
            refresh();
        }
        invalidatePeerProfile();
    }
    // A refusal that comes from the relation stays for 4 seconds, other failures for 2.5.
    notify(text, isRelationSendFailure(text) ? 4000 : 2500);
}

void ChatWorkspace::onPeerRelationChanged(const ChatPeerRelationSync& change) {
    if (!isPrivatePeer() || isBuiltInAiPeer()) return;
    // The engine reports changes for other peers too; those are not this chat's concern.
    if (change.friendId != conversation_.targetId()) return;
    relationOverride_ = change.banner();
    if (change.friendStatus == 1) strangerRefusal_ = false;
    // Done before refresh, which passes the settled ids on to resolvePeerRelation. Otherwise
    // messages that failed under the old relation would be judged as if they had failed under the
    // new one.
    if (change.banner() == ChatPeerRelationBanner::none) settleFailures();
    refresh();
    invalidatePeerProfile();
}

// Failures the user saw before a relation change cleared them no longer block the chat.
void ChatWorkspace::settleFailures() {
    const auto list = options_.externalMessages ? options_.externalMessages : messages_;
    if (!list) return;
    for (const ChatMessage& m : *list) {
        if (m.isMine() && m.syncState() == MessageSyncState::Failed) settledFailures_.insert(m.localId());
    }
}

void ChatWorkspace::invalidatePeerProfile() {
    if (!isPrivatePeer() || isBuiltInAiPeer()) return;
    // Forgetting the load time as well keeps freshPeerProfile from reusing a profile that has just
    // been declared out of date.
    profileFetchedAtMs_.reset();
    container_.invalidate(userProfileProvider(conversation_.targetId()));
}

// Gives a profile recent enough to decide on a resend. A cached one is reused only if this method
// loaded it no more than kProfileReuseMs ago; otherwise it is loaded again. If that fails, the
// cached one is returned, which may be none. Groups and the built-in assistant give nullopt.
QCoro::Task<std::optional<UserProfile>> ChatWorkspace::freshPeerProfile() {
    if (!isPrivatePeer() || isBuiltInAiPeer()) co_return std::nullopt;
    const QString peer = conversation_.targetId();
    std::optional<UserProfile> cached;
    {
        const auto value = container_.read(userProfileProvider(peer));
        if (const UserProfile* p = value.valueOrNull()) cached = *p;
    }
    if (cached && profileFetchedAtMs_ && clock_->nowMs() - *profileFetchedAtMs_ <= kProfileReuseMs) co_return cached;
    QPointer<ChatWorkspace> self(this);
    container_.invalidate(userProfileProvider(peer));
    try {
        auto loading = container_.future(userProfileProvider(peer));
        UserProfile fresh = co_await std::move(loading);
        if (self) profileFetchedAtMs_ = clock_->nowMs();
        co_return fresh;
    } catch (...) {
        co_return cached;
    }
}

// The message is taken by value because the timeline's list may be replaced while the profile
// loads. In a private chat the peer's relation is checked first, and a refusal is shown as a
// notice without anything being sent.
QCoro::Task<void> ChatWorkspace::resendFailedMessage(ChatMessage message) {
    QPointer<ChatWorkspace> self(this);
    if (isPrivatePeer() && !isBuiltInAiPeer()) {
        auto fetching = freshPeerProfile();
        const std::optional<UserProfile> profile = co_await std::move(fetching);
        if (!self) co_return;
        // The refusal depends on who is signed in, and that may have changed while the profile was
        // loading.
        readSignedInUser();
        if (const auto refusal =
                resendRefusalText(profile, userId_, conversation_.targetId(), relationOverride_, strangerRefusal_)) {
            notify(*refusal);
            co_return;
        }
    }
    // Tried again here, since the engine may not have been available when the chat was opened. If
    // there is still none, the resend ends without a notice.
    bindEngine();
    if (!engine_) co_return;
    try {
        auto resending = engine_->resendMessage(conversation_, message);
        co_await std::move(resending);
    } catch (...) {
        if (self) notify(formatDesktopApiError(std::current_exception(), QStringLiteral("重发失败")));
    }
}

QCoro::Task<void> ChatWorkspace::unblockPeer() {
    QPointer<ChatWorkspace> self(this);
    auto asking =
        callHeld(hooks_.confirm, this, QStringLiteral("解除拉黑"),
                 QStringLiteral("解除后可以继续向对方发送消息，是否继续？"), QStringLiteral("解除"), false);
    const bool yes = co_await std::move(asking);
    // The confirmation can stay open for long, so the workspace itself is checked before the
    // answer.
    if (!self || !yes) co_return;
    try {
        auto contacts = container_.read(contactsRepositoryProvider);
        auto removing = contacts->removeFromBlacklist(conversation_.targetId());
        co_await std::move(removing);
    } catch (...) {
        if (self) notifyFailure(std::current_exception(), QStringLiteral("解除失败"));
        co_return;
    }
    if (!self) co_return;
    // The override is dropped and not set to "none", so the profile decides again. The failures
    // are settled before the redraw so that messages refused during the block no longer count, and
    // the profile is then loaded anew.
    relationOverride_.reset();
    settleFailures();
    refresh();
    invalidatePeerProfile();
    notify(QStringLiteral("已解除拉黑"), 4000);
}

// ---- timeline callbacks ----

void ChatWorkspace::startReply(const ChatMessage& message) {
    replyTarget_ = message;
    updateComposerInputs();
    layoutOverlays();
    composer_->focusField();
}

void ChatWorkspace::cancelReply() {
    replyTarget_.reset();
    updateComposerInputs();
    layoutOverlays();
}

void ChatWorkspace::applyRecallReedit(const ChatMessage& message) {
    const QString text = captureRecallOriginalText(message);
    // Tested before the time limit, so a message that has lost its text and is also too old gets
    // the notice about its content.
    if (text.isEmpty()) {
        notify(QStringLiteral("原消息内容已不可用"), 4000);
        return;
    }
    if (!canShowRecallReedit(message, QDateTime::fromMSecsSinceEpoch(clock_->nowMs()))) {
        notify(QStringLiteral("已超过可重新编辑时间"), 4000);
        return;
    }
    // A draft that already equals the recalled text is cleared first, so that setText starts from
    // a different text in either case.
    if (controller_->text() == text) controller_->clear();
    controller_->setText(text);
    composer_->focusField();
}

QCoro::Task<void> ChatWorkspace::showHistorySearch() {
    if (!hooks_.showHistorySearch) co_return;
    QPointer<ChatWorkspace> self(this);
    auto searching = callHeld(hooks_.showHistorySearch, this, conversation_);
    const std::optional<QString> id = co_await std::move(searching);
    if (self && id) self->scrollToMessage(*id);
}

void ChatWorkspace::showConversationSettings() {
    if (hooks_.showConversationSettings) hooks_.showConversationSettings(this, conversation_);
}

// ---- notices ----

void ChatWorkspace::notify(const QString& text, int durationMs, bool error) {
    // Each notice is kept as data besides being shown, so it can still be looked up when the bar
    // has gone.
    notices_ << WorkspaceNotice{text, durationMs, error};
    const AppColors& colors = AppTheme::of(this).colors();
    showTransientBar(this, text, error ? colors.error : colors.notice, durationMs);
}

void ChatWorkspace::notifyFailure(std::exception_ptr error, const QString& fallback) {
    notify(formatDesktopApiError(error, fallback), kDefaultNoticeMs, true);
}

// ---- drop zone ----

void ChatWorkspace::dragEnterEvent(QDragEnterEvent* event) {
    // Without URLs the drag is not accepted, the cover stays away and Qt does not deliver the drop
    // here.
    if (!event->mimeData()->hasUrls()) return;
    event->acceptProposedAction();
    dropHover_ = true;
    layoutOverlays();
}

void ChatWorkspace::dragLeaveEvent(QDragLeaveEvent* event) {
    QWidget::dragLeaveEvent(event);
    dropHover_ = false;
    layoutOverlays();
}

void ChatWorkspace::dropEvent(QDropEvent* event) {
    // Qt sends either a leave or a drop at the end of a drag, not both, so the cover has to be
    // taken down here as well.
    dropHover_ = false;
    layoutOverlays();
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls()) {
        // Web links and other URLs without a local file are skipped. If none is left, the drop is
        // still accepted but nothing is sent.
        if (url.isLocalFile()) paths << url.toLocalFile();
    }
    event->acceptProposedAction();
    if (paths.isEmpty()) return;
    QPointer<ChatWorkspace> self(this);
    // The lambda captures nothing and takes what it needs as parameters. Parameters are copied
    // into the coroutine's frame, whereas captures would live in the closure, which is gone once
    // dropEvent returns. A QCoro task starts running at once, so self is still set at the first
    // call; after the await it is tested.
    auto handle = [](QPointer<ChatWorkspace> self, QStringList paths) -> QCoro::Task<void> {
        try {
            auto handling = self->handleIncomingPaths(paths);
            co_await std::move(handling);
        } catch (...) {
            if (self) self->notifyFailure(std::current_exception(), QStringLiteral("发送失败"));
        }
    };
    fireAndForget(handle(self, std::move(paths)), QStringLiteral("drop"));
}

}  // namespace orvane

#include "moc_chat_workspace.cpp"
