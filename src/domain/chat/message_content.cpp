/*
 * Turns the content text of a message into objects, plain text and one-line summaries. The text is
 * decoded once, mapIn picks the leading object, payloadIn steps into its "content" where that
 * holds an object, and summaryFor chooses the wording by message type. The overloads taking a
 * QString decode for themselves and then use those taking decoded values. These hand out
 * references into the decode result, so the caller must keep that result alive while using them.
 */
#include "domain/chat/message_content.h"

#include "core/serialization/bounded_json.h"
#include "core/serialization/json_readers.h"
#include "domain/chat/dynamic_card_adapters.h"

#include <QRegularExpression>
#include <QStringList>

namespace message_content {
namespace {

// The readers return references, so "nothing found" needs an object that outlives the call.
const Json kEmptyObject = Json::object();

// First object of a decoded value: the object itself or an array's leading object.
const Json& firstObject(const Json& value) {
    if (value.is_object()) return value;
    if (value.is_array() && !value.empty() && value.front().is_object()) return value.front();
    return kEmptyObject;
}

// Drops white space at the end only, so the file label without a name, "[文件] ", becomes "[文件]".
QString trimmedRight(const QString& s) {
    qsizetype end = s.size();
    while (end > 0 && s[end - 1].isSpace()) --end;
    return s.left(end);
}

// Label, then a blank and the detail when the detail is not empty.
QString labelled(const QString& label, const QString& detail) {
    return detail.isEmpty() ? label : label + u' ' + detail;
}

// Walks depth first and keeps document order.
// {"content":[{"type":"text","value":"Hi"},{"type":"image","value":"x"}]} gives only "Hi": the
// outer object has no type and is searched through its members, the text node adds its value, and
// the image node is passed over.
void collectNodeTexts(const Json& value, QStringList& pieces) {
    if (value.is_array()) {
        for (const Json& element : value) collectNodeTexts(element, pieces);
        return;
    }
    if (!value.is_object()) return;
    if (isTextNode(value)) {
        const Json& v = orvane::json::valueAt(value, "value");
        // "text" stands in only when "value" is missing or null; an empty "value" adds nothing.
        const QString piece = orvane::json::textOf(v.is_null() ? orvane::json::valueAt(value, "text") : v).trimmed();
        if (!piece.isEmpty()) pieces.append(piece);
        return;
    }
    // A node of some other type is skipped with all it contains, so its urls and names do not leak
    // into the plain text.
    if (!orvane::json::textOf(orvane::json::valueAt(value, "type")).trimmed().isEmpty()) return;
    for (const Json& child : value) collectNodeTexts(child, pieces);
}

}  // namespace

// Plain text of an already trimmed content whose decode result is given.
QString plainTextOf(const QString& trimmed, const std::optional<Json>& decoded);

std::optional<Json> parseJsonUtf8(std::string_view utf8) {
    // Nesting bounded like everything else from the server. Without exceptions: a syntax
    // error and a number beyond a double ("1e999") both give a discarded value, and
    // plain-text content costs no throw.
    Json parsed = orvane::json::parseBounded(utf8);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

std::optional<Json> parseJson(const QString& text) {
    return parseJsonUtf8(text.toStdString());
}

std::optional<Json> decode(const QString& content) {
    if (content.isEmpty()) return std::nullopt;
    auto parsed = parseJson(content);
    // A JSON null counts as no content, so callers need only one test for "nothing there".
    if (!parsed || parsed->is_null()) return std::nullopt;
    return parsed;
}

const Json& mapIn(const std::optional<Json>& decoded) {
    return decoded ? firstObject(*decoded) : kEmptyObject;
}

// {"content":[{"duration":3}]} gives the inner object, while {"content":"hi"} and
// {"content":["hi"]} give the outer map back. The result refers into `map`.
const Json& payloadIn(const Json& map) {
    const Json& inner = orvane::json::valueAt(map, "content");
    if (inner.is_object() || (inner.is_array() && !inner.empty() && inner.front().is_object()))
        return firstObject(inner);
    return map;
}

QString nestedContentText(const Json& map, const Json& payload) {
    const Json& outer = orvane::json::valueAt(map, "contentText");
    // An outer value that is present but blank still wins: the result is then empty and the
    // payload is not asked.
    if (!outer.is_null()) return orvane::json::textOf(outer).trimmed();
    return orvane::json::textOf(orvane::json::valueAt(payload, "contentText")).trimmed();
}

// A blank content decodes to nothing, so the map of a blank content is empty as well.
Json mapFromContent(const QString& content) {
    // The return value is copied before the temporary decode result is destroyed, so the reference
    // from mapIn is still valid here.
    return mapIn(decode(content));
}

Json payloadFromContent(const QString& content) {
    const std::optional<Json> decoded = decode(content);
    return payloadIn(mapIn(decoded));
}

QString nestedContentText(const QString& content) {
    const std::optional<Json> decoded = decode(content);
    const Json& map = mapIn(decoded);
    return nestedContentText(map, payloadIn(map));
}

// The type is compared untrimmed: "text " is no text node, and being a non-blank type it also
// stops collectNodeTexts from looking inside.
bool isTextNode(const Json& node) {
    const QString type = orvane::json::textOf(orvane::json::valueAt(node, "type"));
    return type == u"text" || type == u"emoji" || type == u"mention" || type == u"link";
}

QString summaryFor(const QString& type, const QString& content) {
    // The labels of images and videos are fixed, so their content is not parsed at all.
    if (type == u"image" || type == u"video") return summaryFor(type, content, std::nullopt, Json::object());
    const auto decoded = decode(content);
    return summaryFor(type, content, decoded, payloadIn(mapIn(decoded)));
}

QString summaryFor(const QString& type, const QString& content, const std::optional<Json>& decoded,
                   const Json& p) {
    if (type == u"image") return QStringLiteral("[图片]");
    if (type == u"audio") {
        if (!decoded || !decoded->is_object()) return QStringLiteral("[语音]");
        const Json& duration = orvane::json::valueAt(*decoded, "duration");
        // {"duration":5} gives "[语音] 5秒"; an object without a duration gives "[语音] 0秒".
        return QStringLiteral("[语音] ") + (duration.is_null() ? QStringLiteral("0") : orvane::json::textOf(duration)) +
               QStringLiteral("秒");
    }
    if (type == u"file") {
        if (!decoded || !decoded->is_object()) return QStringLiteral("[文件]");
        return trimmedRight(QStringLiteral("[文件] ") + orvane::json::textOf(orvane::json::valueAt(*decoded, "fileName")));
    }
    if (type == u"video") return QStringLiteral("[视频]");

    // Types that have a layout of their own below. Any other type, "text" and unknown ones
    // included, is summarised as plain text.
    const bool structured = type == u"html" || type == u"system" || type == u"table" || type == u"business_card" ||
                            type == u"contact_card" || type == u"customer_card" || type == u"dynamic_card" ||
                            type == u"workflow_card";
    if (!structured) {
        // The decode result stands for the trimmed text unless trimming removed something.
        if (content.size() == content.trimmed().size()) return plainTextOf(content, decoded);
        // Trimming can turn unreadable content into JSON: a leading U+3000 is white space to Qt
        // but a syntax error to the parser. The given decode result may therefore be missing, and
        // the trimmed text is parsed afresh.
        return plainText(content);
    }

    if (type == u"html") return stripHtml(orvane::json::textOf(orvane::json::valueAt(p, "html")));
    if (type == u"system") {
        const Json& t = orvane::json::valueAt(p, "text");
        const QString value = orvane::json::textOf(t.is_null() ? orvane::json::valueAt(p, "value") : t).trimmed();
        return value.isEmpty() ? QStringLiteral("[系统消息]") : value;
    }
    if (type == u"table") {
        // Title and row count are each optional: title "A" with two rows gives "[表格] A 2 行", and
        // no title and no rows leave the bare label.
        QString summary = labelled(QStringLiteral("[表格]"), orvane::json::textOf(orvane::json::valueAt(p, "title")).trimmed());
        const Json& rows = orvane::json::valueAt(p, "rows");
        if (rows.is_array() && !rows.empty())
            summary += u' ' + QString::number(rows.size()) + QStringLiteral(" 行");
        return summary;
    }
    if (type == u"business_card" || type == u"contact_card")
        return labelled(QStringLiteral("[名片]"), orvane::json::textOf(orvane::json::valueAt(p, "nickname")).trimmed());
    if (type == u"customer_card") return labelled(QStringLiteral("[客户]"), orvane::json::textOf(orvane::json::valueAt(p, "title")).trimmed());
    if (type == u"dynamic_card") {
        const QString title = dynamic_card::adaptedDynamicCardTitle(p);
        return title.isEmpty() ? QStringLiteral("[卡片消息]") : title;
    }
    // workflow_card
    const Json& title = orvane::json::valueAt(p, "title");
    // The template name replaces a missing or null title, not a blank one.
    return labelled(QStringLiteral("[审批]"), orvane::json::textOf(title.is_null() ? orvane::json::valueAt(p, "templateName") : title).trimmed());
}

QString plainText(const QString& content) {
    const QString t = content.trimmed();
    // Only text that opens like a list or an object is decoded, so a message "123" stays as typed
    // although it is valid JSON.
    if (!t.startsWith(u'[') && !t.startsWith(u'{')) return t;
    return plainTextOf(t, decode(t));
}

// Reached with broken JSON or with JSON that holds no text nodes, the last part strips the syntax
// instead of showing it: [{type:text,value:Hi}] does not parse and ends as "text,Hi".
QString plainTextOf(const QString& t, const std::optional<Json>& decoded) {
    if (t.isEmpty()) return {};
    if (!t.startsWith(u'[') && !t.startsWith(u'{')) return t;
    if (decoded) {
        QStringList pieces;
        collectNodeTexts(*decoded, pieces);
        const QString joined = pieces.join(u' ').trimmed();
        if (!joined.isEmpty()) return joined;
    }
    // JavaScript's \b: the key word must not follow an ASCII word character.
    static const QRegularExpression keyLabels(QStringLiteral("(?<![A-Za-z0-9_])(type|value|content):"));
    QString stripped = t;
    // Quotes must go before the key labels: in "type": a quote stands between the word and its
    // colon, and the pattern needs them adjacent.
    stripped.remove(QRegularExpression(QStringLiteral("[\\[\\]{}\"]")));
    stripped.remove(keyLabels);
    return stripped.trimmed();
}

// Tags are removed before entities are decoded, so an escaped "&lt;b&gt;" survives as the visible
// text "<b>". Line breaks are converted first, as the general tag pattern would swallow them.
QString stripHtml(const QString& markup) {
    static const QRegularExpression lineBreakTag(QStringLiteral("<br\\s*/?>"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    QString s = markup;
    s.replace(lineBreakTag, QStringLiteral("\n"));
    s.remove(tag);
    // One pass over the entities: what a decoded entity produces is never decoded again.
    static const struct {
        QLatin1String entity;
        QChar replacement;
    } kEntities[] = {{QLatin1String("&nbsp;"), u' '},
                     {QLatin1String("&amp;"), u'&'},
                     {QLatin1String("&lt;"), u'<'},
                     {QLatin1String("&gt;"), u'>'}};
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size();) {
        bool replaced = false;
        if (s[i] == u'&') {
            for (const auto& e : kEntities) {
                if (QStringView(s).mid(i).startsWith(e.entity)) {
                    out += e.replacement;
                    i += e.entity.size();
                    replaced = true;
                    break;
                }
            }
        }
        // An entity outside the table, such as "&quot;", is copied through character by character.
        if (!replaced) out += s[i++];
    }
    return out.trimmed();
}

}  // namespace message_content
