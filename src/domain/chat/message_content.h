#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

// Pure readers of a message's content text (a JSON array of text nodes, a payload object,
// or plain text), shared by message decoding, the message record and the summaries.
// Only JSON syntax errors are absorbed; they give the documented fallbacks.
namespace message_content {

using Json = nlohmann::ordered_json;

// Parses JSON text; nullopt on a syntax error. Nesting deeper than the readers can walk
// safely and numbers out of range count as syntax errors, so hostile content can neither
// exhaust the stack nor escape as a foreign exception.
std::optional<Json> parseJson(const QString& text);

// parseJson over UTF-8 text, as the server's JSON holds its strings.
std::optional<Json> parseJsonUtf8(std::string_view utf8);

// The parsed content, or nullopt for empty text, a JSON null and invalid JSON.
std::optional<Json> decode(const QString& content);

// First object of the content: an object itself, or an array's first element when that is
// an object; otherwise an empty object.
Json mapFromContent(const QString& content);
// The payload object: mapFromContent's "content" when that is (or starts with) an object,
// else mapFromContent itself.
Json payloadFromContent(const QString& content);
// "contentText" of the content object, else of its payload; trimmed.
QString nestedContentText(const QString& content);

// The same readers over content that is already decoded (decode's result), so one decode
// serves every reader of a message. They refer into `decoded` (or to one shared empty
// object) instead of copying.
const Json& mapIn(const std::optional<Json>& decoded);
const Json& payloadIn(const Json& map);
QString nestedContentText(const Json& map, const Json& payload);

// True when node["type"] is exactly "text", "emoji", "mention" or "link".
bool isTextNode(const Json& node);

// One-line summary of a message of type `type` with content `content`.
QString summaryFor(const QString& type, const QString& content);
// As summaryFor, with the content's decode result and payload already at hand.
QString summaryFor(const QString& type, const QString& content, const std::optional<Json>& decoded,
                   const Json& payload);
// Plain text of a content: its text nodes joined by blanks, or the bare text.
QString plainText(const QString& content);
// Markup reduced to text; entities are decoded once, so "&amp;lt;" reads "&lt;".
QString stripHtml(const QString& markup);

}  // namespace message_content
