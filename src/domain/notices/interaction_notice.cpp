/*
 * Reads one notice from JSON and answers questions about its kind and route. fromJson first turns
 * extraData into a route, then lets top-level fields fill what the route lacks, and reads the
 * other texts through stringOf, which folds blank and "null" texts into one missing form. The
 * queries use the stored fields alone, so workflowInstanceId depends on the id that parsing may
 * have filled in from elsewhere.
 */
#include "domain/notices/interaction_notice.h"

#include "core/serialization/flexible_date_time.h"

#include <QStringList>

#include <cmath>

namespace orvane {

namespace {

const QString kNull = QStringLiteral("null");

struct ParsedExtraData {
    QString routeKey;
    QMap<QString, QString> params;
};

// Any value of the extra data (an object, or JSON text of one) to a route; anything else,
// malformed JSON included, to no route.
ParsedExtraData parseExtraData(const Json* raw) {
    if (!raw || raw->is_null()) return {};
    Json object;
    if (raw->is_object()) {
        object = *raw;
    } else {
        const QString text = json::textOf(*raw).trimmed();
        if (text.isEmpty() || text == kNull) return {};
        // The false turns parse exceptions off, so malformed text yields a discarded value instead
        // of a throw.
        object = Json::parse(text.toStdString(), nullptr, false);
        if (!object.is_object()) return {};  // a list, a scalar or a parse failure
    }
    ParsedExtraData parsed;
    parsed.routeKey = notice_reading::stringOf(json::find(object, "routeKey"));
    if (const Json* params = json::find(object, "params"); params && params->is_object()) {
        for (const auto& [key, value] : params->items()) {
            // A null parameter leaves its key out, so the id fallback below can still fill it; the
            // text "null" keeps the key with an empty value, which holds that fallback back.
            if (value.is_null()) continue;
            const QString text = json::textOf(value).trimmed();
            parsed.params.insert(QString::fromStdString(key), text == kNull ? QString() : text);
        }
    }
    // An id in the params wins over the object's own id, and that over instanceId; {"instanceId":
    // 42} alone gives id "42".
    if (!parsed.params.contains(QStringLiteral("id"))) {
        const Json* id = json::findPresent(object, "id");
        if (!id) id = json::find(object, "instanceId");
        const QString value = notice_reading::stringOf(id);
        if (!value.isEmpty()) parsed.params.insert(QStringLiteral("id"), value);
    }
    return parsed;
}

}  // namespace

namespace notice_reading {

QString stringOf(const Json* value, const QString& fallback) {
    if (!value || value->is_null()) return fallback;
    QString text;
    if (value->is_array()) {
        // A list of texts (a title sent as ["a", "b"]) reads as its items, not as JSON; a
        // nested list or object item keeps its JSON form, so the reading stays one level deep.
        QStringList items;
        // ["a", " ", "null", "b"] gives "a, b"; when no item is left the join is empty and the
        // fallback applies.
        for (const Json& item : *value) {
            const QString part = json::textOf(item).trimmed();
            if (!part.isEmpty() && part != kNull) items << part;
        }
        text = items.join(QStringLiteral(", "));
    } else {
        text = json::textOf(*value).trimmed();
    }
    return text.isEmpty() || text == kNull ? fallback : text;
}

qint64 integerOf(const Json& value) {
    if (value.is_number_integer() || value.is_number_unsigned()) return value.get<qint64>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        return std::isfinite(number) ? qint64(std::trunc(number)) : 0;
    }
    if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
    return json::parseIntText(json::textOf(value)).value_or(0);
}

}  // namespace notice_reading

InteractionNotice InteractionNotice::fromJson(const Json& object) {
    using notice_reading::stringOf;
    auto text = [&object](const char* key) { return stringOf(json::find(object, key)); };
    InteractionNotice notice;
    const ParsedExtraData extra = parseExtraData(json::find(object, "extraData"));
    // The route key inside extraData outranks the top-level one.
    notice.routeKey = extra.routeKey.isEmpty() ? text("routeKey") : extra.routeKey;
    notice.routeParams = extra.params;
    const QString bizId = text("bizId");
    // Tests values rather than keys, so an id stored empty is replaced: params {"id": "null"} with
    // bizId "7" end as id "7". A filled instanceId keeps bizId out.
    if (notice.routeParams.value(QStringLiteral("id")).isEmpty() &&
        notice.routeParams.value(QStringLiteral("instanceId")).isEmpty() && !bizId.isEmpty())
        notice.routeParams.insert(QStringLiteral("id"), bizId);
    // The plain id steps in when noticeId is missing, blank or "null".
    notice.id = stringOf(json::find(object, "noticeId"), text("id"));
    notice.bizType = text("bizType");
    notice.processStatus = text("processStatus");
    notice.title = text("title");
    notice.content = text("content");
    // Only 1 counts as read, which true, "1" and 1.5 also come to.
    notice.isRead = notice_reading::integerOf(json::valueAt(object, "readStatus")) == 1;
    notice.senderNickname = text("senderNickname");
    notice.senderAvatar = text("senderAvatar");
    if (const Json* time = json::find(object, "receiveTime")) notice.receiveTime = FlexibleDateTimeConverter::fromJson(*time);
    return notice;
}

bool InteractionNotice::actionable() const {
    static const QStringList kinds{QStringLiteral("FRIEND_REQUEST"), QStringLiteral("GROUP_INVITE"),
                                   QStringLiteral("GROUP_JOIN_REQUEST"), QStringLiteral("COMPANY_INVITE")};
    // The empty string makes a notice without a status count as waiting. Statuses match in these
    // exact spellings, while the kind is upper-cased first.
    static const QStringList waiting{QString(), QStringLiteral("PENDING"), QStringLiteral("pending"),
                                     QStringLiteral("0")};
    return kinds.contains(bizType.toUpper()) && waiting.contains(processStatus);
}

bool InteractionNotice::isWorkflowNotice() const {
    return bizType == u"workflow_update" || bizType.toUpper() == u"WORKFLOW_NOTIFY" || routeKey == u"workflow_detail";
}

std::optional<QString> InteractionNotice::workflowInstanceId() const {
    // Presence decides, not content: an id stored empty gives none even beside a filled
    // instanceId.
    const QString id = routeParams.contains(QStringLiteral("id")) ? routeParams.value(QStringLiteral("id"))
                                                                 : routeParams.value(QStringLiteral("instanceId"));
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

}  // namespace orvane
