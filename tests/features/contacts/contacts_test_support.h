#pragma once

// Shared by the contacts screen tests: a chat engine that records the conversations the
// screens open, and the providers of a `demo` session against the development server.

#include "app/composition/app_container.h"
#include "core/errors/app_errors.h"
#include "features/chat/data/chat_repository.h"

#include <QList>

#include <memory>
#include <optional>
#include <vector>

namespace contacts_test {

class RecordingChat : public orvane::ChatRepository {
public:
    RecordingChat() : ChatRepository(nullptr, nullptr, nullptr, nullptr, {}) {}
    QCoro::Task<void> openOrCreateConversation(Conversation conversation) override {
        opened.append(conversation);
        if (failure) throw ImApiException(*failure);
        co_return;
    }
    QList<Conversation> opened;
    std::optional<QString> failure;
};

// The REST client, the signed-in state and `chat` as the screens read them.
inline std::vector<orvane::Override> signedInOverrides(const std::shared_ptr<orvane::ImApiClient>& api,
                                                       const orvane::AuthSession& session,
                                                       const std::shared_ptr<RecordingChat>& chat) {
    using namespace orvane;
    return {apiClientProvider.overrideWithValue(api),
            authControllerProvider.overrideWithValue(std::make_shared<AuthControllerHolder>(AuthState::signedIn(session))),
            chatRepositoryProvider.overrideWithValue(std::static_pointer_cast<ChatRepository>(chat))};
}

}  // namespace contacts_test
