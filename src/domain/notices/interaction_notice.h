#pragma once

// One interaction notice of the notice centre: friend and group requests, company invitations,
// announcements, workflow and system notices. Read leniently: every text is the value's text
// form, trimmed ("" and "null" count as missing); a route comes from "extraData", which the
// server sends as an object or as JSON text, and never makes the notice unreadable.

#include "core/serialization/json_readers.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace orvane {

struct InteractionNotice {
    QString id;
    QString bizType;        // as the server spells it
    QString processStatus;  // the handling state of an actionable notice
    QString title;
    QString content;
    bool isRead = false;
    QString senderNickname;
    QString senderAvatar;
    std::optional<QDateTime> receiveTime;
    QString routeKey;
    QMap<QString, QString> routeParams;

    static InteractionNotice fromJson(const Json& object);

    // A request or invitation still waiting for "ACCEPT" or "REJECT".
    bool actionable() const;
    bool isWorkflowNotice() const;
    // The parameter "id" when present, else "instanceId"; none when that is empty.
    std::optional<QString> workflowInstanceId() const;

    bool operator==(const InteractionNotice&) const = default;
};

// The notices of one load: at most a page of them, and how many the server sent past that page
// or that could not be read, so the screen can say that it shows less than the server holds.
struct InteractionNoticePage {
    QList<InteractionNotice> items;
    qint64 leftOut = 0;

    bool operator==(const InteractionNoticePage&) const = default;
};

namespace notice_reading {
// The value's text form trimmed (a list: its items' texts joined by ", "); `fallback` for
// none, "" and "null".
QString stringOf(const Json* value, const QString& fallback = {});
// Integers as they are, reals cut toward zero, booleans 1 or 0, anything else its text as an
// integer (0 when it is none).
qint64 integerOf(const Json& value);
}  // namespace notice_reading

}  // namespace orvane
