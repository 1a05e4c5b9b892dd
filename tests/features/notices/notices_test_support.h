/*
 * Gives the notice tests a scripted repository and a signed-in container built over it. A test
 * fills in the repository's fields, passes it to makeContainer and keeps its own pointer, so it
 * can change the script while the screen is running. Calls are logged as short strings, may be
 * held at a gate, and then fail or answer as the fields say at that moment. The remaining helpers
 * build a notice and read the messages shown in a window.
 */
#pragma once

// A notice gateway the test answers by hand and a container signed in over it.

#include "app/composition/app_container.h"
#include "core/errors/app_errors.h"
#include "core/platform/preferences_store.h"
#include "core/state/state_test_helpers.h"
#include "features/notices/data/business_repository.h"
#include "features/providers/state_providers.h"
#include "support/test_support.h"

#include <QLabel>
#include <QTemporaryDir>

namespace notices_test {

using namespace orvane;

// An empty title is replaced by one made from the id, so id "5" gives "通知 5". A test that needs an
// empty title has to clear it afterwards.
inline InteractionNotice notice(const QString& id, const QString& bizType, bool read = false,
                                const QString& title = {}) {
    InteractionNotice n;
    n.id = id;
    n.bizType = bizType;
    n.isRead = read;
    n.title = title.isEmpty() ? QStringLiteral("通知 ") + id : title;
    return n;
}

// Marking and answering are only logged: they leave the notices as they are, so a reload returns
// the same rows, still unread and unanswered.
class FakeBusinessRepository : public BusinessRepository {
public:
    FakeBusinessRepository() : BusinessRepository(nullptr) {}

    // A negative status returns the whole list, while zero or more returns the unread notices
    // only.
    QCoro::Task<InteractionNoticePage> fetchNotices(int readStatus) override {
        // Logged before the gate, so a test can see a call that is still held.
        calls << QStringLiteral("fetch %1").arg(readStatus);
        if (listGate) co_await listGate->wait();
        // Looked at after the gate, so a failure set while the load is held still applies to that
        // load.
        if (listFailure) throw ImApiException(*listFailure);
        InteractionNoticePage copy;
        for (const InteractionNotice& n : notices)
            if (readStatus < 0 || !n.isRead) copy.items.append(n);
        copy.leftOut = leftOut;
        co_return copy;
    }
    QCoro::Task<int> fetchUnreadCount() override {
        // The count has no gate and no failure; it works even while the lists are held or failing.
        calls << QStringLiteral("count");
        int unread = 0;
        for (const InteractionNotice& n : notices) unread += n.isRead ? 0 : 1;
        co_return unread;
    }
    // The ids are taken by value because the coroutine may be suspended at the gate after the
    // caller's list is gone.
    QCoro::Task<void> markNoticesRead(QStringList ids) override {
        calls << QStringLiteral("read ") + ids.join(u',');
        if (actionGate) co_await actionGate->wait();
        if (actionFailure) throw ImApiException(*actionFailure);
    }
    QCoro::Task<void> handleNotice(QString id, QString action) override {
        calls << QStringLiteral("handle %1 %2").arg(id, action);
        if (actionGate) co_await actionGate->wait();
        if (actionFailure) throw ImApiException(*actionFailure);
    }

    // Matches by prefix: "fetch" would count both kinds of load, "fetch 0" only the unread one.
    int count(const QString& prefix) const {
        int n = 0;
        for (const QString& c : calls) n += c.startsWith(prefix) ? 1 : 0;
        return n;
    }

    QList<InteractionNotice> notices;
    qint64 leftOut = 0;  // what each load says it left out
    QStringList calls;
    // With no gate set, calls go straight through.
    std::shared_ptr<Gate<bool>> listGate;
    std::shared_ptr<Gate<bool>> actionGate;
    // Stays in force for each load until the test resets it.
    std::optional<QString> listFailure;
    std::optional<QString> actionFailure;
};

inline std::unique_ptr<ProviderContainer> makeContainer(std::shared_ptr<FakeBusinessRepository> repo,
                                                        std::vector<Override> extra = {}) {
    extra.push_back(
        businessRepositoryProvider.overrideWithValue(std::static_pointer_cast<BusinessRepository>(repo)));
    extra.push_back(authControllerProvider.overrideWithValue(std::make_shared<AuthControllerHolder>(
        AuthState::signedIn(AuthSession("token", "refresh", "100", "device", "pc", 0, {})))));
    // The folder lasts until the process ends and each container gets its own file, prefs-1.ini,
    // then prefs-2.ini, so no test reads another's preferences.
    static QTemporaryDir dir;
    static int made = 0;
    AppFixedValues values;
    values.preferences =
        std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs-%1.ini").arg(++made)));
    return makeAppContainer(values, std::move(extra));
}

inline QStringList barTexts(const QWidget& window) {
    QStringList texts;
    for (auto* label : window.findChildren<QLabel*>(QStringLiteral("appTransientBar")))
        texts.append(label->text());
    return texts;
}

}  // namespace notices_test
