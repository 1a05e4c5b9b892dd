#pragma once

// What the message kinds of one timeline share while it is shown: the services behind them,
// the pictures, the reactions, one voice player per voice message and the laid-out rich
// texts; and what a click on a kind leads to. It tells the timeline which rows must be
// measured and drawn anew when a picture arrives, a voice bubble changes or reactions come.

#include "features/providers/app_providers.h"
#include "core/state/provider_container.h"
#include "domain/chat/chat_message.h"
#include "domain/chat/conversation.h"
#include "features/chat/presentation/timeline/kinds/audio_message_controller.h"
#include "features/chat/presentation/timeline/kinds/kind_picture_cache.h"
#include "features/chat/presentation/timeline/kinds/message_kind_actions.h"
#include "features/chat/presentation/timeline/kinds/message_kind_painters.h"
#include "features/chat/presentation/timeline/kinds/message_reaction_store.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTextDocument>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace orvane {

struct MessageKindContext;

// The kinds' services of the running client; tests put their own behind it.
extern const ServiceProvider<MessageKindServices> messageKindServicesProvider;

class MessageKindEnvironment : public QObject {
    Q_OBJECT
public:
    using PlayerFactory = std::function<std::unique_ptr<AudioMessagePlayer>()>;
    using ProfileOpener = std::function<void(const QString& userId, std::optional<QString> groupId)>;

    // `host` is the timeline: dialogs, overlays and notices belong to its window.
    MessageKindEnvironment(ProviderContainer& container, QWidget* host);
    ~MessageKindEnvironment() override;

    ProviderContainer& container() const { return container_; }
    QWidget* host() const { return host_; }
    // Null while the client has none (a screen shown without the chat engine).
    std::shared_ptr<MessageKindServices> services();
    KindPictureCache* pictures();
    MessageReactionStore* reactions();
    // The voice bubble of a message, made the first time it is asked for.
    AudioMessageController* audio(const ChatMessage& message);
    const AudioMessageController* audioIfAny(const QString& localId) const;
    // The message's text laid out for painting, kept while the message stays the same.
    QTextDocument& richText(const ChatMessage& message, const AppTheme& theme);
    // Its size when at most `maxWidth` wide (it shrinks to its widest line), kept per width.
    QSize richTextSize(const ChatMessage& message, const AppTheme& theme, int maxWidth);
    // The voice message's transcript laid out, while its box is open; null otherwise.
    QTextDocument* transcriptText(const ChatMessage& message, const AppTheme& theme);
    KindPaintContext paintContext(const MessageKindContext& context);
    const KindNotices& notices() const { return notices_; }

    // The open conversation: mentions in a group open the profile with the group's id.
    void setConversation(const Conversation& conversation);
    const std::optional<Conversation>& conversation() const { return conversation_; }
    // Forgets players, reactions, texts and pictures of the previous conversation.
    void reset();

    // What clicks lead to.
    void openProfile(const QString& userId, bool inGroupContext);
    void openExternal(const QString& text);
    void openPreview(const QString& resolvedUrl);
    void saveAttachment(const ChatMessage& message);

    // Replaceable for tests.
    void setPlayerFactory(PlayerFactory factory) { playerFactory_ = std::move(factory); }
    void setSaveChooser(SaveFileChooser chooser) { saveChooser_ = std::move(chooser); }
    void setProfileOpener(ProfileOpener opener) { profileOpener_ = std::move(opener); }
    void setServices(std::shared_ptr<MessageKindServices> services);
    SaveFileChooser saveChooser() const { return saveChooser_; }

Q_SIGNALS:
    // The rows of the message with this server or local id must be measured anew.
    void messageChanged(const QString& id);
    // The picture at this resolved address arrived or failed.
    void pictureChanged(const QString& url);

private:
    QCoro::Task<void> saveGuarded(ChatMessage message);

    ProviderContainer& container_;
    QPointer<QWidget> host_;
    bool servicesTried_ = false;
    std::shared_ptr<MessageKindServices> services_;
    KindPictureCache* pictures_ = nullptr;
    MessageReactionStore* reactions_ = nullptr;
    QHash<QString, AudioMessageController*> audio_;
    struct CachedText {
        QString signature;
        std::shared_ptr<QTextDocument> document;
        int measuredFor = -1;
        QSize measured;
    };
    QHash<QString, CachedText> texts_;
    QHash<QString, CachedText> transcripts_;
    std::optional<Conversation> conversation_;
    KindNotices notices_;
    PlayerFactory playerFactory_;
    SaveFileChooser saveChooser_;
    ProfileOpener profileOpener_;
};

}  // namespace orvane
