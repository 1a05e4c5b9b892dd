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
#include <QPair>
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

// The sizes of laid-out message texts, per message and width, kept across the timelines of
// one signed-in user: a chat opened again measures none of its texts. An entry holds for the
// text, the theme and the font it was measured with.
class RichTextSizes {
public:
    static constexpr int kMaxEntries = 4000;
    std::optional<QSize> find(const QString& localId, int width, size_t signature) const;
    void insert(const QString& localId, int width, size_t signature, QSize size);
    int size() const { return int(entries_.size()); }

private:
    struct Entry {
        size_t signature = 0;
        QSize size;
    };
    QHash<QPair<QString, int>, Entry> entries_;
};

// Kept above the chat views for the signed-in user; dropped at a change of user.
extern const ServiceProvider<MessageReactionCache> messageReactionCacheProvider;
extern const ServiceProvider<RichTextSizes> richTextSizesProvider;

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
    // The open conversation's reactions (kept across openings of the same chat).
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
    // Forgets players, texts and pictures of the previous conversation; its reactions stay
    // in their store.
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
    void adoptServices(std::shared_ptr<MessageKindServices> services, std::shared_ptr<MessageReactionCache> reactions);

    ProviderContainer& container_;
    QPointer<QWidget> host_;
    bool servicesTried_ = false;
    std::shared_ptr<MessageKindServices> services_;
    KindPictureCache* pictures_ = nullptr;
    std::shared_ptr<MessageReactionCache> reactionCache_;
    QPointer<MessageReactionStore> shownStore_;  // the store whose changes reach messageChanged
    std::shared_ptr<RichTextSizes> sizes_;
    QHash<QString, AudioMessageController*> audio_;
    struct CachedText {
        QString signature;
        std::shared_ptr<QTextDocument> document;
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
