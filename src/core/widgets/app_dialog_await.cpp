#include "core/widgets/app_dialog_await.h"

#include <QCoro/QCoroFuture>
#include <QDialog>
#include <QPromise>

namespace orvane {

QCoro::Task<int> awaitDialog(QDialog* dialog) {
    // Answered once, by the result or by the dialog going away; the future resumes this frame
    // from the event loop, never inside the dialog's own signal.
    QPromise<int> answer;
    answer.start();
    QFuture<int> answered = answer.future();
    // Lives in this frame, so the connections end with the wait.
    QObject connections;
    const auto settle = [&answer](int code) {
        if (answer.future().isFinished()) return;
        answer.addResult(code);
        answer.finish();
    };
    QObject::connect(dialog, &QDialog::finished, &connections, settle);
    QObject::connect(dialog, &QObject::destroyed, &connections, [settle] { settle(kDialogGone); });
    dialog->open();
    const int result = co_await answered;
    co_return result;
}

}  // namespace orvane
