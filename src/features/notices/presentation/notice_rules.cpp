/*
 * Sorts notices into tabs and words the texts of a row from their type, state and time. The
 * functions keep nothing between calls but constant tables, so their order does not matter.
 * Categories and outcomes compare the type in upper case while labels want an exact spelling, so a
 * type written "Friend_Request" counts for the friends tab and still has no label.
 */
#include "features/notices/presentation/notice_rules.h"

#include "core/utils/local_time.h"

#include <QStringList>

#include <utility>

namespace orvane {

namespace {

bool isFriendCategory(const InteractionNotice& notice) {
    static const QStringList kinds{QStringLiteral("FRIEND_REQUEST"), QStringLiteral("GROUP_INVITE"),
                                   QStringLiteral("GROUP_JOIN_REQUEST")};
    return kinds.contains(notice.bizType.toUpper());
}

bool isCompanyCategory(const InteractionNotice& notice) {
    static const QStringList kinds{QStringLiteral("COMPANY_INVITE"), QStringLiteral("COMPANY_JOIN_REQUEST"),
                                   QStringLiteral("ANNOUNCEMENT"), QStringLiteral("COMPANY_BROADCAST")};
    return kinds.contains(notice.bizType.toUpper());
}

}  // namespace

QString noticeFilterLabel(NoticeFilter filter) {
    switch (filter) {
        case NoticeFilter::all:
            return QStringLiteral("全部");
        case NoticeFilter::unread:
            return QStringLiteral("未读");
        case NoticeFilter::friends:
            return QStringLiteral("好友");
        case NoticeFilter::company:
            return QStringLiteral("公司");
    }
    // The switch has no default, so a compiler can warn when a new tab lacks a label; a value
    // outside the enum ends here with an empty text.
    return {};
}

// The friends and company tabs read the full list too; applyNoticeCategory() narrows it
// afterwards.
int noticeFilterKey(NoticeFilter filter) { return filter == NoticeFilter::unread ? 0 : -1; }

QList<InteractionNotice> applyNoticeCategory(const QList<InteractionNotice>& notices, NoticeFilter filter) {
    // The unread tab needs no filter, as its list was already fetched by read status.
    if (filter == NoticeFilter::all || filter == NoticeFilter::unread) return notices;
    QList<InteractionNotice> out;
    for (const InteractionNotice& notice : notices) {
        // Types in neither group, such as SYSTEM_NOTIFY, drop out of both category tabs and show
        // up just under the other two.
        if (filter == NoticeFilter::friends ? isFriendCategory(notice) : isCompanyCategory(notice)) out.append(notice);
    }
    return out;
}

QString noticeTypeLabel(const QString& bizType) {
    static const QList<std::pair<QStringList, QString>> labels{
        {{QStringLiteral("FRIEND_REQUEST"), QStringLiteral("friend_request")}, QStringLiteral("好友请求")},
        {{QStringLiteral("GROUP_INVITE"), QStringLiteral("group_invite")}, QStringLiteral("群聊邀请")},
        {{QStringLiteral("GROUP_JOIN_REQUEST"), QStringLiteral("group_join_request")}, QStringLiteral("加群申请")},
        {{QStringLiteral("COMPANY_INVITE"), QStringLiteral("company_invite")}, QStringLiteral("公司邀请")},
        {{QStringLiteral("ANNOUNCEMENT"), QStringLiteral("announcement")}, QStringLiteral("公司公告")},
        {{QStringLiteral("COMPANY_BROADCAST"), QStringLiteral("company_broadcast")}, QStringLiteral("全员群发")},
        {{QStringLiteral("WORKFLOW_NOTIFY"), QStringLiteral("workflow_update")}, QStringLiteral("审批通知")},
        {{QStringLiteral("SYSTEM_NOTIFY")}, QStringLiteral("系统通知")},
        {QStringList{QString()}, QStringLiteral("通知")},
    };
    for (const auto& [spellings, label] : labels) {
        if (spellings.contains(bizType)) return label;
    }
    // Reached by spellings not in the table: "workflow_update" has a label, but "workflow_notify"
    // in lower case is shown as it is.
    return bizType;
}

QString noticeRowTitle(const InteractionNotice& notice) {
    const QString title = notice.title.trimmed();
    return title.isEmpty() ? noticeTypeLabel(notice.bizType) : title;
}

QString noticeOutcomeText(const InteractionNotice& notice) {
    static const QStringList requests{QStringLiteral("FRIEND_REQUEST"), QStringLiteral("GROUP_INVITE"),
                                      QStringLiteral("GROUP_JOIN_REQUEST"), QStringLiteral("COMPANY_INVITE")};
    // Checked before the state, so an announcement with a processStatus of "1" still gets no
    // outcome.
    if (!requests.contains(notice.bizType.toUpper())) return {};
    // The server writes the state as a word or as the code of the answer (1 accept, 2 reject).
    const QString status = notice.processStatus.trimmed().toUpper();
    // Trimmed and in upper case by now, so " accepted " matches as well.
    if (status == u"ACCEPTED" || status == u"1") return QStringLiteral("已接受");
    if (status == u"REJECTED" || status == u"2") return QStringLiteral("已拒绝");
    return {};
}

QString noticeTimeText(const InteractionNotice& notice) {
    // The time is optional and must be tested before it is dereferenced.
    if (!notice.receiveTime) return {};
    return localTimeOf(*notice.receiveTime).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

}  // namespace orvane
