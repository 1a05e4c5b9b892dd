#pragma once

// The one look and order of a dialog's closing buttons, for every dialog of the client: the
// way out ("取消") as a plain text button first, then the confirming button, filled, red for a
// destructive action. For a destructive action Enter presses "取消", whichever of the two has the
// focus; an ordinary dialog decides itself whether Enter confirms (a picker's search field may
// want Enter for itself).

#include <QString>

class QHBoxLayout;
class QPushButton;
class QWidget;

namespace orvane {

enum class DialogConfirm { Normal, Destructive };

// "取消" (or the dialog's other way out), plain.
void styleDialogCancel(QPushButton* cancel);
// The confirming button: filled, red for a destructive action.
void styleDialogConfirm(QPushButton* confirm, DialogConfirm kind = DialogConfirm::Normal);
// Both; for a destructive action the Enter key goes to "取消".
void styleDialogButtons(QPushButton* cancel, QPushButton* confirm, DialogConfirm kind = DialogConfirm::Normal);
// A row ending at the right with `cancel` then `confirm`, styled as above.
QHBoxLayout* makeDialogButtonRow(QPushButton* cancel, QPushButton* confirm,
                                 DialogConfirm kind = DialogConfirm::Normal);

// What a test reads of a button: "text" for the plain look, "filled", or "danger" for red.
QString dialogButtonLook(const QPushButton* button);

}  // namespace orvane
