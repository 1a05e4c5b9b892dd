#pragma once

#include <QCoro/QCoroTask>
#include <QDialog>

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace orvane {

// What awaitDialog returns for a dialog that went away without finishing (its window closed),
// or that no longer exists when the waiting frame resumes.
inline constexpr int kDialogGone = -1;

// The one way to wait for a dialog. The wait resumes from the event loop, after deferred
// deletions posted when the dialog closed, so the helper owns the dialog while it is awaited:
// Qt::WA_DeleteOnClose is cleared for the wait, and such a dialog is deleted later, once the
// waiting frame has resumed (it is alive until that frame's next co_await).
//
// Opens `dialog` (QDialog::open, so window-modal) and waits until it finishes; its result code,
// or kDialogGone. A result other than kDialogGone means the dialog still exists on resumption.
QCoro::Task<int> awaitDialog(QDialog* dialog);

namespace detail {
// Waits like awaitDialog, calling `onFinished(code)` inside the dialog's finished signal.
QCoro::Task<int> awaitDialogFinish(QDialog* dialog, std::function<void(int)> onFinished);
}  // namespace detail

// Waits like awaitDialog and reads the answer when the dialog is accepted, inside its finish,
// while every widget of it exists: `read()`'s value, or nullopt when it was not accepted. Read
// the dialog's widgets here, never after the wait.
template <typename Read>
auto awaitDialog(QDialog* dialog, Read read) -> QCoro::Task<std::optional<std::invoke_result_t<Read&>>> {
    std::optional<std::invoke_result_t<Read&>> answer;
    co_await detail::awaitDialogFinish(dialog, [&answer, &read](int code) {
        if (code == QDialog::Accepted) answer.emplace(read());
    });
    co_return answer;
}

}  // namespace orvane
