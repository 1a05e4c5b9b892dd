#pragma once

// The server's answer to "is there a newer build": read strictly where a decision depends on
// it (the flags count only as the JSON value true; the numbers must be JSON numbers), any
// value as text elsewhere.

#include "core/serialization/json_readers.h"

#include <QString>

namespace orvane {

struct AppUpgradeCheck {
    bool hasUpdate = false;
    bool forceUpdate = false;
    QString versionName;
    qint64 versionCode = 0;
    // "full" (download and install) or "store" (hand over to the store page).
    QString updateType = QStringLiteral("full");
    QString downloadUrl;
    QString storeUrl;
    qint64 fileSize = 0;
    QString fileMd5;
    QString changelog;

    // Throws JsonMappingError for data that is not an object, or for a "versionCode" or
    // "fileSize" that is not a number.
    static AppUpgradeCheck fromJson(const Json& data);

    bool canSilentInstall() const;
    bool canDownload() const;
    bool isStoreUpdate() const { return updateType == QStringLiteral("store") && !storeUrl.isEmpty(); }
};

}  // namespace orvane
