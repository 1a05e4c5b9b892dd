#pragma once

// Shared by the contacts screen tests: a chat engine that records the conversations the
// screens open, the providers of a `demo` session against the development server, and a
// fixture that runs the server, signs `demo` in and holds a window for the screens.

#include "app/composition/app_container.h"
#include "core/errors/app_errors.h"
#include "devserver/dev_server.h"
#include "features/chat/data/chat_repository.h"
#include "features/contacts/presentation/contact_lists.h"
#include "features/contacts/presentation/contacts_workspace.h"
#include "support/test_support.h"

#include <QDialog>
#include <QList>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <gtest/gtest.h>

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

class ServerFixture : public ::testing::Test {
protected:
    // Runs before the container is made: seeds the server, adds overrides.
    virtual void prepare(std::vector<orvane::Override>& overrides) { (void)overrides; }

    void SetUp() override {
        using namespace orvane;
        ASSERT_TRUE(server_.start(0));
        api_ = std::make_shared<ImApiClient>(server_.baseUrl());
        const AuthSession session = AuthSession::fromJson(server_.issueSession("demo"));
        api_->setSession(session);
        chat_ = std::make_shared<RecordingChat>();
        std::vector<Override> overrides = signedInOverrides(api_, session, chat_);
        prepare(overrides);
        container_ = makeAppContainer({}, std::move(overrides));
        window_.resize(1100, 760);
        window_.show();
    }
    void TearDown() override {
        for (auto* d : window_.findChildren<QDialog*>()) delete d;
        delete workspace_;
        container_->dispose();
        testing_support::drainEvents();
    }

    orvane::ContactsWorkspace* workspace() {
        if (!workspace_) {
            workspace_ = new orvane::ContactsWorkspace(*container_, &window_);
            workspace_->resize(1100, 760);
            workspace_->show();
        }
        return workspace_;
    }
    static int rowOf(orvane::ContactListPane* pane, const QString& id) {
        const auto& rows = pane->model()->rows();
        for (int i = 0; i < int(rows.size()); ++i)
            if (rows[size_t(i)].id == id) return i;
        return -1;
    }
    int requestsTo(const QByteArray& method, const QByteArray& pathPrefix) const {
        int n = 0;
        for (const auto& r : server_.requests()) n += r.method == method && r.path.startsWith(pathPrefix);
        return n;
    }
    // The shown dialog of type D, waited for.
    template <typename D>
    D* dialogOf() {
        D* found = nullptr;
        testing_support::waitUntil([&] {
            for (auto* d : window_.findChildren<D*>())
                if (d->isVisible()) found = d;
            return found != nullptr;
        });
        return found;
    }

    devserver::DevServer server_;
    std::shared_ptr<orvane::ImApiClient> api_;
    std::shared_ptr<RecordingChat> chat_;
    std::unique_ptr<orvane::ProviderContainer> container_;
    QWidget window_;
    QPointer<orvane::ContactsWorkspace> workspace_;
};

// The "···" button draws its dots only: it looks the same with its menu taken away (a style
// draws a menu arrow beside the icon of a button that has one).
inline bool drawnAsWithoutItsMenu(QToolButton* button) {
    const QImage with = button->grab().toImage();
    QMenu* menu = button->menu();
    button->setMenu(nullptr);
    const QImage without = button->grab().toImage();
    button->setMenu(menu);
    return !with.isNull() && with == without;
}

}  // namespace contacts_test
