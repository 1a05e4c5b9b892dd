#pragma once

#include <QCoro/QCoroTask>

class QDialog;

namespace orvane {

// What awaitDialog returns for a dialog that went away without finishing (its window closed).
inline constexpr int kDialogGone = -1;

// Opens `dialog` (QDialog::open, so window-modal) and waits until it finishes; its result code,
// or kDialogGone. The dialog is not deleted here.
QCoro::Task<int> awaitDialog(QDialog* dialog);

}  // namespace orvane
