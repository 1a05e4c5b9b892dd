#pragma once

// The server-described views of an app installation (ConnectorView) and the user's choices
// in them (ConnectorAction), read tolerantly: a value's text is the string itself or the
// written form of a number or flag, a null counts as absent, arrays expected to hold objects
// skip anything else, and no decoder fails on odd value types. Also the bodies of the three
// installation calls (bootstrap, view resolution, interaction report).

#include "core/serialization/json_readers.h"

#include <QString>

#include <optional>
#include <string_view>

namespace orvane {

// The thirteen keys an action takes from its payload, data and nested action, in this order.
inline constexpr std::string_view kConnectorMergedKeys[] = {
    "type",        "sessionInitToken", "surfaceSessionId", "viewToken", "viewKey",
    "callbackToken", "contextToken",   "placeholder",      "key",       "displayText",
    "payload",     "surface",          "url"};

// How deep the nested-field search looks: the object itself and six levels below it.
inline constexpr int kConnectorNestedSearchDepth = 7;

// The first value found for `key` at or below `value` (an array counts as a level), or
// nullptr; a null value counts as absent.
const Json* connectorNestedField(const Json& value, std::string_view key, int depth = 0);

// The surface session id of a view or action object: its "surfaceSessionId", else its
// "surface" object's "sessionId" or "surfaceSessionId", else the first "surfaceSessionId"
// found below it; trimmed, "" when none.
QString connectorSurfaceSessionId(const Json& object);

// The trimmed text of a key's value, "" when absent or null.
QString connectorTrimmedText(const Json& object, std::string_view key);

struct ConnectorView {
    QString state = QStringLiteral("ready");  // as received; readers trim and lower-case it
    QString title;
    QString message;
    Json blocks = Json::array();
    Json inputs;  // as received; only an array is used
    Json actions = Json::array();
    std::optional<qint64> ttlSeconds;
    QString surfaceSessionId;

    static ConnectorView fromJson(const Json& object);
    // The state trimmed and lower-cased.
    QString normalizedState() const { return state.trimmed().toLower(); }
};

struct ConnectorAction {
    QString type;     // trimmed; "" when no kind can be found
    QString viewKey;  // not trimmed
    QString key;      // not trimmed
    std::optional<Json> payload;  // the merged "payload" when it is an object
    Json raw = Json::object();    // the merged object every derived value is read from

    static ConnectorAction fromJson(const Json& object);

    QString label() const;
    QString contextToken() const { return connectorTrimmedText(raw, "contextToken"); }
    QString sessionInitToken() const { return connectorTrimmedText(raw, "sessionInitToken"); }
    QString callbackToken() const { return connectorTrimmedText(raw, "callbackToken"); }
    QString viewToken() const { return connectorTrimmedText(raw, "viewToken"); }
    QString url() const { return connectorTrimmedText(raw, "url"); }
    QString surfaceSessionId() const { return connectorSurfaceSessionId(raw); }
    // The payload's "displayText", else the merged one, else the label; trimmed.
    QString displayText() const;
    // The payload's "values" when that is an object.
    std::optional<Json> values() const;
    // "id" when not blank, else the key; trimmed.
    QString actionId() const;
    // An "openView", "switchSession" or "resumeSession" with a session-init token.
    bool isResumableSession() const;
};

// {"type": "app_chat"} with "sessionId" only when the session id is not empty.
Json connectorSurface(const QString& surfaceSessionId);
// The body of a bootstrap: "surface", then "sessionInitToken" when given and not empty.
Json connectorBootstrapBody(const QString& surfaceSessionId, const std::optional<QString>& sessionInitToken);
// The body of a view resolution: "surface", then "viewToken" and "viewKey", each when given
// and not empty.
Json connectorResolveBody(const QString& surfaceSessionId, const std::optional<QString>& viewKey,
                          const std::optional<QString>& viewToken);
// The body of an interaction: "surface", "actionId" when not empty, "callbackToken" always,
// "values" when a non-empty object, "displayText" trimmed when not empty.
Json connectorInteractionBody(const QString& surfaceSessionId, const std::optional<QString>& actionId,
                              const QString& callbackToken, const QString& displayText,
                              const std::optional<Json>& values);

}  // namespace orvane
