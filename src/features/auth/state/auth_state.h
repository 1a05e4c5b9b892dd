#pragma once

#include "domain/auth/auth_session.h"

#include <QMetaType>
#include <QString>

#include <optional>

namespace orvane {

// Sign-in state: working (isLoading), signed out, failed (error) or signed in (session).
// Signed in, `engineError` tells that the chat engine could not start for the session (the
// workspace offers a retry).
struct AuthState {
    bool isLoading = false;
    std::optional<AuthSession> session;
    std::optional<QString> error;
    std::optional<QString> engineError;

    static AuthState working() { return AuthState{true, std::nullopt, std::nullopt, std::nullopt}; }
    static AuthState signedOut() { return AuthState{}; }
    static AuthState failed(QString text) { return AuthState{false, std::nullopt, std::move(text), std::nullopt}; }
    static AuthState signedIn(AuthSession session, std::optional<QString> engineError = std::nullopt) {
        return AuthState{false, std::move(session), std::nullopt, std::move(engineError)};
    }

    bool isSignedIn() const { return session.has_value(); }
    bool operator==(const AuthState&) const = default;
};

}  // namespace orvane

Q_DECLARE_METATYPE(orvane::AuthState)
