/*
 * Holds the state the message kinds of one timeline share and carries out what their clicks ask
 * for. Services are fetched on first need; installing them also creates the picture cache and the
 * reaction store, so those accessors go through services() first. Voice controllers, laid-out
 * texts and transcripts are kept by local message id until reset() or a change of conversation
 * drops them. Changes in the controllers and stores are passed on as messageChanged and
 * pictureChanged. Dialogs and notices hang on the host widget, which is held weakly and checked
 * where it may be gone.
 */
#include "features/chat/presentation/timeline/message_kind_environment.h"

#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_file_dialog.h"
#include "features/chat/presentation/timeline/card_payload_helpers.h"
#include "features/chat/presentation/timeline/kinds/image_preview_overlay.h"
#include "features/chat/presentation/timeline/kinds/rich_message_text.h"
#include "features/chat/presentation/timeline/message_kind_registry.h"
#include "core/errors/api_error_text.h"
#include "features/contacts/presentation/user_profile_dialog.h"

#include <QDir>

#include <cmath>

namespace orvane {

namespace {
// Laid-out texts kept at most; beyond it the cache starts again.
constexpr int kMaxCachedTexts = 600;

// The separator keeps neighbouring fields apart: without it, "ab" followed by "c" and "a" followed
// by "bc" would give the same signature and a stale layout would be reused.
QString textSignature(const ChatMessage& message) {
    return message.msgType() + QChar(0x1F) + message.content() + QChar(0x1F) + message.contentText();
}
}  // namespace

MessageKindEnvironment::MessageKindEnvironment(ProviderContainer& container, QWidget* host)
    : QObject(host), container_(container), host_(host) {
    notices_.show = [this](const QString& text, bool isError) {
        if (host_) showTimelineNotice(host_, text, isError);
    };
    notices_.showWithAction = [this](const QString& text, const QString& label, std::function<void()> action) {
        if (host_) showTimelineActionNotice(host_, text, label, std::move(action));
    };
    playerFactory_ = [] { return createAudioMessagePlayer(); };
    saveChooser_ = [this](QString title, QString proposed) -> QCoro::Task<std::optional<QString>> {
        // Nothing of this environment is read after the wait: a sign-out may delete it meanwhile.
        const QString start = fileDialogStartFolder(FileDialogUse::saveDownload);
        // With a remembered folder /home/u/docs and the proposed name a.pdf, the dialog starts at
        // /home/u/docs/a.pdf; without a folder it gets just a.pdf.
        auto waiting = awaitFileDialog(host_.data(), title,
                                       start.isEmpty() ? proposed : QDir(start).filePath(proposed), QString(),
                                       QFileDialog::AcceptSave, QFileDialog::AnyFile);
        // A cancelled dialog gives an empty list, for which value(0) is an empty string, and so no
        // choice is returned or remembered.
        const QString chosen = (co_await std::move(waiting)).value(0);
        if (chosen.isEmpty()) co_return std::nullopt;
        rememberFileDialogChoice(FileDialogUse::saveDownload, {chosen});
        co_return chosen;
    };
    profileOpener_ = [this](const QString& userId, std::optional<QString> groupId) {
        if (!host_) return;
        fireAndForget(showUserProfileDialog(host_, container_, userId, std::move(groupId)),
                      QStringLiteral("profile dialog"));
    };
}

// The controllers are children of this object, but ~QObject would delete them only after the
// members, services_ among them, are destroyed. Hence the explicit deletion here.
MessageKindEnvironment::~MessageKindEnvironment() {
    // Players stop before the services behind them go.
    qDeleteAll(audio_);
    audio_.clear();
}

// Asks the container once. The flag is set before the read, so a read that throws is not repeated
// on every paint; the result stays null until setServices() is called.
std::shared_ptr<MessageKindServices> MessageKindEnvironment::services() {
    if (!servicesTried_) {
        servicesTried_ = true;
        try {
            setServices(container_.read(messageKindServicesProvider));
        } catch (...) {
            // Without a chat engine the kinds draw their placeholders and take no clicks.
        }
    }
    return services_;
}

void MessageKindEnvironment::setServices(std::shared_ptr<MessageKindServices> services) {
    servicesTried_ = true;
    // Must run while the old cache and store still exist, since it clears them and deletes the
    // controllers made with the old services.
    reset();
    delete pictures_;
    delete reactions_;
    // Nulled before the early return below, so that null services leave no dangling pointers
    // behind.
    pictures_ = nullptr;
    reactions_ = nullptr;
    services_ = std::move(services);
    if (!services_) return;
    pictures_ = new KindPictureCache(services_, this);
    connect(pictures_, &KindPictureCache::pictureChanged, this, &MessageKindEnvironment::pictureChanged);
    reactions_ = new MessageReactionStore(services_, this);
    connect(reactions_, &MessageReactionStore::reactionsChanged, this, &MessageKindEnvironment::messageChanged);
}

KindPictureCache* MessageKindEnvironment::pictures() {
    // Called for its side effect: the first call may create the object returned below.
    services();
    return pictures_;
}

MessageReactionStore* MessageKindEnvironment::reactions() {
    services();
    return reactions_;
}

// Returns the same controller for a local id until reset(), so callers must not keep the pointer
// beyond that. Null when there are no services, and then nothing is stored, so a later call can
// still make one.
AudioMessageController* MessageKindEnvironment::audio(const ChatMessage& message) {
    if (auto* known = audio_.value(message.localId())) return known;
    auto shared = services();
    if (!shared) return nullptr;
    auto* controller = new AudioMessageController(message, shared, playerFactory_(), notices_, this);
    const QString id = message.localId();
    // The id is captured by value because the message reference may be gone when the signal fires.
    connect(controller, &AudioMessageController::changed, this, [this, id] { Q_EMIT messageChanged(id); });
    audio_.insert(id, controller);
    return controller;
}

const AudioMessageController* MessageKindEnvironment::audioIfAny(const QString& localId) const {
    return audio_.value(localId);
}

QTextDocument& MessageKindEnvironment::richText(const ChatMessage& message, const AppTheme& theme) {
    // The theme is part of the signature because its colours and font are built into the document:
    // switching from light to dark changes the last letter and forces a rebuild.
    const QString signature = textSignature(message) + (theme.isDark() ? QLatin1Char('d') : QLatin1Char('l'));
    auto it = texts_.find(message.localId());
    if (it != texts_.end() && it->signature == signature) return *it->document;
    // Drops every layout at once, so a document reference from an earlier call must not be held
    // across another richText() call.
    if (texts_.size() >= kMaxCachedTexts) texts_.clear();
    RichMessageText built = buildRichMessageText(message, QString(), theme.colors().primary);
    built.document->setDefaultFont(theme.font(AppTextRole::BodyMedium));
    CachedText& entry = texts_[message.localId()];
    entry.signature = signature;
    entry.document = std::move(built.document);
    // No real width equals -1, so the next size request measures the new document.
    entry.measuredFor = -1;
    return *entry.document;
}

// Measures in two passes: lay out at the maximum, then again at the width the text really needs.
// With maxWidth 300 and an ideal width of 182.4 the result is 183 wide, with the height taken at
// 183; an ideal width of 320 is capped at 300. The document keeps that final width, ready for
// painting.
QSize MessageKindEnvironment::richTextSize(const ChatMessage& message, const AppTheme& theme, int maxWidth) {
    QTextDocument& document = richText(message, theme);
    // richText() has just made sure this entry exists, so the lookup does not insert an empty one.
    CachedText& entry = texts_[message.localId()];
    if (entry.measuredFor == maxWidth) return entry.measured;
    document.setTextWidth(maxWidth);
    const int ideal = qMin(maxWidth, int(std::ceil(document.idealWidth())));
    document.setTextWidth(ideal);
    entry.measuredFor = maxWidth;
    entry.measured = QSize(ideal, int(std::ceil(document.size().height())));
    return entry.measured;
}

// Looks the controller up without creating one, so asking for a transcript never starts a player.
QTextDocument* MessageKindEnvironment::transcriptText(const ChatMessage& message, const AppTheme& theme) {
    const AudioMessageController* state = audioIfAny(message.localId());
    if (!state || !state->isTranscriptShown()) return nullptr;
    const QString signature = state->transcript() + (theme.isDark() ? QLatin1Char('d') : QLatin1Char('l'));
    CachedText& entry = transcripts_[message.localId()];
    if (!entry.document || entry.signature != signature) {
        entry.signature = signature;
        entry.document = layOutTranscript(state->transcript(), theme);
    }
    return entry.document.get();
}

KindPaintContext MessageKindEnvironment::paintContext(const MessageKindContext& context) {
    // Must come before pictures_ is read, as it may create the cache. The raw services pointer
    // stays valid through services_, so the context must not outlive a setServices() call.
    auto shared = services();
    return KindPaintContext{context.theme, pictures_, shared.get(), context.mine, context.selection};
}

void MessageKindEnvironment::setConversation(const Conversation& conversation) {
    // Only a different local key clears the caches; fresh data for the same conversation keeps
    // players and layouts.
    if (conversation_ && conversation_->localKey() != conversation.localKey()) reset();
    conversation_ = conversation;
}

void MessageKindEnvironment::reset() {
    qDeleteAll(audio_);
    audio_.clear();
    texts_.clear();
    transcripts_.clear();
    if (reactions_) reactions_->clear();
    if (pictures_) pictures_->clear();
}

void MessageKindEnvironment::openProfile(const QString& userId, bool inGroupContext) {
    const QString id = userId.trimmed();
    if (id.isEmpty() || !profileOpener_) return;
    std::optional<QString> groupId;
    // The group id is passed on only for a click from a group context while the open conversation
    // is a group; otherwise the profile opens without one.
    if (inGroupContext && conversation_ && conversation_->type() == ConversationType::Group)
        groupId = conversation_->targetId();
    profileOpener_(id, groupId);
}

void MessageKindEnvironment::openExternal(const QString& text) {
    auto shared = services();
    if (!shared) {
        notices_.show(kCannotOpenLinkText, true);
        return;
    }
    // Qualified because the member of the same name would otherwise hide the free function.
    orvane::openExternal(*shared, notices_, host_.data(), text);
}

void MessageKindEnvironment::openPreview(const QString& resolvedUrl) {
    auto shared = services();
    if (!shared || !host_ || resolvedUrl.isEmpty()) return;
    // It covers the whole window but goes with the screen that opened it.
    auto* overlay = new ImagePreviewOverlay(resolvedUrl, shared, host_->window());
    overlay->setObjectName(QStringLiteral("imagePreviewOverlay"));
    QObject::connect(host_, &QObject::destroyed, overlay, &QObject::deleteLater);
    overlay->show();
    // Raising puts it above the window's other children, and focus sends key presses to it.
    overlay->raise();
    overlay->setFocus();
}

void MessageKindEnvironment::saveAttachment(const ChatMessage& message) {
    fireAndForget(saveGuarded(message), QStringLiteral("save attachment"));
}

// Takes the message by value, since the caller's reference may end while the coroutine is
// suspended. Host, services and notices are copied for the same reason, and the error path reads
// only the local host, which turns null if the widget is destroyed.
QCoro::Task<void> MessageKindEnvironment::saveGuarded(ChatMessage message) {
    QPointer<QWidget> host = host_;
    auto shared = services();
    if (!shared) co_return;
    const KindNotices notices = notices_;
    try {
        co_await orvane::saveAttachment(shared, notices, host.data(), std::move(message), saveChooser_);
    } catch (...) {
        if (host) showTimelineNotice(host, actionErrorText(std::current_exception()), true);
    }
}

const ServiceProvider<MessageKindServices> messageKindServicesProvider{
    "messageKindServicesProvider", [](ProviderRef& ref) {
        return makeMessageKindServices(ref.watch(chatRepositoryProvider),
                                       ref.watch(desktopMediaServiceProvider));
    }};

}  // namespace orvane

#include "moc_message_kind_environment.cpp"
