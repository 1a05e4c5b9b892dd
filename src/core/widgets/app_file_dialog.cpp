#include "core/widgets/app_file_dialog.h"

#include "core/widgets/app_dialog_await.h"

namespace orvane {

QCoro::Task<QStringList> awaitFileDialog(QWidget* parent, QString title, QString directory, QString filter,
                                         QFileDialog::AcceptMode acceptMode, QFileDialog::FileMode fileMode) {
    auto* dialog = new QFileDialog(parent, title, directory, filter);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(acceptMode);
    dialog->setFileMode(fileMode);
    auto waiting = awaitDialog(dialog, [dialog] { return dialog->selectedFiles(); });
    const std::optional<QStringList> answer = co_await std::move(waiting);
    co_return answer.value_or(QStringList());
}

}  // namespace orvane
