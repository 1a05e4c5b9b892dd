#pragma once

// One user-facing sentence for a failed contacts load: refused sign-in, an unavailable
// service (with the HTTP status for 502-504), unreadable data, no connection, and otherwise
// the error's own short text. Single actions (accepting a request, applying) show the
// error's text instead (actionErrorText).

#include <QString>

#include <exception>

namespace orvane {

QString friendlyContactError(std::exception_ptr error);
QString friendlyContactError(const std::exception& error);

}  // namespace orvane
