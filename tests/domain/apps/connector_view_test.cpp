// Reading connector views and actions: defaults, the merge of nested action, payload and data,
// the bounded nested search, the surface session id and the three installation bodies.
#include "domain/apps/connector_view.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

Json viewJson(const char* text) { return Json::parse(text); }

// An object holding `key`: `value` `levels` levels below the top, alternating objects and arrays.
Json buried(int levels, const char* key, const char* value) {
    Json inner = Json::object();
    inner[key] = value;
    // Wraps from the inside out, first in an array and then in an object under "n". buried(2, "k",
    // "v") gives {"n":[{"k":"v"}]}, and 0 levels return the bare object.
    for (int i = 0; i < levels; ++i) {
        if (i % 2 == 0) {
            inner = Json::array({inner});
        } else {
            Json wrap = Json::object();
            wrap["n"] = inner;
            inner = wrap;
        }
    }
    return inner;
}

}  // namespace

TEST(ConnectorViewTest, ReadsDefaultsTtlAndOddTypes) {
    // A number of seconds is cut to a whole one (12.9 gives 12) and a numeric string is parsed,
    // but a boolean or other text gives no TTL. The state is kept with its spaces and case, so
    // code that compares it has to normalise it first; null and missing both become "ready".
    struct Row {
        const char* json;
        const char* state;
        std::optional<qint64> ttl;
    } rows[] = {
        {R"({})", "ready", std::nullopt},
        {R"({"state": null, "ttlSeconds": 12.9})", "ready", 12},
        {R"({"state": " Error ", "ttlSeconds": "90"})", " Error ", 90},
        {R"({"state": 3, "ttlSeconds": "soon"})", "3", std::nullopt},
        {R"({"ttlSeconds": true})", "ready", std::nullopt},
    };
    for (const Row& row : rows) {
        const ConnectorView view = ConnectorView::fromJson(viewJson(row.json));
        EXPECT_EQ(view.state, QString::fromUtf8(row.state)) << row.json;
        EXPECT_EQ(view.ttlSeconds, row.ttl) << row.json;
    }
    const ConnectorView odd = ConnectorView::fromJson(
        viewJson(R"({"title": 5, "message": false, "blocks": {"a": 1}, "inputs": "x", "actions": "y"})"));
    EXPECT_EQ(odd.title, QStringLiteral("5"));
    EXPECT_EQ(odd.message, QStringLiteral("false"));
    // blocks and actions must end up as arrays whatever was sent, so that callers can iterate
    // without checking the type. inputs has no such rule and is kept as it came.
    EXPECT_TRUE(odd.blocks.is_array() && odd.blocks.empty());
    EXPECT_TRUE(odd.actions.is_array() && odd.actions.empty());
    EXPECT_EQ(odd.inputs, Json("x"));
}

TEST(ConnectorViewTest, SurfaceSessionIdPrefersOwnThenSurfaceThenNested) {
    // The view's own surfaceSessionId comes first, then sessionId and surfaceSessionId inside
    // surface, then a search through the nested values. Each candidate is trimmed and a blank one
    // counts as missing: in the third row two blanks are skipped before "s2" is found. A surface
    // that is not an object contributes nothing.
    struct Row {
        const char* json;
        const char* id;
    } rows[] = {
        {R"({"surface": {"sessionId": "  s1  "}})", "s1"},
        {R"({"surfaceSessionId": "own", "surface": {"sessionId": "s1"}})", "own"},
        {R"({"surfaceSessionId": "  ", "surface": {"sessionId": " ", "surfaceSessionId": "s2"}})", "s2"},
        {R"({"blocks": [{"items": [{"surfaceSessionId": " deep "}]}]})", "deep"},
        {R"({"surface": "s1"})", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(connectorSurfaceSessionId(viewJson(row.json)), QString::fromUtf8(row.id)) << row.json;
        // The free function and the parsed view must agree on every row, so a change to the lookup
        // order has to reach both.
        EXPECT_EQ(ConnectorView::fromJson(viewJson(row.json)).surfaceSessionId, QString::fromUtf8(row.id)) << row.json;
    }
}

TEST(ConnectorActionTest, KindComesFromTypeNestedActionNameOrSessionToken) {
    // An explicit type wins once trimmed, and a blank one counts as missing, which lets a string
    // in "action" supply the kind. A session token that is not blank implies "switchSession" when
    // no kind is given. When a nested action carries no type, payload or data can still provide
    // it, as in the last row.
    struct Row {
        const char* json;
        const char* kind;
    } rows[] = {
        {R"({"type": " callback "})", "callback"},
        {R"({"action": "openView"})", "openView"},
        {R"({"action": " openView ", "type": "  "})", "openView"},
        {R"({"sessionInitToken": "t1"})", "switchSession"},
        {R"({"sessionInitToken": "   "})", ""},
        {R"({"label": "x"})", ""},
        {R"({"payload": {"type": "url"}})", "url"},
        {R"({"action": {"label": "a"}, "data": {"type": "newSession"}})", "newSession"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ConnectorAction::fromJson(viewJson(row.json)).type, QString::fromUtf8(row.kind)) << row.json;
    }
}

TEST(ConnectorActionTest, NestedActionWinsAndTakesTheOuterCaption) {
    // The nested object becomes the base of the result, and the outer one only fills in what it
    // lacks. The outer subtitle arrives under the name "description".
    const ConnectorAction action = ConnectorAction::fromJson(viewJson(
        R"({"label": "打开客户", "id": "outer", "key": " k1 ", "subtitle": "详情",
            "action": {"type": "openView", "viewKey": "customer", "viewToken": " vt "}})"));
    EXPECT_EQ(action.type, QStringLiteral("openView"));
    EXPECT_EQ(action.viewKey, QStringLiteral("customer"));
    // The accessor trims, so " vt " is returned as "vt".
    EXPECT_EQ(action.viewToken(), QStringLiteral("vt"));
    EXPECT_EQ(action.label(), QStringLiteral("打开客户"));
    EXPECT_EQ(action.raw.value("description", ""), "详情");
    // "id" is not merged: the nested object has none, so the key stands in.
    EXPECT_EQ(action.actionId(), QStringLiteral("k1"));
    // The merged keys follow the nested object's own keys, in their fixed order.
    QStringList keys;
    // The order matters because raw keeps insertion order and can be written out again. The outer
    // object has label before key, yet key comes first in the result, so the order is that of the
    // merge and not of the input.
    for (const auto& [k, v] : action.raw.items()) keys << QString::fromStdString(k);
    EXPECT_EQ(keys, (QStringList{"type", "viewKey", "viewToken", "key", "label", "description"}));
}

TEST(ConnectorActionTest, MergeSourcesInOrder) {
    // The first source with a value wins. Without a nested action the order is the object's own
    // key, then payload, then data, and a null counts as missing. With a nested action, that
    // action's own payload comes before the outer key ("np" beats "outer"), and the outer key
    // comes before the outer data ("outer" beats "d").
    struct Row {
        const char* json;
        const char* callbackToken;
    } rows[] = {
        {R"({"payload": {"callbackToken": "p"}})", "p"},
        {R"({"data": {"callbackToken": "d"}})", "d"},
        {R"({"payload": {"callbackToken": "p"}, "data": {"callbackToken": "d"}})", "p"},
        {R"({"callbackToken": "own", "payload": {"callbackToken": "p"}})", "own"},
        {R"({"callbackToken": null, "payload": {"callbackToken": "p"}})", "p"},
        {R"({"action": {"payload": {"callbackToken": "np"}}, "callbackToken": "outer"})", "np"},
        {R"({"action": {"type": "callback"}, "callbackToken": "outer", "data": {"callbackToken": "d"}})", "outer"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ConnectorAction::fromJson(viewJson(row.json)).callbackToken(), QString::fromUtf8(row.callbackToken))
            << row.json;
    }
}

TEST(ConnectorActionTest, NestedSearchReachesSixLevelsAndNoFurther) {
    for (int levels : {1, 5, 6, 7, 8}) {
        Json object = Json::object();
        object["type"] = "openView";
        // The blocks key itself is the first level, hence levels - 1 wrappers. For 6 the token
        // sits inside five of them and is still found; for 7 it sits inside six and is not.
        object["blocks"] = buried(levels - 1, "sessionInitToken", "deep");
        const ConnectorAction action = ConnectorAction::fromJson(object);
        EXPECT_EQ(action.sessionInitToken(), levels <= 6 ? QStringLiteral("deep") : QString()) << levels;
        // The helper returns a pointer that is null when nothing is found. It is checked next to
        // the accessor so that both keep the same depth limit.
        EXPECT_EQ(connectorNestedField(object, "sessionInitToken") != nullptr, levels <= 6) << levels;
    }
}

TEST(ConnectorActionTest, DerivedValues) {
    const ConnectorAction blankId =
        ConnectorAction::fromJson(viewJson(R"({"id": "  ", "key": "  k2  ", "label": " 提交 "})"));
    // A blank id is treated like a missing one, so the trimmed key takes its place.
    EXPECT_EQ(blankId.actionId(), QStringLiteral("k2"));
    EXPECT_EQ(blankId.displayText(), QStringLiteral("提交"));
    const ConnectorAction withPayload = ConnectorAction::fromJson(
        viewJson(R"({"displayText": "own", "payload": {"displayText": " pay ", "values": {"a": 1}}})"));
    // The payload's text comes before the action's own; the label served above only because
    // neither was present.
    EXPECT_EQ(withPayload.displayText(), QStringLiteral("pay"));
    EXPECT_EQ(withPayload.values(), viewJson(R"({"a": 1})"));
    const ConnectorAction ownText = ConnectorAction::fromJson(viewJson(R"({"displayText": "own", "payload": {}})"));
    EXPECT_EQ(ownText.displayText(), QStringLiteral("own"));
    // A payload without values yields no value at all, which callers can tell apart from an empty
    // object.
    EXPECT_FALSE(ownText.values());

    // Resuming needs both a token that is not blank and a suitable kind. The third row passes
    // because a bare token makes the kind "switchSession". A callback is refused even with a
    // token.
    struct Row {
        const char* json;
        bool resumable;
    } rows[] = {
        {R"({"type": "openView", "sessionInitToken": "t"})", true},
        {R"({"type": "resumeSession", "sessionInitToken": "t"})", true},
        {R"({"sessionInitToken": "t"})", true},
        {R"({"type": "openView", "sessionInitToken": "  "})", false},
        {R"({"type": "callback", "sessionInitToken": "t"})", false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ConnectorAction::fromJson(viewJson(row.json)).isResumableSession(), row.resumable) << row.json;
    }
}

TEST(ConnectorBodiesTest, SurfaceFirstAndConditionalKeysLeftOut) {
    // The surface is written in every case, while an empty session id is left out. For the init
    // token, nullopt and a null string both mean that the key is omitted.
    EXPECT_EQ(connectorBootstrapBody({}, std::nullopt).dump(), R"({"surface":{"type":"app_chat"}})");
    EXPECT_EQ(connectorBootstrapBody(QStringLiteral("s1"), QString()).dump(),
              R"({"surface":{"type":"app_chat","sessionId":"s1"}})");
    EXPECT_EQ(connectorBootstrapBody({}, QStringLiteral("t")).dump(),
              R"({"surface":{"type":"app_chat"},"sessionInitToken":"t"})");
    EXPECT_EQ(connectorResolveBody({}, QString(), QString()).dump(), R"({"surface":{"type":"app_chat"}})");
    // The view token is written before the view key, although the arguments come in the opposite
    // order. The dump comparison fixes this order.
    EXPECT_EQ(connectorResolveBody(QStringLiteral("s"), QStringLiteral("k"), QStringLiteral("t")).dump(),
              R"({"surface":{"type":"app_chat","sessionId":"s"},"viewToken":"t","viewKey":"k"})");
    // callbackToken is the exception among the optional parts: it is written even when empty. The
    // null action id, the empty values object and the blank display text all disappear.
    EXPECT_EQ(connectorInteractionBody({}, QString(), {}, QStringLiteral("  "), Json::object()).dump(),
              R"({"surface":{"type":"app_chat"},"callbackToken":""})");
    // With everything present, the display text is trimmed and comes last, after the values.
    EXPECT_EQ(connectorInteractionBody({}, QStringLiteral("a1"), QStringLiteral("cb"), QStringLiteral(" 好 "),
                                       viewJson(R"({"n": 1})"))
                  .dump(),
              R"({"surface":{"type":"app_chat"},"actionId":"a1","callbackToken":"cb","values":{"n":1},"displayText":"好"})");
}
