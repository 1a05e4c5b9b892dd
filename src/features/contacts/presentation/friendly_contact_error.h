#pragma once

// One user-facing sentence for a failed contacts load: refused sign-in, an unavailable
// service (with the HTTP status for 502-504), unreadable data, no connection, and otherwise
// the error's own short text. Single actions (accepting a request, applying) show the
// error's text instead.

#include <QString>

#include <exception>

namespace orvane {

QString friendlyContactError(std::exception_ptr error);
QString friendlyContactError(const std::exception& error);

// The text the contacts screens show for a failed action: an ImApiException's message,
// another error's own description.
QString contactErrorText(std::exception_ptr error);
QString contactErrorText(const std::exception& error);

}  // namespace orvane
