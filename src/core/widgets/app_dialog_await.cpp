#include "core/widgets/app_dialog_await.h"

#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QTimer>

namespace orvane {

QCoro::Task<int> awaitDialog(QDialog* dialog) {
    int result = kDialogGone;
    // The timer lives in this frame, so the connections end with the wait.
    QTimer done;
    done.setSingleShot(true);
    QObject::connect(dialog, &QDialog::finished, &done, [&done, &result](int code) {
        result = code;
        done.start(0);
    });
    QObject::connect(dialog, &QObject::destroyed, &done, [&done] { done.start(0); });
    dialog->open();
    co_await qCoro(&done, &QTimer::timeout);
    co_return result;
}

}  // namespace orvane
