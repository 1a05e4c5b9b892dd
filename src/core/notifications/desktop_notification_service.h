#pragma once

#include "core/lifecycle/desktop_window_attention.h"
#include "core/notifications/desktop_toast_facility.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class BinaryMessenger;
class DesktopWindowManager;

// Toasts for incoming messages: flashes an unfocused main window, shows the toast when the
// platform's toasts were set up, and tells which conversation's toast the user clicked.
class DesktopNotificationService : public QObject {
    Q_OBJECT
public:
    static const QString kAppName;
    static const QString kAppUserModelId;
    static const QString kShortcutPolicy;
    static const QString kDefaultTitle;
    static const QString kStrongTitlePrefix;
    static const QString kStrongDefaultBody;
    static const QString kDefaultBody;
    static const QString kTestBody;
    static const QString kTestConversationKey;
    static const QString kSetupFailedMessage;

    // `toasts` null means the platform's facility; `window` null means the process's window
    // manager; `nowMicros` (microseconds since the epoch) is for tests.
    DesktopNotificationService(BinaryMessenger* messenger, std::unique_ptr<DesktopToastFacility> toasts = nullptr,
                               DesktopWindowManager* window = nullptr, std::function<qint64()> nowMicros = {},
                               QObject* parent = nullptr);
    ~DesktopNotificationService() override;

    // Never throws; a failed set-up is kept in lastError().
    QCoro::Task<void> initialize();
    // Whether a toast was shown. A muted message that is not strong shows nothing.
    QCoro::Task<bool> showMessage(QString body, QString conversationKey, bool muted, QString title,
                                  bool strong = false);
    QCoro::Task<bool> showTest();
    QCoro::Task<void> dispose();

    bool isInitialized() const { return initialized_; }
    // Text of the failure of the last set-up or show; none after a success.
    const std::optional<QString>& lastError() const { return lastError_; }
    // Ids of the toasts shown and not yet clicked, closed or withdrawn, oldest first.
    QStringList activeToastIds() const { return activeOrder_; }

Q_SIGNALS:
    // A toast was clicked; delivered after the click handler has returned.
    void conversationClicked(const QString& conversationKey);
    // The click stream has ended (dispose).
    void conversationClicksClosed();

private:
    void onToastClicked(const QString& id);
    void onToastClosed(const QString& id);
    void removeActive(const QString& id);
    QString nextToastId(const QString& conversationKey);

    std::unique_ptr<DesktopToastFacility> toasts_;
    DesktopWindowAttention attention_;
    QPointer<DesktopWindowManager> window_;
    std::function<qint64()> nowMicros_;
    QHash<QString, QString> activeKeys_;  // toast id -> conversation key
    QStringList activeOrder_;
    bool initialized_ = false;
    bool clicksClosed_ = false;
    std::optional<QString> lastError_;
    qint64 lastMicros_ = 0;
};
