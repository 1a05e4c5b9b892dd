#pragma once

// What a dynamic card shows and reports, without a screen: its look, title and actions, the
// typing reveal's arithmetic, the inputs' current values, the values and texts an action
// reports, and the start values of the pickers.

#include "domain/chat/chat_message.h"

#include "core/serialization/json_readers.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTime>

#include <optional>
#include <vector>

namespace orvane {

inline constexpr int kDynamicCardMaxBlocks = 12;
inline constexpr int kTypingTickMs = 32;
inline constexpr int kTypingMaxAgeSeconds = 45;

enum class DynamicCardLook { creditReport, summary, form, choice, plain };

// A dynamic card's payload as the card reads it.
struct DynamicCardContent {
    Json payload = Json::object();
    std::vector<Json> allBlocks;  // every block map
    std::vector<Json> blocks;     // the first 12, the ones drawn
    std::vector<Json> actions;
    std::vector<Json> inputs;
    std::optional<QString> title;  // none: no title
    QString subtitle;
    QString badge;
    int creditBlock = -1;  // index into blocks of the first "creditReport" block
    bool summary = false;
    bool form = false;
    bool choice = false;

    DynamicCardLook look() const;
    int width() const;  // 400 summary, 380 form, 360 otherwise, 440 credit report
};
DynamicCardContent readDynamicCard(const ChatMessage& message);

// Actions.
QString dynamicActionKind(const Json& action);  // lower case, "callback" when none
bool isCallbackKind(const QString& kind);
bool isDynamicChoiceCard(const std::vector<Json>& actions, const Json& payload);
QString dynamicActionReportKey(const Json& action);
QString dynamicChoiceHint(const std::vector<Json>& actions, int index);
bool isDynamicActionSelected(const std::vector<Json>& actions, int index, std::optional<int> selectedIndex,
                             const QString& consumedActionKey);

// Inputs.
QString dynamicInputId(const Json& input);    // trimmed
QString dynamicInputKind(const Json& input);  // lower case, "text" when none
bool dynamicInputEnabled(const Json& input, bool submitting, bool consumed);
// The value an input shows: its draft when there is one, else its "value", normalised; ""
// when none.
QString dynamicInputText(const Json& input, const Json& draft);
// The drafts a card starts with: each input's non-empty normalised "value".
Json initialDynamicDraft(const std::vector<Json>& inputs);
// The values an action reports, by input id; numbers of "number" inputs as numbers.
Json collectDynamicValues(const std::vector<Json>& inputs, const Json& draft);
QString dynamicActionDisplayText(const Json& action, const std::vector<Json>& actions, int index,
                                 const std::vector<Json>& inputs, const Json& values, bool choiceCard);
// The meta of a report: the action's "meta", the page parameters flat and whole, the token
// and the values, in that order.
Json dynamicActionMeta(const Json& action, const Json& pageParams, const QString& token, const Json& values);

// Typing reveal.
struct TypingSegment {
    QString key;  // "b:<i>" or "s:<i>:<j>"
    QStringList chars;  // user-perceived characters
    int start = 0;
};
QStringList graphemeClusters(const QString& text);
std::vector<TypingSegment> buildTypingSegments(const std::vector<Json>& allBlocks);
int typingTotal(const std::vector<TypingSegment>& segments);
int typingCharsPerTick(int total);
// The part of `text` shown under `key` after `typedChars` characters (the whole text when
// the reveal does not run or the key has no segment).
QString revealSegment(const std::vector<TypingSegment>& segments, bool active, int typedChars, const QString& key,
                      const QString& text);
QString typingMessageKey(const ChatMessage& message);
// Keys of the messages whose reveal ran or was passed over in this process.
QSet<QString>& typedMessageKeys();
// Whether a card types: incoming, unconsumed, no summary styles, no inputs, some text, not
// typed before in this process, younger than 45 s.
bool shouldTypeCard(const ChatMessage& message, const DynamicCardContent& content,
                    const std::vector<TypingSegment>& segments, qint64 nowMs);

// Pickers.
struct DatePickerStart {
    QDate initial;
    QDate first;
    QDate last;
};
// Starts at the value (ISO date) or today, clamped into the range offered: 1 January 2000 to
// 1 January of the current year plus 10 (a value outside it would leave the picker without a
// valid day).
DatePickerStart datePickerStart(const QString& value, const QDate& today);
QTime timePickerStart(const QString& value, const QTime& now);
// A date-time value ("2024-05-06 07:08:00" or ISO), invalid when it is none.
QDateTime parseDynamicDateTime(const QString& value);
QString formatPickedDate(const QDate& date);
QString formatPickedTime(const QTime& time);
QString formatPickedDateTime(const QDate& date, const QTime& time);

}  // namespace orvane
