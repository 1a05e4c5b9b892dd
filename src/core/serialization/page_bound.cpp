/*
 * Writes one warning for a page answered with too many items; keepPageItems calls it before
 * shortening the list, with both counts.
 */
#include "core/serialization/page_bound.h"

#include <QLoggingCategory>

namespace orvane {

namespace {
Q_LOGGING_CATEGORY(lcApi, "im.api")
}  // namespace

void logPageCut(const QString& what, qsizetype answered, qsizetype bound) {
    qCWarning(lcApi).noquote() << what << "answered" << answered << "items for a page of" << bound << "- kept"
                               << bound << ", left out" << (answered - bound);
}

}  // namespace orvane
