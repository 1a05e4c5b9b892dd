#pragma once

#include "core/serialization/json_readers.h"

namespace orvane {

// The account's notification and privacy settings, kept as the server sends them. A switch
// that is missing reads as its default: every switch on but "notifySilentNight" and
// "allowStrangerMsg".
struct AccountSettings {
    Json values = Json::object();
    bool operator==(const AccountSettings&) const = default;

    bool flag(std::string_view key) const {
        const Json* value = json::find(values, key);
        if (!value || value->is_null()) return key != "notifySilentNight" && key != "allowStrangerMsg";
        return json::toBool(*value);
    }
    bool notifyMessage() const { return flag("notifyMessage"); }
    bool notifyGroup() const { return flag("notifyGroup"); }
    bool notifyGroupAt() const { return flag("notifyGroupAt"); }
};

}  // namespace orvane
