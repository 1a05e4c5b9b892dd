#pragma once

#include "domain/auth/auth_session.h"

#include <QCoro/QCoroTask>

namespace orvane {

// What sign-in needs of the chat engine; the composition root adapts the real engine.
class AuthChatEngine {
public:
    virtual ~AuthChatEngine() = default;
    // Makes the session the engine's and connects; fails only when the engine cannot begin.
    virtual QCoro::Task<void> start(AuthSession session) = 0;
    // Cancels the engine's timers, forgets the session and waits for the disconnect.
    virtual QCoro::Task<void> stop() = 0;
    // Makes a renewed session current without reconnecting.
    virtual void applySession(const AuthSession& session) = 0;
};

}  // namespace orvane
