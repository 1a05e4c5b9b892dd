#pragma once

// Records of QR-code sign-in: the challenge the desktop shows and one poll of its status.

#include "domain/auth/auth_session.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace orvane {

struct DesktopQrLoginChallenge {
    QString ticket;
    QString pollToken;
    QByteArray imageBytes;  // PNG as the server rendered it
    bool operator==(const DesktopQrLoginChallenge&) const = default;
};

struct DesktopQrLoginPoll {
    QString status = QStringLiteral("EXPIRED");  // the server's status text
    QString scannerNickname;
    bool autoLogin = false;
    std::optional<AuthSession> login;

    // "AUTHORIZED", "REJECTED" or "EXPIRED".
    bool isTerminal() const {
        return status == QLatin1String("AUTHORIZED") || status == QLatin1String("REJECTED") ||
               status == QLatin1String("EXPIRED");
    }
    bool operator==(const DesktopQrLoginPoll&) const = default;
};

}  // namespace orvane
