#pragma once

// The notice centre: four tabs over the user's interaction notices, rows that open their
// route (an approval's detail, a company's join approvals) and mark the notice read, answers
// to requests and invitations in place, and "全部已读" for the tab. The lists and the unread
// count live in the composition root's providers; this screen only invalidates them. A
// failed action shows its error in the red bar; an action in flight ignores further clicks.

#include "core/state/provider_container.h"
#include "domain/notices/interaction_notice.h"
#include "features/notices/presentation/notice_rules.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QWidget>

#include <vector>

class QLabel;
class QPushButton;

namespace orvane {

class CompanyStateArea;
class NoticeListModel;
class NoticeListView;

class NotificationsWorkspace : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 52;
    explicit NotificationsWorkspace(ProviderContainer& container, QWidget* parent = nullptr);
    ~NotificationsWorkspace() override;

    void chooseFilter(NoticeFilter filter);
    QCoro::Task<void> openNotice(InteractionNotice notice);
    QCoro::Task<void> answer(InteractionNotice notice, bool accept);
    QCoro::Task<void> markAllRead();

    // What a user sees.
    NoticeFilter filter() const { return filter_; }
    QPushButton* tabButton(NoticeFilter filter) const { return tabs_.value(filter); }
    QPushButton* markAllButton() const { return markAll_; }
    CompanyStateArea* body() const { return body_; }
    NoticeListView* list() const { return list_; }
    // The titles of the rows shown.
    QStringList rowTitles() const;
    // "另有 N 条未加载" under the list when the load left notices out; "" otherwise.
    QString leftOutText() const;

private:
    void watchList(int key);
    void redraw();
    // The list the current tab shows now, its category applied; empty while it loads or failed.
    QList<InteractionNotice> shownNotices() const;
    void reloadNotices();

    ProviderContainer& container_;
    NoticeFilter filter_ = NoticeFilter::all;
    QMap<int, AsyncValue<InteractionNoticePage>> lists_;
    QMap<NoticeFilter, QPushButton*> tabs_;
    QPushButton* markAll_;
    CompanyStateArea* body_;
    NoticeListModel* model_;
    NoticeListView* list_;
    QLabel* leftOutNote_;
    bool answering_ = false;
    bool markingAll_ = false;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvane
