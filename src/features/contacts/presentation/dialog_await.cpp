/*
 * Turns a dialog's end into an awaitable number: its finished and destroyed signals both start one
 * zero-delay timer, and the coroutine waits for that timer.
 */
#include "features/contacts/presentation/dialog_await.h"

#include <QCoro/QCoroSignal>
#include <QPointer>
#include <QTimer>

namespace orvane {

QCoro::Task<int> openAndAwait(QDialog* dialog) {
    int result = -1;
    QTimer done;
    done.setSingleShot(true);
    QObject::connect(dialog, &QDialog::finished, &done, [&done, &result](int r) {
        result = r;
        // Resuming from the event loop lets the dialog finish emitting before the caller
        // continues.
        done.start(0);
    });
    QObject::connect(dialog, &QObject::destroyed, &done, [&done] { done.start(0); });
    dialog->open();
    co_await qCoro(&done, &QTimer::timeout);
    co_return result;
}

}  // namespace orvane
