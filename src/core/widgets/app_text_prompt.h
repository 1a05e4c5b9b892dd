#pragma once

// A small dialog that asks for one text (a remark, a one-time code) and runs its request from
// inside the dialog: it stays open with what was typed and shows the failure until the request
// succeeds. Waited for with awaitDialog, so whoever deletes the parent while it is open deletes
// the dialog and nothing runs on under a nested event loop.

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <functional>

class QWidget;

namespace orvane {

struct AppTextPrompt {
    QString title;
    // The explanation above the field ("" for none).
    QString hint;
    QString placeholder;
    QString confirmLabel = QStringLiteral("确定");
    // Several lines (a remark) or one line that Enter submits (a code).
    bool multiline = false;
    // Shown without a request when the trimmed text is empty; "" lets an empty text through.
    QString emptyText;
    int width = 360;
    // The failure's text; default appFormErrorText with "操作失败，请稍后重试".
    std::function<QString(std::exception_ptr)> describe;
};

// Runs `submit(text)` at each confirmation (the text trimmed for one line, as typed for
// several); true once it succeeded and the dialog closed, false when the dialog was cancelled
// or went away with its parent.
QCoro::Task<bool> runAppTextPrompt(QWidget* parent, AppTextPrompt prompt,
                                   std::function<QCoro::Task<void>(QString text)> submit);

}  // namespace orvane
