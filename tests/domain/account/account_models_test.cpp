// The account records: the settings' flag table and defaults, the write order, and the
// lenient readers of devices, tickets and threads.
#include "domain/account/account_models.h"

#include <gtest/gtest.h>

using namespace orvane;
using Switch = AccountSettings::Switch;

// Strings count as on only in the exact forms "1" and "true": "TRUE", " 1" and "yes" all read as
// off. Numbers are on when they are not zero, so 2 and 0.5 are on and 0.0 is off.
TEST(AccountSettingsTest, FlagsReadByTheTableAndMissingSwitchesTakeTheirDefaults) {
    const auto s = AccountSettings::fromJson(Json::parse(R"({"notifyMessage": "0", "notifyGroup": "true",
        "notifyGroupAt": "TRUE", "notifyMessageSound": 2, "showOnlineStatus": 0.0, "allowStrangerMsg": null,
        "searchableByPhone": 0.5, "searchableByUserId": " 1", "friendVerifyRequired": "yes"})"));
    EXPECT_FALSE(s.notifyMessage);
    EXPECT_TRUE(s.notifyGroup);
    EXPECT_FALSE(s.notifyGroupAt);
    EXPECT_TRUE(s.notifyMessageSound);
    EXPECT_FALSE(s.showOnlineStatus);
    EXPECT_FALSE(s.allowStrangerMsg);
    EXPECT_TRUE(s.searchableByPhone);
    EXPECT_FALSE(s.searchableByUserId);
    // This switch defaults to on, so the expectation shows that an unknown string reads as off
    // instead of falling back to the default.
    EXPECT_FALSE(s.friendVerifyRequired);
    // Missing: at the defaults.
    EXPECT_TRUE(s.notifyMessagePreview);
    EXPECT_FALSE(s.notifySilentNight);
    EXPECT_EQ(s.silentNightStart, "22:00");
    EXPECT_EQ(s.silentNightEnd, "08:00");

    const auto defaults = AccountSettings::fromJson(Json::object());
    EXPECT_EQ(defaults, AccountSettings());
    EXPECT_TRUE(AccountSettings::fromJson(Json{{"allowStrangerMsg", "1"}, {"notifySilentNight", true}}).allowStrangerMsg);
    // A number given as a time is turned into text as it stands; no colon is put in and the format
    // is not checked.
    EXPECT_EQ(AccountSettings::fromJson(Json{{"silentNightStart", 2230}}).silentNightStart, "2230");
}

TEST(AccountSettingsTest, WritesThirteenKeysInOrderWithIntegerSwitches) {
    // Comparing the whole dump pins both the key order and the 1/0 form of the switches, so
    // reordering the writer or emitting true/false fails here.
    EXPECT_EQ(AccountSettings().toJson().dump(),
              R"({"notifyMessage":1,"notifyMessageSound":1,"notifyMessagePreview":1,"notifyGroup":1,)"
              R"("notifyGroupAt":1,"notifySilentNight":0,"silentNightStart":"22:00","silentNightEnd":"08:00",)"
              R"("friendVerifyRequired":1,"searchableByPhone":1,"searchableByUserId":1,"showOnlineStatus":1,)"
              R"("allowStrangerMsg":0})");
}

TEST(AccountSettingsTest, CopyWithChangesOneSwitchOnly) {
    // Both values differ from the defaults on purpose: a copyWith that started from a fresh
    // AccountSettings would lose the "23:30" or turn notifyGroup back on.
    AccountSettings base = AccountSettings::fromJson(Json{{"silentNightStart", "23:30"}, {"notifyGroup", 0}});
    for (int i = 0; i < AccountSettings::kSwitchCount; ++i) {
        const auto which = Switch(i);
        const AccountSettings changed = base.copyWith(which, !base.get(which));
        EXPECT_EQ(changed.get(which), !base.get(which)) << i;
        for (int j = 0; j < AccountSettings::kSwitchCount; ++j) {
            // Each switch is flipped in turn and compared with every other one, which catches two
            // enum values that are mapped to the same field.
            if (j != i) {
                EXPECT_EQ(changed.get(Switch(j)), base.get(Switch(j))) << i << "," << j;
            }
        }
        EXPECT_EQ(changed.silentNightStart, "23:30");
        EXPECT_EQ(changed.silentNightEnd, "08:00");
    }
}

TEST(AccountRecordsTest, DevicesTicketsAndThreadsReadLeniently) {
    const auto device = AccountDevice::fromJson(Json::parse(
        R"({"deviceKey": 77, "deviceName": null, "isCurrent": 1, "isOnline": "1", "lastActiveTime": "2024-05-01 08:30:00"})"));
    EXPECT_EQ(device.deviceKey, "77");
    EXPECT_EQ(device.deviceName, "");
    // isCurrent accepts only a JSON true, so the number 1 reads as false, while isOnline goes by
    // the looser reading and accepts the string "1".
    EXPECT_FALSE(device.isCurrent);
    EXPECT_TRUE(device.isOnline);
    // Must be an ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(device.lastActiveTime);
    EXPECT_EQ(device.lastActiveTime->toString("MM-dd HH:mm"), "05-01 08:30");
    EXPECT_TRUE(AccountDevice::fromJson(Json{{"isCurrent", true}}).isCurrent);
    // Text that is no date leaves the time empty instead of failing the whole record.
    EXPECT_FALSE(AccountDevice::fromJson(Json{{"isCurrent", "true"}, {"lastActiveTime", "soon"}}).lastActiveTime);

    const auto ticket = UserFeedback::fromJson(Json{{"feedbackType", "3"}, {"status", 1}, {"replyContent", "   "},
                                                    {"content", "  内容  "}});
    EXPECT_EQ(ticket.feedbackType, 3);
    // A missing replyRead counts as read. That is why this ticket has no unseen reply although its
    // status is 1, and why the later case needs an explicit 0 to get one.
    EXPECT_EQ(ticket.replyRead, 1);
    EXPECT_FALSE(ticket.hasUnseenReply());
    // The reply holds only spaces, so the preview falls back to the ticket's own content, trimmed.
    EXPECT_EQ(ticket.previewText(), "内容");
    EXPECT_EQ(UserFeedback::fromJson(Json{{"feedbackType", "abc"}}).feedbackType, 0);
    // Fractions are cut off, not rounded: 2.9 becomes 2. Text that is not a number becomes 0.
    EXPECT_EQ(UserFeedback::fromJson(Json{{"feedbackType", 2.9}}).feedbackType, 2);
    EXPECT_TRUE(UserFeedback::fromJson(Json{{"status", 1}, {"replyRead", 0}}).hasUnseenReply());
    EXPECT_EQ(UserFeedback::fromJson(Json{{"replyContent", " 已修复 "}, {"content", "x"}}).previewText(), "已修复");

    EXPECT_EQ(UserFeedbackMessage::fromJson(Json::object()).senderRole, 1);
    // An object, null or a number in place of the array gives no messages, and so does an array
    // whose entries are not objects.
    for (const char* messages : {R"({"a": 1})", R"(["x", "y"])", "null", "3"})
        EXPECT_TRUE(UserFeedbackDetail::fromJson(Json{{"messages", Json::parse(messages)}}).messages.isEmpty()) << messages;
    const auto detail = UserFeedbackDetail::fromJson(
        Json::parse(R"({"title": "t", "messages": [{"senderRole": 2, "content": "c"}, "skip", {"content": "mine"}]})"));
    // The string entry is dropped and the others close up, so "mine" moves from index 2 to index
    // 1. The size is asserted first because the indexing below relies on it.
    ASSERT_EQ(detail.messages.size(), 2);
    EXPECT_EQ(detail.messages[0].senderRole, 2);
    EXPECT_EQ(detail.messages[1].content, "mine");

    EXPECT_EQ(AccountAbout::fromJson(Json{{"appName", "ziz"}, {"helpUrl", nullptr}}).appName, "ziz");
}

TEST(AccountRecordsTest, CodeLabels) {
    // Codes 7 and 0 stand for unknown values and must share the label of code 4.
    const std::pair<qint64, const char*> types[] = {{1, "BUG 报告"}, {2, "功能建议"}, {3, "投诉"}, {4, "其他"},
                                                    {5, "诊断日志"}, {7, "其他"}, {0, "其他"}};
    for (const auto& [code, label] : types) EXPECT_EQ(feedbackTypeLabel(code), QString::fromUtf8(label)) << code;
    EXPECT_EQ(feedbackStatusLabel(1), "已回复");
    EXPECT_EQ(feedbackStatusLabel(2), "已关闭");
    EXPECT_EQ(feedbackStatusLabel(0), "处理中");
    // Statuses other than 1 and 2 take the label of a ticket in progress, so an unknown code never
    // shows as answered or closed.
    EXPECT_EQ(feedbackStatusLabel(9), "处理中");
    const char* presence[] = {"在线", "忙碌", "勿扰", "离开"};
    // Presence codes start at 1 while the array starts at 0, hence the i + 1.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(presenceStatusLabel(i + 1), QString::fromUtf8(presence[i]));
    EXPECT_EQ(genderLabel(0), "未设置");
    EXPECT_EQ(genderLabel(1), "男");
    EXPECT_EQ(genderLabel(2), "女");
    EXPECT_EQ(genderLabel(3), "未设置");
}
