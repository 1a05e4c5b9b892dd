#pragma once

// What the message kinds need of the rest of the client, behind one small interface so that
// the kinds can be drawn and clicked in tests without a server: the chat engine's attachment
// and reaction calls, the media service's file opening, the clipboard, URL launching and the
// picture loader.

#include "domain/chat/chat_message.h"
#include "domain/chat/message_reaction.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QString>
#include <QUrl>

#include <memory>
#include <vector>

class DesktopMediaService;

namespace orvane {

class ChatRepository;
class ImApiClient;

class MessageKindServices {
public:
    virtual ~MessageKindServices() = default;

    // A server path placed on the REST server's origin; other texts unchanged.
    virtual QString resolveRemoteUrl(const QString& url) const = 0;
    // The name shown for an attachment and proposed when saving it.
    virtual QString attachmentFileName(const ChatMessage& message) const = 0;
    // The attachment in the per-message cache, downloaded only the first time.
    virtual QCoro::Task<QString> cacheAttachment(ChatMessage message) = 0;
    // Downloads the attachment anew to `path`.
    virtual QCoro::Task<void> saveAttachment(ChatMessage message, QString path) = 0;
    virtual QCoro::Task<std::vector<MessageReaction>> fetchReactions(ChatMessage message) = 0;
    virtual QCoro::Task<void> setReaction(ChatMessage message, QString emoji, bool add) = 0;
    virtual QCoro::Task<AudioTranscription> transcribeAudio(ChatMessage message) = 0;
    // Opens a saved file with its default program; programs and scripts only after the user
    // agreed. Whether it opened.
    virtual QCoro::Task<bool> openFile(QString path) = 0;
    // Hands an http(s) address to the system; whether something took it.
    virtual bool openUrl(const QUrl& url) = 0;
    // Places encoded picture bytes on the clipboard; whether it worked.
    virtual bool writeImage(const QByteArray& encoded) = 0;
    // A picture decoded to at most `decodeWidth` pixels; null when it cannot be had.
    virtual QCoro::Task<QImage> loadImage(QString url, int decodeWidth) = 0;
};

// The services of the running client: the chat engine, its REST client and the desktop
// media service.
std::shared_ptr<MessageKindServices> makeMessageKindServices(std::shared_ptr<ChatRepository> chat,
                                                             std::shared_ptr<DesktopMediaService> media);

}  // namespace orvane
