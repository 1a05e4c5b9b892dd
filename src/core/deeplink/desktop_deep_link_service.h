#pragma once

#include "core/channel/method_channel.h"

#include <QObject>
#include <QStringList>

// Receives share links from the command line and from the host (a second instance hands
// its link over as "onUri") and publishes every share short code found in them.
//
// Codes reach the listeners of `shareShortCode` asynchronously, in the order published;
// a code published before `dispose` is still delivered, then `shareShortCodesClosed`.
class DesktopDeepLinkService : public QObject {
    Q_OBJECT
public:
    static const QString kChannelName;

    // Installs the channel handler, taking the channel over from any earlier service.
    DesktopDeepLinkService(BinaryMessenger* messenger, QStringList startupArguments, QObject* parent = nullptr);
    ~DesktopDeepLinkService() override;

    // Publishes the codes of the start-up arguments, in argument order.
    void emitInitial();
    // Closes the code stream; the channel handler stays installed but publishes nothing more.
    void dispose();
    bool isClosed() const { return closed_; }

Q_SIGNALS:
    void shareShortCode(const QString& code);
    void shareShortCodesClosed();

private:
    MethodResult onMethodCall(const QString& method, const QVariant& arguments);
    void publish(const QString& code);

    MethodChannel channel_;
    QStringList startupArguments_;
    bool closed_ = false;
};
