/*
 * Supplies the common ground of the timeline tests: recording fakes for actions and workflow
 * details, and a fixture that shows a real timeline in a window of fixed size. A test adjusts the
 * fixture's data, calls `show()` to build container, window and timeline from it, and passes
 * messages through `setInputs()`. It then clicks or queries the timeline and compares recorded
 * strings: actions land in `actions->calls`, input callbacks in `events`, profile lookups in
 * `profileFetches`. The helpers that reach through `timeline` need `show()` first, because the
 * pointer is null until then.
 */
#pragma once

#include "features/providers/app_providers.h"
#include "features/providers/state_providers.h"
#include "core/errors/app_errors.h"
#include "core/theme/app_theme.h"
#include "features/chat/presentation/timeline/message_kind_environment.h"
#include "features/chat/presentation/timeline/message_timeline.h"
#include "features/chat/presentation/timeline/timeline_selection.h"
#include "features/chat/presentation/workspace/snapshot_folder.h"
#include "support/shown_text.h"
#include "support/test_support.h"
#include "kinds/kinds_test_support.h"
#include "timeline_test_messages.h"

#include <QCoro/QCoroFuture>
#include <QApplication>
#include <QFuture>
#include <QLabel>
#include <QPromise>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace timeline_test {

using namespace orvane;
using testing_support::drainEvents;
using testing_support::waitUntil;

// Records the timeline's actions; fails them on request. Forwarding refuses messages
// without a server id as the engine does.
class FakeActions : public TimelineActions {
public:
    // Written before `failure` is looked at, so an action that throws still leaves its entry.
    QStringList calls;
    QString failure;  // non-empty: every action throws it

    static QString idsOf(const std::vector<ChatMessage>& list) {
        QStringList out;
        for (const auto& m : list) out << m.localId();
        return out.join(QLatin1Char(','));
    }
    // A QCoro task starts running when it is called, so the entry is there even before anyone
    // awaits it. The exception is kept in the task and surfaces at the `co_await`.
    QCoro::Task<void> deleteMessage(Conversation, ChatMessage message) override {
        calls << QStringLiteral("delete:") + message.localId();
        if (!failure.isEmpty()) throw ImApiException(failure);
        co_return;
    }
    QCoro::Task<void> deleteMessages(Conversation, std::vector<ChatMessage> messages) override {
        calls << QStringLiteral("deleteMany:") + idsOf(messages);
        if (!failure.isEmpty()) throw ImApiException(failure);
        co_return;
    }
    QCoro::Task<void> forwardMessages(std::vector<ChatMessage> messages, Conversation target) override {
        calls << QStringLiteral("forward:") + idsOf(messages) + QStringLiteral("->") + target.localKey();
        if (!failure.isEmpty()) throw ImApiException(failure);
        // One message with a server id is enough: a list with one sent and one unsent message
        // passes, two unsent ones are refused. A missing id and an empty one count the same, and
        // an empty list is refused too. The attempt has been recorded by then.
        bool any = false;
        for (const auto& m : messages) any = any || !m.serverId().value_or(QString()).isEmpty();
        if (!any) throw ImApiException(QStringLiteral("没有可转发的消息"));
        co_return;
    }
    // Does not consult `failure`, so a resend completes even while the other actions are set to
    // throw.
    QCoro::Task<void> resendMessage(Conversation, ChatMessage message) override {
        calls << QStringLiteral("resend:") + message.localId();
        co_return;
    }
    QCoro::Task<void> recallMessage(Conversation, ChatMessage message) override {
        calls << QStringLiteral("recall:") + message.localId();
        if (!failure.isEmpty()) throw ImApiException(failure);
        co_return;
    }
    QCoro::Task<void> pinMessage(QString groupId, ChatMessage message) override {
        calls << QStringLiteral("pin:") + groupId + QLatin1Char(':') + message.localId();
        if (!failure.isEmpty()) throw ImApiException(failure);
        co_return;
    }
    QCoro::Task<void> reportMessage(ChatMessage message, QString reason) override {
        calls << QStringLiteral("report:") + message.localId() + QLatin1Char(':') + reason;
        if (!failure.isEmpty()) throw ImApiException(failure);
        co_return;
    }
    QCoro::Task<void> addFavorite(ChatMessage message) override {
        calls << QStringLiteral("favorite:") + message.localId();
        if (!failure.isEmpty()) throw ImApiException(failure);
        co_return;
    }
};

// Workflow details that arrive when the test says so.
class FakeWorkflows : public WorkflowRepository {
public:
    FakeWorkflows() : WorkflowRepository(nullptr) {}
    QList<QStringList> asked;
    // Runs parallel to `asked`: entry n holds back the answer to request n. The promise is shared
    // because the suspended coroutine holds it as well.
    QList<std::shared_ptr<QPromise<void>>> pending;
    bool fail = false;

    // Runs up to the `co_await` within the call itself, so `asked` and `pending` have both grown
    // by one when the caller gets the task back.
    QCoro::Task<void> prefetchDetails(QStringList ids) override {
        asked << ids;
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        pending << promise;
        QFuture<void> done = promise->future();
        co_await done;
        // Read after the wait, so a test can still choose the outcome between the request and
        // `finish()`.
        if (fail) throw std::runtime_error("prefetch failed");
    }
    // Requests count from 0 in the order they were made, and may be finished in another order to
    // play out late answers.
    void finish(int index) { pending.at(index)->finish(); }
};

inline Conversation conversationOf(const QString& target, ConversationType type, const QString& title) {
    ConversationFields f;
    f.targetId = target;
    // Keeps the server id distinct from the target id: "g1" gets "cg1".
    f.serverId = QStringLiteral("c") + target;
    f.type = type;
    f.title = title;
    return Conversation(f);
}

// A shown timeline at a fixed size over a container whose contact sources the test sets.
class TimelineTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 480;
    static constexpr int kHeight = 640;

    void SetUp() override {
        // Pins the time zone so that local times come out the same on each machine; `tzset()`
        // makes the C library take up the change. The former value is put back in `TearDown()`.
        savedTz_ = qgetenv("TZ");
        qputenv("TZ", "Asia/Shanghai");
        tzset();
        // Only a default: a folder already set in the environment wins over the built-in one.
        if (qEnvironmentVariableIsEmpty("ORVANE_UI_SNAPSHOT_DIR"))
            qputenv("ORVANE_UI_SNAPSHOT_DIR", ORVANE_UI_SNAPSHOT_DIR);
        clock = std::make_shared<ManualClock>(at(0).toMSecsSinceEpoch());
        GroupMemberContact member;
        // "u2" is also the other sender in `many()`, so those messages have a group member to
        // match.
        member.userId = QStringLiteral("u2");
        member.nickname = QStringLiteral("成员甲");
        members << member;
        FriendContact friendContact;
        friendContact.friendId = QStringLiteral("u3");
        friendContact.remark = QStringLiteral("好友乙");
        friends << friendContact;
        me.userId = QStringLiteral("me");
        me.nickname = QStringLiteral("我的昵称");
        candidates = {conversationOf("g1", ConversationType::Group, QStringLiteral("产品群")),
                      conversationOf("p7", ConversationType::Private, QStringLiteral("王五")),
                      conversationOf("g8", ConversationType::Group, QStringLiteral("设计群"))};
    }

    void TearDown() override {
        // The filter sits on the application and compares against a raw window pointer, so it is
        // taken off before that window is destroyed. The timeline dies with the window, and the
        // container goes last because the timeline refers to it.
        qApp->removeEventFilter(&barLog_);
        timeline = nullptr;
        window.reset();
        drainEvents();
        container.reset();
        qputenv("TZ", savedTz_);
        tzset();
    }

    // Friends, own profile, conversations and the two fakes are handed over as they are at this
    // moment, so change them before the call. Group members and profiles are read through `this`
    // at each fetch, so a later change reaches later fetches.
    MessageTimeline& show() {
        std::vector<Override> overrides;
        overrides.push_back(
            friendsProvider.overrideWithValue(AsyncValue<QList<FriendContact>>::data(friends)));
        overrides.push_back(currentUserProfileProvider.overrideWithValue(
            AsyncValue<std::optional<UserProfile>>::data(std::optional<UserProfile>(me))));
        overrides.push_back(groupMembersProvider.overrideWith(
            [this](ProviderRef&, const QString&) -> QCoro::Task<QList<GroupMemberContact>> {
                co_return members;
            }));
        overrides.push_back(userProfileProvider.overrideWith(
            [this](ProviderRef&, const QString& id) -> QCoro::Task<UserProfile> {
                // Noted before the lookup, so failed fetches count too. `profiles` starts empty,
                // which means each lookup fails until a test adds the user.
                profileFetches << id;
                if (!profiles.contains(id)) throw ImApiException(QStringLiteral("no profile"));
                co_return profiles.value(id);
            }));
        overrides.push_back(conversationsProvider.overrideWithValue(AsyncValue<QList<Conversation>>::data(
            QList<Conversation>(candidates.begin(), candidates.end()))));
        overrides.push_back(workflowRepositoryProvider.overrideWithValue(workflows));
        overrides.push_back(messageKindServicesProvider.overrideWithValue(
            std::static_pointer_cast<MessageKindServices>(services)));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
        window = std::make_unique<QWidget>();
        AppTheme::light().applyTo(window.get());
        window->setFixedSize(kWidth, kHeight);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        timeline = new MessageTimeline(*container, actions, clock, window.get());
        layout->addWidget(timeline);
        // Set before the window is shown, so that the log can recognise even a bar that appears
        // during the first events.
        barLog_.window = window.get();
        qApp->installEventFilter(&barLog_);
        window->show();
        drainEvents();
        return *timeline;
    }

    // Builds inputs whose callbacks only write to `events`. They capture the fixture, and a test
    // can replace any of them before passing the result to `setInputs()`.
    MessageTimelineInputs inputs(std::vector<ChatMessage> messages,
                                 Conversation conversation = conversationOf("g1", ConversationType::Group,
                                                                            QStringLiteral("产品群"))) {
        MessageTimelineInputs in;
        in.conversation = std::move(conversation);
        in.messages = std::move(messages);
        in.onResend = [this](const ChatMessage& m) { events << QStringLiteral("resend:") + m.localId(); };
        in.onRecallReedit = [this](const ChatMessage& m) {
            events << QStringLiteral("reedit:") + m.localId();
        };
        in.onOpenAnnouncement = [this] { events << QStringLiteral("announcement"); };
        return in;
    }

    // Hands over the inputs and lets the timeline settle.
    void setInputs(MessageTimelineInputs in) {
        timeline->setInputs(std::move(in));
        drainEvents(10);
    }

    // `count` messages a minute apart from two senders.
    static std::vector<ChatMessage> many(int count, int from = 0) {
        std::vector<ChatMessage> list;
        // Ids and times follow from the number, so batches can be joined: `many(5, 20)` gives m20
        // to m24 and continues `many(20)` without overlap. Each third message, starting with m0,
        // is the user's own. The text is repeated one to four times, m0 once and m3 four times, so
        // the rows differ in length.
        for (int i = from; i < from + count; ++i) {
            list.push_back(message(QStringLiteral("m%1").arg(i), i * 60, i % 3 ? "u2" : "me", i % 3 == 0,
                                   QStringLiteral("第 %1 条消息，内容长短不一").arg(i).repeated(1 + i % 4)));
        }
        return list;
    }

    QVariant role(int row, int role) const {
        return timeline->model()->data(timeline->model()->index(row), role);
    }
    int rowOf(const QString& id) const { return timeline->model()->rowOfId(id); }
    // A row that is only partly inside the viewport counts as on screen; one without a valid
    // rectangle does not.
    bool rowOnScreen(int row) const {
        const QRect rect = timeline->listView()->visualRect(timeline->model()->index(row));
        return rect.isValid() && timeline->listView()->viewport()->rect().intersects(rect);
    }
    // Expects viewport coordinates, as `partRect()` is used here too. The assertion ends only this
    // helper: an empty rectangle marks the test as failed, but the caller carries on.
    void click(const QRect& rect) {
        ASSERT_FALSE(rect.isEmpty());
        QTest::mouseClick(timeline->listView()->viewport(), Qt::LeftButton, {}, rect.center());
        drainEvents();
    }
    // The tooltip of a part as a person reads it.
    QString tooltipOf(int row, TimelineHit part) {
        const QRect rect = timeline->partRect(row, part);
        // The help event goes straight to the delegate, so there is no hover delay to wait for.
        // The option carries the row's rectangle and widget as the view would supply them.
        QHelpEvent event(QEvent::ToolTip, rect.center(),
                         timeline->listView()->viewport()->mapToGlobal(rect.center()));
        QStyleOptionViewItem option;
        option.rect = timeline->listView()->visualRect(timeline->model()->index(row));
        option.widget = timeline->listView();
        timeline->delegate()->helpEvent(&event, timeline->listView(), option, timeline->model()->index(row));
        // An empty string means that no tooltip is showing.
        return QToolTip::isVisible() ? testing_support::shownToolTip(QToolTip::text()) : QString();
    }
    // Every transient bar the window showed, in order, also one whose few seconds are over: a
    // loaded machine may take them between the action and the check.
    QStringList barTexts() const { return barLog_.texts; }
    void snapshot(const QString& name) {
        window->grab().save(chat_test::snapshotFolder(QStringLiteral("timeline")) + QLatin1Char('/') + name +
                            ".png");
    }

    QByteArray savedTz_;
    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<FakeActions> actions = std::make_shared<FakeActions>();
    std::shared_ptr<FakeWorkflows> workflows = std::make_shared<FakeWorkflows>();
    std::shared_ptr<kinds_test::FakeServices> services = std::make_shared<kinds_test::FakeServices>();
    QList<GroupMemberContact> members;
    QList<FriendContact> friends;
    QHash<QString, UserProfile> profiles;
    QStringList profileFetches;  // user ids, once per fetch
    UserProfile me;
    std::vector<Conversation> candidates;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    MessageTimeline* timeline = nullptr;
    QStringList events;

private:
    // Notes each bar as it is shown on the window.
    struct BarLog : QObject {
        QWidget* window = nullptr;
        QStringList texts;
        bool eventFilter(QObject* watched, QEvent* event) override {
            // The application-wide filter sees the events of many objects, so a bar is picked out
            // by its object name and then by its window. The text is copied as the bar is shown,
            // so it remains after the bar is gone.
            if (event->type() == QEvent::Show && watched->objectName() == QLatin1String("appTransientBar")) {
                auto* label = qobject_cast<QLabel*>(watched);
                if (label && label->window() == window) texts << label->text();
            }
            // The filter only listens; returning true would keep the event from its receiver.
            return false;
        }
    } barLog_;
};

}  // namespace timeline_test
