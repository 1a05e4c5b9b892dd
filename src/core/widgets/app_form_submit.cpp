/*
 * Runs a form's request while its dialog stays open and locked, then either accepts the dialog or
 * shows why the request failed. submit drives the sequence: it clears the old error, turns busy
 * on, awaits the request, turns busy off and settles the outcome. The busy flag is shared by
 * submit, the click handler and the event filter, and changes only in setBusy, which also saves
 * and restores the controls.
 */
#include "core/widgets/app_form_submit.h"

#include "core/errors/api_error_text.h"
#include "core/errors/app_errors.h"
#include "core/utils/async.h"

#include <QAbstractButton>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>

namespace orvane {

QString appFormErrorText(std::exception_ptr failure, const QString& fallback) {
    // A refusal the server explains (an envelope error) shows the server's reason; everything
    // else reads as formatDesktopApiError reads it.
    try {
        // Rethrowing is how the stored exception's type is tested. A null failure throws nothing
        // and goes straight to the general text, as does a refusal whose reason is blank or looks
        // like a raw dump.
        if (failure) std::rethrow_exception(failure);
    } catch (const ImApiException& refused) {
        const QString reason = refused.message().trimmed();
        if (!reason.isEmpty() && !looksLikeRawApiDump(reason)) return reason;
    } catch (...) {
    }
    return formatDesktopApiError(failure, fallback);
}

AppFormSubmit::AppFormSubmit(QDialog* dialog, QLabel* error, QList<QWidget*> controls, QString fallback)
    : QObject(dialog), dialog_(dialog), error_(error), fallback_(std::move(fallback)) {
    setObjectName(QStringLiteral("appFormSubmit"));
    for (QWidget* w : controls) controls_.append(w);
    if (error_) {
        error_->setTextFormat(Qt::PlainText);
        error_->setWordWrap(true);
        error_->hide();
    }
    dialog_->installEventFilter(this);
}

void AppFormSubmit::setBusyIndicator(QWidget* indicator) {
    indicator_ = indicator;
    if (indicator_) indicator_->setVisible(busy_);
}

void AppFormSubmit::showError(const QString& text) {
    if (!error_) return;
    error_->setText(text);
    error_->setVisible(!text.isEmpty());
}

void AppFormSubmit::clearError() { showError({}); }

QString AppFormSubmit::errorText() const {
    // Tests the label's own hidden flag, so an error set before the dialog is on screen still
    // counts.
    return error_ && !error_->isHidden() ? error_->text() : QString();
}

void AppFormSubmit::setBusy(bool busy) {
    // Also protects the saved states: a second setBusy(true) would record every control as
    // disabled, and they would stay so afterwards.
    if (busy_ == busy) return;
    busy_ = busy;
    if (busy) {
        enabledBefore_.clear();
        for (const QPointer<QWidget>& w : controls_) {
            // A deleted control still adds an entry, which keeps both lists aligned by index:
            // enabled, deleted, disabled is saved as true, false, false.
            enabledBefore_.append(w && w->isEnabled());
            if (w) w->setEnabled(false);
        }
        dialog_->setCursor(Qt::BusyCursor);
    } else {
        for (qsizetype i = 0; i < controls_.size(); ++i) {
            if (controls_[i]) controls_[i]->setEnabled(enabledBefore_.value(i, true));
        }
        dialog_->unsetCursor();
    }
    dialog_->setProperty("busy", busy);
    if (indicator_) indicator_->setVisible(busy);
    emit busyChanged(busy);
}

QCoro::Task<bool> AppFormSubmit::submit(Request request) {
    if (busy_ || !request) co_return false;  // one request at a time
    QPointer<AppFormSubmit> self(this);
    QPointer<QDialog> dialog(dialog_);
    clearError();
    setBusy(true);
    std::exception_ptr failure;
    try {
        auto running = callHeld(std::move(request));
        co_await running;
    } catch (...) {
        // Kept for later, because the helper may be gone by now and must be checked before the
        // failure is shown.
        failure = std::current_exception();
    }
    // The dialog can be deleted during the wait and takes this child with it, so no member may be
    // touched before this check.
    if (!self || !dialog) co_return false;
    setBusy(false);
    if (failure) {
        QString text = describe_ ? describe_(failure) : appFormErrorText(failure, fallback_);
        // showError hides the label for an empty text, so an empty description is replaced to keep
        // the failure visible.
        showError(text.isEmpty() ? fallback_ : text);
        co_return false;
    }
    dialog->accept();
    co_return true;
}

void AppFormSubmit::bind(QAbstractButton* button, std::function<Request()> makeRequest) {
    connect(button, &QAbstractButton::clicked, this, [this, makeRequest] {
        // Checked before makeRequest runs, so a click during a request does not even read the
        // fields.
        if (busy_) return;
        guarded(QStringLiteral("AppFormSubmit.bind"), [&] {
            fireAndForget(submit(makeRequest()), QStringLiteral("AppFormSubmit.submit"));
        });
    });
}

bool AppFormSubmit::eventFilter(QObject* watched, QEvent* event) {
    if (busy_ && watched == dialog_) {
        if (event->type() == QEvent::Close) {
            // Ignoring the event keeps the window open, and returning true keeps it from the
            // dialog's own handler.
            event->ignore();
            return true;
        }
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            event->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace orvane

#include "moc_app_form_submit.cpp"
