/*
 * Maps the server's update answer to an AppUpgradeCheck and derives which update routes it
 * permits; flags of the wrong type quietly read as false, whereas a malformed number fails the
 * whole read.
 */
#include "domain/upgrade/app_upgrade_check.h"

#include "core/errors/app_errors.h"

namespace orvane {

namespace {

const QString kRecord = QStringLiteral("AppUpgradeCheck");

bool isTrue(const Json& object, std::string_view key) {
    const Json* value = json::findPresent(object, key);
    return value && value->is_boolean() && value->get<bool>();
}

QString text(const Json& object, std::string_view key, const QString& fallback = {}) {
    const Json* value = json::findPresent(object, key);
    return value ? json::textOf(*value) : fallback;
}

}  // namespace

AppUpgradeCheck AppUpgradeCheck::fromJson(const Json& data) {
    if (!data.is_object())
        throw JsonMappingError(kRecord, QString(), QStringLiteral("Expected an object, got ") + json::typeName(data));
    const StrictReader reader(data, kRecord);
    AppUpgradeCheck check;
    check.hasUpdate = isTrue(data, "hasUpdate");
    check.forceUpdate = isTrue(data, "forceUpdate");
    check.versionName = text(data, "versionName");
    check.versionCode = reader.integer("versionCode");
    // The member's own default serves as the fallback, so an answer without a type counts as
    // "full".
    check.updateType = text(data, "updateType", check.updateType);
    check.downloadUrl = text(data, "downloadUrl");
    check.storeUrl = text(data, "storeUrl");
    check.fileSize = reader.integer("fileSize");
    check.fileMd5 = text(data, "fileMd5");
    check.changelog = text(data, "changelog");
    return check;
}

bool AppUpgradeCheck::canSilentInstall() const {
    return hasUpdate && updateType == QStringLiteral("full") && !downloadUrl.isEmpty();
}

bool AppUpgradeCheck::canDownload() const {
    // Either URL is enough for either type: a "full" update with only a storeUrl passes here but
    // not in canSilentInstall.
    return hasUpdate && (updateType == QStringLiteral("full") || updateType == QStringLiteral("store")) &&
           (!downloadUrl.isEmpty() || !storeUrl.isEmpty());
}

}  // namespace orvane
