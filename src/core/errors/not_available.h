#pragma once

#include "core/errors/app_errors.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace orvane {

// An operation of a feature that this build does not have yet.
class NotAvailableError : public StateError {
public:
    explicit NotAvailableError(const QString& what) : StateError(what + QStringLiteral(" is not available yet")) {}
};

// Fails with NotAvailableError naming `what`.
template <typename T>
QCoro::Task<T> notAvailable(QString what) {
    throw NotAvailableError(what);
    co_return T{};
}
template <>
inline QCoro::Task<void> notAvailable<void>(QString what) {
    throw NotAvailableError(what);
    co_return;
}

}  // namespace orvane
