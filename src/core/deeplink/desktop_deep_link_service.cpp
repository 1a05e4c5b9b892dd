/*
 * Turns links from two sources into signals: the start-up arguments, read when emitInitial is
 * called, and the host's "onUri" calls on the channel. Both pass through the parser to publish,
 * which queues one signal per code on the event loop. closed_ is the shared switch: once dispose
 * sets it, new codes are dropped while signals already queued still go out.
 */
#include "core/deeplink/desktop_deep_link_service.h"

#include "core/deeplink/desktop_deep_link_parser.h"

#include <QPointer>
#include <QTimer>

const QString DesktopDeepLinkService::kChannelName = QStringLiteral("dud.ovudizodeda.zedezor/deeplink");

DesktopDeepLinkService::DesktopDeepLinkService(BinaryMessenger* messenger, QStringList startupArguments,
                                               QObject* parent)
    : QObject(parent), channel_(kChannelName, messenger), startupArguments_(std::move(startupArguments)) {
    // The handler outlives nothing: once this service is gone, links are answered but dropped.
    channel_.setMethodCallHandler([self = QPointer(this)](const QString& method, const QVariant& arguments) {
        if (!self) {
            return method == QStringLiteral("onUri") ? MethodResult::success()
                                                     : MethodResult::error(QStringLiteral("unimplemented"), method);
        }
        return self->onMethodCall(method, arguments);
    });
}

DesktopDeepLinkService::~DesktopDeepLinkService() = default;

MethodResult DesktopDeepLinkService::onMethodCall(const QString& method, const QVariant& arguments) {
    if (method != QStringLiteral("onUri")) return MethodResult::error(QStringLiteral("unimplemented"), method);
    const QString link = arguments.isValid() && !arguments.isNull() ? arguments.toString() : QString();
    if (const auto code = DesktopDeepLinkParser::extractShareShortCode(link)) publish(*code);
    // Success means the call was understood; a link without a code is answered the same way.
    return MethodResult::success();
}

void DesktopDeepLinkService::emitInitial() {
    for (const QString& argument : startupArguments_) {
        if (const auto code = DesktopDeepLinkParser::extractShareShortCode(argument)) publish(*code);
    }
}

void DesktopDeepLinkService::publish(const QString& code) {
    if (closed_) return;
    // With this as the context, a signal still queued when the service is destroyed is dropped
    // rather than run on a dead object.
    QTimer::singleShot(0, this, [this, code] { Q_EMIT shareShortCode(code); });
}

void DesktopDeepLinkService::dispose() {
    if (closed_) return;
    closed_ = true;
    QTimer::singleShot(0, this, [this] { Q_EMIT shareShortCodesClosed(); });
}

#include "moc_desktop_deep_link_service.cpp"
