/*
 * Turns a message's payload into the content of a dynamic card and answers what the card needs to
 * know about it. readDynamicCard gathers blocks, inputs and actions, from which the look and width
 * follow. Input values pass from the payload into a draft, and collectDynamicValues turns that
 * draft into the values that the display text and the meta of an action are built from. For the
 * typing effect, shouldTypeCard decides, buildTypingSegments cuts the texts into characters with
 * running offsets, and revealSegment returns the part of a segment typed so far. The picker
 * functions parse and format dates and times.
 */
#include "features/chat/presentation/timeline/cards/dynamic_card_model.h"

#include "core/validation/view_input_validation.h"
#include "features/chat/presentation/timeline/cards/credit_report_format.h"
#include "features/chat/presentation/timeline/card_payload_helpers.h"

#include <QLocale>
#include <QTextBoundaryFinder>

#include <cmath>

namespace orvane {

namespace {

constexpr int kTypingTickBudget = 94;  // ticks a long reveal takes at most
constexpr int kFirstPickerYear = 2000;
constexpr int kPickerYearsAhead = 10;

std::vector<Json> mapsAt(const Json& map, std::string_view key) {
    const Json* value = json::find(map, key);
    return value ? cardMapList(*value) : std::vector<Json>();
}

// The action's own id wins over the `actionId` in its pageParams; the result is empty when neither
// has text.
QString actionId(const Json& action) {
    const QString id = cardText(action, "id");
    if (!id.isEmpty()) return id;
    const Json* params = json::find(action, "pageParams");
    return params && params->is_object() ? cardText(*params, "actionId") : QString();
}

// True for a cluster that is exactly one surrogate pair in the range of the flag letters. A
// cluster already holding both letters has four UTF-16 units and gives false, so it is left whole.
bool isRegionalIndicator(const QString& cluster) {
    if (cluster.size() != 2 || !cluster[0].isHighSurrogate()) return false;
    const char32_t code = QChar::surrogateToUcs4(cluster[0], cluster[1]);
    return code >= 0x1F1E6 && code <= 0x1F1FF;
}

bool isTypedBlock(const QString& type) {
    return type == u"text" || type == u"notice" || type == u"markdown";
}

}  // namespace

// The order is the precedence: a card with a credit report block can also be a summary or have
// inputs, and is still shown as the report. form and choice exclude each other, since a choice
// card must have no inputs.
DynamicCardLook DynamicCardContent::look() const {
    if (creditBlock >= 0) return DynamicCardLook::creditReport;
    if (summary) return DynamicCardLook::summary;
    if (form) return DynamicCardLook::form;
    if (choice) return DynamicCardLook::choice;
    return DynamicCardLook::plain;
}

int DynamicCardContent::width() const {
    switch (look()) {
    // The same 440 stands in customer_cards.h as kCreditReportWidth; the two must change together.
    case DynamicCardLook::creditReport: return 440;
    case DynamicCardLook::summary: return 400;
    case DynamicCardLook::form: return 380;
    default: return 360;
    }
}

// Reads the card in dependent steps: blocks before the actions taken from them, and inputs and
// actions before form and choice. allBlocks keeps the full list for the typing effect, while
// `blocks` is cut at kDynamicCardMaxBlocks, so a later block affects neither the look nor the
// actions.
DynamicCardContent readDynamicCard(const ChatMessage& message) {
    DynamicCardContent c;
    const Json& payload = message.dynamicCardPayload();
    if (payload.is_object()) c.payload = payload;
    c.allBlocks = mapsAt(c.payload, "blocks");
    c.blocks.assign(c.allBlocks.begin(),
                    c.allBlocks.begin() + std::min<size_t>(c.allBlocks.size(), kDynamicCardMaxBlocks));
    c.inputs = mapsAt(c.payload, "inputs");
    c.actions = mapsAt(c.payload, "actions");
    // Blocks of type `actions` count only when the payload has no actions of its own. Their
    // entries are appended in block order, from `items` or, if that yields none, from `actions`.
    if (c.actions.empty()) {
        for (const Json& block : c.blocks) {
            if (json::textOf(json::find(block, "type") ? block["type"] : Json()) != u"actions") continue;
            std::vector<Json> items = mapsAt(block, "items");
            if (items.empty()) items = mapsAt(block, "actions");
            c.actions.insert(c.actions.end(), items.begin(), items.end());
        }
    }
    for (int i = 0; i < int(c.blocks.size()); ++i) {
        const Json& block = c.blocks[size_t(i)];
        // The first credit report block wins, and its index refers to the capped `blocks`, not to
        // allBlocks.
        if (c.creditBlock < 0 && json::find(block, "type") && block["type"] == "creditReport") c.creditBlock = i;
        const QString style = cardText(block, "style");
        if (style == u"identity" || style == u"credit-report") c.summary = true;
    }
    c.form = !c.inputs.empty();
    c.choice = isDynamicChoiceCard(c.actions, c.payload);

    const Json* header = json::find(c.payload, "header");
    // The conditional yields a temporary, a copy of the header or an empty map, and binding it to
    // the const reference keeps it alive to the end of the function.
    const Json& headerMap = header && header->is_object() ? *header : Json::object();
    if (const Json* t = orvane::json::findPresent(headerMap, "title")) {
        c.title = json::textOf(*t).trimmed();
    } else if (const Json* pt = orvane::json::findPresent(c.payload, "title")) {
        c.title = json::textOf(*pt).trimmed();
    } else {
        c.title = message.displayText().trimmed();
    }
    // A title that was found but is blank ends as no title; the search does not go on to the next
    // source.
    if (c.title && c.title->isEmpty()) c.title.reset();
    c.subtitle = cardText(headerMap, "subtitle");
    c.badge = cardText(headerMap, "badge");
    return c;
}

// `type` is asked before `action`, and the result is in lower case: `App.Callback` becomes
// `app.callback`. Without text the kind is `callback`, so an action that names no kind counts as
// one for a choice card.
QString dynamicActionKind(const Json& action) {
    const Json* kind = orvane::json::findPresent(action, "type");
    if (!kind) kind = orvane::json::findPresent(action, "action");
    const QString text = kind ? json::textOf(*kind).toLower() : QString();
    return text.isEmpty() ? QStringLiteral("callback") : text;
}

bool isCallbackKind(const QString& kind) {
    return kind == u"callback" || kind == u"app.callback";
}

// A choice card has two or more actions, callbacks without exception, and no inputs. An `inputs`
// array with entries rules it out even when mapsAt gets nothing from it.
bool isDynamicChoiceCard(const std::vector<Json>& actions, const Json& payload) {
    if (actions.size() < 2 || !mapsAt(payload, "inputs").empty()) return false;
    const Json* inputs = json::find(payload, "inputs");
    if (inputs && inputs->is_array() && !inputs->empty()) return false;
    for (const Json& action : actions)
        if (!isCallbackKind(dynamicActionKind(action))) return false;
    return true;
}

QString dynamicActionReportKey(const Json& action) {
    const QString id = actionId(action);
    return id.isEmpty() ? cardText(action, "key") : id;
}

// The first text among subtitle, description and hint wins. Without one, a label shared with
// another action gets a number, because the buttons would look alike. The count includes the
// action itself, and the number is its place among all actions: labels A, B, A give index 2 the
// hint `候选 3`. at() throws for an index outside the list.
QString dynamicChoiceHint(const std::vector<Json>& actions, int index) {
    const Json& action = actions.at(size_t(index));
    for (const char* key : {"subtitle", "description", "hint"}) {
        const QString text = cardText(action, key);
        if (!text.isEmpty()) return text;
    }
    const QString label = cardText(action, "label");
    int same = 0;
    for (const Json& other : actions)
        if (cardText(other, "label") == label) ++same;
    return same >= 2 ? QStringLiteral("候选 ") + QString::number(index + 1) : QString();
}

// A matching selectedIndex settles it; otherwise the consumed key is compared with the action's id
// and then with its `key`. Keys may repeat, so a key match counts only for the first action that
// answers to it: with two actions keyed `ok` and no ids, the consumed key `ok` marks index 0 and
// not index 1.
bool isDynamicActionSelected(const std::vector<Json>& actions, int index, std::optional<int> selectedIndex,
                             const QString& consumedActionKey) {
    if (selectedIndex && *selectedIndex == index) return true;
    const QString consumed = consumedActionKey.trimmed();
    if (consumed.isEmpty()) return false;
    const Json& action = actions.at(size_t(index));
    const QString id = actionId(action);
    if (!id.isEmpty() && id == consumed) return true;
    const QString key = cardText(action, "key");
    if (key.isEmpty() || key != consumed) return false;
    for (int i = 0; i < index; ++i) {
        const Json& earlier = actions[size_t(i)];
        if (cardText(earlier, "key") == consumed || actionId(earlier) == consumed) return false;
    }
    return true;
}

QString dynamicInputId(const Json& input) { return cardText(input, "id"); }

QString dynamicInputKind(const Json& input) {
    const Json* kind = orvane::json::findPresent(input, "type");
    const QString text = kind ? json::textOf(*kind).toLower() : QString();
    return text.isEmpty() ? QStringLiteral("text") : text;
}

bool dynamicInputEnabled(const Json& input, bool submitting, bool consumed) {
    if (submitting || consumed) return false;
    const Json* enabled = json::find(input, "isEnabled");
    // Only a boolean false disables the input; a text `false` or the number 0 leaves it enabled.
    return !(enabled && enabled->is_boolean() && !enabled->get<bool>());
}

QString dynamicInputText(const Json& input, const Json& draft) {
    const QString id = dynamicInputId(input);
    // The draft wins as soon as it has an entry, even an empty one, so a field the user has
    // cleared does not jump back to the payload's value.
    const Json* drafted = id.isEmpty() ? nullptr : json::find(draft, id.toStdString());
    const Json* raw = drafted ? drafted : json::find(input, "value");
    return json::textOf(normalizeViewInputValue(input, raw ? *raw : Json()));
}

// Inputs without an id, a value or any text after normalising get no entry; dynamicInputText then
// reads the input's own value instead.
Json initialDynamicDraft(const std::vector<Json>& inputs) {
    Json draft = Json::object();
    for (const Json& input : inputs) {
        const QString id = dynamicInputId(input);
        const Json* value = json::find(input, "value");
        if (id.isEmpty() || !value) continue;
        const Json normalised = normalizeViewInputValue(input, *value);
        if (!normalised.is_null() && !json::textOf(normalised).isEmpty()) draft[id.toStdString()] = normalised;
    }
    return draft;
}

// Builds one entry per input id, from the draft or else from the input's own value, with an empty
// text where there is neither. If two inputs share an id, the later one overwrites the earlier.
Json collectDynamicValues(const std::vector<Json>& inputs, const Json& draft) {
    Json values = Json::object();
    for (const Json& input : inputs) {
        const QString id = dynamicInputId(input);
        if (id.isEmpty()) continue;
        const Json* drafted = json::find(draft, id.toStdString());
        const Json* raw = drafted ? drafted : json::find(input, "value");
        Json value = normalizeViewInputValue(input, raw ? *raw : Json(""));
        if (value.is_null()) value = "";
        if (dynamicInputKind(input) == u"number" && !json::textOf(value).isEmpty()) {
            const QString text = json::textOf(value).trimmed();
            bool ok = false;
            // Whole numbers are tried first because a double cannot hold every 64-bit integer
            // exactly. So `42` becomes an integer and `3.50` the double 3.5, read with the C
            // locale whatever the system's is. Text that is no finite number stays as it was.
            const qlonglong whole = text.toLongLong(&ok);
            if (ok) {
                value = whole;
            } else {
                const double number = QLocale::c().toDouble(text, &ok);
                if (ok && std::isfinite(number)) value = number;
            }
        }
        values[id.toStdString()] = value;
    }
    return values;
}

// With inputs, the text is a heading line followed by one line per filled input; otherwise
// displayText wins, then the choice wording, then the label. A missing label becomes `执行操作` at
// once, while an empty one falls to the default of its case, such as `提交表单` for a form.
QString dynamicActionDisplayText(const Json& action, const std::vector<Json>& actions, int index,
                                 const std::vector<Json>& inputs, const Json& values, bool choiceCard) {
    const QString label = json::find(action, "label") ? cardText(action, "label") : QStringLiteral("执行操作");
    const QString explicitText = cardText(action, "displayText");
    if (!inputs.empty()) {
        QStringList lines{!explicitText.isEmpty() ? explicitText : !label.isEmpty() ? label : QStringLiteral("提交表单")};
        for (const Json& input : inputs) {
            const QString id = dynamicInputId(input);
            const Json* value = id.isEmpty() ? nullptr : json::find(values, id.toStdString());
            if (!value || json::textOf(*value).isEmpty()) continue;
            QString shown = json::textOf(*value);
            if (dynamicInputKind(input) == u"select") {
                for (const Json& option : mapsAt(input, "options")) {
                    const Json* optionValue = json::find(option, "value");
                    // Values are compared as text, so an option value 1 matches the entered `1`.
                    // The first match ends the search; if it has no label, the raw value is shown.
                    if (!optionValue || json::textOf(*optionValue) != shown) continue;
                    const Json* optionLabel = orvane::json::findPresent(option, "label");
                    if (optionLabel) shown = json::textOf(*optionLabel);
                    break;
                }
            }
            const Json* inputLabel = json::find(input, "label");
            lines << (inputLabel ? json::textOf(*inputLabel) : id) + QStringLiteral("：") + shown;
        }
        return lines.join(QLatin1Char('\n'));
    }
    if (!explicitText.isEmpty()) return explicitText;
    if (choiceCard) {
        const QString hint = dynamicChoiceHint(actions, index);
        QString text = QStringLiteral("选择") + (label.isEmpty() ? QStringLiteral("操作") : label);
        if (!hint.isEmpty()) text += QStringLiteral("（") + hint + QStringLiteral("）");
        return text;
    }
    return label.isEmpty() ? QStringLiteral("执行操作") : label;
}

// Later writes replace earlier ones of the same name: the action's own meta, then the entries of
// pageParams, then `pageParams` as a whole, the token and the form values. Empty parts are not
// written, so a `values` entry from pageParams survives when there are no form values.
Json dynamicActionMeta(const Json& action, const Json& pageParams, const QString& token, const Json& values) {
    Json meta = Json::object();
    const Json* own = json::find(action, "meta");
    if (own && own->is_object())
        for (const auto& [key, value] : own->items()) meta[key] = value;
    for (const auto& [key, value] : pageParams.items()) meta[key] = value;
    if (!pageParams.empty()) meta["pageParams"] = pageParams;
    if (!token.isEmpty()) meta["callbackToken"] = token.toStdString();
    if (!values.empty()) meta["values"] = values;
    return meta;
}

// Splits text into the units a reader sees as one character, so that typing does not stop inside
// an emoji or before a combining mark.
QStringList graphemeClusters(const QString& text) {
    QStringList chars;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype from = 0;
    bool openFlag = false;  // the last cluster is a lone regional indicator
    while (finder.toNextBoundary() != -1) {
        const qsizetype to = finder.position();
        if (to <= from) continue;
        const QString cluster = text.mid(from, to - from);
        from = to;
        // The finder splits a flag into its two regional indicators; a flag is one character.
        const bool indicator = isRegionalIndicator(cluster);
        // Indicators pair up from the left: four in a row make two flags, three make one flag and
        // a single letter. openFlag is set only after a cluster was appended, so last() has an
        // element here.
        if (indicator && openFlag) {
            chars.last() += cluster;
            openFlag = false;
            continue;
        }
        chars << cluster;
        openFlag = indicator;
    }
    return chars;
}

// Keys hold the index in allBlocks, and for sections also the index in the nested list, so the
// caller of revealSegment must count the same way. Blocks without text take no segment but still
// count as an index. A text `你好`, a divider and a section with the text `abc` give `b:0` from 0
// and `s:2:0` from 2.
std::vector<TypingSegment> buildTypingSegments(const std::vector<Json>& allBlocks) {
    std::vector<TypingSegment> segments;
    int start = 0;
    auto add = [&](QString key, const Json& block) {
        QStringList chars = graphemeClusters(dynamicBlockText(block));
        if (chars.isEmpty()) return;
        // Taken before `chars` is moved into the segment, which leaves the list without its
        // contents.
        const int count = int(chars.size());
        segments.push_back({std::move(key), std::move(chars), start});
        start += count;
    };
    for (int i = 0; i < int(allBlocks.size()); ++i) {
        const Json& block = allBlocks[size_t(i)];
        const QString type = cardText(block, "type");
        if (isTypedBlock(type)) {
            add(QStringLiteral("b:%1").arg(i), block);
        } else if (type == u"section") {
            const std::vector<Json> nested = mapsAt(block, "blocks");
            for (int j = 0; j < int(nested.size()); ++j)
                if (isTypedBlock(cardText(nested[size_t(j)], "type")))
                    add(QStringLiteral("s:%1:%2").arg(i).arg(j), nested[size_t(j)]);
        }
    }
    return segments;
}

int typingTotal(const std::vector<TypingSegment>& segments) {
    int total = 0;
    for (const TypingSegment& s : segments) total += int(s.chars.size());
    return total;
}

// Division rounded up, so the tick budget holds: 94 characters go one per tick, 95 go two per tick
// in 48 ticks, and 300 go four per tick in 75.
int typingCharsPerTick(int total) {
    if (total < 1) return 1;
    return std::max(1, (total + kTypingTickBudget - 1) / kTypingTickBudget);
}

// typedChars counts across all segments, so each one subtracts its start and clamps the rest. With
// segments of 2 and 3 characters, 3 typed show the first in full and one character of the second.
// A key without a segment gets its text whole, so blocks that are not typed stay visible.
QString revealSegment(const std::vector<TypingSegment>& segments, bool active, int typedChars, const QString& key,
                      const QString& text) {
    if (!active) return text;
    for (const TypingSegment& s : segments) {
        if (s.key != key) continue;
        const int n = std::clamp(typedChars - s.start, 0, int(s.chars.size()));
        return s.chars.mid(0, n).join(QString());
    }
    return text;
}

// Use this for both recording and looking up a typed message, as the key depends on which ids it
// has: the server id, then the client id, then the local one.
QString typingMessageKey(const ChatMessage& message) {
    if (message.serverId() && !message.serverId()->isEmpty()) return *message.serverId();
    if (message.clientId() && !message.clientId()->isEmpty()) return *message.clientId();
    return message.localId();
}

// One set for the whole process, created on first use and not stored beyond it. It has no lock, so
// it must be used from one thread.
QSet<QString>& typedMessageKeys() {
    static QSet<QString> keys;
    return keys;
}

// Cards of others are typed once while young; cards with inputs or a consumed action are not. The
// style test runs over allBlocks, so an identity or credit report block beyond the cap also
// prevents typing. The set of typed keys is only read here, so the caller has to record the
// message.
bool shouldTypeCard(const ChatMessage& message, const DynamicCardContent& content,
                    const std::vector<TypingSegment>& segments, qint64 nowMs) {
    if (message.isMine() || message.actionConsumed() || !content.inputs.empty() || segments.empty()) return false;
    for (const Json& block : content.allBlocks) {
        const QString style = cardText(block, "style");
        if (style == u"identity" || style == u"credit-report") return false;
    }
    if (typedMessageKeys().contains(typingMessageKey(message))) return false;
    // Whole seconds truncated towards zero; a send time in the future counts as young.
    const qint64 ageSeconds = (nowMs - message.sentAt().toMSecsSinceEpoch()) / 1000;
    return ageSeconds < kTypingMaxAgeSeconds;
}

// Only the first ten characters are read, so a date with a time works too; an unreadable one gives
// today. The range ends on 1 January ten years ahead: with a today in 2025, a value of 2035-03-01
// is clamped to 2035-01-01.
DatePickerStart datePickerStart(const QString& value, const QDate& today) {
    const QDate first(kFirstPickerYear, 1, 1);
    const QDate last(today.year() + kPickerYearsAhead, 1, 1);
    QDate initial = QDate::fromString(value.trimmed().left(10), Qt::ISODate);
    if (!initial.isValid()) initial = today;
    return {std::clamp(initial, first, last), first, last};
}

// Hour and minute are taken and further parts ignored, so `9:05:30` gives 09:05. `25:00`, or a
// text with a date in front, falls back to the current time without its seconds.
QTime timePickerStart(const QString& value, const QTime& now) {
    const QStringList parts = value.split(QLatin1Char(':'));
    if (parts.size() >= 2) {
        bool hourOk = false;
        bool minuteOk = false;
        const int hour = parts[0].trimmed().toInt(&hourOk);
        const int minute = parts[1].trimmed().toInt(&minuteOk);
        if (hourOk && minuteOk && QTime::isValid(hour, minute, 0)) return QTime(hour, minute);
    }
    return QTime(now.hour(), now.minute());
}

// The first blank becomes the `T` of the ISO form, which lets it read what formatPickedDateTime
// writes. Empty or unreadable text gives an invalid QDateTime, so callers must check isValid().
QDateTime parseDynamicDateTime(const QString& value) {
    QString text = value.trimmed();
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank >= 0) text[blank] = QLatin1Char('T');
    return text.isEmpty() ? QDateTime() : QDateTime::fromString(text, Qt::ISODate);
}

QString formatPickedDate(const QDate& date) { return date.toString(QStringLiteral("yyyy-MM-dd")); }

QString formatPickedTime(const QTime& time) { return time.toString(QStringLiteral("HH:mm")); }

// Seconds are fixed at zero, as the time is formatted to the minute: 6 May 2024 and 9:05 give
// `2024-05-06 09:05:00`.
QString formatPickedDateTime(const QDate& date, const QTime& time) {
    return formatPickedDate(date) + QLatin1Char(' ') + formatPickedTime(time) + QStringLiteral(":00");
}

}  // namespace orvane
