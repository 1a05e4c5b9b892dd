/*
 * Defines the logging category that the realtime sources share.
 */
#include "core/protocol/realtime_log.h"

Q_LOGGING_CATEGORY(lcRealtime, "im.realtime")
