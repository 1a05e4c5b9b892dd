#pragma once

#include "app/app_entry_api.h"
#include "core/channel/method_channel.h"

// The application's messenger: every message goes through the host's C table.
class HostBridgeMessenger : public BinaryMessenger {
public:
    explicit HostBridgeMessenger(const OrvaneHostApi& host);
    ~HostBridgeMessenger() override;
    void send(const QString& channel, const QByteArray& message, Reply reply) override;
    void setMessageHandler(const QString& channel, Handler handler) override;

private:
    struct HandlerBox;
    OrvaneHostApi host_;
    QHash<QString, std::shared_ptr<HandlerBox>> handlers_;
};
