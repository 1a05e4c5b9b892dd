#pragma once

#include "app/app_entry_api.h"
#include "core/channel/method_channel.h"

// The host's router of channel messages, shared with the application through the C table.
class HostMessenger : public LocalBinaryMessenger {
public:
    // Fills the messaging part of the table the application receives.
    void fillHostApi(OrvaneHostApi& api);
};
