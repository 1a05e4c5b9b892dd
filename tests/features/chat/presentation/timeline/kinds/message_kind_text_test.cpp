/*
 * Checks the pure functions that turn a message into what its bubble and menu show: texts, sizes,
 * looks, card contents and menu entries, plus the rules for which addresses may be opened or
 * loaded. Messages come from makeMessage and results are compared directly, so no timeline or
 * window is involved. Table-driven tests print the input of a failing row. Times are passed in as
 * milliseconds, which keeps the recall cases independent of the real clock.
 */
#include "features/chat/presentation/timeline/kinds/message_kind_text.h"
#include "features/chat/presentation/timeline/kinds/message_menu.h"

#include "kinds_test_support.h"

using namespace orvane;
using namespace kinds_test;

// The unit is chosen before rounding, so 1048575 stays in KB and reads 1024.0 KB, not 1.0 MB. One
// decimal is rounded half up: 1280 / 1024 = 1.25 gives 1.3, 1075 / 1024 = 1.0498 gives 1.0 and
// 1076 / 1024 = 1.0508 gives 1.1.
TEST(FormatBytes, UnitsAndHalfUpRounding) {
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 B"},           {512, "512 B"},          {1023, "1023 B"},        {1024, "1.0 KB"},
        {1280, "1.3 KB"},     {1075, "1.0 KB"},        {1076, "1.1 KB"},        {1048575, "1024.0 KB"},
        {1048576, "1.0 MB"},  {1073741824, "1.0 GB"},  {5368709120, "5.0 GB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(formatBytes(bytes), Q(text)) << bytes;
}

TEST(ExternalUrl, OnlyWebAddressesLeaveTheApplication) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://a.example/x?q=1", "https://a.example/x?q=1"},
        {"  http://a.example  ", "http://a.example"},
        {"www.a.example/p", "https://www.a.example/p"},
        {"file:///etc/passwd", nullptr},
        {"javascript:alert(1)", nullptr},
        {"mailto:a@b.example", nullptr},
        {"orvaneim://join?x=1", nullptr},
        {"a.example", nullptr},
        {"", nullptr},
        {"https://", nullptr},
    };
    for (const auto& [text, expected] : cases) {
        // A missing result is compared as an empty QUrl, so a wrongly refused address fails its
        // row and the loop carries on with the others.
        const auto url = externalUrl(Q(text));
        if (expected)
            EXPECT_EQ(url.value_or(QUrl()).toString(), Q(expected)) << text;
        else
            EXPECT_FALSE(url.has_value()) << text;
    }
}

TEST(OpenExternal, OpensWebAddressesAndReportsEverythingElse) {
    FakeServices services;
    NoticeLog log;
    QObject view;
    openExternal(services, log.notices(), &view, QStringLiteral("www.a.example"));
    ASSERT_EQ(services.openedUrls.size(), 1);
    EXPECT_EQ(services.openedUrls[0].toString(), QStringLiteral("https://www.a.example"));
    EXPECT_TRUE(log.shown.isEmpty());

    openExternal(services, log.notices(), &view, QStringLiteral("file:///bin/sh"));
    openExternal(services, log.notices(), &view, QStringLiteral("a.example"));
    EXPECT_EQ(services.openedUrls.size(), 1);  // neither reached the system
    EXPECT_EQ(log.shown, QStringList({Q("!无法打开链接"), Q("!无法打开链接")}));

    services.openUrlResult = false;  // nothing took it
    openExternal(services, log.notices(), &view, QStringLiteral("https://a.example"));
    // A web address the system does not take is still passed to openUrl; the failed result is what
    // adds the third notice.
    EXPECT_EQ(log.shown.size(), 3);

    QPointer<QObject> gone;  // the view went away: nothing is shown
    openExternal(services, log.notices(), gone, QStringLiteral("ftp://x"));
    EXPECT_EQ(log.shown.size(), 3);
}

// The server path is resolved before the scheme is judged, otherwise "/files/a.png" would be
// refused for having none. "a.png" has no leading slash, so the fake returns it unchanged and it
// ends up refused, as an empty string.
TEST(PictureUrl, ResolvesServerPathsAndLoadsOnlyWebAddresses) {
    FakeServices services;
    EXPECT_EQ(messagePictureUrl(services, QStringLiteral("/files/a.png")),
              QStringLiteral("https://im.example.test/files/a.png"));
    EXPECT_EQ(messagePictureUrl(services, QStringLiteral("http://cdn.example/a.png")),
              QStringLiteral("http://cdn.example/a.png"));
    for (const char* refused : {"file:///home/u/a.png", "qrc:/icons/a.png", ":/icons/a.png", "a.png", ""})
        EXPECT_EQ(messagePictureUrl(services, Q(refused)), QString()) << refused;
}

namespace {
// Marks destructive entries with "!", so one list comparison checks the order, the texts and the
// red entries together.
QStringList labels(const std::vector<MessageMenuEntry>& entries) {
    QStringList out;
    for (const auto& e : entries) out << e.label + (e.destructive ? QStringLiteral("!") : QString());
    return out;
}
// The same instant as MessageSpec's default sentAt; ages in the menu tests are added to it.
constexpr qint64 kSentMs = 1'700'000'000'000;
}  // namespace

TEST(MessageMenu, EntriesByMessageState) {
    const Conversation chat = makeConversation();
    const Conversation group = makeConversation(ConversationType::Group);
    struct Case {
        const char* name;
        MessageSpec spec;
        // Picks the conversation handed to messageMenuEntries. The message itself stays of the
        // private type in either case, so the pin entry in the group row comes from the
        // conversation argument.
        bool inGroup;
        QStringList expected;
    };
    MessageSpec confirmedOther;
    MessageSpec ownConfirmed;
    ownConfirmed.mine = true;
    MessageSpec assistantHistory;  // shown from the assistant's own history: no server id
    assistantHistory.serverId.reset();
    // The specs below are copies of one another, so each base must be complete before it is
    // copied. failedOthers, for instance, inherits the missing server id and the Failed state from
    // failedOwn and changes just the sender.
    MessageSpec pendingText;
    pendingText.mine = true;
    pendingText.serverId.reset();
    pendingText.sync = MessageSyncState::Pending;
    MessageSpec pendingImage = pendingText;
    pendingImage.type = QStringLiteral("image");
    MessageSpec pendingVoice = pendingText;
    pendingVoice.type = QStringLiteral("audio");
    MessageSpec failedOwn = pendingText;
    failedOwn.sync = MessageSyncState::Failed;
    MessageSpec failedFile = failedOwn;
    failedFile.type = QStringLiteral("file");
    MessageSpec failedOthers = failedOwn;
    failedOthers.mine = false;

    // Without a server id only entries that work on local content remain, and deletion is left to
    // one's own failed messages. With one, own messages offer 撤回 where another user's offer 举报.
    const Case cases[] = {
        {"other's confirmed text", confirmedOther, false,
         {Q("回复"), Q("转发"), Q("回应"), Q("复制"), Q("收藏"), Q("举报!"), Q("多选"), Q("删除!")}},
        {"own confirmed text in a group", ownConfirmed, true,
         {Q("回复"), Q("转发"), Q("回应"), Q("复制"), Q("收藏"), Q("撤回!"), Q("置顶消息"), Q("多选"), Q("删除!")}},
        {"assistant history", assistantHistory, false, {Q("复制")}},
        {"pending text", pendingText, false, {Q("复制")}},
        {"pending image", pendingImage, false, {Q("复制图片"), Q("另存为")}},
        {"pending voice", pendingVoice, false, {Q("转文字"), Q("另存为")}},
        {"failed own text", failedOwn, false, {Q("复制"), Q("删除!")}},
        {"failed own file", failedFile, false, {Q("另存为"), Q("删除!")}},
        {"failed of another", failedOthers, false, {Q("复制")}},
    };
    for (const Case& c : cases) {
        // One second after sending lies well inside the recall window, so age plays no part in
        // these rows.
        const auto entries = messageMenuEntries(makeMessage(c.spec), c.inGroup ? group : chat, kSentMs + 1000);
        EXPECT_EQ(labels(entries), c.expected) << c.name;
    }
}

// Age is counted in whole seconds: 120'900 ms is still 120 and offers recall, 121'000 ms is 121
// and does not. A negative age, from a clock behind the sender's, counts as inside the window.
TEST(MessageMenu, RecallWindowEndsAtWhole121Seconds) {
    MessageSpec own;
    own.mine = true;
    const ChatMessage message = makeMessage(own);
    auto offersRecall = [&](qint64 nowMs) {
        for (const auto& e : messageMenuEntries(message, makeConversation(), nowMs))
            if (e.action == MessageAction::Recall) return true;
        return false;
    };
    EXPECT_TRUE(offersRecall(kSentMs + 120'900));
    EXPECT_FALSE(offersRecall(kSentMs + 121'000));
    EXPECT_TRUE(offersRecall(kSentMs - 60'000));  // sent "in the future"

    MessageSpec recalled = own;
    // Status 3 is a recalled message. Its age here is zero, so a missing recall entry is due to
    // the status and not to the window.
    recalled.status = 3;
    for (const auto& e : messageMenuEntries(makeMessage(recalled), makeConversation(), kSentMs))
        EXPECT_TRUE(e.action != MessageAction::Recall && e.action != MessageAction::Reply &&
                    e.action != MessageAction::Delete);
}

TEST(MessageReference, ReplyAndForwardHeaders) {
    MessageSpec reply;
    reply.content = QStringLiteral(R"({"text":"hi","replyToMessageId":"s9"})");
    // The reply stores neither a nickname nor the quoted text, so without a target the header
    // falls back to 群成员 and has no colon part.
    const ChatMessage noName = makeMessage(reply);
    auto header = messageReferenceHeader(noName, nullptr);
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->isReply);
    EXPECT_EQ(header->text, Q("回复 群成员"));
    EXPECT_EQ(header->locateMessageId, QStringLiteral("s9"));

    MessageSpec targetSpec;
    targetSpec.mine = true;
    targetSpec.contentText = QStringLiteral("original words");
    const ChatMessage target = makeMessage(targetSpec);
    // With the target at hand the gaps are filled from it: its own flag gives 我 and its text
    // follows the colon.
    EXPECT_EQ(messageReferenceHeader(noName, &target)->text, Q("回复 我：original words"));

    MessageSpec named;
    named.content = QStringLiteral(R"({"replyToSenderNickname":"Lina","replyToContent":"早"})");
    // What the reply stored itself wins over the target passed in, which would have given 我 and
    // "original words".
    header = messageReferenceHeader(makeMessage(named), &target);
    EXPECT_EQ(header->text, Q("回复 Lina：早"));
    EXPECT_TRUE(header->locateMessageId.isEmpty());  // nothing to locate: not clickable

    MessageSpec forward;
    forward.content = QStringLiteral(R"({"forwardedFromSenderNickname":"Bo","forwardedFromContent":"x"})");
    header = messageReferenceHeader(makeMessage(forward), nullptr);
    EXPECT_FALSE(header->isReply);
    EXPECT_EQ(header->text, Q("转发自 Bo：x"));
    EXPECT_TRUE(header->locateMessageId.isEmpty());

    // With no forwarded content the colon goes too, instead of being left dangling after the name.
    forward.content = QStringLiteral(R"({"forwardedFromSenderNickname":"Bo"})");
    EXPECT_EQ(messageReferenceHeader(makeMessage(forward), nullptr)->text, Q("转发自 Bo"));
    EXPECT_FALSE(messageReferenceHeader(makeMessage(MessageSpec{}), nullptr));
}

// The width grows evenly from 96 at 1 second to 304 at 60, with seconds held to that range: 30
// gives 96 + 29 / 59 * 208 = 198.237. The label has its own range, 0 to 3599, so 4000 reads 3599″
// and -5 reads 0″.
TEST(AudioBubble, WidthAndLabelTable) {
    const std::tuple<qint64, double, const char*> cases[] = {
        {0, 96, "0″"}, {1, 96, "1″"}, {30, 96 + 29.0 / 59 * 208, "30″"}, {60, 304, "60″"}, {61, 304, "61″"},
        {4000, 304, "3599″"}, {-5, 96, "0″"},
    };
    for (const auto& [seconds, width, label] : cases) {
        EXPECT_DOUBLE_EQ(audioBubbleWidth(seconds), width) << seconds;
        EXPECT_EQ(audioDurationLabel(seconds), Q(label)) << seconds;
    }
    EXPECT_NEAR(audioBubbleWidth(30), 198.237, 0.001);
}

// A picture is shrunk to fit 320x260 in proportion, never enlarged, and then each side is raised
// to at least 120x80. So 100x1000 shrinks to 26x260 and becomes 120x260, 2000x100 shrinks to
// 320x16 and becomes 320x80, and 50x20 or an empty size gives the minimum box.
TEST(ImageBubble, BoxKeepsToItsBounds) {
    const std::pair<QSize, QSize> cases[] = {
        {{640, 480}, {320, 240}}, {{100, 1000}, {120, 260}}, {{50, 20}, {120, 80}},
        {{200, 150}, {200, 150}}, {{2000, 100}, {320, 80}},  {{0, 0}, {120, 80}},
    };
    for (const auto& [picture, box] : cases) EXPECT_EQ(imageBubbleSize(picture), box) << picture.width();
}

TEST(BubbleLook, ByType) {
    const std::pair<const char*, BubbleLook> cases[] = {
        {"audio", BubbleLook::Bare},  {"workflow_card", BubbleLook::Bare}, {"image", BubbleLook::Flush},
        {"video", BubbleLook::Flush}, {"table", BubbleLook::Flush},         {"business_card", BubbleLook::Flush},
        {"text", BubbleLook::Text},   {"html", BubbleLook::Text},          {"file", BubbleLook::Other},
        {"poll", BubbleLook::Other},
    };
    for (const auto& [type, look] : cases) {
        MessageSpec spec;
        spec.type = Q(type);
        EXPECT_EQ(bubbleLookFor(makeMessage(spec)), look) << type;
    }
}

TEST(TableCard, RowsShownAndFooter) {
    auto table = [](int rows, bool withColumns = true) {
        nlohmann::ordered_json payload{{"title", " 销售 "}};
        payload["columns"] = nlohmann::ordered_json::array();
        if (withColumns) {
            payload["columns"].push_back({{"key", "a"}, {"label", "A"}});
            // A column without a label is headed by its key, and the entry after it, not being an
            // object, is skipped.
            payload["columns"].push_back({{"key", "b"}});
            payload["columns"].push_back("not a column");
            payload["columns"].push_back({{"key", "c"}, {"label", "C"}});
        }
        payload["rows"] = nlohmann::ordered_json::array();
        for (int i = 0; i < rows; ++i) payload["rows"].push_back({{"a", i}, {"b", "x"}, {"c", nullptr}});
        payload["rows"].push_back(7);  // dropped, not counted
        MessageSpec spec;
        spec.type = QStringLiteral("table");
        spec.content = QString::fromStdString(payload.dump());
        return tableCardView(makeMessage(spec));
    };
    auto twelve = table(12);
    EXPECT_EQ(twelve.title, Q("销售"));
    EXPECT_EQ(twelve.headers, QStringList({"A", "b", "C"}));
    // At most five rows are shown, while the footer counts every valid row; the trailing 7 is in
    // neither number. A null cell becomes an empty string, as column c shows.
    ASSERT_EQ(twelve.rows.size(), 5u);
    EXPECT_EQ(twelve.rows[4], QStringList({"4", "x", ""}));
    EXPECT_EQ(twelve.footer, Q("已展示 5 行，共 12 行"));
    EXPECT_EQ(table(3).footer, Q("共 3 行"));
    auto empty = table(0);
    EXPECT_FALSE(empty.hasData);
    EXPECT_EQ(empty.footer, Q("共 0 行"));
    // Rows without a single column leave nothing to show, so they count as no data just like a
    // table without rows.
    EXPECT_FALSE(table(3, false).hasData);
}

// A missing nickname becomes 用户, and the subtitle joins whichever parts are present with " · ", so
// a lone title has no separator. A numeric userId is accepted and turned into text.
TEST(BusinessCard, DefaultsAndSubtitle) {
    MessageSpec spec;
    spec.type = QStringLiteral("business_card");
    spec.content = QStringLiteral(R"({"companyName":"Orvane","signature":"hi"})");
    auto view = businessCardView(makeMessage(spec));
    EXPECT_EQ(view.nickname, Q("用户"));
    EXPECT_EQ(view.subtitle, Q("Orvane · hi"));
    EXPECT_TRUE(view.userId.isEmpty());
    spec.content = QStringLiteral(R"({"nickname":"Lina","userId":42,"title":"PM"})");
    view = businessCardView(makeMessage(spec));
    EXPECT_EQ(view.nickname, QStringLiteral("Lina"));
    EXPECT_EQ(view.subtitle, QStringLiteral("PM"));
    EXPECT_EQ(view.userId, QStringLiteral("42"));
}

TEST(AnnouncementCard, FallsBackToDisplayTextAndDropsActorLine) {
    MessageSpec spec;
    spec.type = QStringLiteral("system");
    spec.content = QStringLiteral(R"({"type":"group_announcement","announcement":" 周五团建 ","actorNickname":"Bo"})");
    auto view = announcementCardView(makeMessage(spec));
    EXPECT_EQ(view.announcement, Q("周五团建"));
    EXPECT_EQ(view.actorLine, Q("Bo 更新了群公告"));
    // With no announcement in the content the message's display text takes its place. That text
    // already names the actor, so an actor line as well would say it twice.
    spec.content = QStringLiteral(R"({"type":"group_announcement"})");
    spec.contentText = Q("Bo 更新了群公告");
    view = announcementCardView(makeMessage(spec));
    EXPECT_EQ(view.announcement, Q("Bo 更新了群公告"));
    EXPECT_TRUE(view.actorLine.isEmpty());
}
