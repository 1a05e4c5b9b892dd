#pragma once

#include <QLoggingCategory>

// Developer log of the chat engine.
Q_DECLARE_LOGGING_CATEGORY(lcChat)
