#pragma once

#include "devserver/dev_server.h"
#include "devserver/realtime/dev_realtime_server.h"

namespace devserver {

// Lets the REST server's chat use the realtime channel: message packets of signed-in users
// go to the chat, and the chat's deliveries, receipts and sync packets go out on the channel.
inline void linkChat(DevServer& server, DevRealtimeServer& realtime) {
    server.setRealtimePush([&realtime](const QString& userId, const Json& packet) {
        return realtime.pushToUser(userId, packet);
    });
    realtime.setPacketHandler([&server](const QString& userId, const DevRealtimeServer::Packet& packet) {
        return server.handleRealtimePacket(userId, packet);
    });
}

}  // namespace devserver
