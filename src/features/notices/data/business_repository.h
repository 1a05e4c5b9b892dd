#pragma once

// The notice centre's gateway: each call forwards to one endpoint of the REST client and
// passes its failures on. Virtual so that screens are tested with a fake behind
// businessRepositoryProvider.

#include "data/remote/im_api_client.h"
#include "domain/notices/interaction_notice.h"

#include <QCoro/QCoroTask>
#include <QStringList>

#include <memory>

namespace orvane {

class BusinessRepository {
public:
    explicit BusinessRepository(std::shared_ptr<ImApiClient> api) : api_(std::move(api)) {}
    virtual ~BusinessRepository();
    BusinessRepository(const BusinessRepository&) = delete;
    BusinessRepository& operator=(const BusinessRepository&) = delete;

    // A negative read status asks for every notice, 0 for the unread ones.
    virtual QCoro::Task<InteractionNoticePage> fetchNotices(int readStatus) {
        return api_->fetchInteractionNotices(readStatus);
    }
    virtual QCoro::Task<int> fetchUnreadCount();
    virtual QCoro::Task<void> markNoticesRead(QStringList noticeIds) {
        return api_->markInteractionRead(std::move(noticeIds));
    }
    // `action` is "ACCEPT" or "REJECT".
    virtual QCoro::Task<void> handleNotice(QString noticeId, QString action) {
        return api_->handleInteractionNotice(std::move(noticeId), std::move(action));
    }

private:
    std::shared_ptr<ImApiClient> api_;
};

}  // namespace orvane
