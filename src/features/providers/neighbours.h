#pragma once

// The repositories and services of features that are not built yet, with only what the
// composition root calls on them. Their data arrive as JSON until each feature brings its
// own records; every load fails with NotAvailableError until then. They are virtual so that
// tests and the features themselves can put their own implementation behind the providers.

#include "core/errors/app_errors.h"
#include "core/errors/not_available.h"
#include "domain/apps/app_models.h"
#include "domain/chat/sidecar_app.h"
#include "domain/chat/conversation.h"
#include "domain/chat/chat_message.h"
#include "core/serialization/json_readers.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace orvane {

class ImApiClient;

// Base of the repositories that are built with the REST client only.
class RestRepository {
public:
    explicit RestRepository(std::shared_ptr<ImApiClient> api) : api_(std::move(api)) {}
    virtual ~RestRepository() = default;
    RestRepository(const RestRepository&) = delete;
    RestRepository& operator=(const RestRepository&) = delete;
    const std::shared_ptr<ImApiClient>& api() const { return api_; }

private:
    std::shared_ptr<ImApiClient> api_;
};

class WorkflowRepository : public RestRepository {
public:
    using RestRepository::RestRepository;
    virtual QCoro::Task<Json> fetchBusinessHistory(std::optional<QString>) {
        return notAvailable<Json>("fetchBusinessHistory");
    }
    virtual QCoro::Task<Json> fetchCompanyScopeTemplates(QString) {
        return notAvailable<Json>("fetchCompanyScopeTemplates");
    }
    virtual QCoro::Task<Json> fetchCompanyTemplates(QString) { return notAvailable<Json>("fetchCompanyTemplates"); }
    virtual QCoro::Task<Json> fetchMine(QString listType, std::optional<QString> companyId) {
        (void)listType;
        (void)companyId;
        return notAvailable<Json>("fetchMine");
    }
    // Fetches the details of the instances not cached yet, in batches; nothing to fetch
    // until workflow details are cached.
    virtual QCoro::Task<void> prefetchDetails(QStringList instanceIds) {
        (void)instanceIds;
        co_return;
    }
    // Starts empty; filled by instance-detail loads once workflows exist.
    int cachedDetailCount() const { return 0; }
};

class BusinessRepository : public RestRepository {
public:
    using RestRepository::RestRepository;
    // A negative filter sends none.
    virtual QCoro::Task<Json> fetchNotices(int readStatus) {
        (void)readStatus;
        return notAvailable<Json>("fetchNotices");
    }
    virtual QCoro::Task<int> fetchUnreadCount() { return notAvailable<int>("fetchUnreadCount"); }
};

class FavoritesRepository : public RestRepository {
public:
    using RestRepository::RestRepository;
    virtual QCoro::Task<Json> fetch() { return notAvailable<Json>("fetchFavorites"); }
    // POST "/favorite/add" with the message's type (2 group, 1 private) and server id.
    virtual QCoro::Task<void> add(ChatMessage message);
};

class DesktopUpgradeRepository : public RestRepository {
public:
    using RestRepository::RestRepository;
};

}  // namespace orvane
