#pragma once

// Share links: the link the server creates (ShareLink), what it says about a link someone
// opens (SharePreview, with the labels the open-share dialog shows) and the reading of a
// short code out of whatever a user pastes, scans or clicks.

#include "core/serialization/json_readers.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace orvane {

// The answer of every create call; every text reads any JSON value, missing or null is "".
struct ShareLink {
    QString shortCode;
    QString shortUrl;
    QString longUrl;

    static ShareLink fromJson(const Json& data);
    // What is shown, copied and put into the QR code: the short URL, else the long one.
    QString url() const { return shortUrl.isEmpty() ? longUrl : shortUrl; }
    bool operator==(const ShareLink&) const = default;
};

// The server's description of a link for its viewer.
struct SharePreview {
    QString shortCode;
    QString title;
    QString subtitle;
    QString action;
    QString extraData;
    QString remark;
    QString relation;
    std::optional<QDateTime> expireTime;
    QString inviterNickname;
    QString inviterAvatar;
    QString groupName;
    QString groupAvatar;

    static SharePreview fromJson(const Json& data);

    // An expiry that is not after `now`.
    bool isExpired(const QDateTime& now = QDateTime::currentDateTime()) const;
    // The viewer already has what the link offers, or is waiting for it.
    bool alreadySettled() const;
    bool actionDisabled(const QDateTime& now = QDateTime::currentDateTime()) const;
    // An invited viewer of a company link looks at the invitations instead of applying.
    bool opensCompanyInvites() const;
    // "userId" of extraData when that is a JSON object; "" otherwise.
    QString targetUserId() const;
    // A friend link of the signed-in user (`currentUserId` not empty).
    bool isSelfLink(const QString& currentUserId) const;
    // Acting goes to the link's "/apply" rather than its "/accept".
    bool acceptsWithApply() const;

    QString actionButtonLabel(const QDateTime& now = QDateTime::currentDateTime()) const;
    QString actionDescription(const QDateTime& now = QDateTime::currentDateTime()) const;
    // The transient bar after the action succeeded.
    QString successText() const;
};

// The short code in a bare code, a link or a pasted text, as found ("" for blank input).
// What it finds is not yet checked: see isShareShortCode.
QString extractShareShortCode(const QString& text);

// 4 to 32 ASCII letters and digits: the only codes that go into a request path.
bool isShareShortCode(const QString& code);

// Shown for a found code that fails isShareShortCode; no request is sent for it.
extern const QString kInvalidShareCodeText;

}  // namespace orvane
