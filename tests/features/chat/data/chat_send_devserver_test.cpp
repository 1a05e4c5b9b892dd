// Sending between demo and lina through the development server: the echo, its receipt, a
// receipt that never comes and the resend, and attachments through upload and download.
#include "chat_devserver_fixture.h"

#include <QFile>
#include <QTemporaryDir>

using namespace chat_test;

namespace {


// Matches the whole text exactly and returns copies in list order. Returning all matches rather
// than the first lets a test see a message stored twice as a size of 2.
std::vector<ChatMessage> allWithText(const std::vector<ChatMessage>& list, const QString& text) {
    std::vector<ChatMessage> found;
    for (const ChatMessage& m : list)
        if (m.contentText() == text) found.push_back(m);
    return found;
}

class ChatSendDevServerTest : public ChatEngineDevServerTest {
protected:
    // The base SetUp comes first because demo and lina are used right after it. The conversation
    // is read only once both have started, and the tests dereference toLina without checking it.
    void SetUp() override {
        ChatEngineDevServerTest::SetUp();
        ASSERT_TRUE(files.isValid());
        demo->start();
        lina->start();
        toLina = demo->conversation(kDemoLinaKey);
    }
    // Reads the messages again on each call, so a wait that polls it sees the rows change.
    std::vector<ChatMessage> demoSees(const QString& text) { return allWithText(demo->messages(kDemoLinaKey), text); }
    std::vector<ChatMessage> linaSees(const QString& text) { return allWithText(lina->messages(kLinaDemoKey), text); }

    QTemporaryDir files;
    std::optional<Conversation> toLina;
};

TEST_F(ChatSendDevServerTest, ATextIsPendingUntilItsReceiptAndLinaStoresItOnce) {
    const QString text = QStringLiteral("午饭吃什么");
    // Must precede the send: a receipt arriving at once could move the row past Pending before it
    // is looked at.
    server.setHoldReceipts(true);
    await(demo->engine->sendText(*toLina, text));
    ASSERT_EQ(demoSees(text).size(), 1u);
    // A copy, so it keeps the pending state and ids for comparison with the row after the receipt.
    const ChatMessage echo = demoSees(text).front();
    EXPECT_EQ(echo.syncState(), MessageSyncState::Pending);
    EXPECT_EQ(echo.status(), 0);
    EXPECT_FALSE(echo.serverId().has_value());

    // The receipt is still held here, so lina's copy arrives without waiting for demo's receipt.
    ASSERT_TRUE(waitUntil([&] { return linaSees(text).size() == 1; }));
    EXPECT_EQ(server.releaseReceipts(), 1);
    ASSERT_TRUE(waitUntil([&] { return demoSees(text).front().syncState() == MessageSyncState::Sent; }));
    // Gives a late second copy the chance to show up before the rows are counted.
    testing_support::drainEvents(20);

    const ChatMessage sent = demoSees(text).front();
    EXPECT_EQ(demoSees(text).size(), 1u);
    EXPECT_EQ(sent.localId(), echo.localId());
    EXPECT_EQ(sent.status(), 1);
    EXPECT_FALSE(demo->engine->isAwaitingReceipt(echo.clientId().value_or(QString())));
    ASSERT_EQ(linaSees(text).size(), 1u);
    EXPECT_EQ(sent.serverId(), linaSees(text).front().serverId());
    EXPECT_FALSE(linaSees(text).front().isMine());
}

TEST_F(ChatSendDevServerTest, AWithheldReceiptFailsTheSendAndAResendSucceedsOnTheSameRow) {
    QStringList failures;
    QObject::connect(demo->engine.get(), &ChatRepository::sendFailed, [&](const QString& r) { failures << r; });
    const QString text = QStringLiteral("还在吗");
    server.setWithholdReceipts(true);
    await(demo->engine->sendText(*toLina, text));
    const ChatMessage echo = demoSees(text).front();

    // The timeout is reached by moving the fixture's clock, not by waiting in real time.
    demo->clock->advance(ChatRepository::kPendingTimeoutMs);
    ASSERT_TRUE(waitUntil([&] { return demoSees(text).front().syncState() == MessageSyncState::Failed; }));
    EXPECT_EQ(demoSees(text).front().failReason(), ChatRepository::kSendTimeoutText);
    EXPECT_EQ(failures, QStringList{ChatRepository::kSendTimeoutText});

    // Lifted before the resend, or the repeat would get no receipt either.
    server.setWithholdReceipts(false);
    await(demo->engine->resendMessage(*toLina, demoSees(text).front()));
    ASSERT_TRUE(waitUntil([&] { return demoSees(text).front().syncState() == MessageSyncState::Sent; }));
    testing_support::drainEvents(20);
    ASSERT_EQ(demoSees(text).size(), 1u);
    EXPECT_EQ(demoSees(text).front().localId(), echo.localId());
    EXPECT_EQ(demoSees(text).front().clientId(), echo.clientId());
    // The server took the repeat under its client id: lina has the message once.
    const QString serverId = demoSees(text).front().serverId().value_or(QString());
    // Looks for the server id rather than just the text, since the first attempt may already have
    // given lina a row with that text.
    ASSERT_TRUE(waitUntil([&] {
        for (const ChatMessage& m : linaSees(text))
            if (m.serverId() == serverId) return true;
        return false;
    }));
    testing_support::drainEvents(20);
    EXPECT_EQ(linaSees(text).size(), 1u);
    // Still the one failure from the timeout: the resend has reported none of its own.
    EXPECT_EQ(failures.size(), 1);
}

TEST_F(ChatSendDevServerTest, AnImageAndAFileRoundTripByteForByte) {
    QByteArray image;
    // 7 and 256 share no factor, so the bytes run through all 256 values before repeating; i = 37
    // gives 259 % 256 = 3. Zero and high bytes are therefore both covered.
    for (int i = 0; i < 40'000; ++i) image.append(char(i * 7 % 256));
    // 9 + 5000 + 3 = 5012 bytes. The run of zeros would expose a step that treats the content as a
    // zero-terminated string.
    const QByteArray document = QByteArray("%PDF-1.4\n") + QByteArray(5000, '\0') + "end";
    // The QFile closes as the lambda returns, so the bytes are flushed before sendFile gets the
    // path.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    await(demo->engine->sendFile(*toLina, write(QStringLiteral("photo.png"), image), {}));
    await(demo->engine->sendFile(*toLina, write(QStringLiteral("季度报告.pdf"), document), {}, false));

    std::optional<ChatMessage> receivedImage;
    std::optional<ChatMessage> receivedFile;
    ASSERT_TRUE(waitUntil([&] {
        // Both are looked up afresh on each poll, as the two messages may arrive in separate
        // turns.
        receivedImage = ofType(lina->messages(kLinaDemoKey), "image");
        receivedFile = ofType(lina->messages(kLinaDemoKey), "file");
        return receivedImage && receivedFile;
    }));
    EXPECT_EQ(receivedFile->contentText(), QStringLiteral("[文件] 季度报告.pdf"));

    // Set before the first cacheAttachment, so the downloads land in the temporary directory and
    // go away with it.
    lina->engine->setAttachmentCacheDir(files.filePath(QStringLiteral("lina-cache")));
    const QString imagePath = await(lina->engine->cacheAttachment(*receivedImage));
    const QString filePath = await(lina->engine->cacheAttachment(*receivedFile));
    EXPECT_EQ(readAll(imagePath), image);
    EXPECT_EQ(readAll(filePath), document);
    EXPECT_TRUE(filePath.endsWith(QStringLiteral("/季度报告.pdf")));

    // The sender's own echo names the same upload.
    const auto ownFile = ofType(demo->messages(kDemoLinaKey), "file");
    // Stops the test before the optional is dereferenced below.
    ASSERT_TRUE(ownFile);
    const QString saved = files.filePath(QStringLiteral("saved.pdf"));
    await(demo->engine->saveAttachment(*ownFile, saved));
    EXPECT_EQ(readAll(saved), document);
}

}  // namespace
