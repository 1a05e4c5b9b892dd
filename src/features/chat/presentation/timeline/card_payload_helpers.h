#pragma once

#include "core/serialization/json_readers.h"

#include <QColor>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace orvane {

// Tolerant readers of the server-driven JSON of card messages; they never fail.

// The map elements of a list, in order; anything that is not a list gives none.
std::vector<Json> cardMapList(const Json& value);
// One card block reduced to plain text ("" at worst). Nesting deeper than the reader's
// bound yields "" for the deeper part, so hostile JSON cannot exhaust the stack.
QString dynamicBlockText(const Json& block);
// The background of a notice block by its tone ("kind", else "level").
QColor dynamicNoticeColor(const Json& block);

// The transient bar through which the timeline and its message views tell the outcome of an
// action: the text on the default background, or for an error the sentence made of it, in
// red.
void showTimelineNotice(QWidget* context, const QString& message, bool isError = false);
// The same bar with an action ("文件已保存" with "打开"); it stays until used or replaced.
void showTimelineActionNotice(QWidget* context, const QString& message, const QString& actionLabel,
                              std::function<void()> action);

}  // namespace orvane
