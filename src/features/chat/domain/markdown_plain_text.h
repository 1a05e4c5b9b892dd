#pragma once

#include <QString>

// Whether an assistant reply looks like Markdown (emphasis, code, headings, lists, tables
// or rules).
bool looksLikeMarkdown(const QString& text);
// An assistant's Markdown reply as plain text: marks, fences, links, tags and table pipes
// removed, at most one blank line in a row, trimmed.
QString aiReplyToPlainText(const QString& text);
