/*
 * Follows an "@" mention from the list of candidates to the text it leaves in the composer.
 * buildMentionOptions filters the candidates for a query; MentionPicker watches the text
 * controller, opens while the caret stands in a mention, and writes the chosen option back into
 * the same controller. The first picker tests need no widget: they set text and caret through a
 * notation where "|" is the caret, and pass key events directly. The last two attach a composer
 * and the suggestion list, to check who takes Enter and how the list shows the state of the
 * members.
 */
#include "composer_text_notation.h"
#include "core/widgets/ui_snapshot.h"
#include "features/chat/presentation/workspace/mention_suggestions.h"
#include "features/chat/presentation/workspace/message_composer.h"
#include "snapshot_folder.h"
#include "support/test_support.h"

#include <QApplication>
#include <QListView>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using composer_test::load;
using composer_test::notationOf;
using orvane::buildMentionOptions;
using orvane::EmojiTextEditingController;
using orvane::GroupMemberContact;
using orvane::MentionOption;
using orvane::MentionPicker;
using orvane::MentionSuggestions;
using orvane::MessageComposer;

namespace {

// The nickname stays empty unless given, so a blank display name combined with a nickname tests
// the fallback, as for member 12.
GroupMemberContact mentionMember(const QString& userId, const QString& displayName, const QString& nickname = {}) {
    GroupMemberContact mentionMember;
    mentionMember.userId = userId;
    mentionMember.displayName = displayName;
    mentionMember.nickname = nickname;
    return mentionMember;
}

// Names as the list shows them: the first non-blank of display name, group nickname, ...
const QList<GroupMemberContact> kMembers{mentionMember("11", " 张三 "), mentionMember("12", "", "李四"), mentionMember("13", "Alice")};

QStringList namesOf(const QList<MentionOption>& options) {
    QStringList names;
    for (const MentionOption& option : options) names.append(option.displayName);
    return names;
}

TEST(MentionOptions, FollowTheQueryTheConversationAndTheMode) {
    struct Case {
        const char* query;
        bool group;
        bool assistantMode;
        QStringList names;
    };
    // Everyone and the members need a group, while the assistant is offered outside assistant
    // mode. Entries also answer to Latin text: "ai" finds the assistant alone, "al" finds 所有人 and
    // Alice, and "a" finds all three.
    const Case cases[] = {
        {"", false, false, {"汀澜小助手"}},
        {"", false, true, {}},
        {"", true, false, {"汀澜小助手", "所有人", "张三", "李四", "Alice"}},
        {"", true, true, {"所有人", "张三", "李四", "Alice"}},
        {"ai", true, false, {"汀澜小助手"}},
        {"AI ", true, false, {"汀澜小助手"}},  // trimmed and lower-cased
        {"助", true, false, {"汀澜小助手"}},
        {"a", true, false, {"汀澜小助手", "所有人", "Alice"}},
        {"al", true, false, {"所有人", "Alice"}},
        {"所有", true, false, {"所有人"}},
        {"张", true, false, {"张三"}},
        {"zz", true, false, {}},
        {"张", false, false, {}},  // a private conversation lists no members
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.query);
        EXPECT_EQ(
            namesOf(buildMentionOptions(QString::fromUtf8(t.query), kMembers, t.group, t.assistantMode)),
            t.names);
    }
    const auto all = buildMentionOptions(QString(), kMembers, true, false);
    // With an empty query the order is fixed: assistant, everyone, then the members as given.
    // Later tests pick options by these positions.
    EXPECT_EQ(all.at(0).targetId, QStringLiteral("__ov_assistant_bot__"));
    EXPECT_EQ(all.at(1), (MentionOption{"所有人", true, "all"}));
    EXPECT_EQ(all.at(2), (MentionOption{"张三", false, "11"}));
}

class MentionPickerTest : public ::testing::Test {
protected:
    MentionPickerTest() : picker(&controller) {
        picker.setGroup(true);
        picker.setMembers(MentionPicker::MembersState::Loaded, kMembers);
    }

    // Sets text and caret in one change, so the picker does not see new text with an old caret.
    void type(const QString& notation) { controller.setValue(composer_test::valueOf(notation)); }
    // Skips the widgets and returns the picker's verdict: true means it used the key, false leaves
    // the key to whoever asked.
    bool key(int key, Qt::KeyboardModifiers modifiers = {}, QEvent::Type type = QEvent::KeyPress) {
        QKeyEvent event(type, key, modifiers);
        return picker.handleKey(&event);
    }

    // The picker keeps a pointer to the controller, so the controller is declared first and
    // destroyed last.
    EmojiTextEditingController controller;
    MentionPicker picker;
};

TEST_F(MentionPickerTest, FollowsTheMentionAtTheCaret) {
    type("hi @|");
    ASSERT_TRUE(picker.isOpen());
    EXPECT_EQ(picker.query(), QString());
    // The index of the "@" itself: "hi " takes positions 0 to 2.
    EXPECT_EQ(picker.start(), 3);
    // Moved away from 0 so that the reset after the next query can be seen.
    picker.setHighlighted(2);
    type("hi @z|");
    EXPECT_EQ(picker.query(), QStringLiteral("z"));
    EXPECT_EQ(picker.highlighted(), 0);  // a new query starts from the first option

    auto composing = composer_test::valueOf(QStringLiteral("hi @z |"));
    composing.composing = {6, 8};  // the input method composes: the list stays as it is
    controller.setValue(composing);
    EXPECT_TRUE(picker.isOpen());
    // The text does not change here. Ending the composition is enough to make the picker look
    // again, and now the blank before the caret closes the list.
    controller.setComposing({});
    EXPECT_FALSE(picker.isOpen());  // white space ends the mention

    type("hi @zh|");
    EXPECT_TRUE(picker.isOpen());
    type("hi zh|");  // no "@" left
    EXPECT_FALSE(picker.isOpen());
}

TEST_F(MentionPickerTest, KeysWhileOpen) {
    EXPECT_FALSE(key(Qt::Key_Down));  // closed: every key is left alone
    type("@|");
    const int count = int(picker.options().size());
    // The assistant, everyone and the three members.
    ASSERT_EQ(count, 5);
    EXPECT_TRUE(key(Qt::Key_Up));
    EXPECT_EQ(picker.highlighted(), count - 1);  // up from the first wraps to the last
    EXPECT_TRUE(key(Qt::Key_Down));
    EXPECT_EQ(picker.highlighted(), 0);
    EXPECT_TRUE(key(Qt::Key_Down));
    // Key releases, Enter with Shift and ordinary letters are refused and leave the highlight
    // where the last Down put it, at 1.
    EXPECT_FALSE(key(Qt::Key_Down, {}, QEvent::KeyRelease));
    EXPECT_FALSE(key(Qt::Key_Return, Qt::ShiftModifier));
    EXPECT_FALSE(key(Qt::Key_A));
    EXPECT_EQ(picker.highlighted(), 1);

    EXPECT_TRUE(key(Qt::Key_Return));  // the highlighted option: everyone
    // Everyone is written as plain "@all", without the brackets a member's id gets, and a blank
    // follows so that typing can go on.
    EXPECT_EQ(notationOf(controller.value()), QStringLiteral("@all |"));
    EXPECT_FALSE(picker.isOpen());

    // An earlier, finished mention does not get in the way: the "@" at the caret is the one that
    // counts.
    type("@all @|");
    EXPECT_TRUE(key(Qt::Key_Escape));
    EXPECT_FALSE(picker.isOpen());

    type("@all @zz|");  // nothing matches: Enter is left to the composer
    ASSERT_TRUE(picker.isOpen());
    EXPECT_FALSE(key(Qt::Key_Return));
}

TEST_F(MentionPickerTest, ChoosingAMemberReplacesTheQuery) {
    QSignalSpy focus(&picker, &MentionPicker::focusComposerRequested);
    type("hi @张|");
    picker.select(picker.options().at(0));
    // The "@" and the query are replaced by a token with the member's id. The name is kept apart
    // in the controller's labels, from where a field can show it.
    EXPECT_EQ(notationOf(controller.value()), QStringLiteral("hi @[11] |"));
    EXPECT_EQ(controller.mentionLabels().value(QStringLiteral("11")), QStringLiteral("张三"));
    EXPECT_FALSE(picker.isOpen());
    EXPECT_EQ(focus.count(), 1);
}

TEST_F(MentionPickerTest, ChoosingTheAssistantKeepsTheQueryAndCallsIt) {
    QSignalSpy assistant(&picker, &MentionPicker::assistantRequested);
    type("@助|");
    ASSERT_EQ(namesOf(picker.options()), QStringList({"汀澜小助手"}));
    picker.select(picker.options().at(0));
    // The assistant is called, not mentioned: the "@" goes, the query 助 stays with the caret
    // before it, and no label is stored.
    EXPECT_EQ(notationOf(controller.value()), QStringLiteral("|助"));
    EXPECT_FALSE(picker.isOpen());
    EXPECT_EQ(assistant.count(), 1);
    EXPECT_TRUE(controller.mentionLabels().isEmpty());
}

TEST_F(MentionPickerTest, TheMentionToolWritesAnAtAndOpensTheList) {
    // Undoes the group setting of the fixture, so the assistant is the one candidate.
    picker.setGroup(false);
    type("你好|");
    picker.insertTrigger();
    EXPECT_EQ(notationOf(controller.value()), QStringLiteral("你好@|"));
    ASSERT_TRUE(picker.isOpen());
    EXPECT_EQ(namesOf(picker.options()), QStringList({"汀澜小助手"}));
    // Options follow the mode while the list is open; there is no need to type again.
    picker.setAssistantMode(true);
    EXPECT_TRUE(picker.options().isEmpty());
}

// With the composer: the open list takes Enter; a list without options lets it send.
TEST_F(MentionPickerTest, ComposerEnterChoosesInAnOpenListAndSendsOtherwise) {
    // Local to the test, so it is gone before the controller and the picker that the composer and
    // its key handler refer to.
    ui_test::ThemedHost host(AppTheme::light(), QSize(600, 200));
    auto* composer = new MessageComposer(&controller);
    composer->setKeyHandler([this](QKeyEvent* event) { return picker.handleKey(event); });
    host.add(composer);
    host.show();
    QSignalSpy sends(composer, &MessageComposer::sendRequested);
    QPlainTextEdit* field = composer->textField();

    // "@al" leaves 所有人 and Alice; Down moves from the first to Alice, member 13.
    QTest::keyClicks(field, QStringLiteral("@al"));
    ASSERT_TRUE(picker.isOpen());
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(sends.count(), 0);
    // The controller holds the token with the id while the field shows the name.
    EXPECT_EQ(controller.text(), QStringLiteral("@[13] "));
    EXPECT_EQ(field->toPlainText(), QStringLiteral("@Alice "));

    // The list is open but has no option to choose, so the picker refuses Enter and the composer
    // sends.
    QTest::keyClicks(field, QStringLiteral("@qq"));
    ASSERT_TRUE(picker.isOpen());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(sends.count(), 1);
}

TEST_F(MentionPickerTest, ListShowsTheMemberStateAndTakesClicks) {
    ui_test::ThemedHost host(AppTheme::light(), QSize(320, 360));
    auto* list = new MentionSuggestions(&picker);
    host.add(list);
    host.show();

    // The state is set before the mention is typed, so the list opens without members to show.
    picker.setMembers(MentionPicker::MembersState::Loading);
    type("@|");
    EXPECT_TRUE(list->isLoading());
    picker.setMembers(MentionPicker::MembersState::Failed);
    EXPECT_EQ(list->messageText(), QStringLiteral("加载群成员失败"));
    // The open list takes new members in place and drops the failure text.
    picker.setMembers(MentionPicker::MembersState::Loaded, kMembers);
    EXPECT_TRUE(list->messageText().isEmpty());
    EXPECT_EQ(list->model()->rowCount(), 5);
    EXPECT_EQ(list->rowRect(0).height(), MentionSuggestions::kRowHeight);
    EXPECT_EQ(list->width(), MentionSuggestions::kWidth);
    EXPECT_LE(list->height(), MentionSuggestions::kMaxHeight);
    host.grab().save(chat_test::snapshotFolder(QStringLiteral("chat-composer")) +
                     QStringLiteral("/mention-list-light.png"));

    // The mouse highlights a row; a click chooses it.
    QListView* view = list->listView();
    // Row 2 is the first member, after the assistant and everyone, which is why the click below
    // writes the id 11.
    const QPoint third = list->rowRect(2).center();
    // A move without a pressed button is sent by hand, since it must reach the viewport at exactly
    // this point.
    QMouseEvent move(QEvent::MouseMove, third, view->viewport()->mapToGlobal(third), Qt::NoButton,
                     Qt::NoButton, {});
    QApplication::sendEvent(view->viewport(), &move);
    EXPECT_EQ(picker.highlighted(), 2);
    EXPECT_TRUE(list->model()->index(2).data(orvane::MentionOptionModel::HighlightedRole).toBool());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, third);
    EXPECT_EQ(notationOf(controller.value()), QStringLiteral("@[11] |"));
    EXPECT_FALSE(picker.isOpen());

    type("@[11] @qq|");
    EXPECT_EQ(list->messageText(), QStringLiteral("没有匹配的对象"));

    // A private conversation counts as loaded and empty: the assistant alone, or nothing in
    // assistant mode.
    picker.setGroup(false);
    picker.setMembers(MentionPicker::MembersState::Loading);
    type("@|");
    EXPECT_EQ(list->model()->rowCount(), 1);
    picker.setAssistantMode(true);
    EXPECT_EQ(list->messageText(), QStringLiteral("没有匹配的对象"));
}

}  // namespace
