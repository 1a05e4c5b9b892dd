/*
 * Checks how a message record turns its raw content string into views such as decoded JSON,
 * payload, nodes, display text and file fields. The message type steers the reading, so the same
 * content can give nodes for a text and none for a file. A view is kept with its record once
 * worked out; copyWith makes a record whose views follow the new content, while withSentAt moves
 * the time and shares them. Content that cannot be read gives empty values instead of an
 * exception. The last test reads untouched records from several threads at once.
 */
#include "chat_test_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(ChatMessageViews, ContentShapes) {
    // The decoded flag says only that the content parsed as JSON: "42" sets it and still has no
    // structure. For an array, structured content is its first object. The array with strays has
    // four elements, of which the two typed objects count as nodes. An inner "content" is
    // unwrapped when it is an object or array; as a plain string it leaves the whole object as
    // payload.
    const struct {
        const char* name;
        const char* msgType;
        const char* content;
        const char* structured;  // expected structuredContent
        const char* payload;
        size_t nodes;
        bool decoded;
    } cases[] = {
        {"empty", "text", "", "{}", "{}", 0, false},
        {"nested nodes", "text", R"(  {"content": [{"type": "text", "value": "hi"}], "replyToMessageId": "9"})",
         R"({"content": [{"type": "text", "value": "hi"}], "replyToMessageId": "9"})", R"({"type": "text", "value": "hi"})",
         1, true},
        {"array of numbers", "text", "[1, 2]", "{}", "{}", 0, true},
        {"broken brace", "text", "{not json", "{}", "{}", 0, false},
        {"plain word", "text", "hello", "{}", "{}", 0, false},
        {"json number", "text", "42", "{}", "{}", 0, true},
        {"bare mention node", "text", R"({"type": "mention", "targetId": "u1", "displayText": "@a"})",
         R"({"type": "mention", "targetId": "u1", "displayText": "@a"})",
         R"({"type": "mention", "targetId": "u1", "displayText": "@a"})", 1, true},
        {"node array with strays", "text", R"([{"type": "text", "value": "a"}, "x", 3, {"type": "emoji", "value": "e"}])",
         R"({"type": "text", "value": "a"})", R"({"type": "text", "value": "a"})", 2, true},
        {"object not a node", "text", R"({"type": "image", "url": "u"})", R"({"type": "image", "url": "u"})",
         R"({"type": "image", "url": "u"})", 0, true},
        {"image payload", "image", R"({"url": "u", "content": "not an object"})",
         R"({"url": "u", "content": "not an object"})", R"({"url": "u", "content": "not an object"})", 0, true},
        {"file nodes ignored", "file", R"([{"type": "text", "value": "a"}])", R"({"type": "text", "value": "a"})",
         R"({"type": "text", "value": "a"})", 0, true},
        {"array of payloads", "image", R"({"content": [{"url": "first"}, {"url": "second"}]})",
         R"({"content": [{"url": "first"}, {"url": "second"}]})", R"({"url": "first"})", 0, true},
    };
    for (const auto& c : cases) {
        const ChatMessage m = messageWith(Q(c.msgType), Q(c.content));
        EXPECT_EQ(m.decodedContent().has_value(), c.decoded) << c.name;
        EXPECT_EQ(m.structuredContent(), J(c.structured)) << c.name;
        EXPECT_EQ(m.payload(), J(c.payload)) << c.name;
        EXPECT_EQ(m.structuredNodes().size(), c.nodes) << c.name;
    }
}

TEST(ChatMessageViews, ComputedOnceAndRecomputedByCopyWith) {
    const ChatMessage m = messageWith(QStringLiteral("image"), QStringLiteral(R"({"url": "old"})"));
    // Keeps the address, not a copy: only that can tell a stored view from an equal one built
    // again.
    const Json* first = &m.payload();
    EXPECT_EQ(&m.payload(), first);  // kept with the record
    EXPECT_EQ(m.previewUrl(), Q("old"));

    // The old payload has already been read at this point, so a copy that took over the finished
    // views would still answer "old".
    const ChatMessage copy = m.copyWith({.content = QStringLiteral(R"({"url": "new"})")});
    EXPECT_EQ(copy.payload(), J(R"({"url": "new"})"));
    EXPECT_EQ(copy.previewUrl(), Q("new"));
    EXPECT_EQ(m.previewUrl(), Q("old"));
    // Being the same record is about identity; the shared local id does not make the two one.
    EXPECT_FALSE(copy.isSameRecord(m));
    EXPECT_EQ(copy.localId(), m.localId());

    // An optional passed empty leaves the copy without a server id. Fields not named in the call
    // keep their values, as the local id did above.
    const ChatMessage failed = m.copyWith({.serverId = std::optional<QString>(), .failReason = QStringLiteral("网络"),
                                           .status = 4, .syncState = MessageSyncState::Failed});
    EXPECT_FALSE(failed.serverId().has_value());
    EXPECT_EQ(failed.status(), 4);
    EXPECT_EQ(failed.syncState(), MessageSyncState::Failed);
    EXPECT_EQ(failed.failReason(), Q("网络"));

    const ChatMessage withHits = m.copyWith({.attachedSearchHits = std::vector<ChatMessage>{m, copy}});
    ASSERT_EQ(withHits.attachedSearchHits().size(), 2u);
    // Storing a message in the list copies it, yet it still counts as the same record.
    EXPECT_TRUE(withHits.attachedSearchHits()[0].isSameRecord(m));
}

// An ordering repair shows many answers at another time: the moved record keeps the fields and
// views, but is a record of its own, and the time survives a later copy.
TEST(ChatMessageViews, AnotherSendTimeSharesTheRestAndSurvivesACopy) {
    const ChatMessage m = messageWith(QStringLiteral("image"), QStringLiteral(R"({"url": "u"})"));
    const QDateTime later = m.sentAt().addSecs(90);
    const ChatMessage moved = m.withSentAt(later);
    EXPECT_EQ(moved.sentAt(), later);
    EXPECT_NE(m.sentAt(), later);
    // Equal addresses prove that the payload is shared and not worked out a second time.
    EXPECT_EQ(&moved.payload(), &m.payload());
    EXPECT_EQ(moved.localId(), m.localId());
    EXPECT_FALSE(moved.isSameRecord(m));
    // An ordinary copy keeps its identity, while a moved time ends it.
    EXPECT_TRUE(ChatMessage(moved).isSameRecord(moved));
    // Two separate moves to the same time count as one record, so identity cannot rest on the
    // individual object.
    EXPECT_TRUE(moved.withSentAt(m.sentAt()).isSameRecord(moved.withSentAt(m.sentAt())));

    // The copy must start from the moved time; taking it from the shared fields would undo the
    // move.
    const ChatMessage copied = moved.copyWith({.status = 4});
    EXPECT_EQ(copied.sentAt(), later);
    EXPECT_EQ(copied.status(), 4);
    // A time passed explicitly wins over the moved one.
    EXPECT_EQ(moved.copyWith({.sentAt = m.sentAt()}).sentAt(), m.sentAt());
}

TEST(ChatMessageViews, DisplayText) {
    // The given text wins if anything is left after trimming; two spaces count as nothing and fall
    // back to the content. From there an image gives its label, a file its label and name, and
    // text nodes are joined with a space: "a" and "[笑]" give "a [笑]".
    const struct {
        const char* msgType;
        const char* content;
        const char* contentText;
        const char* display;
    } cases[] = {
        {"image", R"({"url": "u"})", "", "[图片]"},
        {"image", R"({"url": "u"})", "  ", "[图片]"},
        {"text", "  hello  ", "", "hello"},
        {"text", "hello", "  given  ", "given"},
        {"text", R"([{"type": "text", "value": "a"}, {"type": "emoji", "value": "[笑]"}])", "", "a [笑]"},
        {"file", R"({"fileName": "报告.pdf  "})", "", "[文件] 报告.pdf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(messageWith(Q(c.msgType), Q(c.content), Q(c.contentText)).displayText(), Q(c.display)) << c.content;
}

TEST(ChatMessageViews, DynamicCardPayloadIsAdapted) {
    // A form field written as an item of a "kv" block, the shape that the adaptation turns into an
    // input.
    const QString content = QStringLiteral(R"({"header": {"title": "表单"}, "blocks": [{"type": "kv", "items": [
        {"type": "text", "key": "name", "label": "姓名"}]}]})");
    const ChatMessage card = messageWith(QStringLiteral("dynamic_card"), content);
    // The item's key "name" becomes the input's id, with type and label kept. Its block is then
    // gone from the list, so the field does not appear twice.
    EXPECT_EQ(card.dynamicCardPayload()["inputs"], J(R"([{"id": "name", "type": "text", "label": "姓名"}])"));
    EXPECT_EQ(card.dynamicCardPayload()["blocks"], Json::array());
    // Other types read the payload unadapted.
    const ChatMessage other = messageWith(QStringLiteral("customer_card"), content);
    EXPECT_EQ(other.dynamicCardPayload(), other.payload());
}

TEST(ChatMessageKinds, TestsByType) {
    // Types are compared by exact case, so "Image" belongs to no group. Business cards are a
    // subset of structured cards: customer_card is in the larger group only.
    const struct {
        const char* type;
        bool attachment, structuredCard, businessCard;
    } cases[] = {
        {"image", true, false, false},         {"file", true, false, false},
        {"video", true, false, false},         {"audio", true, false, false},
        {"html", false, false, false},         {"system", false, false, false},
        {"table", false, true, false},         {"business_card", false, true, true},
        {"contact_card", false, true, true},   {"customer_card", false, true, false},
        {"dynamic_card", false, true, false},  {"workflow_card", false, true, false},
        {"text", false, false, false},         {"Image", false, false, false},
    };
    for (const auto& c : cases) {
        // Built with empty content, so the answers can come from the type alone.
        const ChatMessage m = messageWith(Q(c.type), {});
        EXPECT_EQ(m.hasAttachment(), c.attachment) << c.type;
        EXPECT_EQ(m.isStructuredCard(), c.structuredCard) << c.type;
        EXPECT_EQ(m.isBusinessCard(), c.businessCard) << c.type;
    }
    EXPECT_TRUE(messageWith(QStringLiteral("image"), {}).isImage());
    EXPECT_TRUE(messageWith(QStringLiteral("html"), {}).isHtml());
    EXPECT_TRUE(messageWith(QStringLiteral("system"), {}).isSystem());
    EXPECT_TRUE(messageWith(QStringLiteral("table"), {}).isTable());
    EXPECT_TRUE(messageWith(QStringLiteral("customer_card"), {}).isCustomerCard());
    EXPECT_TRUE(messageWith(QStringLiteral("dynamic_card"), {}).isDynamicCard());
}

TEST(ChatMessageGetters, UrlsAndFileFields) {
    // With every address present, the thumbnail is preferred for the preview and the full download
    // address for the download.
    const ChatMessage all = messageWith(QStringLiteral("image"), QStringLiteral(R"({"thumbnailUrl": "t", "previewUrl": "p",
        "url": "u", "fullDownloadUrl": "f", "downloadUrl": "d", "fileName": "a.png", "mimeType": "image/png"})"));
    EXPECT_EQ(all.previewUrl(), Q("t"));
    EXPECT_EQ(all.downloadUrl(), Q("f"));
    EXPECT_EQ(all.fileName(), Q("a.png"));
    EXPECT_EQ(all.mimeType(), Q("image/png"));

    // A null address is passed over like a missing one, so both getters end at "url".
    const ChatMessage fallback =
        messageWith(QStringLiteral("image"), QStringLiteral(R"({"thumbnailUrl": null, "downloadUrl": null, "url": "u"})"));
    EXPECT_EQ(fallback.previewUrl(), Q("u"));
    EXPECT_EQ(fallback.downloadUrl(), Q("u"));
    EXPECT_TRUE(fallback.fileName().isEmpty());

    // Numbers may come as text, but "2k" gives 0, not 2. Fractions are cut: 12.7 gives 12. A
    // missing or null duration falls back to audioDuration. The largest 64-bit value must come
    // through exactly, which rules out a detour through double.
    const struct {
        const char* content;
        qint64 size;
        qint64 duration;
    } numbers[] = {
        {R"({"fileSize": "2048", "duration": 5})", 2048, 5},
        {R"({"fileSize": "2k", "audioDuration": "7"})", 0, 7},
        {R"({"fileSize": 12.7, "duration": null, "audioDuration": 3.9})", 12, 3},
        {R"({"fileSize": 9223372036854775807})", 9223372036854775807LL, 0},
        {R"({"fileSize": true})", 0, 0},
        {R"({})", 0, 0},
    };
    for (const auto& n : numbers) {
        const ChatMessage m = messageWith(QStringLiteral("file"), Q(n.content));
        EXPECT_EQ(m.fileSize(), n.size) << n.content;
        EXPECT_EQ(m.audioDuration(), n.duration) << n.content;
    }
}

TEST(ChatMessageGetters, ReferenceDataFromTheWrappingObject) {
    // The reply id stands at both levels, to show which one wins. The outer one is a 19-digit
    // number, beyond what a double holds exactly, and must come out as text with each digit
    // intact.
    const ChatMessage quoted = messageWith(QStringLiteral("image"), QStringLiteral(R"({"content": {"url": "u",
        "replyToMessageId": "inner"}, "replyToMessageId": 1234567890123456789, "replyToSenderNickname": "张三",
        "replyToContent": "原文", "forwardedFromSenderNickname": "李四", "forwardedFromContent": "转发"})"));
    // The payload is the inner object alone; reply and forward data on the wrapper do not leak
    // into it.
    EXPECT_EQ(quoted.payload(), J(R"({"url": "u", "replyToMessageId": "inner"})"));
    EXPECT_EQ(quoted.replyToMessageId(), Q("1234567890123456789"));
    EXPECT_EQ(quoted.replySenderName(), Q("张三"));
    EXPECT_EQ(quoted.replyContent(), Q("原文"));
    EXPECT_EQ(quoted.forwardedSenderName(), Q("李四"));
    EXPECT_EQ(quoted.forwardedContent(), Q("转发"));

    const ChatMessage innerOnly =
        messageWith(QStringLiteral("image"), QStringLiteral(R"({"content": {"replyToMessageId": "inner"}})"));
    // With nothing on the wrapper, the id inside the payload is used.
    EXPECT_EQ(innerOnly.replyToMessageId(), Q("inner"));
}

TEST(MessageSyncState, StoredNames) {
    for (auto state : {MessageSyncState::Pending, MessageSyncState::Sent, MessageSyncState::Failed})
        EXPECT_EQ(messageSyncStateFromName(messageSyncStateName(state)), state);
    // The loop above would also pass if a name were changed in both directions; this line fixes
    // the actual spelling, which is matched by case when read back.
    EXPECT_EQ(messageSyncStateName(MessageSyncState::Failed), Q("failed"));
    EXPECT_FALSE(messageSyncStateFromName(QStringLiteral("Sent")).has_value());
}

TEST(ChatMessageViews, HostileNestingIsNotJson) {
    // The brackets balance, so this is well-formed JSON, and depth alone makes it count as
    // undecodable.
    const QString deep = QString(100000, u'[') + QString(100000, u']');
    const ChatMessage m = messageWith(QStringLiteral("text"), deep);
    EXPECT_FALSE(m.decodedContent().has_value());
    EXPECT_TRUE(m.structuredNodes().empty());
    // Nothing is shown, unlike other undecodable text such as "hello", which is displayed as it
    // stands.
    EXPECT_EQ(m.displayText(), QString());
    // Nesting of ordinary depth still decodes.
    const QString nested = QString(50, u'[') + QStringLiteral(R"({"type": "text", "value": "ok"})") + QString(50, u']');
    // The node lies fifty arrays down, so the search for nodes has to follow nested arrays.
    EXPECT_EQ(messageWith(QStringLiteral("text"), nested).displayText(), Q("ok"));
}

// The store computes previews on its worker thread while the UI reads the same records:
// each view is worked out once, and every reader gets that one view, never one that a
// second computation replaces under it.
TEST(ChatMessageViews, FirstReadsFromSeveralThreadsShareOneView) {
    constexpr int kThreads = 6;
    constexpr int kRecords = 120;
    // Long content, so that working out a view takes long enough for readers to overlap.
    Json nodes = Json::array();
    // A braced list of pairs that each start with a string becomes a JSON object, so this adds one
    // text node per round.
    for (int i = 0; i < 300; ++i) nodes.push_back({{"type", "text"}, {"value", "词" + std::to_string(i)}});
    const QString content = QString::fromStdString(nodes.dump());
    std::vector<ChatMessage> records;
    // Built one by one and not read here, so that the first read of each view happens inside the
    // threads.
    for (int i = 0; i < kRecords; ++i) records.push_back(messageWith(QStringLiteral("text"), content));

    // Two slots per record: 2 * i for the nodes, 2 * i + 1 for the display text. The space is
    // reserved beforehand and each thread writes only to its own row, so no lock is needed.
    std::vector<std::vector<const void*>> seen(kThreads, std::vector<const void*>(kRecords * 2));
    // A starting gate: the threads count it down and spin until it reaches zero, so the last
    // arrival releases them together and their first reads can overlap.
    std::atomic<int> waiting{kThreads};
    std::vector<std::thread> readers;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop changes it while the threads run. What
        // is captured by reference outlives them, as they are joined below.
        readers.emplace_back([&, t] {
            --waiting;
            while (waiting.load() > 0) std::this_thread::yield();
            for (int i = 0; i < kRecords; ++i) {
                // Addresses are recorded, not contents: a view worked out twice would hold equal
                // text in another place.
                seen[t][2 * i] = records[i].structuredNodes().data();
                seen[t][2 * i + 1] = records[i].displayText().constData();
            }
        });
    }
    // The results may be compared only after the joins, which make the threads' writes visible
    // here. Destroying a thread that was not joined would end the program.
    for (std::thread& reader : readers) reader.join();

    // Counts over 5 * 240 comparisons with thread 0, so a failure reports one number instead of up
    // to 1200 lines.
    int disagreements = 0;
    for (int t = 1; t < kThreads; ++t)
        for (int k = 0; k < kRecords * 2; ++k) disagreements += seen[t][k] != seen[0][k];
    EXPECT_EQ(disagreements, 0);
    // Matching addresses say nothing about the contents, so the last record is also checked for
    // complete nodes and text.
    EXPECT_EQ(records.back().structuredNodes().size(), 300u);
    EXPECT_TRUE(records.back().displayText().startsWith(Q("词0 词1 ")));
}
