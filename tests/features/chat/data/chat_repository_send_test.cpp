// Sending with a local echo and receipt timers on a manual clock, resending to the readers of
// the first send, uploads ahead of attachments, and the attachment cache.
#include "chat_engine_fixture.h"

#include "core/errors/app_errors.h"
#include "domain/chat/outgoing_message_packet.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

using namespace chat_test;

namespace {

// Conversation keys join the type digit and the target id, so group() with target 5 is stored
// under 1:5 and peer() with target 42 under 0:42.
const QString kGroupKey = QStringLiteral("1:5");
const QString kPrivateKey = QStringLiteral("0:42");

// The data part of an upload answer. An empty id is allowed, which is how the failed-upload test
// gets a successful answer that names no file.
Json uploadedJson(const char* id, const char* name, const char* mime) {
    return Json{{"fileId", id},
                {"originalName", name},
                {"fileSize", 3},
                {"mimeType", mime},
                {"previewUrl", std::string("/p/") + id},
                {"fullPreviewUrl", ""},
                {"downloadUrl", std::string("/d/") + id},
                {"fullDownloadUrl", ""}};
}

// A confirming receipt: clientId picks the waiting send and serverId becomes that row's server id.
// Handing it to handlePacket also ends the send's receipt timer.
Json receipt(const QString& clientId, const char* serverId) {
    return Json{{"messageType", "receipt"},
                {"clientId", clientId.toStdString()},
                {"messageId", serverId},
                {"status", 1},
                {"result", "success"}};
}

Json parsed(const QString& text) { return Json::parse(text.toStdString()); }

// A received attachment message as the store holds it.
ChatMessage attachment(const char* serverId, const char* type, const Json& node) {
    ChatMessageFields f;
    // An empty serverId builds a row the server has not numbered: it gets the fixed local id
    // local:abc and no server id at all, rather than an empty one.
    f.localId = serverId[0] ? QString::fromUtf8(serverId) : QStringLiteral("local:abc");
    if (serverId[0]) f.serverId = QString::fromUtf8(serverId);
    f.conversationKey = kPrivateKey;
    f.targetId = QStringLiteral("42");
    f.senderId = QStringLiteral("42");
    f.msgType = QString::fromUtf8(type);
    // The content is the text of an array with one node, the same shape a private attachment send
    // leaves in the store.
    f.content = QString::fromStdString(Json::array({node}).dump());
    f.sentAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    f.status = 1;
    f.syncState = MessageSyncState::Sent;
    return ChatMessage(std::move(f));
}

// Fixture for sends whose outgoing packets are read back from engine->dispatched. Receipts come
// from the test itself, and time moves when the test advances the clock.
class ChatSendTest : public ChatEngineTest {
protected:
    void SetUp() override {
        ChatEngineTest::SetUp();
        // Must follow the base SetUp, and must be set before the first send, because the tests
        // inspect dispatched instead of a server's reaction.
        engine->captureOnly = true;
        ASSERT_TRUE(cacheRoot.isValid());
        // The cache gets its own subfolder, so files made by writeFile in the root never mix with
        // cached downloads.
        engine->setAttachmentCacheDir(cacheRoot.filePath(QStringLiteral("cache")));
    }
    Conversation group() { return conversation("5", ConversationType::Group); }
    Conversation peer() { return conversation("42"); }
    // Refers into the newest packet, so it needs at least one dispatched packet and must not be
    // kept across another send or a clear(). The result is the packet's content object, which has
    // a content array of its own.
    const Json& lastContent() { return engine->dispatched.back()["content"]; }
    QString lastClientId() { return QString::fromStdString(engine->dispatched.back()["clientId"].get<std::string>()); }
    // Uses EXPECT because a gtest ASSERT cannot return from a function with a result. With no row
    // it hands back a dummy message, so the caller's checks fail instead of front() being called
    // on an empty list.
    ChatMessage only(const QString& key) {
        const auto list = messages(key);
        EXPECT_EQ(list.size(), 1u);
        return list.empty() ? pendingSend("none") : list.front();
    }
    // Returns the full path. The QFile closes as it leaves scope, so the bytes are written out
    // before the caller uploads them.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        QFile file(cacheRoot.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    // The handler keeps its own copy of data, so the caller's value may go away. Calling it again
    // replaces the earlier answer.
    void answerUploadWith(const Json& data) {
        routes["/im/file/upload"] = [data](const LocalHttpResponder::Request&) {
            return LocalHttpResponder::envelope(data);
        };
    }

    // Removed with everything in it when the fixture is destroyed; gtest builds a new fixture per
    // test, so no cached file carries over.
    QTemporaryDir cacheRoot;
};

TEST_F(ChatSendTest, TextEchoIsStoredPendingBeforeThePacketLeaves) {
    // A send before start() is refused. The later count of one dispatched packet also proves that
    // this attempt sent nothing.
    EXPECT_THROW(await(engine->sendText(peer(), QStringLiteral("hi"))), StateError);
    start();

    ChatRepository::TextSendOptions options;
    // The typed text names a mention by id, and the label turns it into readable text: "  hello
    // @[42]  " is trimmed and shows as "hello @Bob" in the echo.
    options.mentionLabels = {{QStringLiteral("42"), QStringLiteral("Bob")}};
    options.replyToMessageId = QStringLiteral("m1");
    options.replyToSenderName = QStringLiteral("Ann");
    options.replyToContent = QStringLiteral("earlier");
    // The session id has blanks around it on purpose: the echo must carry "s1", without them.
    const auto route = AssistantMessageRoute::conversationSidecar(QStringLiteral(" s1 "), QStringLiteral("inst"),
                                                                  QStringLiteral("bot"), QStringLiteral("5"),
                                                                  AssistantConversationType::group);
    await(engine->sendText(group(), QStringLiteral("  hello @[42]  "), route, options));

    ASSERT_EQ(engine->dispatched.size(), 1u);
    const QString clientId = lastClientId();
    const ChatMessage echo = only(kGroupKey);
    // The local id is derived from the client id, so the row has an identity before the server
    // gives it one. The server id stays unset, not empty, until a receipt arrives.
    EXPECT_EQ(echo.localId(), QStringLiteral("local:") + clientId);
    EXPECT_EQ(echo.clientId().value_or(QString()), clientId);
    EXPECT_FALSE(echo.serverId().has_value());
    EXPECT_EQ(echo.senderId(), kAccount);
    EXPECT_EQ(echo.targetId(), QStringLiteral("5"));
    EXPECT_EQ(echo.conversationType(), ConversationType::Group);
    EXPECT_EQ(echo.msgType(), QStringLiteral("text"));
    EXPECT_EQ(echo.contentText(), QStringLiteral("hello @Bob"));
    // Exact equality works because the engine reads the manual clock, which has not moved since
    // the send.
    EXPECT_EQ(echo.sentAt().toMSecsSinceEpoch(), clock->nowMs());
    EXPECT_TRUE(echo.isMine());
    EXPECT_EQ(echo.status(), 0);
    EXPECT_EQ(echo.syncState(), MessageSyncState::Pending);
    EXPECT_EQ(echo.surfaceSessionId(), QStringLiteral("s1"));
    EXPECT_EQ(echo.surfaceType(), QStringLiteral("conversation_sidecar"));
    EXPECT_EQ(echo.installationId(), QStringLiteral("inst"));
    // The reply target lives in the content, not in the row's own reply field.
    EXPECT_TRUE(echo.replyToMsgId().isEmpty());
    const Json content = parsed(echo.content());
    // With a reply the stored content is an object: the packet's node array sits under content and
    // the reply fields stand beside it.
    EXPECT_EQ(content["content"], lastContent()["content"]);
    EXPECT_EQ(content["replyToMessageId"], "m1");
    EXPECT_EQ(content["replyToSenderNickname"], "Ann");
    EXPECT_EQ(content["replyToContent"], "earlier");
    EXPECT_TRUE(engine->isAwaitingReceipt(clientId));

    // Blanks send nothing, store nothing, arm nothing.
    await(engine->sendText(peer(), QStringLiteral(" \n\t ")));
    // Still the one packet of the group send above. The blank text went to the other conversation,
    // so its empty list shows that no echo was stored either.
    EXPECT_EQ(engine->dispatched.size(), 1u);
    EXPECT_TRUE(messages(kPrivateKey).empty());
}

TEST_F(ChatSendTest, EachSendHasItsOwnReceiptTimer) {
    start();
    await(engine->sendText(peer(), QStringLiteral("first")));
    const QString first = lastClientId();
    // The sends start 10 s apart, so their 20 s limits end at 20 s and 30 s on the test's clock.
    // One shared timer would fail the checks at one of these two moments.
    clock->advance(10'000);
    await(engine->sendText(peer(), QStringLiteral("second")));
    const QString second = lastClientId();

    await(engine->handlePacket(receipt(first, "900")));
    EXPECT_FALSE(engine->isAwaitingReceipt(first));
    EXPECT_TRUE(engine->isAwaitingReceipt(second));

    clock->advance(10'000);  // the first send's 20 s: already answered
    // Lets queued work run first; otherwise a timer that fired wrongly could still be on its way
    // to the store and the checks would pass too early.
    testing_support::drainEvents();
    EXPECT_EQ(byClientId(kPrivateKey, first)->syncState(), MessageSyncState::Sent);
    EXPECT_EQ(byClientId(kPrivateKey, second)->syncState(), MessageSyncState::Pending);
    EXPECT_TRUE(failures.isEmpty());

    clock->advance(10'000);  // the second's 20 s
    // The clock fires the timer at once, but the failed state reaches the store through the event
    // loop, so the test has to wait for it.
    ASSERT_TRUE(waitUntil([&] { return byClientId(kPrivateKey, second)->syncState() == MessageSyncState::Failed; }));
    EXPECT_EQ(byClientId(kPrivateKey, second)->failReason(), ChatRepository::kSendTimeoutText);
    EXPECT_EQ(byClientId(kPrivateKey, first)->syncState(), MessageSyncState::Sent);
    // Another minute would reveal a timer that fires again: the list must hold exactly one timeout
    // text, the second send's.
    clock->advance(60'000);
    testing_support::drainEvents();
    EXPECT_EQ(failures, QStringList{ChatRepository::kSendTimeoutText});
}

TEST_F(ChatSendTest, ResendOnlyTakesOwnFailedMessagesAndKeepsTheRow) {
    start();
    // An explicitly empty optional clears the client id, while a field left out of copyWith keeps
    // its value. Without an old id to reuse, the resend has to make a new one.
    ChatMessage failed = pendingSend("c1").copyWith({.clientId = std::optional<QString>(),
                                                     .status = 4,
                                                     .syncState = MessageSyncState::Failed});
    putMessage(failed);
    const ChatMessage sent = pendingSend("c2").copyWith({.syncState = MessageSyncState::Sent});
    const ChatMessage theirs = pendingSend("c3").copyWith({.isMine = false, .syncState = MessageSyncState::Failed});
    putMessage(sent);
    putMessage(theirs);
    // Either message lacks one condition: the first is the account's own but not failed, the
    // second failed but is not its own. Neither may produce a packet.
    for (const ChatMessage& ignored : {sent, theirs}) {
        await(engine->resendMessage(peer(), ignored));
        EXPECT_TRUE(engine->dispatched.empty()) << ignored.localId().toStdString();
    }

    await(engine->resendMessage(peer(), failed));
    ASSERT_EQ(engine->dispatched.size(), 1u);
    const QString fresh = lastClientId();
    EXPECT_FALSE(fresh.isEmpty());
    // The three rows are the ones put in above, so the resend rewrote the failed row instead of
    // adding a fourth.
    EXPECT_EQ(messages(kPrivateKey).size(), 3u);
    const auto row = byClientId(kPrivateKey, fresh);
    ASSERT_TRUE(row);
    // The row is found by its new client id yet keeps its old local id, which is how the bubble
    // stays the same one in the list.
    EXPECT_EQ(row->localId(), QStringLiteral("local:c1"));
    EXPECT_EQ(row->syncState(), MessageSyncState::Pending);
    EXPECT_EQ(row->sentAt().toMSecsSinceEpoch(), clock->nowMs());
    EXPECT_TRUE(engine->isAwaitingReceipt(fresh));
}

// The server recalls a send before its receipt, and the newest page brings its copy without
// client id and with only the placeholder for a text: the send shows once, recalled, and the
// receipt that never comes leaves no failed bubble.
TEST_F(ChatSendTest, ASendRecalledBeforeItsReceiptShowsOnceWhenItsCopyComesWithoutClientId) {
    start();
    await(engine->sendText(peer(), QStringLiteral("ok")));
    const QString clientId = lastClientId();
    // No row has server id 900 yet, since the send still waits for its receipt. The recall
    // therefore finds nothing to mark, and the link must come from the history page.
    await(engine->handlePacket(
        Json{{"messageType", "sync"}, {"subType", "message_recall"}, {"payload", {{"messageId", "900"}}}}));
    // The copy is dated 2 s after the echo, so the two cannot be paired by equal times.
    const QByteArray at = QDateTime::fromMSecsSinceEpoch(clock->nowMs() + 2000).toString(Qt::ISODate).toUtf8();
    Json copy = messageJson("900", kAccount.toStdString(), "消息已撤回", at.constData());
    // Status 3 marks a recalled message. The copy's text is the placeholder, so it does not match
    // the echo's "ok" either.
    copy["status"] = 3;
    routes["/im/message/private/history"] = [copy](const auto&) {
        return LocalHttpResponder::envelope({{"list", Json::array({copy})}});
    };
    await(engine->syncConversationDelta(session(), peer()));
    // The first pass checks the merged row and then lets the receipt limit run out; the second
    // repeats the same checks to show that the time-out changed nothing.
    for (const char* moment : {"after the page", "after the receipt's time-out"}) {
        SCOPED_TRACE(moment);
        const ChatMessage row = only(kPrivateKey);
        EXPECT_EQ(row.clientId().value_or(QString()), clientId);
        EXPECT_EQ(row.serverId().value_or(QString()), QStringLiteral("900"));
        EXPECT_EQ(row.status(), 3);
        EXPECT_EQ(row.syncState(), MessageSyncState::Sent);
        // The merge takes status and server id from the copy but keeps the text the user typed,
        // not the placeholder.
        EXPECT_EQ(row.contentText(), QStringLiteral("ok"));
        clock->advance(ChatRepository::kPendingTimeoutMs);
        testing_support::drainEvents(20);
    }
}

TEST_F(ChatSendTest, AResendGoesToTheReadersOfTheFirstSend) {
    start();
    answerUploadWith(uploadedJson("f1", "plan.pdf", "application/pdf"));
    struct Case {
        const char* name;
        std::function<void()> send;
        const char* key;
    };
    // The two visibility kinds fill different lists: users 7 and 8 here, company c9 below. Losing
    // either on a resend would show the message to other readers than the first time.
    const GroupMessageVisibility users(GroupVisibilityType::user, {}, {QStringLiteral("7"), QStringLiteral("8")});
    const GroupMessageVisibility companies(GroupVisibilityType::company, {QStringLiteral("c9")}, {});
    const auto sidecar = AssistantMessageRoute::conversationSidecar(
        QStringLiteral("s1"), QStringLiteral("inst"), QStringLiteral("bot"), QStringLiteral("5"),
        AssistantConversationType::group);
    ChatRepository::TextSendOptions restricted;
    restricted.visibility = users;
    restricted.replyToMessageId = QStringLiteral("m1");
    // The lambdas capture the locals above by reference, which holds because they run inside this
    // test body.
    const std::vector<Case> cases = {
        {"text to chosen members with mentions and a reply",
         [&] { await(engine->sendText(group(), QStringLiteral("@all look @[42]"), std::nullopt, restricted)); }, "1:5"},
        {"text to the sidecar bot", [&] { await(engine->sendText(group(), QStringLiteral("ask"), sidecar)); }, "1:5"},
        {"file to one company", [&] { await(engine->sendFile(group(), writeFile("plan.pdf", "pdf"), companies)); },
         "1:5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so that the counts below mean one first send and one resend.
        engine->dispatched.clear();
        c.send();
        ASSERT_EQ(engine->dispatched.size(), 1u);
        // A copy, not a reference, because the resend appends to dispatched and could move its
        // elements.
        Json first = engine->dispatched.back();
        const QString clientId = lastClientId();
        // A resend takes failed messages, so the receipt limit has to pass first. It also moves
        // the clock between the two packets.
        clock->advance(ChatRepository::kPendingTimeoutMs);
        ASSERT_TRUE(waitUntil([&] { return byClientId(QString::fromUtf8(c.key), clientId)->syncState() == MessageSyncState::Failed; }));

        // The message is read back from the store, as a failed bubble would be. Its client id is
        // still there, so it is reused, unlike in the test where it was cleared.
        await(engine->resendMessage(group(), *byClientId(QString::fromUtf8(c.key), clientId)));
        ASSERT_EQ(engine->dispatched.size(), 2u);
        // The same packet as the first time: readers, mentions, reply, route and client id.
        EXPECT_EQ(engine->dispatched.back().dump(), first.dump());
    }
}

TEST_F(ChatSendTest, AttachmentsUploadFirstAndEchoTheirKind) {
    start();
    answerUploadWith(uploadedJson("f1", "photo.png", "image/png"));
    const QString path = writeFile("photo.png", "png");
    struct Case {
        // Three states: unset lets the file decide, and a PNG becomes an image; false forces a
        // plain file, whose display text then carries the name; true forces an image.
        std::optional<bool> asImage;
        const char* type;
        const char* display;
    };
    for (const Case& c : {Case{std::nullopt, "image", "[图片]"}, Case{false, "file", "[文件] photo.png"},
                          Case{true, "image", "[图片]"}}) {
        engine->dispatched.clear();
        await(engine->sendFile(peer(), path, {}, c.asImage));
        ASSERT_EQ(engine->dispatched.size(), 1u);
        EXPECT_EQ(engine->dispatched.back()["msgType"], c.type);
        const auto echo = byClientId(kPrivateKey, lastClientId());
        ASSERT_TRUE(echo);
        EXPECT_EQ(echo->msgType(), QString::fromUtf8(c.type));
        EXPECT_EQ(echo->contentText(), QString::fromUtf8(c.display));
        // A private attachment keeps exactly the nodes it sent.
        EXPECT_EQ(parsed(echo->content()), lastContent()["content"]);
        EXPECT_EQ(echo->syncState(), MessageSyncState::Pending);
    }
    // One upload per send: the same path sent three times is uploaded three times, with no reuse
    // of an earlier file id.
    EXPECT_EQ(hits["/im/file/upload"], 3);

    // The same PNG and the same image/png answer as before, yet the display text says video: here
    // the method called decides the kind, not the file.
    await(engine->sendVideo(peer(), path, {}));
    EXPECT_EQ(lastContent()["contentText"], "[视频]");
    // The 7 is the length in seconds and ends up in the display text.
    await(engine->sendAudio(peer(), path, 7, {}));
    EXPECT_EQ(lastContent()["contentText"], "[语音] 7秒");
    EXPECT_EQ(byClientId(kPrivateKey, lastClientId())->msgType(), QStringLiteral("audio"));
}

TEST_F(ChatSendTest, AFailedUploadStoresAndSendsNothing) {
    start();
    const QString path = writeFile("a.bin", "abc");
    // The upload itself succeeds here, but an attachment without a file id cannot be referred to,
    // so the send must stop with its own error text.
    Json noId = uploadedJson("", "a.bin", "");
    answerUploadWith(noId);
    try {
        await(engine->sendFile(peer(), path, {}));
        ADD_FAILURE() << "no error";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("上传响应缺少文件 ID"));
    }
    // Replaces the answer above with one that reports failure; this must surface as an AppError.
    routes["/im/file/upload"] = [](const LocalHttpResponder::Request&) {
        return LocalHttpResponder::envelope(nullptr, 500, "上传失败");
    };
    EXPECT_THROW(await(engine->sendAudio(peer(), path, 3, {})), AppError);
    EXPECT_THROW(await(engine->sendFile(peer(), cacheRoot.filePath(QStringLiteral("missing")), {})), AppError);
    // Checked after all the failed attempts together: the echo comes after the upload, so a
    // failure leaves neither a packet nor a pending bubble.
    EXPECT_TRUE(engine->dispatched.empty());
    EXPECT_TRUE(messages(kPrivateKey).empty());
}

TEST_F(ChatSendTest, TransfersReportProgress) {
    start();
    answerUploadWith(uploadedJson("f1", "big.bin", ""));
    const QByteArray bytes(256 * 1024, 'x');
    // Pairs of bytes done and total. The upload total exceeds the file's 262144 bytes because
    // multipart boundaries and part headers count too; the download total further down equals the
    // file size exactly.
    std::vector<std::pair<qint64, qint64>> up;
    await(engine->sendFile(peer(), writeFile("big.bin", bytes), {}, false,
                           [&](qint64 done, qint64 total) { up.emplace_back(done, total); }));
    // The whole multipart body, to its end.
    EXPECT_TRUE(std::any_of(up.begin(), up.end(),
                            [&](const auto& p) { return p.first == p.second && p.second > bytes.size(); }));

    routes["/files/big"] = [bytes](const LocalHttpResponder::Request&) {
        LocalHttpResponder::Reply r;
        r.body = bytes;
        return r;
    };
    std::vector<std::pair<qint64, qint64>> down;
    const auto message = attachment("71", "file", Json{{"type", "file"}, {"fileName", "big.bin"},
                                                       {"downloadUrl", "/files/big"}});
    await(engine->cacheAttachment(message, [&](qint64 done, qint64 total) { down.emplace_back(done, total); }));
    // Both values are cast to qint64 so that the pair has the element type of down and can be
    // searched for.
    const auto whole = std::make_pair(qint64(bytes.size()), qint64(bytes.size()));
    EXPECT_NE(std::find(down.begin(), down.end(), whole), down.end());
}

TEST_F(ChatSendTest, AttachmentFileNamesAreSafe) {
    struct Named {
        const char* serverId;
        const char* type;
        Json node;
        const char* expected;
    };
    for (const Named& c : {
             // Blanks at the ends go, then each angle bracket becomes an underscore: "a<b>.txt"
             // gives "a_b_.txt".
             Named{"1", "file", {{"fileName", " a<b>.txt "}}, "a_b_.txt"},
             Named{"77", "audio", {{"downloadUrl", "/files/x/77.wav?sig=1"}}, "voice_77.wav"},
             Named{"", "image", {{"downloadUrl", "https://h/p/img.PNG"}}, "attachment_local_abc.PNG"},
             Named{"78", "file", {{"fileName", ".."}, {"downloadUrl", "/x/.profile"}}, "attachment_78"},
             Named{"../../etc", "file", {{"fileName", "  "}}, "attachment_.._.._etc"},
             Named{"9", "file", {{"fileName", "aux"}}, "_aux"},
         }) {
        EXPECT_EQ(ChatRepository::attachmentFileName(attachment(c.serverId, c.type, c.node)),
                  QString::fromUtf8(c.expected))
            << c.expected;
    }
}

TEST_F(ChatSendTest, OnlyWebAddressesAreFetched) {
    const auto withUrl = [](const char* url) {
        return attachment("5", "file", Json{{"fileName", "a.txt"}, {"downloadUrl", url}});
    };
    // An address starting with a slash is completed with the REST server's own base address, here
    // the local responder and its port.
    EXPECT_EQ(engine->attachmentUrl(withUrl("/im/file/download/5")),
              QStringLiteral("http://127.0.0.1:%1/im/file/download/5").arg(rest.port()));
    // The scheme is matched without regard to case, and the address is returned as it was written.
    EXPECT_EQ(engine->attachmentUrl(withUrl("HTTPS://cdn.example/a.txt")), QStringLiteral("HTTPS://cdn.example/a.txt"));
    // Besides foreign schemes, this covers a path without a leading slash and an http address
    // without a host.
    for (const char* refused : {"file:///etc/passwd", "ftp://host/a.txt", "javascript:alert(1)", "relative/a.txt",
                                "smb://server/share", "http:///nohost"}) {
        try {
            (void)engine->attachmentUrl(withUrl(refused));
            ADD_FAILURE() << refused;
        } catch (const StateError& e) {
            EXPECT_EQ(e.message(), ChatRepository::kUnsupportedAttachmentUrlText) << refused;
        }
    }
    // A missing address has its own text, so the user can tell it from an unsupported one.
    try {
        (void)engine->attachmentUrl(attachment("5", "file", Json{{"fileName", "a.txt"}}));
        ADD_FAILURE();
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("消息没有可用的附件地址"));
    }
    start();
    const QString target = cacheRoot.filePath(QStringLiteral("passwd"));
    // The refusal has to come before the target is opened, or an empty file would be left behind.
    EXPECT_THROW(await(engine->saveAttachment(withUrl("file:///etc/passwd"), target)), StateError);
    EXPECT_FALSE(QFile::exists(target));
}

TEST_F(ChatSendTest, TheCacheKeepsEachMessagesOwnBytesAndNeverABrokenFile) {
    start();
    bool cut = true;
    routes["/files/one"] = [](const LocalHttpResponder::Request&) {
        LocalHttpResponder::Reply r;
        r.body = "first bytes";
        return r;
    };
    routes["/files/two"] = [&cut](const LocalHttpResponder::Request&) {
        LocalHttpResponder::Reply r;
        r.body = "second, longer bytes";
        // exchange returns the old value and stores false, so the first reply stops after 6 of its
        // 20 bytes and the next one is complete.
        if (std::exchange(cut, false)) r.cutAfterBytes = 6;
        return r;
    };
    // Both messages use the same file name on purpose. The message id names the folder in between,
    // so the second lands in 102/a.txt and cannot overwrite the first.
    const auto one = attachment("101", "file", Json{{"fileName", "a.txt"}, {"downloadUrl", "/files/one"}});
    const auto two = attachment("102", "file", Json{{"fileName", "a.txt"}, {"downloadUrl", "/files/two"}});
    // A marker instead of empty bytes, so a file that cannot be opened is not mistaken for an
    // empty one.
    const auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    };

    const QString first = await(engine->cacheAttachment(one));
    EXPECT_EQ(read(first), "first bytes");
    // A download that breaks off leaves nothing behind to be taken for the file.
    EXPECT_THROW(await(engine->cacheAttachment(two)), AppError);
    const QString expectedSecond =
        QDir(engine->attachmentCacheDir()).filePath(QStringLiteral("102/a.txt"));
    EXPECT_FALSE(QFile::exists(expectedSecond));
    const QString second = await(engine->cacheAttachment(two));
    EXPECT_EQ(second, expectedSecond);
    EXPECT_NE(first, second);
    EXPECT_EQ(read(second), "second, longer bytes");
    EXPECT_EQ(read(first), "first bytes");

    // Cached once: the same path, no second download.
    EXPECT_EQ(await(engine->cacheAttachment(one)), first);
    EXPECT_EQ(hits["/files/one"], 1);
    // Two requests: the one cut short and the full one after it. The failed attempt must not count
    // as cached.
    EXPECT_EQ(hits["/files/two"], 2);
}

#ifdef Q_OS_UNIX
// The cache is the user's own: it lives in the user's cache location, its folders are 0700
// and its files 0600 whatever the umask, and a link planted where a cached file would be is
// replaced by a fresh download instead of being opened.
TEST_F(ChatSendTest, TheCacheIsPrivateAndTrustsOnlyFilesItWrote) {
    // lstat describes a link itself instead of the file it points to. The mask keeps the nine
    // permission bits, and -1, which no mode can equal, stands for a missing path.
    const auto modeOf = [](const QString& path) {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
    };
    // With this mask new folders would normally get 0755 and files 0644, so the stricter modes
    // below must be set by the engine itself. The mask belongs to the whole process, so the old
    // one is kept for restoring.
    const mode_t previous = ::umask(022);
    start();
    routes["/files/one"] = [](const LocalHttpResponder::Request&) {
        LocalHttpResponder::Reply r;
        r.body = "cached bytes";
        return r;
    };
    const auto one = attachment("101", "file", Json{{"fileName", "a.txt"}, {"downloadUrl", "/files/one"}});
    const QString path = await(engine->cacheAttachment(one));
    EXPECT_EQ(modeOf(engine->attachmentCacheDir()), 0700);
    EXPECT_EQ(modeOf(QFileInfo(path).absolutePath()), 0700);
    EXPECT_EQ(modeOf(path), 0600);

    // Someone put a link where the cached file stands: it is not followed, and the file is
    // fetched again.
    const QString elsewhere = cacheRoot.filePath(QStringLiteral("elsewhere.txt"));
    QFile other(elsewhere);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("planted");
    other.close();
    // QFile::link does not replace an existing file, so the cached one has to go first.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::link(elsewhere, path));
    // The path is the same as before; the checks below show that a regular file with the server's
    // bytes now stands there instead of the link.
    EXPECT_EQ(await(engine->cacheAttachment(one)), path);
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    QFile cached(path);
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    EXPECT_EQ(cached.readAll(), "cached bytes");
    EXPECT_EQ(modeOf(path), 0600);
    EXPECT_EQ(hits["/files/one"], 2);

    // Without a folder set, the cache is in the user's cache location, not the shared
    // temporary folder.
    engine->setAttachmentCacheDir(QString());
    // The added slash requires a place inside the cache location; a sibling folder whose name
    // merely starts the same way would not pass.
    EXPECT_TRUE(engine->attachmentCacheDir().startsWith(
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u'/'));
    EXPECT_FALSE(engine->attachmentCacheDir().startsWith(QDir::tempPath()));
    ::umask(previous);
}
#endif

}  // namespace
