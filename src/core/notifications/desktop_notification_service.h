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
    // The conversation was read or opened: its toasts are no longer active (dispose leaves
    // them where the platform shows them), but a later click on one still opens its chat.
    void forgetConversation(const QString& conversationKey);
    // The same for every conversation (all were read).
    void forgetAllConversations();

    // Ids of the toasts shown and not yet clicked, closed, withdrawn or forgotten, oldest first.
    QStringList activeToastIds() const;
    // Toasts whose click still opens their chat, active or forgotten; never more than
    // kMaxKeptToasts.
    qsizetype keptToastCount() const { return keptOrder_.size(); }
    // A toast left in the notification centre is no longer clickable once this many newer ones
    // came: the platform keeps fewer than this per application.
    static constexpr qsizetype kMaxKeptToasts = 20;

Q_SIGNALS:
    // A toast was clicked; delivered after the click handler has returned.
    void conversationClicked(const QString& conversationKey);
    // The click stream has ended (dispose).
    void conversationClicksClosed();

private:
    void onToastClicked(const QString& id);
    void onToastClosed(const QString& id);
    void removeKept(const QString& id);
    void keep(const QString& id, const QString& conversationKey);
    QString nextToastId(const QString& conversationKey);

    std::unique_ptr<DesktopToastFacility> toasts_;
    DesktopWindowAttention attention_;
    QPointer<DesktopWindowManager> window_;
    std::function<qint64()> nowMicros_;
    struct Kept {
        QString conversationKey;
        bool active = true;  // not yet forgotten: dispose withdraws it
    };
    QHash<QString, Kept> kept_;  // toast id -> its conversation
    QStringList keptOrder_;      // oldest first
    bool initialized_ = false;
    bool clicksClosed_ = false;
    std::optional<QString> lastError_;
    qint64 lastMicros_ = 0;
};
