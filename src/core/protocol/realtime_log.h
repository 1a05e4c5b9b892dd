#pragma once

#include <QLoggingCategory>

// Developer log of the realtime channel: every decision that loses data or changes mode.
Q_DECLARE_LOGGING_CATEGORY(lcRealtime)
