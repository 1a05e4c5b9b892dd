#pragma once

#include <QtGlobal>

namespace testing_support {

// Points the client's default endpoints at a loopback port where nobody listens, so a test
// that reaches a server it did not set up fails at once instead of looking up the production
// host. Every test program starts this way; fixtures that aim the endpoints at their own
// server put them back with this when they end.
inline void useOfflineEndpoints() {
    qputenv("ORVANE_API_BASE_URL", "http://127.0.0.1:1/im");
    qputenv("ORVANE_WS_URL", "ws://127.0.0.1:1/ws/chat");
}

}  // namespace testing_support
