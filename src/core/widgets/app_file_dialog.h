#pragma once

#include <QCoro/QCoroTask>
#include <QFileDialog>
#include <QStringList>

namespace orvane {

// A file dialog awaited like every other dialog (never a static `QFileDialog::get*` call, whose
// nested loop runs on the stack of a screen a sign-out may delete): the chosen paths, empty when
// cancelled or when the dialog went away with its parent.
QCoro::Task<QStringList> awaitFileDialog(QWidget* parent, QString title, QString directory, QString filter,
                                         QFileDialog::AcceptMode acceptMode, QFileDialog::FileMode fileMode);

}  // namespace orvane
