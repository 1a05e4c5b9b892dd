#pragma once

// Hostile texts: every human text the server sends (names, nicknames, remarks, signatures,
// announcements, descriptions, titles, previews, message texts, card fields, form values,
// error messages) becomes about a megabyte of mixed scripts — Chinese, Latin, Arabic (right to
// left), emoji, a long word without a break point — and line breaks, so that a screen showing
// any of them unbounded freezes or overflows where a test sees it.
//
// It works on the answers as they leave, not on the records: a text counts as human when it
// holds a character beyond ASCII. Ids, tokens, enumerations, times, numbers and addresses are
// ASCII and stay as they are, so the client still works; a string that is itself a JSON
// document (a message's content) is changed inside. The same text always becomes the same
// hostile text, so a value that must match another (a selected option) still matches. Every
// hostile text begins with the original and ends with kHostileEnd: a place that shows a text
// whole holds that mark.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

namespace devserver {

using Json = nlohmann::ordered_json;

struct HostileTexts {
    // Size of each hostile text in UTF-8 bytes.
    qsizetype textBytes = qsizetype(1) << 20;
    // Hostile bytes one answer may carry; the texts after it are short hostile ones (a few
    // kilobytes, the same mix), so an answer stays inside what the client accepts.
    qsizetype budgetBytes = qsizetype(32) << 20;
};

// The last characters of every hostile text.
inline constexpr char16_t kHostileEnd[] = u"【全文完】";

// The hostile form of a human text (`original` first, kHostileEnd last), about `bytes` long.
QString hostileText(const QString& original, qsizetype bytes);
// True for a text the transform changes: one with a character beyond ASCII that is no address
// and not already hostile.
bool isHumanText(const QString& text);
// Every human text in `value`, in place, within the options' budget.
void makeHostile(Json& value, const HostileTexts& options);
// A JSON body with its human texts made hostile; any other body unchanged.
QByteArray hostileBody(const QByteArray& body, const HostileTexts& options);

}  // namespace devserver
