/*
 * Turns key presses into storable key combinations and manages the two configurable shortcuts
 * built on them. A key event becomes a binding through fromKeyEvent, which maps Qt codes to the
 * fixed key ids; serialize and tryParse carry a binding to and from the preferences, and label
 * renders it for the user. The preferences object loads its state once, then checks, stores and
 * publishes each change in that order. Ids end up in stored text, so changing the numbering would
 * alter what saved shortcuts mean.
 */
#include "core/platform/desktop_shortcuts.h"

#include "core/platform/preferences_store.h"
#include "core/platform/preferences_write_error.h"

#include <QHashFunctions>
#include <QKeyEvent>
#include <QKeySequence>
#include <QStringList>

#include <array>
#include <utility>

namespace {

constexpr auto kGlobalSearchKey = "desktop_shortcut_global_search";
constexpr auto kConversationSearchKey = "desktop_shortcut_conversation_search";
constexpr auto kIdPrefix = "id:";
// Keys outside the fixed numbering: this plane plus the Qt key code.
constexpr qint64 kUnmappedKeyPlane = 0x1100000000;
constexpr int kFunctionKeyCount = 24;

constexpr auto kNeedsModifier = "请配合 Ctrl / Shift / Alt 使用";
constexpr auto kReservedKey = "该按键不可用作快捷键";
constexpr auto kConflict = "与另一快捷键冲突";

// With Shift held Qt reports the character the key types ("!" for the 1 key); a binding keeps
// the key itself, whatever Shift does. The pairs are those of the US layout.
constexpr std::array<std::pair<char, char>, 21> kShiftedSymbols{{
    {'!', '1'}, {'@', '2'}, {'#', '3'}, {'$', '4'}, {'%', '5'}, {'^', '6'}, {'&', '7'},
    {'*', '8'}, {'(', '9'}, {')', '0'}, {'_', '-'}, {'+', '='}, {'{', '['}, {'}', ']'},
    {'|', '\\'}, {':', ';'}, {'"', '\''}, {'<', ','}, {'>', '.'}, {'?', '/'}, {'~', '`'},
}};

// Maps a shifted symbol back to its base key and returns other codes unchanged: '!' gives '1',
// while 'K' stays 'K'.
int unshiftedKey(int qtKey) {
    for (const auto& [shifted, base] : kShiftedSymbols) {
        if (qtKey == shifted) return base;
    }
    return qtKey;
}

struct NamedKey {
    qint64 id;
    int qtKey;
    const char* label;
};

// Searched in both directions, by Qt code for an id and by id for a label, with the first match
// winning. Two rows may therefore share an id, as Tab and Backtab do. Rows with Qt code 0 supply
// labels only; a key event is not mapped to them. Space needs its row because its own character
// would be trimmed away to an empty label.
constexpr std::array kNamedKeys{
    NamedKey{DesktopShortcutBinding::kEscape, Qt::Key_Escape, "Escape"},
    NamedKey{DesktopShortcutBinding::kEnter, Qt::Key_Return, "Enter"},
    NamedKey{DesktopShortcutBinding::kNumpadEnter, Qt::Key_Enter, "Numpad Enter"},
    NamedKey{DesktopShortcutBinding::kTab, Qt::Key_Tab, "Tab"},
    NamedKey{DesktopShortcutBinding::kTab, Qt::Key_Backtab, "Tab"},  // Qt's name for Shift+Tab
    NamedKey{DesktopShortcutBinding::kBackspace, Qt::Key_Backspace, "Backspace"},
    NamedKey{0x10000007F, Qt::Key_Delete, "Delete"},
    NamedKey{0x100000301, Qt::Key_Down, "Arrow Down"},
    NamedKey{0x100000302, Qt::Key_Left, "Arrow Left"},
    NamedKey{0x100000303, Qt::Key_Right, "Arrow Right"},
    NamedKey{0x100000304, Qt::Key_Up, "Arrow Up"},
    NamedKey{0x100000305, Qt::Key_End, "End"},
    NamedKey{0x100000306, Qt::Key_Home, "Home"},
    NamedKey{0x100000307, Qt::Key_PageDown, "Page Down"},
    NamedKey{0x100000308, Qt::Key_PageUp, "Page Up"},
    NamedKey{0x100000407, Qt::Key_Insert, "Insert"},
    NamedKey{0x100000104, Qt::Key_CapsLock, "Caps Lock"},
    NamedKey{0x10000010A, Qt::Key_NumLock, "Num Lock"},
    NamedKey{0x10000010C, Qt::Key_ScrollLock, "Scroll Lock"},
    NamedKey{0x100000505, Qt::Key_Menu, "Context Menu"},
    NamedKey{0x100000509, Qt::Key_Pause, "Pause"},
    NamedKey{0x100000608, Qt::Key_Print, "Print Screen"},
    NamedKey{0x20, Qt::Key_Space, "Space"},
    NamedKey{DesktopShortcutBinding::kControlLeft, Qt::Key_Control, "Control Left"},
    NamedKey{DesktopShortcutBinding::kShiftLeft, Qt::Key_Shift, "Shift Left"},
    NamedKey{DesktopShortcutBinding::kAltLeft, Qt::Key_Alt, "Alt Left"},
    NamedKey{DesktopShortcutBinding::kAltRight, Qt::Key_AltGr, "Alt Right"},
    NamedKey{DesktopShortcutBinding::kMetaLeft, Qt::Key_Meta, "Meta Left"},
    NamedKey{DesktopShortcutBinding::kMetaLeft, Qt::Key_Super_L, "Meta Left"},
    NamedKey{DesktopShortcutBinding::kMetaRight, Qt::Key_Super_R, "Meta Right"},
    NamedKey{DesktopShortcutBinding::kControlRight, 0, "Control Right"},
    NamedKey{DesktopShortcutBinding::kShiftRight, 0, "Shift Right"},
};

// Accepts decimal first, then hexadecimal after a lower-case "0x", so "107" and "0x6b" give the
// same id. The caller has already lower-cased the text.
std::optional<qint64> parseKeyId(const QString& text) {
    bool ok = false;
    qint64 id = text.toLongLong(&ok, 10);
    if (ok) return id;
    if (text.startsWith(u"0x")) {
        id = text.mid(2).toLongLong(&ok, 16);
        if (ok) return id;
    }
    return std::nullopt;
}

}  // namespace

// --- DesktopShortcutBinding ---

QString DesktopShortcutBinding::serialize() const {
    QStringList parts;
    if (control_) parts << QStringLiteral("control");
    if (shift_) parts << QStringLiteral("shift");
    if (alt_) parts << QStringLiteral("alt");
    // Control with K becomes "control+id:107". The id is numeric, so a plus key cannot be confused
    // with the separator.
    parts << QLatin1String(kIdPrefix) + QString::number(key_);
    return parts.join(u'+');
}

std::optional<DesktopShortcutBinding> DesktopShortcutBinding::tryParse(const QString& text) {
    bool control = false;
    bool shift = false;
    bool alt = false;
    std::optional<qint64> key;
    // Parts may come in any order, with spaces and in any letter case. Empty and unknown parts are
    // ignored, and with several readable ids the last one counts.
    for (const QString& raw : text.split(u'+')) {
        const QString part = raw.trimmed().toLower();
        if (part.isEmpty()) continue;
        if (part == u"control" || part == u"ctrl") {
            control = true;
        } else if (part == u"shift") {
            shift = true;
        } else if (part == u"alt") {
            alt = true;
        } else if (part.startsWith(QLatin1String(kIdPrefix))) {
            // The 3 is the length of kIdPrefix and must change with it. An unreadable number
            // leaves the key as it was.
            if (auto id = parseKeyId(part.mid(3))) key = id;
        }
    }
    if (!key) return std::nullopt;
    const DesktopShortcutBinding binding(*key, control, shift, alt);
    // Stored text passes the same modifier and reserved-key rules as a new assignment, so "id:107"
    // without a modifier gives none.
    if (!binding.isValidAssignment()) return std::nullopt;
    return binding;
}

QString DesktopShortcutBinding::label() const {
    QStringList parts;
    if (control_) parts << QStringLiteral("Ctrl");
    if (shift_) parts << QStringLiteral("Shift");
    if (alt_) parts << QStringLiteral("Alt");
    parts << keyLabel(key_);
    return parts.join(u'+');
}

qint64 DesktopShortcutBinding::keyIdForQtKey(int qtKey, bool keypad) {
    // The keypad Enter id is given only when the keypad flag is set; otherwise the press counts as
    // the main Enter key.
    if (qtKey == Qt::Key_Enter && !keypad) qtKey = Qt::Key_Return;
    for (const NamedKey& named : kNamedKeys) {
        if (named.qtKey != 0 && named.qtKey == qtKey) return named.id;
    }
    // Function keys are consecutive in both numberings, so the offset carries over: F5 is 4 past
    // F1 and becomes 0x100000805.
    if (qtKey >= Qt::Key_F1 && qtKey < Qt::Key_F1 + kFunctionKeyCount) return kF1 + (qtKey - Qt::Key_F1);
    // Keys that type a character use Unicode code points as their Qt codes (upper case).
    if (qtKey > 0 && qtKey < Qt::Key_Escape && QChar::isPrint(char32_t(qtKey))) {
        // Lower-casing makes the id independent of the case Qt reports: 'K' is 75 and becomes 107,
        // the id of the default search shortcut's key.
        return qint64(QChar::toLower(char32_t(qtKey)));
    }
    // The cast to unsigned keeps a negative code from being sign-extended out of the plane. The
    // sum stays within the 32-bit range that keyLabel subtracts again.
    return kUnmappedKeyPlane + qint64(uint(qtKey));
}

QString DesktopShortcutBinding::keyLabel(qint64 keyId) {
    QString label;
    bool named = false;
    for (const NamedKey& entry : kNamedKeys) {
        if (entry.id == keyId) {
            label = QString::fromLatin1(entry.label);
            named = true;
            break;
        }
    }
    if (!named) {
        if (keyId >= kF1 && keyId < kF1 + kFunctionKeyCount) {
            // Reverses the offset used for function keys: kF1 + 4 gives "F5".
            label = QStringLiteral("F") + QString::number(keyId - kF1 + 1);
        } else if (keyId >= kUnmappedKeyPlane && keyId < kUnmappedKeyPlane + 0x100000000) {
            // Takes the plane off to recover the Qt code and lets Qt name the key.
            label = QKeySequence(int(keyId - kUnmappedKeyPlane)).toString(QKeySequence::PortableText);
        } else if (keyId > 0 && keyId <= 0x10FFFF && QChar::isPrint(char32_t(keyId))) {
            const char32_t codePoint = char32_t(keyId);
            label = QString::fromUcs4(&codePoint, 1);
        }
    }
    // Named keys are upper-cased as well, so "Arrow Down" is shown as "ARROW DOWN" and id 107 as
    // "K".
    label = label.trimmed().toUpper();
    return label.isEmpty() ? QStringLiteral("Key") : label;
}

DesktopShortcutBinding DesktopShortcutBinding::fromKeyEvent(const QKeyEvent& event) {
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    // Shift with the 1 key may arrive as '!'; it is recorded as key '1' plus the Shift flag.
    // Without Shift the reported code is kept, since a layout may type such a symbol directly.
    const int key = shift ? unshiftedKey(event.key()) : event.key();
    return DesktopShortcutBinding(keyIdForQtKey(key, modifiers.testFlag(Qt::KeypadModifier)),
                                  modifiers.testFlag(Qt::ControlModifier), modifiers.testFlag(Qt::ShiftModifier),
                                  modifiers.testFlag(Qt::AltModifier));
}

bool DesktopShortcutBinding::matchesKeyEvent(const QKeyEvent& event) const {
    // A bare modifier must not trigger anything, even if a binding was built from one directly.
    if (isModifierOnly()) return false;
    const DesktopShortcutBinding pressed = fromKeyEvent(event);
    // All flags must agree, so Ctrl+K does not fire on Ctrl+Shift+K.
    return pressed == *this;
}

// Relies on the modifier ids being consecutive from kControlLeft to kMetaRight; an id added inside
// that range would count as a modifier.
bool DesktopShortcutBinding::isModifierOnly() const { return key_ >= kControlLeft && key_ <= kMetaRight; }

// These keys are refused whatever modifiers are held with them.
bool DesktopShortcutBinding::isReserved() const {
    return key_ == kEscape || key_ == kEnter || key_ == kNumpadEnter || key_ == kTab || key_ == kBackspace;
}

size_t qHash(const DesktopShortcutBinding& binding, size_t seed) noexcept {
    // Hashes the same four fields that equality compares, so equal bindings have equal hashes.
    return qHashMulti(seed, binding.key(), binding.control(), binding.shift(), binding.alt());
}

// --- DesktopShortcutPrefsState ---

DesktopShortcutPrefsState DesktopShortcutPrefsState::fromPreferences(const PreferencesStore& preferences) {
    const auto read = [&](const char* key, DesktopShortcutBinding fallback) {
        // A missing setting becomes empty text, which has no key and so takes the fallback too.
        return DesktopShortcutBinding::tryParse(preferences.getString(QLatin1String(key)).value_or(QString()))
            .value_or(fallback);
    };
    return {read(kGlobalSearchKey, kDefaultGlobalSearch), read(kConversationSearchKey, kDefaultConversationSearch)};
}

// --- DesktopShortcutPrefs ---

DesktopShortcutPrefs::DesktopShortcutPrefs(PreferencesStore& preferences, QObject* parent)
    : QObject(parent), preferences_(preferences), state_(DesktopShortcutPrefsState::fromPreferences(preferences)) {}

QString DesktopShortcutPrefs::preferenceKey(DesktopShortcutAction action) {
    return QLatin1String(action == DesktopShortcutAction::globalSearch ? kGlobalSearchKey : kConversationSearchKey);
}

void DesktopShortcutPrefs::setState(const DesktopShortcutPrefsState& next) {
    if (next == state_) return;
    state_ = next;
    Q_EMIT changed(state_);
}

QCoro::Task<std::optional<QString>> DesktopShortcutPrefs::setBinding(DesktopShortcutAction action,
                                                                      DesktopShortcutBinding binding) {
    // The checks run before anything is written, and the first that fails decides the message:
    // Ctrl alone asks for a modifier combination, Ctrl+Tab is reserved.
    if (binding.isModifierOnly() || !(binding.control() || binding.shift() || binding.alt())) {
        co_return QString::fromUtf8(kNeedsModifier);
    }
    if (binding.isReserved()) co_return QString::fromUtf8(kReservedKey);
    const auto other = action == DesktopShortcutAction::globalSearch ? DesktopShortcutAction::conversationSearch
                                                                      : DesktopShortcutAction::globalSearch;
    // Compared with the other action only, so assigning an action its current binding is accepted;
    // it is written again, but setState emits nothing.
    if (binding == state_.binding(other)) co_return QString::fromUtf8(kConflict);

    const QString key = preferenceKey(action);
    // Stored before the state changes, so a failed write leaves the binding in use and emits no
    // signal.
    requirePreferenceWrite(preferences_.setString(key, binding.serialize()), key);
    setState(action == DesktopShortcutAction::globalSearch ? state_.copyWith(binding)
                                                           : state_.copyWith(std::nullopt, binding));
    co_return std::nullopt;
}

QCoro::Task<void> DesktopShortcutPrefs::resetDefaults() {
    for (const auto action : {DesktopShortcutAction::globalSearch, DesktopShortcutAction::conversationSearch}) {
        const QString key = preferenceKey(action);
        // Removing the text is enough, because fromPreferences gives the default for a missing
        // key. The state follows once both keys are removed.
        requirePreferenceWrite(preferences_.remove(key), key);
    }
    setState(DesktopShortcutPrefsState{});
    co_return;
}

#include "moc_desktop_shortcuts.cpp"
