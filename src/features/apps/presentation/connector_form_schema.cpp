/*
 * Turns the raw JSON of a connector view into what its form or workspace body shows, and turns the
 * user's pick back into an action to send. adaptConnectorFormSchema comes first: its blocks are
 * filtered by visibleConnectorBlocks, and its inputs help chooseConnectorBody pick the body. The
 * same inputs then seed a draft, which collectConnectorValues turns into values that
 * buildConnectorDisplayText puts into words and connectorEmittedAction packs into the action's
 * payload. The functions keep no state between calls and work on copies, so the view passed in is
 * not changed.
 */
#include "features/apps/presentation/connector_form_schema.h"

#include "core/validation/view_input_validation.h"

#include <QRegularExpression>
#include <QSet>

namespace orvane {

namespace {

// Lower case, because walkConnectorBlocks lowers a row's type before looking it up here. A
// key-value row of another type stays a plain row.
const QStringList kConnectorInputTypes = {"text", "textarea", "select", "number", "date", "time", "datetime"};
const QStringList kVisibleConnectorKinds = {"text",    "markdown", "keyValue",   "kv",   "notice",        "divider",
                                            "section", "profile",  "actionGrid", "list", "messageHistory"};

QString textAt(const Json& object, const char* key) { return json::readString(object, key); }

// The first of `keys` whose trimmed text is not empty; "" when none.
QString firstFilledText(const Json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        const QString text = connectorTrimmedText(object, key);
        if (!text.isEmpty()) return text;
    }
    return {};
}

// Copies the blocks depth first and moves key-value rows that are really inputs into `promoted`,
// in the order they are met. Sections recurse with the same `promoted`, so nested rows end up in
// the one form. Entries that are not objects are dropped, as is a key-value block whose "items" is
// not an array; a section stays even when nothing is left inside it.
Json walkConnectorBlocks(const Json& blocks, std::vector<Json>& promoted) {
    Json out = Json::array();
    if (!blocks.is_array()) return out;
    for (const Json& entry : blocks) {
        if (!entry.is_object()) continue;
        Json block = entry;
        const QString kind = connectorTrimmedText(block, "type");
        if (kind == u"section") {
            block["blocks"] = walkConnectorBlocks(json::valueAt(entry, "blocks"), promoted);
        } else if (kind == u"keyValue" || kind == u"kv") {
            const Json& items = json::valueAt(entry, "items");
            if (!items.is_array()) continue;
            Json kept = Json::array();
            for (const Json& item : items) {
                if (!item.is_object()) {
                    kept.push_back(item);
                    continue;
                }
                const QString type = connectorTrimmedText(item, "type").toLower();
                const QString label = json::firstText(item, {"label", "title", "key"}).trimmed();
                QString id = json::firstText(item, {"id", "key"}).trimmed();
                // A row may name itself by its caption alone: {"title": "City", "type": "Text"}
                // becomes an input with id "City", type "text" and label "City". A row with
                // neither id nor caption cannot be keyed in the form, so it stays a row.
                if (id.isEmpty()) id = label;
                if (!kConnectorInputTypes.contains(type) || id.isEmpty()) {
                    kept.push_back(item);
                    continue;
                }
                Json input = item;
                input["id"] = id.toStdString();
                input["type"] = type.toStdString();
                input["label"] = (label.isEmpty() ? id : label).toStdString();
                promoted.push_back(normalizeConnectorInput(input));
            }
            // A block whose rows all moved into the form disappears instead of showing up empty;
            // one that arrived with no rows goes the same way.
            if (kept.empty()) continue;
            block["items"] = kept;
        }
        out.push_back(std::move(block));
    }
    return out;
}

QString inputIdText(const Json& input) { return textAt(input, "id"); }

}  // namespace

bool isVisibleConnectorBlock(const Json& block) {
    const Json* type = json::findPresent(block, "type");
    return type && kVisibleConnectorKinds.contains(json::textOf(*type));
}

// Gives an input a trimmed, lower-case type, so " Number " becomes "number" and a missing type
// becomes "text". The type is set before the value is normalized, because normalizeViewInputValue
// receives the copy with the cleaned type. A value that normalizes to null is removed, so the
// result never carries a null "value".
Json normalizeConnectorInput(const Json& input) {
    Json copy = input.is_object() ? input : Json::object();
    const Json* type = json::findPresent(copy, "type");
    copy["type"] = type ? json::textOf(*type).trimmed().toLower().toStdString() : std::string("text");
    const Json value = normalizeViewInputValue(copy, json::valueAt(input, "value"));
    if (value.is_null()) {
        copy.erase("value");
    } else {
        copy["value"] = value;
    }
    return copy;
}

std::vector<Json> parseConnectorInputs(const Json& value) {
    std::vector<Json> inputs;
    if (!value.is_array()) return inputs;
    for (const Json& entry : value) {
        if (!entry.is_object()) continue;
        Json input = normalizeConnectorInput(entry);
        // The id keys both the draft and the sent values, so an input with a blank one is left
        // out.
        if (inputIdText(input).trimmed().isEmpty()) continue;
        inputs.push_back(std::move(input));
    }
    return inputs;
}

// Explicit inputs win over promoted rows with the same id, and among promoted rows the first wins.
// Promoted rows come first in the result: rows a, b, a with an explicit b give a from the rows,
// then the explicit b. Repeated ids within the explicit inputs are kept.
ConnectorFormSchema adaptConnectorFormSchema(const Json& blocks, const Json& inputs) {
    ConnectorFormSchema schema;
    std::vector<Json> promoted;
    schema.blocks = walkConnectorBlocks(blocks, promoted);
    const std::vector<Json> explicitInputs = parseConnectorInputs(inputs);
    QSet<QString> taken;
    for (const Json& input : explicitInputs) taken.insert(inputIdText(input));
    for (Json& input : promoted) {
        const QString id = inputIdText(input);
        if (taken.contains(id)) continue;
        taken.insert(id);
        schema.inputs.push_back(std::move(input));
    }
    schema.inputs.insert(schema.inputs.end(), explicitInputs.begin(), explicitInputs.end());
    return schema;
}

Json visibleConnectorBlocks(const Json& adaptedBlocks) {
    Json visible = Json::array();
    for (const Json& block : adaptedBlocks)
        if (isVisibleConnectorBlock(block)) visible.push_back(block);
    return visible;
}

// "type" wins over "action". The fallback is returned as given, without lower-casing.
QString connectorActionKind(const Json& action, const QString& fallback) {
    for (const char* key : {"type", "action"}) {
        if (const Json* value = json::findPresent(action, key)) return json::textOf(*value).toLower();
    }
    return fallback;
}

bool isConnectorCallback(const Json& action) {
    const QString kind = connectorActionKind(action, QStringLiteral("callback"));
    return kind == u"callback" || kind == u"app.callback";
}

// The order of the checks matters: loading hides whatever content the view has, and a notice
// appears only when there is no visible block, action or input to show instead. After that, an
// input or a callback action forces the form even when the workspace is allowed. A view with only
// an "openView" action, say, gets the workspace.
ConnectorBody chooseConnectorBody(const ConnectorView& view, const ConnectorFormSchema& schema, bool allowWorkspace) {
    const QString state = view.normalizedState();
    if (state == u"loading") return ConnectorBody::Loading;
    const bool bare = visibleConnectorBlocks(schema.blocks).empty() && view.actions.empty() && schema.inputs.empty();
    if (bare && (state == u"empty" || state == u"error" || state == u"bind_required")) return ConnectorBody::Notice;
    bool hasCallback = false;
    for (const Json& action : view.actions) {
        if (!action.is_object()) continue;
        // Called without a fallback, so an action that names no kind does not force the form here.
        const QString kind = connectorActionKind(action);
        hasCallback = hasCallback || kind == u"callback" || kind == u"app.callback";
    }
    if (!allowWorkspace || !schema.inputs.empty() || hasCallback) return ConnectorBody::Form;
    return ConnectorBody::Workspace;
}

// The type is compared with its case kept, and an unknown type becomes the caption itself.
QString connectorActionLabel(const Json& action) {
    const QString label = connectorTrimmedText(action, "label");
    if (!label.isEmpty()) return label;
    const Json* type = json::findPresent(action, "type");
    if (!type) return QStringLiteral("操作");
    const QString kind = json::textOf(*type);
    if (kind == u"openView") return QStringLiteral("打开");
    if (kind == u"newSession") return QStringLiteral("新会话");
    if (kind == u"selectContext") return QStringLiteral("选择上下文");
    if (kind == u"callback") return QStringLiteral("执行");
    if (kind == u"url" || kind == u"open_url") return QStringLiteral("打开链接");
    return kind;
}

QString connectorChipLabel(const Json& action) {
    const QString caption = firstFilledText(action, {"label", "title"});
    if (!caption.isEmpty()) return caption;
    const QString kind = textAt(action, "type");
    if (kind == u"openView") return QStringLiteral("打开");
    if (kind == u"newSession") return QStringLiteral("新建会话");
    if (kind == u"callback") return QStringLiteral("执行");
    return kind.isEmpty() ? QStringLiteral("操作") : kind;
}

std::vector<Json> collectConnectorSkills(const Json& visibleBlocks, const Json& actions) {
    // These point into `visibleBlocks` and `actions`, so neither may change before the loop below
    // is done. Grid items go in first and therefore win over a "selectContext" action with the
    // same key.
    std::vector<const Json*> candidates;
    for (const Json& block : visibleBlocks) {
        if (textAt(block, "type") != u"actionGrid") continue;
        const Json& items = json::valueAt(block, "items");
        if (!items.is_array()) continue;
        for (const Json& item : items)
            if (item.is_object()) candidates.push_back(&item);
    }
    if (actions.is_array()) {
        for (const Json& action : actions)
            if (action.is_object() && textAt(action, "type") == u"selectContext") candidates.push_back(&action);
    }
    std::vector<Json> skills;
    QSet<QString> keys;
    for (const Json* candidate : candidates) {
        const Json* nested = json::findPresent(*candidate, "action");
        const Json& action = nested && nested->is_object() ? *nested : *candidate;
        const QString kind = textAt(action, "type");
        if (kind.isEmpty()) continue;
        QString caption = firstFilledText(*candidate, {"label", "title"});
        if (caption.isEmpty()) caption = firstFilledText(action, {"label", "title"});
        if (caption.isEmpty()) caption = QStringLiteral("操作");
        // The context token identifies a skill. Without one, two "openView" items captioned "Open"
        // share the key "openView:Open" and only the first is kept, while differing tokens keep
        // both.
        QString key = connectorTrimmedText(action, "contextToken");
        if (key.isEmpty()) key = kind + QLatin1Char(':') + caption;
        if (keys.contains(key)) continue;
        keys.insert(key);
        Json copy = action;
        // Copies the tile's caption into the action, so connectorActionLabel later gives the same
        // text instead of a generic one.
        if (connectorTrimmedText(action, "label").isEmpty()) copy["label"] = caption.toStdString();
        skills.push_back(Json{{"label", caption.toStdString()}, {"title", caption.toStdString()}, {"action", copy}});
    }
    return skills;
}

std::vector<Json> collectConnectorChips(const Json& actions) {
    std::vector<Json> chips;
    if (!actions.is_array()) return chips;
    for (const Json& action : actions)
        if (action.is_object() && textAt(action, "type") != u"selectContext") chips.push_back(action);
    return chips;
}

// Both limits are inclusive: 620 gives four columns, 619 and 440 give three, 439 gives two.
int connectorGridColumns(int width) {
    if (width >= 620) return 4;
    if (width >= 440) return 3;
    return 2;
}

Json connectorStartingDraft(const std::vector<Json>& inputs) {
    Json draft = Json::object();
    for (const Json& input : inputs) {
        const Json* value = json::findPresent(input, "value");
        if (value && !json::textOf(*value).isEmpty()) draft[inputIdText(input).toStdString()] = *value;
    }
    return draft;
}

// Each input gets an entry, "" when it has no value. A draft entry takes precedence even when it
// is empty text, so a field the user cleared does not fall back to the input's starting value.
Json collectConnectorValues(const std::vector<Json>& inputs, const Json& draft) {
    Json values = Json::object();
    for (const Json& input : inputs) {
        const std::string id = inputIdText(input).toStdString();
        const Json* fromDraft = json::find(draft, id);
        Json raw = fromDraft ? *fromDraft : Json(json::readString(input, "value").toStdString());
        Json value = normalizeViewInputValue(input, raw);
        if (value.is_null()) value = "";
        const QString text = json::textOf(value).trimmed();
        if (textAt(input, "type") == u"number" && !text.isEmpty()) {
            bool isInteger = false;
            const qlonglong integer = text.toLongLong(&isInteger, 10);
            bool isDecimal = false;
            const double decimal = text.toDouble(&isDecimal);
            // The integer reading is tried first, so "42" is sent as 42 and "1.5" as 1.5. Digits
            // beyond 64 bits fail as an integer and go out as a decimal, and text that is no
            // number, such as "-", stays text.
            if (isInteger) {
                value = qint64(integer);
            } else if (isDecimal) {
                value = decimal;
            }
        }
        values[id] = std::move(value);
    }
    return values;
}

// With inputs, the result is a first line (the explicit text or the caption) followed by one
// "label：value" line for each filled input. Without inputs it is the explicit text, else the
// caption, worded as a choice when `asChoice` is set.
QString buildConnectorDisplayText(const Json& action, int position, bool asChoice, const std::vector<Json>& inputs,
                                  const Json& values, const Json& allActions) {
    const QString caption = connectorActionLabel(action).trimmed();
    QString explicitText;
    // A "displayText" on the action itself hides the payload's, even when it is blank.
    if (json::findPresent(action, "displayText")) {
        explicitText = connectorTrimmedText(action, "displayText");
    } else if (const Json* payload = json::findPresent(action, "payload"); payload && payload->is_object()) {
        explicitText = connectorTrimmedText(*payload, "displayText");
    }
    if (!inputs.empty()) {
        QStringList lines{explicitText.isEmpty() ? caption : explicitText};
        for (const Json& input : inputs) {
            const QString id = inputIdText(input);
            const Json* value = json::findPresent(values, id.toStdString());
            if (!value) continue;
            QString text = json::textOf(*value);
            if (text.isEmpty()) continue;
            if (textAt(input, "type") == u"select") {
                const Json& options = json::valueAt(input, "options");
                if (options.is_array()) {
                    for (const Json& option : options) {
                        if (!option.is_object() || textAt(option, "value") != text) continue;
                        text = json::findPresent(option, "label") ? textAt(option, "label") : text;
                        // `text` now holds the option's label; going on would compare that label
                        // with the remaining option values.
                        break;
                    }
                }
            }
            const QString label = json::findPresent(input, "label") ? textAt(input, "label") : id;
            lines << label + QStringLiteral("：") + text;
        }
        return lines.join(QLatin1Char('\n'));
    }
    if (!explicitText.isEmpty()) return explicitText;
    if (!asChoice) return caption;
    QString hint = firstFilledText(action, {"subtitle", "description", "hint"});
    // Choices with the same caption are told apart by number. The count includes this action,
    // hence more than one; with two actions labelled "北京" and no hint, position 1 reads "选择北京（候选
    // 2）".
    if (hint.isEmpty() && allActions.is_array()) {
        int same = 0;
        for (const Json& other : allActions)
            if (other.is_object() && firstFilledText(other, {"label", "title"}) == caption) ++same;
        if (same > 1) hint = QStringLiteral("候选 %1").arg(position + 1);
    }
    return QStringLiteral("选择") + caption + (hint.isEmpty() ? QString() : QStringLiteral("（") + hint + QStringLiteral("）"));
}

// Other payload keys survive, while "values" and "displayText" are overwritten. A payload that is
// not an object is replaced by a new one.
Json connectorEmittedAction(const Json& action, const Json& values, const QString& displayText) {
    Json copy = action;
    const Json* own = json::findPresent(action, "payload");
    Json payload = own && own->is_object() ? *own : Json::object();
    payload["values"] = values;
    payload["displayText"] = displayText.toStdString();
    copy["payload"] = std::move(payload);
    return copy;
}

// Must accept unfinished typing, so "", "-", "." and "12." pass as well as "-3.5". The whole text
// has to match, which refuses "+3", "1e5" and "1.2.3".
bool isConnectorNumberText(const QString& text) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(R"(-?[0-9]*\.?[0-9]*)")));
    return pattern.match(text).hasMatch();
}

}  // namespace orvane
