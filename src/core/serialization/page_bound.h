#pragma once

// The bound on the items of one page of a paged list: a page keeps at most the page size it
// asked for. A server that answers more (a broken or hostile one: half a million records for
// a page of 100) has the rest left out unread, with one log line ("im.api"), so one answer
// cannot fill the client's memory whatever its byte size.

#include <QList>
#include <QString>

namespace orvane {

// No bound: a list that was not asked for by page.
inline constexpr qsizetype kUnboundedPage = -1;

// Logs that `what` answered `answered` items where `bound` were asked for.
void logPageCut(const QString& what, qsizetype answered, qsizetype bound);

// Keeps the first `bound` items of `items` (all when `bound` is negative) and logs a cut;
// returns how many were left out.
template <typename T>
qsizetype keepPageItems(QList<T>& items, qsizetype bound, const QString& what) {
    if (bound < 0 || items.size() <= bound) return 0;
    const qsizetype cut = items.size() - bound;
    logPageCut(what, items.size(), bound);
    items.resize(bound);
    return cut;
}

}  // namespace orvane
