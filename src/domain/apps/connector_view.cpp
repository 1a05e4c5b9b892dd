/*
 * Turns loosely shaped JSON into views and actions, and builds the request bodies sent back for
 * them. An action is first merged: fields scattered over a nested action, payloads and a data
 * object are gathered into one object, kept as raw, from which the type, the keys and the accessor
 * texts are then derived. Lookups treat null as absent, so a null does not hide a value held
 * elsewhere. The body builders share connectorSurface, which gives each request the same surface
 * form.
 */
#include "domain/apps/connector_view.h"

#include <cmath>
#include <limits>

namespace orvane {

namespace {

// Null counts as not held, so the merge in ConnectorAction::fromJson may overwrite it from a later
// source.
bool holdsConnectorKey(const Json& object, std::string_view key) { return json::findPresent(object, key) != nullptr; }

// The result points into object and is valid only while object lives unchanged.
const Json* objectAt(const Json& object, std::string_view key) {
    const Json* value = json::findPresent(object, key);
    return value && value->is_object() ? value : nullptr;
}

// Only the container is checked: a value that is no array gives an empty one, while odd elements
// are copied along for the readers to skip.
Json arrayCopy(const Json& object, std::string_view key) {
    const Json* value = json::findPresent(object, key);
    return value && value->is_array() ? *value : Json::array();
}

std::optional<qint64> readTtl(const Json& object) {
    const Json* value = json::findPresent(object, "ttlSeconds");
    if (!value) return std::nullopt;
    if (value->is_number_integer() || value->is_number_unsigned()) return value->get<qint64>();
    if (value->is_number_float()) {
        const double number = value->get<double>();
        // Converting a double outside the qint64 range is undefined, so it is refused first. The
        // maximum rounds up to 2^63 as a double, hence >= rather than >. NaN and infinity stop
        // here too, while 90.7 passes and becomes 90.
        if (!std::isfinite(number) || std::abs(number) >= double(std::numeric_limits<qint64>::max())) {
            return std::nullopt;
        }
        return qint64(std::trunc(number));
    }
    return json::parseIntText(json::textOf(*value));
}

}  // namespace

QString connectorTrimmedText(const Json& object, std::string_view key) {
    const Json* value = json::findPresent(object, key);
    return value ? json::textOf(*value).trimmed() : QString();
}

// Searches depth first, and an object's own key wins over one in its children. In {"a":[{"k":1}]}
// the object is depth 0, the array 1 and the element 2. The depth limit also bounds the recursion
// on deeply nested input. The result points into value.
const Json* connectorNestedField(const Json& value, std::string_view key, int depth) {
    if (depth >= kConnectorNestedSearchDepth) return nullptr;
    if (value.is_array()) {
        for (const Json& element : value) {
            if (const Json* found = connectorNestedField(element, key, depth + 1)) return found;
        }
        return nullptr;
    }
    if (value.is_object()) {
        if (const Json* own = json::findPresent(value, key)) return own;
        for (const auto& [name, child] : value.items()) {
            (void)name;
            if (const Json* found = connectorNestedField(child, key, depth + 1)) return found;
        }
    }
    return nullptr;
}

QString connectorSurfaceSessionId(const Json& object) {
    const QString own = connectorTrimmedText(object, "surfaceSessionId");
    if (!own.isEmpty()) return own;
    // A blank own id is treated like a missing one, so the surface object still gets its turn.
    if (const Json* surface = objectAt(object, "surface")) {
        for (const char* key : {"sessionId", "surfaceSessionId"}) {
            const QString text = connectorTrimmedText(*surface, key);
            if (!text.isEmpty()) return text;
        }
    }
    const Json* nested = connectorNestedField(object, "surfaceSessionId");
    return nested ? json::textOf(*nested).trimmed() : QString();
}

ConnectorView ConnectorView::fromJson(const Json& object) {
    ConnectorView view;
    // Without a state the default "ready" stays; an empty text that was sent replaces it.
    if (const Json* state = json::findPresent(object, "state")) view.state = json::textOf(*state);
    view.title = json::readString(object, "title");
    view.message = json::readString(object, "message");
    view.blocks = arrayCopy(object, "blocks");
    if (const Json* inputs = json::findPresent(object, "inputs")) view.inputs = *inputs;
    view.actions = arrayCopy(object, "actions");
    view.ttlSeconds = readTtl(object);
    view.surfaceSessionId = connectorSurfaceSessionId(object);
    return view;
}

ConnectorAction ConnectorAction::fromJson(const Json& object) {
    const Json* nested = objectAt(object, "action");
    // The nested action is the base, so its fields win over those around it. Input that is no
    // object starts from an empty one, which keeps the key writes below valid.
    Json merged = nested ? *nested : (object.is_object() ? object : Json::object());

    // Order is precedence, because a key already held is skipped. With
    // {"type":"card","action":{"viewKey":"v1"},"payload":{"type":"openView","url":"u"}} the type
    // becomes "card" from the outer object and only the url comes from the payload. The pointers
    // reach into object, not into merged, so writing to merged leaves them valid.
    std::vector<const Json*> sources;
    if (nested) {
        if (const Json* nestedPayload = objectAt(*nested, "payload")) sources.push_back(nestedPayload);
    }
    sources.push_back(&object);
    if (const Json* payload = objectAt(object, "payload")) sources.push_back(payload);
    if (const Json* data = objectAt(object, "data")) sources.push_back(data);
    for (const Json* source : sources) {
        for (std::string_view key : kConnectorMergedKeys) {
            if (holdsConnectorKey(merged, key)) continue;
            if (const Json* value = json::findPresent(*source, key)) merged[std::string(key)] = *value;
        }
    }
    // These three may sit deeper than the sources above, so they are searched for throughout
    // object, but only when still missing.
    for (std::string_view key : {std::string_view("sessionInitToken"), std::string_view("surfaceSessionId"),
                                 std::string_view("surface")}) {
        if (holdsConnectorKey(merged, key)) continue;
        if (const Json* found = connectorNestedField(object, key)) merged[std::string(key)] = *found;
    }
    // Display texts often sit beside a nested action rather than in it. An outer title alone, such
    // as "Open", fills both label and title.
    if (nested) {
        const auto takeFirst = [&](std::string_view target, std::initializer_list<std::string_view> keys) {
            if (holdsConnectorKey(merged, target)) return;
            for (std::string_view key : keys) {
                if (const Json* value = json::findPresent(object, key)) {
                    merged[std::string(target)] = *value;
                    return;
                }
            }
        };
        takeFirst("label", {"label", "title"});
        takeFirst("title", {"title"});
        takeFirst("description", {"description", "subtitle"});
    }

    ConnectorAction action;
    action.type = connectorTrimmedText(merged, "type");
    // The kind may also be the string under "action"; an object there is not a kind. Failing that,
    // a session-init token implies one: {"sessionInitToken":"t1"} becomes "switchSession".
    if (action.type.isEmpty()) {
        const Json* named = json::findPresent(merged, "action");
        const QString namedKind = named && named->is_string() ? json::textOf(*named).trimmed() : QString();
        if (!namedKind.isEmpty()) {
            action.type = namedKind;
        } else if (!connectorTrimmedText(merged, "sessionInitToken").isEmpty()) {
            action.type = QStringLiteral("switchSession");
        }
    }
    action.viewKey = json::readString(merged, "viewKey");
    action.key = json::readString(merged, "key");
    if (const Json* payload = objectAt(merged, "payload")) action.payload = *payload;
    // Moved last, since the reads above still need merged.
    action.raw = std::move(merged);
    return action;
}

QString ConnectorAction::label() const {
    // Presence decides, not content: a blank label gives "" and the title is not consulted.
    for (const char* key : {"label", "title"}) {
        if (holdsConnectorKey(raw, key)) return connectorTrimmedText(raw, key);
    }
    return {};
}

QString ConnectorAction::displayText() const {
    if (payload) {
        if (holdsConnectorKey(*payload, "displayText")) return connectorTrimmedText(*payload, "displayText");
    }
    if (holdsConnectorKey(raw, "displayText")) return connectorTrimmedText(raw, "displayText");
    return label();
}

std::optional<Json> ConnectorAction::values() const {
    if (!payload) return std::nullopt;
    if (const Json* values = objectAt(*payload, "values")) return *values;
    return std::nullopt;
}

QString ConnectorAction::actionId() const {
    // Here a blank id does fall through to the key, unlike the presence tests in label and
    // displayText.
    const QString id = connectorTrimmedText(raw, "id");
    return id.isEmpty() ? key.trimmed() : id;
}

bool ConnectorAction::isResumableSession() const {
    // The kinds match case-sensitively; fromJson has already trimmed type.
    const bool resumingKind = type == u"openView" || type == u"switchSession" || type == u"resumeSession";
    return resumingKind && !sessionInitToken().isEmpty();
}

Json connectorSurface(const QString& surfaceSessionId) {
    Json surface = Json::object();
    surface["type"] = "app_chat";
    if (!surfaceSessionId.isEmpty()) surface["sessionId"] = surfaceSessionId.toStdString();
    return surface;
}

Json connectorBootstrapBody(const QString& surfaceSessionId, const std::optional<QString>& sessionInitToken) {
    Json body = Json::object();
    body["surface"] = connectorSurface(surfaceSessionId);
    if (sessionInitToken && !sessionInitToken->isEmpty()) body["sessionInitToken"] = sessionInitToken->toStdString();
    return body;
}

Json connectorResolveBody(const QString& surfaceSessionId, const std::optional<QString>& viewKey,
                          const std::optional<QString>& viewToken) {
    Json body = Json::object();
    body["surface"] = connectorSurface(surfaceSessionId);
    if (viewToken && !viewToken->isEmpty()) body["viewToken"] = viewToken->toStdString();
    if (viewKey && !viewKey->isEmpty()) body["viewKey"] = viewKey->toStdString();
    return body;
}

Json connectorInteractionBody(const QString& surfaceSessionId, const std::optional<QString>& actionId,
                              const QString& callbackToken, const QString& displayText,
                              const std::optional<Json>& values) {
    Json body = Json::object();
    body["surface"] = connectorSurface(surfaceSessionId);
    if (actionId && !actionId->isEmpty()) body["actionId"] = actionId->toStdString();
    body["callbackToken"] = callbackToken.toStdString();
    // An empty object from ConnectorAction::values is dropped here, so the key is sent only when
    // there is something in it.
    if (values && !values->empty()) body["values"] = *values;
    const QString text = displayText.trimmed();
    if (!text.isEmpty()) body["displayText"] = text.toStdString();
    return body;
}

}  // namespace orvane
