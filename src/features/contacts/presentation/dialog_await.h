#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>

namespace orvane {

// Opens `dialog` window-modal and waits for its result; -1 when it goes away without
// finishing (its parent closed).
QCoro::Task<int> openAndAwait(QDialog* dialog);

}  // namespace orvane
