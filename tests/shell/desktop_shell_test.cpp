#include "shell_fixture.h"

#include "core/theme/app_icons.h"
#include "core/utils/async.h"
#include "core/widgets/app_dialog_buttons.h"
#include "core/widgets/app_transient_bar.h"
#include "domain/chat/assistant_route.h"
#include "features/account/presentation/profile_workspace.h"
#include "features/chat/presentation/workspace/ai_session_sheet.h"
#include "features/chat/presentation/workspace/assistant_services.h"
#include "features/chat/presentation/workspace/chat_workspace.h"
#include "features/chat/presentation/workspace/message_composer.h"
#include "features/chat/presentation/workspace/workspace_assistant.h"
#include "features/chat/presentation/timeline/message_timeline.h"
#include "features/contacts/presentation/contacts_workspace.h"
#include "shell/conversation_row_painter.h"
#include "shell/shell_widgets.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QThread>

using namespace shell_test;

namespace {

void pressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers) {
    QTest::keyClick(target, Qt::Key(key), modifiers);
    drainEvents();
}

QString placeholderName(QWidget* body) {
    auto* placeholder = qobject_cast<SectionPlaceholder*>(body);
    return placeholder ? placeholder->sectionName() : QString();
}

}  // namespace

TEST_F(ShellTest, EachSectionShowsItsBody) {
    auto& s = show();
    EXPECT_EQ(s.currentBody()->objectName(), "chatsSection");
    const std::pair<DesktopSection, const char*> workspaces[] = {
        {DesktopSection::workflow, "orvane::WorkflowWorkspace"},
        {DesktopSection::company, "orvane::CompanyWorkspace"},
        {DesktopSection::notifications, "orvane::NotificationsWorkspace"},
        {DesktopSection::favorites, "orvane::FavoritesWorkspace"}};
    for (const auto& [section, className] : workspaces) {
        container->set(desktopSectionProvider, section);
        drainEvents();
        ASSERT_TRUE(s.currentBody());
        EXPECT_TRUE(s.currentBody()->inherits(className)) << className;
    }
    container->set(desktopSectionProvider, DesktopSection::profile);
    drainEvents();
    EXPECT_TRUE(qobject_cast<ProfileWorkspace*>(s.currentBody()));
    container->set(desktopSectionProvider, DesktopSection::chats);
    drainEvents();
    EXPECT_EQ(s.currentBody()->objectName(), "chatsSection");

    // The contacts section holds the contacts workspace, kept across switches.
    QTest::mouseClick(s.rail()->button(DesktopSection::contacts), Qt::LeftButton);
    drainEvents();
    auto* contacts = qobject_cast<ContactsWorkspace*>(s.currentBody());
    ASSERT_NE(contacts, nullptr);
    EXPECT_TRUE(contacts->isVisible());
    EXPECT_EQ(placeholderName(s.currentBody()), "");
    container->set(desktopSectionProvider, DesktopSection::chats);
    drainEvents();
    container->set(desktopSectionProvider, DesktopSection::contacts);
    drainEvents();
    EXPECT_EQ(s.currentBody(), contacts);
}

TEST_F(ShellTest, ASectionAddedToTheListGetsItsRailButtonBadgeAndPlaceholder) {
    constexpr DesktopSection kArchive{"archive"};
    std::function<void(qint64)> showBadge;
    int selected = 0;
    sections.push_back({kArchive, AppIcons::kStar, QStringLiteral("归档"),
                        [&](ProviderContainer&, QObject*, std::function<void(qint64)> show) {
                            showBadge = std::move(show);
                            return Subscription();
                        },
                        {}, [&](ProviderContainer&) { ++selected; }});
    auto& s = show();

    // Its button follows the listed ones, above the connection status and the profile.
    RailButton* archive = s.rail()->button(kArchive);
    ASSERT_NE(archive, nullptr);
    EXPECT_EQ(archive->label(), "归档");
    auto* layout = s.rail()->layout();
    EXPECT_EQ(layout->indexOf(archive), layout->indexOf(s.rail()->button(DesktopSection::workflow)) + 1);
    EXPECT_LT(layout->indexOf(archive), layout->indexOf(s.rail()->connectionStatus()));
    EXPECT_LT(layout->indexOf(archive), layout->indexOf(s.rail()->profileButton()));

    ASSERT_TRUE(showBadge);
    showBadge(3);
    EXPECT_EQ(archive->badgeText(), "3");

    QTest::mouseClick(archive, Qt::LeftButton);
    drainEvents();
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(container->read(desktopSectionProvider), kArchive);
    EXPECT_TRUE(archive->isSelected());
    EXPECT_EQ(s.currentBody()->objectName(), "section_archive");
    EXPECT_EQ(placeholderName(s.currentBody()), "归档");
}

TEST_F(ShellTest, ConversationSearchKeySwitchesToChatsAndFocusesTheFieldUnlessADialogIsOpen) {
    auto& s = show();
    window->activateWindow();
    container->set(desktopSectionProvider, DesktopSection::contacts);
    drainEvents();
    s.rail()->setFocus();
    pressKey(s.rail(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(container->read(desktopSectionProvider), DesktopSection::chats);
    ASSERT_TRUE(waitUntil([&] { return s.pane()->searchField()->hasFocus(); }));

    // Ctrl+Shift+K is not Ctrl+K; Ctrl+K opens the global search.
    pressKey(s.pane()->searchField(), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(globalSearches, 0);
    pressKey(s.pane()->searchField(), Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(globalSearches, 1);

    // With a dialog open the keys go on to the dialog.
    container->set(desktopSectionProvider, DesktopSection::contacts);
    drainEvents();
    QDialog dialog(window.get());
    dialog.setModal(true);
    auto* field = new QLineEdit(&dialog);
    dialog.show();
    field->setFocus();
    drainEvents();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F, Qt::ControlModifier, QStringLiteral("f"));
    EXPECT_FALSE(s.handleShortcutKey(press));
    pressKey(field, Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(globalSearches, 1);
    EXPECT_EQ(container->read(desktopSectionProvider), DesktopSection::contacts);
}

TEST_F(ShellTest, ReactionsFireOnChangesOnly) {
    show();
    realtimeSink->add(RealtimeState::connecting);
    drainEvents();
    EXPECT_EQ(chat->syncs, 0);  // nothing for the values present at the first build
    realtimeSink->add(RealtimeState::connected);
    drainEvents();
    EXPECT_EQ(chat->syncs, 1);  // connected while chats is shown: the list syncs
    realtimeSink->add(RealtimeState::connected);
    drainEvents();
    EXPECT_EQ(chat->syncs, 1);

    // Coming back to chats syncs; staying put does nothing.
    container->set(desktopSectionProvider, DesktopSection::contacts);
    drainEvents();
    container->set(desktopSectionProvider, DesktopSection::contacts);
    drainEvents();
    container->set(desktopSectionProvider, DesktopSection::chats);
    drainEvents();
    EXPECT_EQ(chat->syncs, 2);
}

TEST_F(ShellTest, APendingShareCodeOpensOnceAndAFurtherOneOpensWhenTheDialogCloses) {
    make();
    container->set(pendingShareShortCodeProvider, OneShotText(QStringLiteral("early")));
    auto& s = show();
    // A code from before the shell existed opens once the shell is up.
    ASSERT_TRUE(waitUntil([&] { return shared.size() == 1; }));
    EXPECT_EQ(shared, QStringList({"early"}));
    EXPECT_FALSE(isPending(container->read(pendingShareShortCodeProvider)));
    EXPECT_TRUE(s.isShareDialogOpen());

    // A link clicked while the dialog is open is taken and waits for it.
    container->set(pendingShareShortCodeProvider, OneShotText(QStringLiteral("second")));
    drainEvents();
    EXPECT_EQ(shared.size(), 1);
    EXPECT_FALSE(isPending(container->read(pendingShareShortCodeProvider)));
    closeShare();
    ASSERT_TRUE(waitUntil([&] { return shared.size() == 2; }));
    EXPECT_EQ(shared.last(), "second");
    EXPECT_TRUE(s.isShareDialogOpen());

    // The same link again, while its dialog is open and after: it is never dead.
    container->set(pendingShareShortCodeProvider, OneShotText(QStringLiteral("second")));
    drainEvents();
    closeShare();
    ASSERT_TRUE(waitUntil([&] { return shared.size() == 3; }));
    EXPECT_EQ(shared.last(), "second");
    closeShare();
    EXPECT_FALSE(s.isShareDialogOpen());
    container->set(pendingShareShortCodeProvider, OneShotText(QStringLiteral("second")));
    ASSERT_TRUE(waitUntil([&] { return shared.size() == 4; }));
    closeShare();
    EXPECT_EQ(shared.size(), 4);
}

TEST_F(ShellTest, ToastClicksOpenOnlyConversationsOfTheLoadedList) {
    show();
    feed({conversation("1", "One"), conversation("2", "Two")});
    ASSERT_TRUE(waitUntil([&] { return openKey() == "0:1"; }));  // the first row opened by itself
    container->set(desktopSectionProvider, DesktopSection::favorites);
    drainEvents();
    clickSink->add(QStringLiteral("0:9"));
    drainEvents();
    EXPECT_EQ(openKey(), "0:1");
    EXPECT_EQ(container->read(desktopSectionProvider), DesktopSection::favorites);
    clickSink->add(QStringLiteral("0:2"));
    ASSERT_TRUE(waitUntil([&] { return openKey() == "0:2"; }));
    EXPECT_EQ(container->read(desktopSectionProvider), DesktopSection::chats);
}

// The first row opens by itself once the list is on screen: the frame that shows the list does
// not wait for a whole chat area to be built.
TEST_F(ShellTest, TheFirstConversationOpensAfterTheFrameThatShowsTheList) {
    auto& s = show();
    QWidget* viewport = s.pane()->listView()->viewport();
    // At each paint of the list: whether it showed rows, and whether one was open by then.
    struct PaintLog : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) onPaint();
            return false;
        }
    } log;
    QStringList paints;
    log.onPaint = [&] {
        paints << QStringLiteral("%1 rows, open %2").arg(s.pane()->model()->rowCount()).arg(openKey());
    };
    viewport->installEventFilter(&log);
    conversationSink->add({conversation("1", "One"), conversation("2", "Two")});
    ASSERT_TRUE(waitUntil([&] { return openKey() == "0:1"; }));
    viewport->removeEventFilter(&log);
    ASSERT_FALSE(paints.isEmpty());
    EXPECT_EQ(paints.first(), "2 rows, open ");
}

// A long first list builds its tables in slices after its paint; the first conversation opens
// once they are complete, never in the same turns of the loop as the slices.
TEST_F(ShellTest, TheFirstConversationOpensOnceTheListsTablesAreBuilt) {
    auto& s = show();
    s.pane()->model()->setIndexSliceBudget(0);  // 256 rows a slice
    std::vector<Conversation> list;
    for (int i = 1; i <= 2000; ++i) list.push_back(conversation(QString::number(i), QStringLiteral("C%1").arg(i)));
    std::optional<bool> indexedAtOpen;
    auto watching = container->listen(
        selectedConversationProvider,
        [&](const auto&, const std::optional<Conversation>& next) {
            if (next && !indexedAtOpen) indexedAtOpen = s.pane()->model()->isIndexed();
        },
        ListenOptions{nullptr, false});
    conversationSink->add(QList<Conversation>(list.begin(), list.end()));
    ASSERT_TRUE(waitUntil([&] { return openKey() == "0:1"; }));
    ASSERT_TRUE(indexedAtOpen.has_value());
    EXPECT_TRUE(*indexedAtOpen);
}

// The automatic opening builds its chat over several turns of the loop, each one part of it, and
// shows it only once it is whole: until then the chat area shows what it showed. A row clicked
// meanwhile opens at once and the half-built chat never comes back.
TEST_F(ShellTest, TheFirstConversationsChatIsBuiltOverSeveralTurnsAndShownWhole) {
    auto& s = show();
    auto* area = s.findChild<QStackedWidget*>(QStringLiteral("chatArea"));
    ASSERT_TRUE(area);
    QWidget* placeholder = area->currentWidget();
    // One pass of the loop at a time, as many as `condition` takes.
    const auto passesUntil = [](const std::function<bool()>& condition) {
        int passes = 0;
        while (!condition() && passes < 2000) {
            QCoreApplication::processEvents();
            QThread::usleep(200);
            ++passes;
        }
        return passes;
    };
    QPointer<ChatWorkspace> first;
    conversationSink->add({conversation("1", "One"), conversation("2", "Two")});
    passesUntil([&] { return (first = s.findChild<ChatWorkspace*>()) != nullptr; });
    ASSERT_TRUE(first);
    int turns = 0;
    while (!first->isBuilt() || first->isHidden()) {
        ASSERT_LT(++turns, 200);
        EXPECT_EQ(area->currentWidget(), placeholder) << "turn " << turns;
        EXPECT_TRUE(first->isHidden());
        QCoreApplication::processEvents();
        QThread::usleep(200);
    }
    // Four steps; a pass of a loaded machine's loop may serve two of them, built at once is none.
    EXPECT_GE(turns, 2);
    EXPECT_EQ(area->currentWidget(), first.data());
    EXPECT_TRUE(first->composer() && first->composer()->isVisible());
    EXPECT_EQ(first->conversation().localKey(), "0:1");

    // Again (nothing open opens the first row), with a click on the second row while the first
    // chat is being built.
    container->set(selectedConversationProvider, std::optional<Conversation>{});
    QPointer<ChatWorkspace> building;
    passesUntil([&] {
        for (auto* chat : s.findChildren<ChatWorkspace*>())
            if (chat != first) building = chat;
        return building != nullptr;
    });
    ASSERT_TRUE(building);
    EXPECT_EQ(openKey(), "0:1");
    ASSERT_FALSE(building->isBuilt());
    QListView* list = s.pane()->listView();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    EXPECT_EQ(openKey(), "0:2");
    // The replaced chat stops where it was: until its deletion comes round it binds nothing, and
    // it is never shown.
    for (int pass = 0; pass < 20 && building; ++pass) {
        QCoreApplication::processEvents();
        if (building) {
            EXPECT_FALSE(building->isBuilt()) << "pass " << pass;
        }
    }
    passesUntil([&] {
        auto* chat = qobject_cast<ChatWorkspace*>(area->currentWidget());
        return chat && chat->isBuilt();
    });
    auto* shown = qobject_cast<ChatWorkspace*>(area->currentWidget());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->conversation().localKey(), "0:2");
    EXPECT_TRUE(shown->isBuilt());
    drainEvents();
    EXPECT_FALSE(building);
}

// A chat replaced while it is still built in steps stops there: the steps it had left, the
// binding of its conversation among them, never run, also before its deletion comes round.
TEST_F(ShellTest, AChatReplacedWhileBuiltInStepsBindsNothing) {
    auto& s = show();
    conversationSink->add({conversation("1", "One"), conversation("2", "Two")});
    QPointer<ChatWorkspace> building;
    for (int pass = 0; pass < 2000 && !(building = s.findChild<ChatWorkspace*>()); ++pass) {
        QCoreApplication::processEvents();
        QThread::usleep(200);
    }
    ASSERT_TRUE(building);
    ASSERT_FALSE(building->isBuilt());
    ASSERT_FALSE(container->exists(messagesProvider(QStringLiteral("0:1"))));
    // Written here rather than in an event handler: the replaced chat's deletion waits for an
    // explicit request, and the loop's passes meanwhile serve whatever it still has posted.
    container->set(selectedConversationProvider, std::optional<Conversation>(conversation("2", "Two")));
    for (int pass = 0; pass < 20; ++pass) {
        QCoreApplication::processEvents();
        QThread::usleep(200);
    }
    ASSERT_TRUE(building);
    EXPECT_FALSE(building->isBuilt());
    EXPECT_FALSE(container->exists(messagesProvider(QStringLiteral("0:1"))));
    drainEvents();
    EXPECT_FALSE(building);
}

// A locate (a global-search hit) is served in the chat of its conversation, also one built in
// steps and shown a few turns after its messages are bound; one its chat did not serve is
// dropped when another conversation opens, which never shows it.
TEST_F(ShellTest, ALocateIsServedInItsOwnChatAndDroppedWhenAnotherOpens) {
    auto& s = show();
    const auto put = [&](const Conversation& c, const QString& id) {
        ChatMessageFields f;
        f.localId = id;
        f.serverId = id;
        f.conversationKey = c.localKey();
        f.targetId = c.targetId();
        f.senderId = c.targetId();
        f.msgType = QStringLiteral("text");
        f.content = f.contentText = QStringLiteral("text of ") + id;
        f.sentAt = QDateTime(QDate(2026, 12, 13), QTime(9, 0), Qt::LocalTime);
        f.status = 1;
        f.syncState = MessageSyncState::Sent;
        await(database->upsertMessages(QStringLiteral("u1"), {ChatMessage(f)}));
    };
    const Conversation one = conversation("1", "One");
    const Conversation two = conversation("2", "Two");
    put(one, QStringLiteral("m1"));
    put(two, QStringLiteral("m2"));
    // The first chat's messages already read, so its binding has them at once, turns before
    // the chat is shown.
    ASSERT_TRUE(waitUntil([&] { return container->read(messagesProvider(one.localKey())).valueOrNull() != nullptr; }));
    container->set(pendingChatLocateProvider, PendingChatLocate(ChatLocate{one.localKey(), QStringLiteral("m1")}));
    conversationSink->add({one, two});
    const auto shownChat = [&]() -> ChatWorkspace* {
        auto* area = s.findChild<QStackedWidget*>(QStringLiteral("chatArea"));
        auto* chat = qobject_cast<ChatWorkspace*>(area->currentWidget());
        return chat && chat->isBuilt() && chat->isVisible() ? chat : nullptr;
    };
    const auto noticesOf = [](ChatWorkspace* chat) {
        QStringList texts;
        for (const WorkspaceNotice& n : chat->notices()) texts << n.text;
        return texts;
    };
    ASSERT_TRUE(waitUntil([&] { return shownChat() && shownChat()->conversation().localKey() == one.localKey(); }));
    ASSERT_TRUE(waitUntil([&] { return noticesOf(shownChat()).contains(QStringLiteral("已定位到该消息")); }))
        << noticesOf(shownChat()).join(' ').toStdString();
    EXPECT_FALSE(isPending(container->read(pendingChatLocateProvider)));

    // A locate of a conversation not open yet: the chat on screen leaves it, and the
    // conversation opened instead drops it and never shows it.
    const qsizetype before = shownChat()->notices().size();
    container->set(pendingChatLocateProvider, PendingChatLocate(ChatLocate{QStringLiteral("0:3"), QStringLiteral("m3")}));
    drainEvents();
    EXPECT_EQ(shownChat()->notices().size(), before);
    EXPECT_TRUE(isPending(container->read(pendingChatLocateProvider)));
    container->set(selectedConversationProvider, std::optional<Conversation>(two));
    EXPECT_FALSE(isPending(container->read(pendingChatLocateProvider)));
    ASSERT_TRUE(waitUntil([&] { return shownChat() && shownChat()->conversation().localKey() == two.localKey(); }));
    ASSERT_TRUE(waitUntil([&] { return shownChat()->timeline()->model()->rowCount() > 0; }));
    drainEvents();
    EXPECT_TRUE(noticesOf(shownChat()).isEmpty()) << noticesOf(shownChat()).join(' ').toStdString();
}

// A key typed right after a long first list appears, while its tables are still built, filters
// from the rows built so far and goes on with the slices: the list shows matches at once, never
// a row that does not match nor one out of the list's order, and once built every match; the
// first match opens.
TEST_F(ShellTest, ASearchTypedWhileALongListIsBuiltEndsWithEveryMatchInOrder) {
    auto& s = show();
    ConversationListModel* model = s.pane()->model();
    model->setIndexSliceBudget(0);  // 256 rows a slice
    std::vector<Conversation> list;
    QStringList expected;
    for (int i = 1; i <= 2000; ++i) {
        list.push_back(conversation(QString::number(i), QStringLiteral("C%1").arg(i)));
        if (QString::number(i).contains(u'7')) expected << list.back().localKey();
    }
    conversationSink->add(QList<Conversation>(list.begin(), list.end()));
    ASSERT_TRUE(waitUntil([&] { return model->rowCount() > 0; }));
    ASSERT_FALSE(model->isIndexed());
    QTest::keyClick(s.pane()->searchField(), Qt::Key_7);
    EXPECT_GT(model->rowCount(), 0);
    const auto shownKeys = [model] {
        QStringList keys;
        for (int row = 0; row < model->rowCount(); ++row) keys << model->at(row).localKey();
        return keys;
    };
    int turns = 0;
    while (!model->isIndexed()) {
        ASSERT_LT(++turns, 200);
        const QStringList shown = shownKeys();
        ASSERT_EQ(shown, expected.mid(0, shown.size())) << "turn " << turns;
        EXPECT_EQ(s.pane()->content(), ConversationPane::Content::List);
        QCoreApplication::processEvents();
    }
    EXPECT_GT(turns, 1);
    EXPECT_EQ(shownKeys(), expected);
    ASSERT_TRUE(waitUntil([&] { return openKey() == "0:7"; }));
    EXPECT_EQ(shownKeys(), expected);
}

// A click opens its conversation at once, and its chat is built over a few turns as the
// automatic opening's is, shown only once whole; until then the previous chat stays on screen
// (never the empty page) and goes once the new one is shown.
TEST_F(ShellTest, AClickedConversationsChatIsBuiltOverSeveralTurnsAndShownWhole) {
    auto& s = show();
    auto* area = s.findChild<QStackedWidget*>(QStringLiteral("chatArea"));
    ASSERT_TRUE(area);
    feed({conversation("1", "One"), conversation("2", "Two")});
    ASSERT_TRUE(waitUntil([&] {
        auto* shown = qobject_cast<ChatWorkspace*>(area->currentWidget());
        return shown && shown->conversation().localKey() == "0:1";
    }));
    const QPointer<QWidget> previous = area->currentWidget();
    QListView* list = s.pane()->listView();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
    EXPECT_EQ(openKey(), "0:2");
    ChatWorkspace* clicked = nullptr;
    for (auto* chat : s.findChildren<ChatWorkspace*>())
        if (chat->conversation().localKey() == "0:2") clicked = chat;
    ASSERT_TRUE(clicked);
    EXPECT_FALSE(clicked->isBuilt());
    EXPECT_EQ(clicked->timeline(), nullptr) << "the click's turn builds no part of its chat";
    EXPECT_EQ(area->currentWidget(), previous.data());
    int turns = 0;
    while (area->currentWidget() != clicked) {
        ASSERT_LT(++turns, 500);
        ASSERT_EQ(area->currentWidget(), previous.data()) << "turn " << turns;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(clicked->isBuilt());
    EXPECT_TRUE(clicked->composer() && clicked->composer()->isVisible());
    ASSERT_TRUE(waitUntil([&] { return previous.isNull(); })) << "the previous chat goes once the new one shows";
}

// A chat whose build fails at any step (its first part, the message list, the binding) never
// leaves the chat it was to replace on screen, where the user would type into the wrong
// conversation: the empty page stands there, the replaced chat goes, and the conversation's row
// clicked again builds its chat again.
TEST_F(ShellTest, AChatWhoseBuildFailsShowsTheEmptyPageNeverThePreviousChat) {
    std::optional<int> failAt;
    DesktopShellHooks hooks;
    hooks.chatOptions = [&failAt](ChatWorkspaceOptions& options) {
        options.beforeBuildStep = [&failAt](int step) {
            if (failAt && step == *failAt) throw std::runtime_error("out of memory");
        };
    };
    auto& s = show(std::move(hooks));
    auto* area = s.findChild<QStackedWidget*>(QStringLiteral("chatArea"));
    ASSERT_TRUE(area);
    feed({conversation("1", "One"), conversation("2", "Two")});
    const auto shownChat = [&](const char* key) {
        auto* chat = qobject_cast<ChatWorkspace*>(area->currentWidget());
        return chat && chat->isBuilt() && chat->isVisible() && chat->conversation().localKey() == key;
    };
    QListView* list = s.pane()->listView();
    const auto click = [list](int row) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(row, 0)).center());
    };
    for (const int step : {0, 2, 5}) {
        SCOPED_TRACE("failing step " + std::to_string(step));
        ASSERT_TRUE(waitUntil([&] { return shownChat("0:1"); }));
        const QPointer<QWidget> previous = area->currentWidget();
        failAt = step;
        click(1);
        ASSERT_EQ(openKey(), "0:2");
        ASSERT_TRUE(waitUntil([&] { return area->currentWidget() != previous.data(); }))
            << "the replaced chat stays on screen";
        EXPECT_EQ(area->currentWidget()->objectName(), "noConversationSelected");
        EXPECT_EQ(openKey(), "0:2");
        ASSERT_TRUE(waitUntil([&] { return previous.isNull() && s.findChildren<ChatWorkspace*>().isEmpty(); }));

        failAt.reset();
        click(1);
        ASSERT_TRUE(waitUntil([&] { return shownChat("0:2"); })) << "clicked again, the chat is built again";
        click(0);
    }
}

// A conversation clicked while a long list's tables are still built has its chat built first:
// no slice of the table build runs between the click and its chat shown, and the build goes on
// afterwards.
TEST_F(ShellTest, AChatClickedWhileALongListIsBuiltIsBuiltBeforeTheListsSlices) {
    auto& s = show();
    ConversationListModel* model = s.pane()->model();
    model->setIndexSliceBudget(0);  // 256 rows a slice
    std::vector<Conversation> list;
    for (int i = 1; i <= 20'000; ++i) list.push_back(conversation(QString::number(i), QStringLiteral("C%1").arg(i)));
    conversationSink->add(QList<Conversation>(list.begin(), list.end()));
    ASSERT_TRUE(waitUntil([&] { return model->rowCount() > 0; }));
    ASSERT_FALSE(model->isIndexed());
    auto* area = s.findChild<QStackedWidget*>(QStringLiteral("chatArea"));
    QListView* view = s.pane()->listView();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(model->index(2, 0)).center());
    ASSERT_EQ(openKey(), "0:3");
    const qsizetype builtAtClick = model->indexedRowCount();
    int turns = 0;
    while (true) {
        auto* chat = qobject_cast<ChatWorkspace*>(area->currentWidget());
        if (chat && chat->isBuilt() && chat->conversation().localKey() == "0:3") break;
        ASSERT_LT(++turns, 500);
        ASSERT_EQ(model->indexedRowCount(), builtAtClick) << "a slice of the table ran before the chat, turn " << turns;
        QCoreApplication::processEvents();
        QThread::usleep(200);
    }
    EXPECT_FALSE(model->isIndexed());
    ASSERT_TRUE(waitUntil([&] { return model->isIndexed(); }));
    EXPECT_EQ(openKey(), "0:3");
    EXPECT_EQ(model->rowCount(), 20'000);
}

TEST_F(ShellTest, TheOpenConversationFollowsItsTitleButNotItsCounts) {
    auto& s = show();
    feed({conversation("1", "One"), conversation("2", "Two")});
    ASSERT_TRUE(waitUntil([&] { return openKey() == "0:1"; }));
    const QString keyBefore = s.chatAreaKey();
    feed({conversation("1", "One", 5), conversation("2", "Two")});
    EXPECT_EQ(open()->unreadCount(), 0);
    feed({conversation("1", "Renamed", 5), conversation("2", "Two")});
    EXPECT_EQ(open()->title(), "Renamed");
    EXPECT_EQ(s.chatAreaKey(), keyBefore);
    feed({conversation("2", "Two")});
    EXPECT_EQ(open()->title(), "Renamed");  // a missing entry leaves it
}

TEST_F(ShellTest, SearchThatMatchesNothingOpensNothingUntilItMatches) {
    auto& s = show();
    s.pane()->searchField()->setText(QStringLiteral("  TWO "));
    EXPECT_EQ(s.searchText(), "two");
    feed({conversation("1", "One"), conversation("2", "Two")});
    ASSERT_TRUE(waitUntil([&] { return openKey() == "0:2"; }));
    container->set(selectedConversationProvider, std::optional<Conversation>{});
    s.pane()->searchField()->setText(QStringLiteral("zzz"));
    drainEvents();
    EXPECT_EQ(s.pane()->content(), ConversationPane::Content::Empty);
    EXPECT_EQ(openKey(), "");
    s.pane()->searchField()->setText(QStringLiteral("on"));
    ASSERT_TRUE(waitUntil([&] { return openKey() == "0:1"; }));
}

TEST_F(ShellTest, TheConversationDividerClampsTheListWidth) {
    auto& s = show();
    EXPECT_EQ(s.listWidth(), 312);
    ShellDivider* divider = s.conversationDivider();
    const QPoint centre = divider->rect().center();
    QTest::mousePress(divider, Qt::LeftButton, {}, centre);
    QMouseEvent move(QEvent::MouseMove, QPointF(centre), divider->mapToGlobal(QPointF(centre) + QPointF(-1000, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(divider, &move);
    EXPECT_EQ(s.listWidth(), 260);
    EXPECT_EQ(s.pane()->width(), 260);
    QMouseEvent back(QEvent::MouseMove, QPointF(centre), divider->mapToGlobal(QPointF(centre) + QPointF(1000, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(divider, &back);
    EXPECT_EQ(s.listWidth(), 380);
    QTest::mouseRelease(divider, Qt::LeftButton);
}

TEST_F(ShellTest, RowsTheServerDoesNotKnowOfferNoPinOrMuteAndTheWelcomeRowDeletesLocally) {
    auto& s = show();
    const Conversation local = conversation("5", "Draft", 0, ConversationType::Private, "local:5");
    const Conversation welcome = conversation("0", "系统通知", 0, ConversationType::Private, "system:0");
    const Conversation known = conversation("6", "Known");
    feed({known, welcome, local});
    ASSERT_TRUE(waitUntil([&] { return openKey() == "0:6"; }));
    QListView* list = s.pane()->listView();

    // The right-click menu offers what the row can do; a "local:" row opens none.
    auto menuTexts = [&](int row) -> std::optional<QStringList> {
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, list->visualRect(list->model()->index(row, 0)).center());
        drainEvents();
        std::optional<QStringList> texts;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* menu = qobject_cast<QMenu*>(w);
            if (!menu || !menu->isVisible()) continue;
            texts.emplace();
            for (QAction* a : menu->actions())
                if (!a->isSeparator()) *texts << a->text();
            menu->close();
        }
        drainEvents();
        return texts;
    };
    EXPECT_EQ(menuTexts(0), QStringList({"置顶会话", "消息免打扰", "删除会话"}));
    EXPECT_EQ(menuTexts(1), QStringList({"删除会话"}));
    EXPECT_EQ(menuTexts(2), std::nullopt);

    // Under the pointer, the welcome row shows no hover buttons: a click where they would
    // stand opens the row.
    auto* model = s.pane()->model();
    const QRect welcomeRect = list->visualRect(model->index(1, 0));
    model->setHoveredRow(1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, ConversationRowDelegate::pinButtonRect(welcomeRect).center());
    drainEvents();
    ASSERT_TRUE(waitUntil([&] { return openKey() == "0:0"; }));
    const QRect knownRect = list->visualRect(model->index(0, 0));
    model->setHoveredRow(0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, ConversationRowDelegate::pinButtonRect(knownRect).center());
    ASSERT_TRUE(waitUntil([&] { return !chat->calls.isEmpty(); }));
    EXPECT_EQ(chat->calls, QStringList({"pin:0:6=1"}));
    EXPECT_EQ(openKey(), "0:0");
    chat->calls.clear();

    // Pin and mute reach nobody for either row; delete does nothing for the "local:" row.
    for (const Conversation& c : {local, welcome}) {
        for (ConversationAction a : {ConversationAction::pin, ConversationAction::mute}) {
            await(s.handleConversationAction(c, a));
            EXPECT_EQ(visibleDialog(), nullptr);
        }
    }
    auto localDelete = s.handleConversationAction(local, ConversationAction::remove);
    drainEvents();
    QDialog* asked = visibleDialog();
    EXPECT_EQ(asked, nullptr);
    if (asked) asked->reject();
    await(std::move(localDelete));
    EXPECT_TRUE(chat->calls.isEmpty());

    // Deleting the welcome row asks first and then goes to the engine, which removes it locally.
    auto deleting = s.handleConversationAction(welcome, ConversationAction::remove);
    ASSERT_TRUE(clickDialogButton("删除"));
    await(std::move(deleting));
    EXPECT_EQ(chat->calls, QStringList({"delete:0:0"}));
    ASSERT_TRUE(waitUntil([&] { return openKey() == "0:6"; }));
}

TEST_F(ShellTest, DeletingTheWelcomeRowRemovesItFromTheStoreWithoutTheServer) {
    auto& s = show();
    const Conversation welcome = conversation("0", "系统通知", 0, ConversationType::Private, "welcome:0");
    await(database->upsertConversations("u1", {welcome}));
    chat->applySession(AuthSession("token", "refresh", "u1", "device", "pc", 0, {}));
    chat->realDelete = true;
    // The API client points nowhere: a server call would fail before the local delete.
    auto deleting = s.handleConversationAction(welcome, ConversationAction::remove);
    ASSERT_TRUE(clickDialogButton("删除"));
    await(std::move(deleting));
    EXPECT_FALSE(await(database->findConversation("u1", "0:0")).has_value());
}

TEST_F(ShellTest, DeletingTheOpenConversationClearsItAndOpensTheFirstRow) {
    auto& s = show();
    feed({conversation("1", "One"), conversation("2", "Two"), conversation("3", "Three")});
    ASSERT_TRUE(waitUntil([&] { return openKey() == "0:1"; }));
    await(s.openConversation(conversation("2", "Two")));

    // Cancelled: nothing happens.
    auto cancelled = s.handleConversationAction(conversation("2", "Two"), ConversationAction::remove);
    ASSERT_TRUE(waitUntil([] { return visibleDialog() != nullptr; }));
    auto* text = visibleDialog()->findChild<QLabel*>("dialogText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "从会话列表删除“Two”？聊天记录不会被删除。");
    ASSERT_TRUE(clickDialogButton("取消"));
    await(std::move(cancelled));
    EXPECT_TRUE(chat->calls.isEmpty());
    EXPECT_EQ(openKey(), "0:2");

    // Another conversation: the open one stays.
    auto other = s.handleConversationAction(conversation("3", "Three"), ConversationAction::remove);
    ASSERT_TRUE(clickDialogButton("删除"));
    await(std::move(other));
    EXPECT_EQ(openKey(), "0:2");

    // The open one: the chat area clears, then the first row opens by itself.
    QStringList shown;
    auto history = container->listen(selectedConversationProvider,
                                     [&shown](const auto&, const std::optional<Conversation>& next) {
                                         shown << (next ? next->localKey() : QStringLiteral("none"));
                                     });
    auto deleting = s.handleConversationAction(conversation("2", "Two"), ConversationAction::remove);
    ASSERT_TRUE(clickDialogButton("删除"));
    await(std::move(deleting));
    EXPECT_EQ(chat->calls, QStringList({"delete:0:3", "delete:0:2"}));
    ASSERT_TRUE(waitUntil([&] { return openKey() == "0:1"; }));
    EXPECT_EQ(shown, QStringList({"none", "0:1"}));
}

// The AI chat's sessions: the current one and one more, deletions recorded.
class FakeAiSessions : public WorkspaceAssistantServices {
public:
    QStringList deleted;
    void registerSidecarSession(const QString&, const QString&, const QString&) override {}
    void unregisterSidecarSession(const QString&) override {}
    QCoro::Task<void> fetchSidecarHistory(Conversation, QString, QString) override { co_return; }
    QCoro::Task<QList<AppInstalledItem>> fetchInstalledApps(QString) override {
        co_return QList<AppInstalledItem>{};
    }
    QCoro::Task<AppInstallationEntry> fetchAppInstallationEntry(QString) override {
        co_return AppInstallationEntry{};
    }
    QCoro::Task<AgentConversation> getCurrentAiAgentConversation() override {
        co_return AgentConversation{QStringLiteral("s1"), QStringLiteral("会话一"), std::nullopt,
                                    std::nullopt};
    }
    QCoro::Task<AgentConversation> createAiAgentConversation(QString title) override {
        co_return AgentConversation{QStringLiteral("s-new"), title, std::nullopt, std::nullopt};
    }
    QCoro::Task<AgentConversation> activateAiAgentConversation(QString id) override {
        co_return AgentConversation{id, {}, std::nullopt, std::nullopt};
    }
    QCoro::Task<void> deleteAiAgentConversation(QString id) override {
        deleted << id;
        co_return;
    }
    QCoro::Task<QList<AgentConversation>> listAiAgentConversations() override {
        co_return QList<AgentConversation>{
            {QStringLiteral("s1"), QStringLiteral("会话一"), std::nullopt, std::nullopt},
            {QStringLiteral("s2"), QStringLiteral("会话二"), std::nullopt, std::nullopt}};
    }
    QCoro::Task<QList<AgentConversationMessage>> listAiAgentConversationMessages(QString) override {
        co_return QList<AgentConversationMessage>{};
    }
    QCoro::Task<void> cancelAiTask() override { co_return; }
};

// The visible dialog that asks with "取消" and a confirm button (a sheet may be open below it).
QDialog* visibleConfirmation() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(widget);
            dialog && dialog->isVisible() && dialog->findChild<QPushButton*>(QStringLiteral("confirmButton")))
            return dialog;
    return nullptr;
}

// Enter never confirms what the shell's confirmations cannot undo: in "删除会话" and in the AI
// chat's "删除历史对话" (asked through the chat workspace's hook) it presses "取消", also once the
// red button has the focus; only a click on "删除" deletes. Keys come as the window system sends
// them.
TEST_F(ShellTest, EnterInDeleteConversationCancelsAndNeverDeletes) {
    auto sessions = std::make_shared<FakeAiSessions>();
    make({workspaceAssistantServicesProvider.overrideWithValue(
        std::static_pointer_cast<WorkspaceAssistantServices>(sessions))});
    auto& s = show();
    window->activateWindow();
    const Conversation ai =
        conversation(QString::fromLatin1(kBuiltInAiAssistantUserId), QStringLiteral("AI 助手"));
    feed({ai, conversation("2", "Two")});
    ASSERT_TRUE(waitUntil([&] { return s.chatAreaKey() == ai.localKey(); }));
    auto* workspace = s.findChild<ChatWorkspace*>();
    ASSERT_NE(workspace, nullptr);
    ASSERT_TRUE(waitUntil([&] { return workspace->assistant()->state().sessionBound; }));
    std::shared_ptr<testing_support::Pending<void>> sheetOpen;

    struct Case {
        const char* title;
        QString text;
        std::function<void()> ask;  // opens the confirmation
        std::function<QStringList()> deleted;
    };
    const std::vector<Case> cases{
        {"删除会话", QStringLiteral("从会话列表删除“Two”？聊天记录不会被删除。"),
         [&] {
             fireAndForget(s.handleConversationAction(conversation("2", "Two"), ConversationAction::remove),
                           QStringLiteral("test"));
         },
         [&] { return chat->calls; }},
        {"删除历史对话", QStringLiteral("确定删除「会话二」吗？此操作不可恢复。"),
         [&] {
             if (!sheetOpen || sheetOpen->done)
                 sheetOpen = testing_support::startTask(workspace->assistant()->openBuiltInAiSessionList());
             ASSERT_TRUE(waitUntil([&] { return workspace->assistant()->sessionSheet() != nullptr; }));
             AiSessionSheet* sheet = workspace->assistant()->sessionSheet();
             ASSERT_TRUE(waitUntil([&] { return sheet->isVisible() && sheet->model()->rowCount() == 2; }));
             QTest::mouseClick(sheet->list()->viewport(), Qt::LeftButton, {},
                               sheet->deleteButtonRect(1).center());
         },
         [&] { return sessions->deleted; }},
    };
    for (const Case& c : cases) {
        for (const bool tabToDelete : {false, true}) {
            SCOPED_TRACE(std::string(c.title) + (tabToDelete ? " delete focused" : " as opened"));
            c.ask();
            QDialog* dialog = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (dialog = visibleConfirmation()) != nullptr; }));
            drainEvents();
            EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(c.title));
            auto* text = dialog->findChild<QLabel*>("dialogText");
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->text(), c.text);
            auto* confirm = dialog->findChild<QPushButton*>(QStringLiteral("confirmButton"));
            ASSERT_NE(confirm, nullptr);
            EXPECT_EQ(confirm->text(), QStringLiteral("删除"));
            EXPECT_EQ(dialogButtonLook(confirm), QStringLiteral("danger"));
            if (tabToDelete) {
                confirm->setFocus(Qt::TabFocusReason);
                drainEvents();
                ASSERT_TRUE(confirm->hasFocus());
            }
            QTest::keyClick(dialog->windowHandle(), Qt::Key_Return);
            ASSERT_TRUE(waitUntil([&] { return visibleConfirmation() == nullptr; }));
            drainEvents();
            EXPECT_TRUE(c.deleted().isEmpty()) << c.deleted().join(' ').toStdString();
        }
        c.ask();
        ASSERT_TRUE(waitUntil([&] { return visibleConfirmation() != nullptr; }));
        visibleConfirmation()->findChild<QPushButton*>(QStringLiteral("confirmButton"))->click();
        ASSERT_TRUE(waitUntil([&] { return !c.deleted().isEmpty(); }));
        EXPECT_EQ(c.deleted().size(), 1);
    }
    EXPECT_EQ(chat->calls, QStringList{"delete:0:2"});
    EXPECT_EQ(sessions->deleted, QStringList{"s2"});
    if (AiSessionSheet* sheet = workspace->assistant()->sessionSheet()) sheet->reject();
    ASSERT_TRUE(waitUntil([&] { return sheetOpen->done; }));
}

TEST_F(ShellTest, AFailedActionShowsTheRedBar) {
    auto& s = show();
    chat->failActions = true;
    await(s.handleConversationAction(conversation("6", "Known"), ConversationAction::pin));
    bool found = false;
    for (auto* label : window->findChildren<QLabel*>()) found |= label->text() == "pin failed";
    EXPECT_TRUE(found);
}

TEST_F(ShellTest, AnAppBotPeerOpensItsAppChatAndOnlyTheNewestOpeningApplies) {
    make();
    await(container->holder(selectedCompanyIdProvider)->controller().select(QStringLiteral("c1")));
    auto& s = show();
    // Two quick openings; the first lookup answers last.
    auto first = s.openConversation(conversation("bot1", "Bot one"));
    auto second = s.openConversation(conversation("bot2", "Bot two"));
    drainEvents();
    EXPECT_EQ(company->asked, QStringList({"bot1@c1", "bot2@c1"}));
    company->answer("bot2", "inst2");
    await(std::move(second));
    company->answer("bot1", "inst1");
    await(std::move(first));
    EXPECT_EQ(openKey(), "0:bot2");
    EXPECT_EQ(s.chatAreaKey(), "appchat_inst2_0:bot2");
    EXPECT_EQ(chat->opened, QStringList({"0:bot2"}));

    // A group makes no request; a private peer without an installation opens the plain chat.
    await(s.openConversation(conversation("g1", "Group", 0, ConversationType::Group)));
    EXPECT_EQ(company->asked.size(), 2);
    EXPECT_EQ(s.chatAreaKey(), "1:g1");
    auto plain = s.openConversation(conversation("p1", "Person"));
    drainEvents();
    company->answer("p1", "  ");
    await(std::move(plain));
    EXPECT_EQ(s.chatAreaKey(), "0:p1");
}

TEST_F(ShellTest, ALateLookupNeverReplacesAnAppChatWrittenWhileItRan) {
    make();
    await(container->holder(selectedCompanyIdProvider)->controller().select(QStringLiteral("c1")));
    auto& s = show();
    auto opening = s.openConversation(conversation("p1", "Person"));
    drainEvents();
    // The app market enters an app while the lookup for the plain chat is out.
    const SelectedAppChat entered{QStringLiteral("inst9"), QStringLiteral("bot9"), QStringLiteral("0:bot9")};
    container->set(selectedAppChatProvider, std::optional<SelectedAppChat>(entered));
    company->answer("p1", "  ");
    await(std::move(opening));
    EXPECT_EQ(container->read(selectedAppChatProvider), std::optional<SelectedAppChat>(entered));
}

// A token renewal stops the chat engine and starts it again under the new session. What the
// shell asks of it meanwhile waits for that start instead of failing, and the conversation on
// screen is opened in the restarted engine, so its messages are not counted as unread.
TEST_F(ShellTest, AnEngineRestartedUnderTheOpenConversationTakesItAgain) {
    auto& s = show();
    feed({conversation("1", "One"), conversation("2", "Two")});
    ASSERT_TRUE(waitUntil([&] { return chat->opened.contains("0:1"); }));
    QStringList uncaught;
    const UncaughtErrorHandler previous =
        setUncaughtErrorHandler([&](const QString& text, const QString&) { uncaught << text; });

    await(chat->stop());
    chat->opened.clear();
    const int syncs = chat->syncs;
    await(s.openConversation(conversation("2", "Two")));
    refreshDesktopSection(*container, DesktopSection::chats);
    drainEvents();
    EXPECT_EQ(openKey(), "0:2");
    EXPECT_TRUE(chat->opened.isEmpty());
    EXPECT_EQ(chat->syncs, syncs);

    const AuthSession renewed("token2", "refresh2", "u1", "device", "pc", 0, {});
    chat->applySession(renewed);
    auth->publish(AuthState::signedIn(renewed));
    drainEvents();
    EXPECT_EQ(chat->opened, QStringList({"0:2"}));
    EXPECT_TRUE(uncaught.isEmpty()) << uncaught.join(QLatin1Char('\n')).toStdString();
    setUncaughtErrorHandler(previous);
}

// The same renewal while the window sits in the tray: it starts and ends unseen, and when the
// window comes back the conversation on screen is still the engine's open one, so a message
// that arrives then is read at once instead of counting as unread.
TEST_F(ShellTest, ARenewalWhileTheWindowIsHiddenKeepsTheChatOnScreenOpenInTheEngine) {
    make();
    chat->realOpen = true;
    const Conversation one = conversation("1", "One");
    await(database->upsertConversations(QStringLiteral("u1"), {one}));
    show();
    feed({one});
    ASSERT_TRUE(waitUntil([&] { return chat->openConversationKey() == std::optional<QString>("0:1"); }));

    window->hide();
    drainEvents();
    await(chat->stop());
    ASSERT_FALSE(chat->openConversationKey().has_value());
    const AuthSession renewed("token2", "refresh2", "u1", "device", "pc", 0, {});
    chat->applySession(renewed);
    auth->publish(AuthState::signedIn(renewed));
    drainEvents();
    EXPECT_EQ(chat->openConversationKey(), std::optional<QString>("0:1"));

    window->show();
    drainEvents();
    const Json message{{"messageType", "single"},
                       {"id", "501"},
                       {"senderId", "1"},
                       {"receiverId", "u1"},
                       {"messageContent", {{"contentText", "still here?"}}}};
    Q_EMIT container->read(realtimeClientProvider)->packetReceived(message);
    ASSERT_TRUE(waitUntil([&] {
        return await(database->listMessages(QStringLiteral("u1"), QStringLiteral("0:1"))).size() == 1u &&
               !chat->isHandlingPackets();
    }));
    drainEvents();
    const std::optional<Conversation> row =
        await(database->findConversation(QStringLiteral("u1"), QStringLiteral("0:1")));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->unreadCount(), 0);
}
