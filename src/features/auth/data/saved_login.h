#pragma once

#include <QString>

namespace orvane {

// The remembered login, as the login screen and the auto-login read it.
struct SavedLogin {
    QString username;
    QString password;
    QString sourceAppId;
    bool rememberPassword = false;
    bool autoLogin = false;

    // Auto-login wanted and both user name and password at hand (no trimming).
    bool canAutoLogin() const { return autoLogin && !username.isEmpty() && !password.isEmpty(); }
    bool operator==(const SavedLogin&) const = default;
};

}  // namespace orvane
