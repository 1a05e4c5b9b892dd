// The notice centre's tables: type labels, row titles and what each tab lists.
#include "features/notices/presentation/notice_rules.h"

#include "notices_test_support.h"

#include <gtest/gtest.h>

using namespace notices_test;

// Checks the plain functions that turn a notice into the text and tab it is shown under; there is
// no window, container or server. The type string gives a label, and that label also stands in for
// a blank title. The type and the process status together give the outcome text. The last test
// filters one fixed list by tab and then reads the key with which each tab asks for its list.
TEST(NoticeRules, TypeLabelsGoByTheExactSpelling) {
    // Labels match listed spellings, not case in general: FRIEND_REQUEST is known in both cases,
    // but system_notify in lower case falls through and is shown as it came. Only the empty type
    // gets the general 通知.
    const std::pair<const char*, const char*> rows[] = {
        {"FRIEND_REQUEST", "好友请求"},  {"friend_request", "好友请求"},  {"GROUP_INVITE", "群聊邀请"},
        {"group_join_request", "加群申请"}, {"COMPANY_INVITE", "公司邀请"}, {"announcement", "公司公告"},
        {"COMPANY_BROADCAST", "全员群发"}, {"WORKFLOW_NOTIFY", "审批通知"}, {"workflow_update", "审批通知"},
        {"SYSTEM_NOTIFY", "系统通知"},   {"", "通知"},
        // Another mix of cases is an unknown type: shown as sent.
        {"Friend_Request", "Friend_Request"}, {"system_notify", "system_notify"},
        {"COMPANY_JOIN_REQUEST", "COMPANY_JOIN_REQUEST"}};
    for (const auto& [type, label] : rows)
        EXPECT_EQ(noticeTypeLabel(QString::fromUtf8(type)), QString::fromUtf8(label)) << type;

    InteractionNotice n;
    n.bizType = QStringLiteral("company_broadcast");
    // A title of nothing but spaces counts as missing, so the type's label is used; a real title
    // is only trimmed.
    n.title = QStringLiteral("   ");
    EXPECT_EQ(noticeRowTitle(n), QStringLiteral("全员群发"));
    n.title = QStringLiteral("  年会通知 ");
    EXPECT_EQ(noticeRowTitle(n), QStringLiteral("年会通知"));
}

// A request the user answered says how; one still waiting and a notice that asks nothing do not.
TEST(NoticeRules, AnAnsweredRequestSaysHowItWasAnswered) {
    // The status is trimmed and compared without regard to case, and "1" and "2" mean the same as
    // ACCEPTED and REJECTED. The type decides first: SYSTEM_NOTIFY stays empty even with ACCEPTED.
    const struct {
        const char* type;
        const char* status;
        const char* outcome;
    } rows[] = {
        {"FRIEND_REQUEST", "ACCEPTED", "已接受"},
        {"group_invite", "accepted", "已接受"},
        {"GROUP_JOIN_REQUEST", "1", "已接受"},
        {"COMPANY_INVITE", " REJECTED ", "已拒绝"},
        {"FRIEND_REQUEST", "2", "已拒绝"},
        {"FRIEND_REQUEST", "PENDING", ""},
        {"FRIEND_REQUEST", "", ""},
        {"FRIEND_REQUEST", "EXPIRED", ""},
        {"SYSTEM_NOTIFY", "ACCEPTED", ""},
        {"COMPANY_JOIN_REQUEST", "ACCEPTED", ""},
    };
    for (const auto& row : rows) {
        InteractionNotice n = notice(QStringLiteral("1"), QString::fromUtf8(row.type));
        n.processStatus = QString::fromUtf8(row.status);
        EXPECT_EQ(noticeOutcomeText(n), QString::fromUtf8(row.outcome)) << row.type << " " << row.status;
    }
}

TEST(NoticeRules, TabsReadTheirListAndFilterByCategory) {
    // Company_Broadcast is spelled this way on purpose: it still lands in the company tab, so
    // categories ignore case where labels do not.
    const QList<InteractionNotice> all{notice("1", "FRIEND_REQUEST"),      notice("2", "GROUP_INVITE"),
                                       notice("3", "group_join_request"),  notice("4", "company_join_request"),
                                       notice("5", "ANNOUNCEMENT"),        notice("6", "Company_Broadcast"),
                                       notice("7", "COMPANY_INVITE"),      notice("8", "SYSTEM_NOTIFY"),
                                       notice("9", "workflow_update")};
    // Joining the ids in order makes each comparison check the order of the list as well as its
    // members.
    auto ids = [&](NoticeFilter filter) {
        QStringList out;
        for (const InteractionNotice& n : applyNoticeCategory(all, filter)) out << n.id;
        return out.join(u',');
    };
    EXPECT_EQ(ids(NoticeFilter::all), QStringLiteral("1,2,3,4,5,6,7,8,9"));
    EXPECT_EQ(ids(NoticeFilter::unread), QStringLiteral("1,2,3,4,5,6,7,8,9"));  // the server filtered already
    EXPECT_EQ(ids(NoticeFilter::friends), QStringLiteral("1,2,3"));
    EXPECT_EQ(ids(NoticeFilter::company), QStringLiteral("4,5,6,7"));
    // The key is the read status sent with the request. The three tabs with -1 can share one
    // loaded list, while unread needs a load of its own.
    EXPECT_EQ(noticeFilterKey(NoticeFilter::unread), 0);
    for (NoticeFilter f : {NoticeFilter::all, NoticeFilter::friends, NoticeFilter::company})
        EXPECT_EQ(noticeFilterKey(f), -1);
}
