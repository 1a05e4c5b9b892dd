#pragma once

// The account's records as the account endpoints answer them: the notification and privacy
// switches, the signed-in devices, the feedback tickets with their threads and the about
// data. Every reader is lenient: missing or null texts read as "", numbers and flags fall
// back to the field's default, and no odd value type fails a record.

#include "core/serialization/json_readers.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace orvane {

// The eleven switches and the night period, stored on the server. The default value is the
// one constant shared by the repository and the chat engine's readers.
struct AccountSettings {
    bool notifyMessage = true;
    bool notifyMessageSound = true;
    bool notifyMessagePreview = true;
    bool notifyGroup = true;
    bool notifyGroupAt = true;
    bool notifySilentNight = false;
    QString silentNightStart = QStringLiteral("22:00");
    QString silentNightEnd = QStringLiteral("08:00");
    bool friendVerifyRequired = true;
    bool searchableByPhone = true;
    bool searchableByUserId = true;
    bool showOnlineStatus = true;
    bool allowStrangerMsg = false;

    // The eleven switches by name, in field order; the night times are no switch.
    enum class Switch {
        notifyMessage, notifyMessageSound, notifyMessagePreview, notifyGroup, notifyGroupAt, notifySilentNight,
        friendVerifyRequired, searchableByPhone, searchableByUserId, showOnlineStatus, allowStrangerMsg
    };
    static constexpr int kSwitchCount = 11;

    static AccountSettings fromJson(const Json& object);
    // The thirteen keys in field order; switches as the integers 1 and 0.
    Json toJson() const;
    bool get(Switch which) const;
    // A copy with one switch changed; the night times are always copied.
    AccountSettings copyWith(Switch which, bool value) const;
    bool operator==(const AccountSettings&) const = default;
};

// A switch: booleans as they are, numbers when not 0, the texts "1" and "true" exactly;
// missing or null gives `fallback`.
bool accountFlag(const Json* value, bool fallback);
// An integer: integers as they are, other numbers cut toward zero, else the whole text as a
// decimal integer, else `fallback` (also for missing or null).
qint64 accountInteger(const Json* value, qint64 fallback = 0);

struct AccountDevice {
    QString deviceKey;
    QString deviceName;
    QString platform;
    QString osVersion;
    bool isOnline = false;
    bool isCurrent = false;  // only the JSON value true
    std::optional<QDateTime> lastActiveTime;

    static AccountDevice fromJson(const Json& object);
};

struct UserFeedback {
    QString id;
    qint64 feedbackType = 0;
    QString title;
    QString content;
    qint64 status = 0;
    QString replyContent;
    qint64 replyRead = 1;
    std::optional<QDateTime> createTime;
    std::optional<QDateTime> replyTime;

    static UserFeedback fromJson(const Json& object);
    // The trimmed reply when not blank, else the trimmed content.
    QString previewText() const;
    // Replied, and the reply not seen yet.
    bool hasUnseenReply() const { return status == 1 && replyRead != 1; }
};

struct UserFeedbackMessage {
    qint64 senderRole = 1;  // 1 the user, anything else the support staff
    QString content;
    std::optional<QDateTime> createTime;

    static UserFeedbackMessage fromJson(const Json& object);
};

struct UserFeedbackDetail {
    qint64 feedbackType = 0;
    QString title;
    qint64 status = 0;
    QList<UserFeedbackMessage> messages;

    static UserFeedbackDetail fromJson(const Json& object);
};

struct AccountAbout {
    QString appName;
    QString privacyPolicyUrl;
    QString userAgreementUrl;
    QString supportEmail;
    QString helpUrl;

    static AccountAbout fromJson(const Json& object);
};

// The labels the screens show for the codes.
QString feedbackTypeLabel(qint64 type);      // 1 to 5, anything else "其他"
QString feedbackStatusLabel(qint64 status);  // 1 "已回复", 2 "已关闭", else "处理中"
QString presenceStatusLabel(int status);     // 1 to 4
QString genderLabel(qint64 gender);          // 1 "男", 2 "女", else "未设置"

}  // namespace orvane
