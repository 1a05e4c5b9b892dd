#pragma once

#include "app/app_entry_api.h"

#include <functional>
#include <map>
#include <string>

// Routes channel messages between the host and the application library through the C
// table of the entry point: a message sent on a channel reaches the one handler set for it,
// or is answered with an empty reply ("not implemented").
class Win32Messenger {
public:
    using Reply = std::function<void(const std::string& reply)>;
    using Handler = std::function<void(const std::string& message, Reply reply)>;

    void Send(const std::string& channel, const std::string& message, Reply reply);
    // An empty handler removes the channel's handler.
    void SetHandler(const std::string& channel, Handler handler);
    bool HasHandler(const std::string& channel) const { return handlers_.count(channel) != 0; }

    // Fills the messaging part of the table the application receives.
    void FillHostApi(OrvaneHostApi& api);

private:
    std::map<std::string, Handler> handlers_;
};
