#pragma once

#include <QStringList>

#include <nlohmann/json.hpp>

// Reads a JSON list of texts leniently: each element's text form, trimmed, empty ones
// dropped, at most nine kept (a group avatar composes up to nine faces). Not a list: empty.
QStringList readStringList(const nlohmann::ordered_json& value);
