#pragma once

// Runs the request of a form dialog from inside the dialog. While the request runs the dialog
// is busy: the given controls are disabled, Escape and the window's close button do nothing,
// a busy indicator (if given) shows, and a second submit is ignored. A failure is shown in
// the dialog's error label and leaves the dialog open with every value as typed; only a
// success accepts (closes) it.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <exception>
#include <functional>

class QAbstractButton;
class QDialog;
class QLabel;
class QWidget;

namespace orvane {

// The text a form shows for its failed request: the server's reason for a refusal it explains,
// else formatDesktopApiError of the failure with `fallback`.
QString appFormErrorText(std::exception_ptr failure, const QString& fallback);

class AppFormSubmit : public QObject {
    Q_OBJECT
public:
    using Request = std::function<QCoro::Task<void>()>;
    using Describe = std::function<QString(std::exception_ptr)>;

    // `error` shows a failure (plain text; hidden while idle and while a request runs);
    // `controls` are disabled while busy and get back their own enabled state afterwards;
    // `fallback` is the failure's text where neither the server gives a reason nor
    // formatDesktopApiError finds one (see appFormErrorText). The helper is a child of `dialog`.
    AppFormSubmit(QDialog* dialog, QLabel* error, QList<QWidget*> controls,
                  QString fallback = QStringLiteral("操作失败，请稍后重试"));

    // Runs `request` (kept alive until it ends). True once it succeeded and the dialog was
    // accepted; false after a failure (shown), when one is already running, or when the
    // dialog went away meanwhile.
    QCoro::Task<bool> submit(Request request);
    // Starts submit(makeRequest()) at every click of `button`; `makeRequest` runs at the click,
    // so it reads the fields as they are then.
    void bind(QAbstractButton* button, std::function<Request()> makeRequest);

    // Shown while busy, hidden otherwise (a spinner beside the buttons, say).
    void setBusyIndicator(QWidget* indicator);
    // Replaces the failure text (default: appFormErrorText with the fallback).
    void setDescribe(Describe describe) { describe_ = std::move(describe); }
    // Shows `text` as the form's error without a request (a check of the form's own).
    void showError(const QString& text);
    void clearError();

    bool isBusy() const { return busy_; }
    // The failure shown, or "" while none is.
    QString errorText() const;
    QDialog* dialog() const { return dialog_; }

signals:
    void busyChanged(bool busy);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setBusy(bool busy);

    QDialog* dialog_;
    QPointer<QLabel> error_;
    QList<QPointer<QWidget>> controls_;
    QList<bool> enabledBefore_;
    QPointer<QWidget> indicator_;
    QString fallback_;
    Describe describe_;
    bool busy_ = false;
};

}  // namespace orvane
