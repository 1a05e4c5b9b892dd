#pragma once

// What the notice centre shows of its notices: the tabs with the list each one reads and
// filters, the type labels, and the texts of one row.

#include "domain/notices/interaction_notice.h"

#include <QList>
#include <QString>

namespace orvane {

enum class NoticeFilter { all, unread, friends, company };
inline constexpr NoticeFilter kNoticeFilters[] = {NoticeFilter::all, NoticeFilter::unread, NoticeFilter::friends,
                                                  NoticeFilter::company};

QString noticeFilterLabel(NoticeFilter filter);
// The read-status key of the list a tab reads: 0 (the server's unread list) or -1 (all).
int noticeFilterKey(NoticeFilter filter);
// The notices of the tab's category, in order ("全部" and "未读" keep every one).
QList<InteractionNotice> applyNoticeCategory(const QList<InteractionNotice>& notices, NoticeFilter filter);

// By the exact spelling of the type; "" is "通知", an unknown type is itself.
QString noticeTypeLabel(const QString& bizType);
// The trimmed title, else the type's label.
QString noticeRowTitle(const InteractionNotice& notice);
// How the user answered a request or invitation: "已接受" or "已拒绝"; "" while it waits, for
// an unknown state and for a notice that asks nothing.
QString noticeOutcomeText(const InteractionNotice& notice);
// "yyyy-MM-dd HH:mm" in local time; "" without a time.
QString noticeTimeText(const InteractionNotice& notice);

}  // namespace orvane
