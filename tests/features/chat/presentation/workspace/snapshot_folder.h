#pragma once

#include "core/widgets/ui_snapshot.h"

#include <QHash>
#include <QTemporaryDir>

namespace chat_test {

// A folder of its own for this run's renders of `name`, under the build tree's snapshot
// folder; kept after the run for a person to look at, never compared.
inline QString snapshotFolder(const QString& name) {
    static QHash<QString, QString> made;
    if (!made.contains(name)) {
        QTemporaryDir dir(ui_test::snapshotDir() + QLatin1Char('/') + name + QStringLiteral("-XXXXXX"));
        dir.setAutoRemove(false);
        made.insert(name, dir.path());
    }
    return made.value(name);
}

}  // namespace chat_test
