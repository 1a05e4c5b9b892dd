#include "core/widgets/app_dialog_await.h"

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QPromise>

namespace orvane {

namespace {

// Deletes a dialog that asked to be deleted on close once the wait is over, however it ends
// (also when the waiting frame is destroyed without resuming).
class DialogKeeper {
public:
    explicit DialogKeeper(QDialog* dialog)
        : dialog_(dialog), owned_(dialog->testAttribute(Qt::WA_DeleteOnClose)) {
        // Closing would post its deletion ahead of the wait's resumption.
        dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    DialogKeeper(const DialogKeeper&) = delete;
    DialogKeeper& operator=(const DialogKeeper&) = delete;
    ~DialogKeeper() {
        if (owned_ && dialog_) dialog_->deleteLater();
    }
    bool alive() const { return !dialog_.isNull(); }

private:
    QPointer<QDialog> dialog_;
    bool owned_;
};

}  // namespace

namespace detail {

QCoro::Task<int> awaitDialogFinish(QDialog* dialog, std::function<void(int)> onFinished) {
    const DialogKeeper keeper(dialog);
    // Answered once, by the result or by the dialog going away; the future resumes this frame
    // from the event loop, never inside the dialog's own signal.
    QPromise<int> answer;
    answer.start();
    QFuture<int> answered = answer.future();
    bool settled = false;
    const auto settle = [&answer, &settled](int code) {
        if (settled) return;
        settled = true;
        answer.addResult(code);
        answer.finish();
    };
    // Lives in this frame, so the connections end with the wait.
    QObject connections;
    QObject::connect(dialog, &QDialog::finished, &connections, [&settle, &onFinished](int code) {
        if (onFinished) onFinished(code);
        settle(code);
    });
    QObject::connect(dialog, &QObject::destroyed, &connections, [&settle] { settle(kDialogGone); });
    dialog->open();
    const int result = co_await answered;
    // The keeper posts the deletion only now: it runs after the resumed frame's next suspension.
    co_return keeper.alive() ? result : kDialogGone;
}

}  // namespace detail

QCoro::Task<int> awaitDialog(QDialog* dialog) {
    return detail::awaitDialogFinish(dialog, {});
}

}  // namespace orvane
