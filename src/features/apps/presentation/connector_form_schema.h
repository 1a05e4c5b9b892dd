#pragma once

// The pure rules behind ConnectorViewWidget: which body a view gets, which blocks show, how
// inputs are gathered from a view (key-value rows that are inputs move into the form), the
// captions of actions and chips, the skills of the workspace, and what leaves the form when
// the user picks an action (collected values and a display text).

#include "domain/apps/connector_view.h"

#include <QString>

#include <vector>

namespace orvane {

// The eleven kinds shown at the top level of a view ("type" compared exactly).
bool isVisibleConnectorBlock(const Json& block);

enum class ConnectorBody { Loading, Notice, Form, Workspace };

// The adapted blocks (input rows moved out) and the form's inputs.
struct ConnectorFormSchema {
    Json blocks = Json::array();
    std::vector<Json> inputs;
};
ConnectorFormSchema adaptConnectorFormSchema(const Json& blocks, const Json& inputs);
std::vector<Json> parseConnectorInputs(const Json& value);
Json normalizeConnectorInput(const Json& input);

// The visible top-level blocks of an adapted schema.
Json visibleConnectorBlocks(const Json& adaptedBlocks);
ConnectorBody chooseConnectorBody(const ConnectorView& view, const ConnectorFormSchema& schema, bool allowWorkspace);

// The lower-cased text of "type", else of "action" (when a text), else `fallback`.
QString connectorActionKind(const Json& action, const QString& fallback = {});
// A "callback" or "app.callback" action (a missing kind counts as a callback).
bool isConnectorCallback(const Json& action);

// Caption of an action in the form's action row.
QString connectorActionLabel(const Json& action);
// Caption of a chip of the workspace body.
QString connectorChipLabel(const Json& action);

// The skills of the workspace body: each {"label", "title", "action"}, unique by key.
std::vector<Json> collectConnectorSkills(const Json& visibleBlocks, const Json& actions);
// Chips: the view's action objects that are not "selectContext".
std::vector<Json> collectConnectorChips(const Json& actions);
// Columns of the skill grid for the width available.
int connectorGridColumns(int width);

// The starting draft: each input whose "value" has a non-empty text.
Json connectorStartingDraft(const std::vector<Json>& inputs);
// The values sent for the inputs, numbers read for "number" inputs.
Json collectConnectorValues(const std::vector<Json>& inputs, const Json& draft);
// The text that stands for the choice in the conversation.
QString buildConnectorDisplayText(const Json& action, int position, bool asChoice, const std::vector<Json>& inputs,
                                  const Json& values, const Json& allActions);
// The action object that leaves the form: a copy whose payload holds "values" and "displayText".
Json connectorEmittedAction(const Json& action, const Json& values, const QString& displayText);

// Whether text may be typed into a "number" input.
bool isConnectorNumberText(const QString& text);

}  // namespace orvane
