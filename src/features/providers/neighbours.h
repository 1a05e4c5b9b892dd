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

}  // namespace orvane
