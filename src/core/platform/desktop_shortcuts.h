#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

class PreferencesStore;
class QKeyEvent;

enum class DesktopShortcutAction { globalSearch, conversationSearch };

// A key combination: a logical key by its numeric key id plus the Control, Shift and Alt
// flags. Left and right modifiers are one; the Meta key is never part of a binding.
//
// Key ids are stored in the preferences, so they follow one fixed numbering: a key that
// types a character has the code point of its lower-case character (K is 107), the named
// keys have the ids below, and any other key gets an id in a plane of its own.
class DesktopShortcutBinding {
public:
    static constexpr qint64 kEscape = 0x10000001B;
    static constexpr qint64 kEnter = 0x10000000D;
    static constexpr qint64 kTab = 0x100000009;
    static constexpr qint64 kBackspace = 0x100000008;
    static constexpr qint64 kNumpadEnter = 0x20000020D;
    static constexpr qint64 kControlLeft = 0x200000100;
    static constexpr qint64 kControlRight = 0x200000101;
    static constexpr qint64 kShiftLeft = 0x200000102;
    static constexpr qint64 kShiftRight = 0x200000103;
    static constexpr qint64 kAltLeft = 0x200000104;
    static constexpr qint64 kAltRight = 0x200000105;
    static constexpr qint64 kMetaLeft = 0x200000106;
    static constexpr qint64 kMetaRight = 0x200000107;
    static constexpr qint64 kF1 = 0x100000801;

    constexpr DesktopShortcutBinding(qint64 key, bool control = false, bool shift = false, bool alt = false)
        : key_(key), control_(control), shift_(shift), alt_(alt) {}

    qint64 key() const { return key_; }
    bool control() const { return control_; }
    bool shift() const { return shift_; }
    bool alt() const { return alt_; }

    // "control+shift+alt+id:<key id>" with only the held modifiers, always in this order.
    QString serialize() const;
    // The binding written in `text`, or none when it has no key or is not a valid assignment.
    static std::optional<DesktopShortcutBinding> tryParse(const QString& text);
    // What the user sees, such as "Ctrl+K".
    QString label() const;

    // The binding of a key press and the modifiers held with it; no checks applied.
    static DesktopShortcutBinding fromKeyEvent(const QKeyEvent& event);
    // Whether a key press triggers this binding: the same key and exactly the same Control,
    // Shift and Alt (Meta is not looked at).
    bool matchesKeyEvent(const QKeyEvent& event) const;

    bool isModifierOnly() const;
    bool isReserved() const;
    bool isValidAssignment() const { return !isModifierOnly() && (control_ || shift_ || alt_) && !isReserved(); }

    // The key id of a Qt key code (Qt::Key), for the keypad when `keypad` is set.
    static qint64 keyIdForQtKey(int qtKey, bool keypad = false);
    // The display label of a key id, trimmed and in upper case; "Key" when it has none.
    static QString keyLabel(qint64 keyId);

    bool operator==(const DesktopShortcutBinding&) const = default;

private:
    qint64 key_;
    bool control_;
    bool shift_;
    bool alt_;
};

size_t qHash(const DesktopShortcutBinding& binding, size_t seed = 0) noexcept;

struct DesktopShortcutPrefsState {
    static constexpr DesktopShortcutBinding kDefaultGlobalSearch{'k', true};
    static constexpr DesktopShortcutBinding kDefaultConversationSearch{'f', true};

    DesktopShortcutBinding globalSearch = kDefaultGlobalSearch;
    DesktopShortcutBinding conversationSearch = kDefaultConversationSearch;

    DesktopShortcutPrefsState copyWith(std::optional<DesktopShortcutBinding> globalSearch,
                                       std::optional<DesktopShortcutBinding> conversationSearch = {}) const {
        return {globalSearch.value_or(this->globalSearch), conversationSearch.value_or(this->conversationSearch)};
    }
    const DesktopShortcutBinding& binding(DesktopShortcutAction action) const {
        return action == DesktopShortcutAction::globalSearch ? globalSearch : conversationSearch;
    }
    // A stored text that does not parse gives the default of that action.
    static DesktopShortcutPrefsState fromPreferences(const PreferencesStore& preferences);
    bool operator==(const DesktopShortcutPrefsState&) const = default;
};

// The two configurable shortcuts, stored under "desktop_shortcut_global_search" and
// "desktop_shortcut_conversation_search".
class DesktopShortcutPrefs : public QObject {
    Q_OBJECT
public:
    explicit DesktopShortcutPrefs(PreferencesStore& preferences, QObject* parent = nullptr);

    const DesktopShortcutPrefsState& state() const { return state_; }

    static QString preferenceKey(DesktopShortcutAction action);

    // None on success, else the refusal to show ("请配合 Ctrl / Shift / Alt 使用",
    // "该按键不可用作快捷键", "与另一快捷键冲突"); a failed write fails the call.
    QCoro::Task<std::optional<QString>> setBinding(DesktopShortcutAction action, DesktopShortcutBinding binding);
    QCoro::Task<void> resetDefaults();

Q_SIGNALS:
    void changed(const DesktopShortcutPrefsState& state);

private:
    void setState(const DesktopShortcutPrefsState& next);

    PreferencesStore& preferences_;
    DesktopShortcutPrefsState state_;
};
