#pragma once

#include <QString>

// Lines of a reply may end in LF, CR LF, a lone CR, U+2028 or U+2029; all count as breaks,
// and the plain text ends its lines in LF.

// Whether an assistant reply looks like Markdown (emphasis, code, headings, lists, tables
// or rules).
bool looksLikeMarkdown(const QString& text);
// An assistant's Markdown reply as plain text: marks, fences, links, tags and table pipes
// removed, at most one blank line in a row, trimmed.
QString aiReplyToPlainText(const QString& text);
