/*
 * Checks shortcut bindings, a key id with Ctrl, Shift and Alt flags, as they pass between stored
 * text, label and key event, and then the preferences that hold a binding for each of two
 * searches. Reading a stored text that does not parse falls back to the default; setting a binding
 * is stricter and answers with a message, or with nothing on success. Key events are reduced to
 * the same ids that the stored text uses, so a shortcut recorded from an event matches that event
 * again later.
 */
#include "core/platform/desktop_shortcuts.h"
#include "core/platform/preferences_store.h"
#include "support/test_support.h"

#include <QKeyEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testing_support::await;
using Binding = DesktopShortcutBinding;

namespace {

QKeyEvent press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    return QKeyEvent(QEvent::KeyPress, key, modifiers);
}

TEST(DesktopShortcutBinding, SerializeAndParse) {
    EXPECT_EQ(Binding('k', true).serialize(), "control+id:107");
    EXPECT_EQ(Binding('f', true, true).serialize(), "control+shift+id:102");
    // This id lies 2050 above 2^32 = 4294967296, so a key id doesn't fit into 32 bits.
    EXPECT_EQ(Binding(Binding::kF1 + 1, false, true, true).serialize(), "shift+alt+id:4294969346");

    struct Case {
        QString text;
        std::optional<Binding> expected;
    };
    // Parsing accepts more than serialize() writes: other orders, capitals, spaces, ctrl for
    // control and hexadecimal, where 0x6b is 107. Such texts give a binding equal to the one from
    // the standard form.
    const Case cases[] = {
        {"control+id:107", Binding('k', true)},
        {"  CTRL + Shift +id:102 ", Binding('f', true, true)},
        {"alt+shift+control+id:107", Binding('k', true, true, true)},
        {"control+meta+id:107", Binding('k', true)},  // unknown parts are skipped
        {"control+id:1+id:107", Binding('k', true)},  // a later key replaces an earlier one
        {"control+id:0x6b", Binding('k', true)},
        {"id:107", std::nullopt},                     // no modifier
        {"control+id:k", std::nullopt},               // key is not a number
        {"control+shift", std::nullopt},              // no key
        {"control+id:8589934848", std::nullopt},      // Control alone
        {"shift+id:4294967305", std::nullopt},        // Shift+Tab is reserved
        {"", std::nullopt},
        {" + + ", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(Binding::tryParse(c.text), c.expected) << c.text.toStdString();
}

TEST(DesktopShortcutBinding, Labels) {
    EXPECT_EQ(Binding('k', true).label(), "Ctrl+K");
    EXPECT_EQ(Binding(Binding::keyIdForQtKey(Qt::Key_F5), true, false, true).label(), "Ctrl+Alt+F5");
    EXPECT_EQ(Binding(Binding::keyIdForQtKey(Qt::Key_PageUp), false, true).label(), "Shift+PAGE UP");
    EXPECT_EQ(Binding(0x5b57, true).label(), "Ctrl+字");
    EXPECT_EQ(Binding(-1, true).label(), "Ctrl+Key");
}

TEST(DesktopShortcutBinding, KeyEvents) {
    // Qt::Key_K is the code of the capital, 75, while bindings use the small letter, 107. Without
    // lowering it the event would not equal the stored binding.
    EXPECT_EQ(Binding::fromKeyEvent(press(Qt::Key_K, Qt::ControlModifier)), Binding('k', true));
    EXPECT_EQ(Binding::fromKeyEvent(press(Qt::Key_Escape)).key(), Binding::kEscape);
    EXPECT_EQ(Binding::fromKeyEvent(press(Qt::Key_Enter, Qt::KeypadModifier)).key(), Binding::kNumpadEnter);
    EXPECT_EQ(Binding::fromKeyEvent(press(Qt::Key_Return)).key(), Binding::kEnter);
    EXPECT_TRUE(Binding::fromKeyEvent(press(Qt::Key_Control, Qt::ControlModifier)).isModifierOnly());
    // Qt reports Shift+Tab as its own key; it is still Tab, and reserved.
    EXPECT_TRUE(Binding::fromKeyEvent(press(Qt::Key_Backtab, Qt::ShiftModifier)).isReserved());

    // Shift changes the character, not the key: Ctrl+Shift+1 stays "1", and matches again.
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    const Binding ctrlShift1 = Binding::fromKeyEvent(press(Qt::Key_Exclam, ctrlShift));
    EXPECT_EQ(ctrlShift1, Binding('1', true, true));
    EXPECT_EQ(ctrlShift1.serialize(), "control+shift+id:49");
    EXPECT_EQ(ctrlShift1.label(), "Ctrl+Shift+1");
    EXPECT_TRUE(ctrlShift1.matchesKeyEvent(press(Qt::Key_Exclam, ctrlShift)));
    EXPECT_EQ(Binding::fromKeyEvent(press(Qt::Key_Question, ctrlShift)), Binding('/', true, true));
    // Mapping back to 1 depends on Shift being held; here the character itself stays the key, as
    // on a keyboard that has a separate key for it.
    EXPECT_EQ(Binding::fromKeyEvent(press(Qt::Key_Exclam, Qt::ControlModifier)).key(), '!');  // typed without Shift

    const Binding ctrlK('k', true);
    EXPECT_TRUE(ctrlK.matchesKeyEvent(press(Qt::Key_K, Qt::ControlModifier)));
    // Meta is not part of a binding, so holding it changes nothing, while an extra Shift or a
    // missing Ctrl below prevents the match.
    EXPECT_TRUE(ctrlK.matchesKeyEvent(press(Qt::Key_K, Qt::ControlModifier | Qt::MetaModifier)));
    EXPECT_FALSE(ctrlK.matchesKeyEvent(press(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier)));
    EXPECT_FALSE(ctrlK.matchesKeyEvent(press(Qt::Key_K)));
    EXPECT_FALSE(ctrlK.matchesKeyEvent(press(Qt::Key_J, Qt::ControlModifier)));
    // Even the identical event must not match, or pressing Ctrl on the way to another shortcut
    // would already trigger this one.
    EXPECT_FALSE(Binding(Binding::kControlLeft, true).matchesKeyEvent(press(Qt::Key_Control, Qt::ControlModifier)));
}

class ShortcutPrefsTest : public ::testing::Test {
protected:
    void SetUp() override { prefs = std::make_unique<PreferencesStore>(dir.filePath("preferences.ini")); }
    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> prefs;
};

TEST_F(ShortcutPrefsTest, DefaultsAndStoredBindings) {
    DesktopShortcutPrefs fresh(*prefs);
    EXPECT_EQ(fresh.state().globalSearch.label(), "Ctrl+K");
    EXPECT_EQ(fresh.state().conversationSearch.label(), "Ctrl+F");

    // No conflict check on reading; a text that does not parse gives the default.
    prefs->setString("desktop_shortcut_global_search", "control+id:107");
    prefs->setString("desktop_shortcut_conversation_search", "control+id:107");
    // A new object is built so that the text stored just now is read; both searches then share
    // Ctrl+K.
    EXPECT_EQ(DesktopShortcutPrefs(*prefs).state().conversationSearch, Binding('k', true));
    prefs->setString("desktop_shortcut_conversation_search", "id:107");
    EXPECT_EQ(DesktopShortcutPrefs(*prefs).state().conversationSearch, Binding('f', true));
    EXPECT_EQ(prefs->getString("desktop_shortcut_conversation_search"), "id:107");
}

TEST_F(ShortcutPrefsTest, SetBindingRefusalsAndSuccess) {
    DesktopShortcutPrefs shortcuts(*prefs);
    const auto set = [&](DesktopShortcutAction action, Binding binding) {
        return await(shortcuts.setBinding(action, binding));
    };
    const auto global = DesktopShortcutAction::globalSearch;
    // Ctrl+F is the other search's default and stands nowhere in the store, so conflicts are
    // checked against the bindings in effect and not just the stored ones.
    EXPECT_EQ(set(global, Binding('f', true)), "与另一快捷键冲突");
    EXPECT_EQ(set(global, Binding(Binding::kTab, false, true)), "该按键不可用作快捷键");
    EXPECT_EQ(set(global, Binding(Binding::kF1 + 1)), "请配合 Ctrl / Shift / Alt 使用");
    // The Ctrl flag is not enough here: the key is itself a modifier, so the answer is the same as
    // for a binding without one.
    EXPECT_EQ(set(global, Binding(Binding::kControlLeft, true)), "请配合 Ctrl / Shift / Alt 使用");
    EXPECT_TRUE(prefs->keys().isEmpty());

    EXPECT_EQ(set(global, Binding('p', true, true)), std::nullopt);
    EXPECT_EQ(shortcuts.state().globalSearch.label(), "Ctrl+Shift+P");
    EXPECT_EQ(prefs->getString("desktop_shortcut_global_search"), "control+shift+id:112");
    // The binding it already has passes and is stored again.
    prefs->remove("desktop_shortcut_global_search");
    EXPECT_EQ(set(global, Binding('p', true, true)), std::nullopt);
    EXPECT_TRUE(prefs->contains("desktop_shortcut_global_search"));

    await(shortcuts.resetDefaults());
    // Resetting removes the keys and writes no defaults, which leaves the store as it was before
    // the first binding was set.
    EXPECT_TRUE(prefs->keys().isEmpty());
    EXPECT_EQ(shortcuts.state(), DesktopShortcutPrefsState{});
}

}  // namespace
