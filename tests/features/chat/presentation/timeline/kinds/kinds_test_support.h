/*
 * Builds chat messages and conversations from short specs and fakes the services that message
 * kinds call, so their code runs in tests without a server. A test adjusts a MessageSpec, turns it
 * into a ChatMessage and passes that on together with a FakeServices and a NoticeLog. The fake
 * notes requests in lists and answers from public fields, which a test sets before the call that
 * reads them. Several answers arrive through a QTimer, so the event loop has to run before their
 * effects can be checked.
 */
#pragma once

#include "features/chat/presentation/timeline/kinds/message_kind_actions.h"
#include "features/chat/presentation/timeline/kinds/message_kind_services.h"

#include "support/test_support.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QTimer>
#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>

namespace kinds_test {


inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// Takes a run-time pointer, which QStringLiteral cannot, so case tables can hold const char* and
// decode it inside their loop.
inline QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

struct MessageSpec {
    QString type = QStringLiteral("text");
    QString content;
    QString contentText;
    std::optional<QString> serverId = QStringLiteral("s1");
    QString localId = QStringLiteral("l1");
    bool mine = false;
    MessageSyncState sync = MessageSyncState::Sent;
    qint64 status = 1;
    // The menu tests measure message age from kSentMs, which holds this same number; change both
    // together or the recall cases shift.
    QDateTime sentAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    ConversationType conversationType = ConversationType::Private;
};

// Only conversationType follows the spec: key and target stay those of u2 even for a group. An own
// message gets sender "me" but keeps the nickname Lina.
inline ChatMessage makeMessage(const MessageSpec& spec) {
    ChatMessageFields f;
    f.localId = spec.localId;
    f.serverId = spec.serverId;
    f.conversationKey = QStringLiteral("0:u2");
    f.targetId = QStringLiteral("u2");
    f.conversationType = spec.conversationType;
    f.senderId = spec.mine ? QStringLiteral("me") : QStringLiteral("u2");
    f.senderNickname = QStringLiteral("Lina");
    f.msgType = spec.type;
    f.content = spec.content;
    f.contentText = spec.contentText;
    f.sentAt = spec.sentAt;
    f.isMine = spec.mine;
    f.status = spec.status;
    f.syncState = spec.sync;
    return ChatMessage(std::move(f));
}

inline Conversation makeConversation(ConversationType type = ConversationType::Private) {
    ConversationFields f;
    f.serverId = QStringLiteral("c1");
    f.targetId = type == ConversationType::Group ? QStringLiteral("g1") : QStringLiteral("u2");
    f.type = type;
    f.title = QStringLiteral("Peer");
    return Conversation(std::move(f));
}

// Services that record every call; answers are set per test.
class FakeServices : public orvane::MessageKindServices {
public:
    QString origin = QStringLiteral("https://im.example.test");
    QStringList cached;    // local ids asked for
    QStringList saved;     // target paths
    QStringList fetchedReactions;  // server ids
    QStringList reactionCalls;     // "emoji+" / "emoji-"
    QStringList transcribed;
    QStringList openedFiles;
    QList<QUrl> openedUrls;
    QList<QByteArray> clipboard;
    QStringList loadedImages;
    QList<int> loadWidths;
    bool openUrlResult = true;
    bool clipboardResult = true;
    // When set, cacheAttachment waits until `release` is called.
    bool holdCache = false;
    // Empty until a held cacheAttachment call has begun, so check it before calling. It sets a
    // flag inside that waiting call, so it is for use while the call still waits; a second held
    // call replaces it.
    std::function<void()> release;
    std::map<QString, QString> cacheFiles;  // local id -> path
    std::vector<MessageReaction> reactions;
    std::optional<QString> failReactions;
    std::optional<QString> failSetReaction;
    std::optional<QString> failTranscription;
    QString transcriptText = QStringLiteral(" 你好 ");
    std::map<QString, QImage> images;  // url -> picture
    std::function<QCoro::Task<bool>(QString)> openFileImpl;

    QString resolveRemoteUrl(const QString& url) const override {
        return url.startsWith(QLatin1Char('/')) ? origin + url : url;
    }
    QString attachmentFileName(const ChatMessage& message) const override {
        return message.fileName().isEmpty() ? QStringLiteral("attachment_") + message.localId() : message.fileName();
    }
    // The request is noted before the wait, so a duplicate shows up in `cached` while the first is
    // still held. An id without an entry in cacheFiles throws.
    QCoro::Task<QString> cacheAttachment(ChatMessage message) override {
        cached << message.localId();
        if (holdCache) {
            bool go = false;
            release = [&go] { go = true; };
            while (!go) co_await sleepMs(5);
        }
        auto it = cacheFiles.find(message.localId());
        if (it == cacheFiles.end()) throw std::runtime_error("文件下载失败，请稍后重试");
        co_return it->second;
    }
    // Unlike the other lists, `saved` is written after success: a message with neither a download
    // nor a preview address throws and leaves it unchanged.
    QCoro::Task<void> saveAttachment(ChatMessage message, QString path) override {
        co_await sleepMs(1);
        if (message.downloadUrl().isEmpty() && message.previewUrl().isEmpty())
            throw std::runtime_error("消息没有可用的附件地址");
        saved << path;
    }
    QCoro::Task<std::vector<MessageReaction>> fetchReactions(ChatMessage message) override {
        fetchedReactions << message.serverId().value_or(QString());
        co_await sleepMs(1);
        if (failReactions) throw std::runtime_error(failReactions->toStdString());
        co_return reactions;
    }
    // The call is noted before a failure is thrown, so a failed toggle still appears in
    // reactionCalls.
    QCoro::Task<void> setReaction(ChatMessage, QString emoji, bool add) override {
        reactionCalls << emoji + (add ? QStringLiteral("+") : QStringLiteral("-"));
        co_await sleepMs(1);
        if (failSetReaction) throw std::runtime_error(failSetReaction->toStdString());
    }
    QCoro::Task<AudioTranscription> transcribeAudio(ChatMessage message) override {
        transcribed << message.localId();
        co_await sleepMs(1);
        if (failTranscription) throw std::runtime_error(failTranscription->toStdString());
        co_return AudioTranscription{transcriptText};
    }
    QCoro::Task<bool> openFile(QString path) override {
        openedFiles << path;
        if (openFileImpl) co_return co_await openFileImpl(path);
        co_return true;
    }
    bool openUrl(const QUrl& url) override {
        openedUrls << url;
        return openUrlResult;
    }
    bool writeImage(const QByteArray& encoded) override {
        clipboard << encoded;
        return clipboardResult;
    }
    // An unknown url gives a null image instead of an exception. Pictures are only ever scaled
    // down: 640x480 at decode width 320 comes back as 320x240, while one 300 wide stays as it is.
    QCoro::Task<QImage> loadImage(QString url, int decodeWidth) override {
        loadedImages << url;
        loadWidths << decodeWidth;
        co_await sleepMs(1);
        auto it = images.find(url);
        if (it == images.end()) co_return QImage();
        QImage image = it->second;
        if (image.width() > decodeWidth) image = image.scaledToWidth(decodeWidth);
        co_return image;
    }

    // The timer lives in the coroutine's frame and awaiting it returns to the event loop, so
    // nothing blocks meanwhile.
    static QCoro::Task<void> sleepMs(int ms) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(ms);
        co_await timer;
    }
};

// Notices as a list of "text" / "!text" (error) / "text[action]".
struct NoticeLog {
    QStringList shown;
    std::function<void()> lastAction;
    // The callbacks hold `this`, so the log must outlive whatever was given the notices.
    orvane::KindNotices notices() {
        return {[this](const QString& text, bool error) { shown << (error ? QStringLiteral("!") : QString()) + text; },
                [this](const QString& text, const QString& action, std::function<void()> run) {
                    shown << text + QLatin1Char('[') + action + QLatin1Char(']');
                    // Kept instead of run, so a test decides when the notice's action is pressed.
                    lastAction = std::move(run);
                }};
    }
};

}  // namespace kinds_test
