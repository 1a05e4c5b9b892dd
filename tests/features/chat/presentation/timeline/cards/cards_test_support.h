/*
 * Builds card messages, a store on a manual clock and a port that only records, so card tests run
 * without a server or a window. A test makes a message with cardMessage(), lets a CardFixture run
 * one of its actions, and reads the recorded calls and notices. For drawing, laidOutTexts() runs a
 * layout function and returns the texts it placed, which textsOf() and findText() then search.
 * Message ages and the fixture's clock share one fixed present, kNowMs.
 */
#pragma once

#include "features/chat/presentation/timeline/cards/card_message_views.h"
#include "features/chat/presentation/timeline/cards/credit_report_format.h"
#include "features/chat/presentation/timeline/cards/customer_cards.h"
#include "features/chat/presentation/timeline/cards/dynamic_card_model.h"
#include "features/chat/presentation/timeline/cards/dynamic_card_store.h"
#include "core/errors/app_errors.h"
#include "support/test_support.h"

#include <QCoro/QCoroFuture>
#include <QDateTime>
#include <QFuture>
#include <QPromise>

#include <gtest/gtest.h>

namespace cards_test {

using namespace orvane;
using testing_support::drainEvents;
using testing_support::waitUntil;

// Ages count back from here: the default of 3600 seconds gives a sending time of
// 1'779'996'400'000.
inline constexpr qint64 kNowMs = 1'780'000'000'000;

inline Json parse(const char* text) { return Json::parse(text); }

// A card message from `sender` sent `ageSeconds` before kNowMs; `tweak` adjusts the fields.
inline ChatMessage cardMessage(const QString& id, const Json& payload, qint64 ageSeconds = 3600,
                               const QString& type = QStringLiteral("dynamic_card"),
                               const std::function<void(ChatMessageFields&)>& tweak = {}) {
    ChatMessageFields f;
    f.localId = id;
    f.serverId = id;
    f.conversationKey = QStringLiteral("0:u2");
    f.targetId = QStringLiteral("u2");
    f.senderId = QStringLiteral("u2");
    f.msgType = type;
    f.content = QString::fromStdString(payload.dump());
    f.contentText = QStringLiteral("卡片");
    f.sentAt = QDateTime::fromMSecsSinceEpoch(kNowMs - ageSeconds * 1000);
    f.status = 1;
    f.syncState = MessageSyncState::Sent;
    // Runs last, so it can override any field set above, including content and type.
    if (tweak) tweak(f);
    return ChatMessage(std::move(f));
}

// Open-action reports, answered at once or when the test says so.
struct FakeReporter {
    struct Call {
        ChatMessage message;
        QString key;
        QString text;
        Json meta;
    };
    std::vector<Call> calls;
    QString failure;        // non-empty: the report throws it
    bool hold = false;      // true: the report waits for release()
    std::shared_ptr<QPromise<void>> pending;

    // The parameters are taken by value, because the coroutine may be suspended long after its
    // caller's arguments are gone.
    QCoro::Task<void> report(ChatMessage message, QString key, QString text, Json meta) {
        // Recorded before any waiting, so a test can see the call while the report is still held.
        calls.push_back({message, key, text, meta});
        if (hold) {
            // Each held report replaces `pending`, so release() ends only the latest one.
            pending = std::make_shared<QPromise<void>>();
            pending->start();
            QFuture<void> done = pending->future();
            co_await done;
        }
        // Read after the wait: a test may set the failure while the report is held, and it is
        // thrown on release.
        if (!failure.isEmpty()) throw ImApiException(failure);
    }
    // Needs a report that is being held; before the first one `pending` is null.
    void release() { pending->finish(); }
};

// A store over a manual clock with a port that records what the cards asked for.
struct CardFixture {
    // Declared before the store, whose initializer uses it.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kNowMs);
    DynamicCardStore store{clock};
    FakeReporter reporter;
    QStringList notices;  // "text" or "error:text"
    QStringList opened;
    QStringList copied;
    QStringList thinking;  // "key=true"
    CardActionPort port;

    CardFixture() {
        // The port's callbacks capture this fixture, so it must stay where it is and outlive every
        // copy of the port.
        port.reportOpenAction = [this](ChatMessage m, QString k, QString t, Json meta) {
            return reporter.report(std::move(m), std::move(k), std::move(t), std::move(meta));
        };
        port.notice = [this](const QString& text, bool error) { notices << (error ? QStringLiteral("error:") : QString()) + text; };
        port.openUrl = [this](const QString& url) { opened << url; };
        port.copyText = [this](const QString& text) { copied << text; };
        port.setThinking = [this](const QString& key, bool on) {
            thinking << key + (on ? QStringLiteral("=true") : QStringLiteral("=false"));
        };
    }
    // Waits for the action to end, so it suits reports that are answered at once. With `hold` set
    // it would wait for a release() that nobody calls.
    void run(const ChatMessage& message, int index) { testing_support::await(store.runAction(message, index, port)); }
};

// The texts a layout pass places.
template <typename Layout>
std::vector<CardText> laidOutTexts(Layout layout) {
    // Texts are logged during the layout pass itself, in the order they are placed.
    std::vector<CardText> texts;
    CardCanvas canvas(nullptr, AppTheme::light());
    canvas.logTexts(&texts);
    layout(canvas);
    return texts;
}

inline QStringList textsOf(const std::vector<CardText>& texts) {
    QStringList out;
    for (const CardText& t : texts) out << t.text;
    return out;
}

// Gives the first match or null. The pointer leads into `texts`, so the vector must outlive it.
inline const CardText* findText(const std::vector<CardText>& texts, const QString& text) {
    for (const CardText& t : texts)
        if (t.text == text) return &t;
    return nullptr;
}

}  // namespace cards_test
