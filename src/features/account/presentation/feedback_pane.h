#pragma once

// The help-and-feedback desk: the user's tickets on the left, the shown ticket's thread on
// the right with a follow-up field shared by all tickets, closing a ticket and submitting a
// new one.

#include "core/state/provider_container.h"
#include "domain/account/account_models.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPushButton;

class AppPrimaryButton;
class AppSelect;

namespace orvane {

class AppFormSubmit;
class PaneFrame;

// "提交反馈": type, title, content and contact. "提交" keeps the dialog open until the server
// answered; a failure stays in the dialog with everything typed.
class FeedbackSubmitDialog : public QDialog {
    Q_OBJECT
public:
    FeedbackSubmitDialog(ProviderContainer& container, QWidget* parent = nullptr);
    AppSelect* typeSelect() const { return type_; }
    QLineEdit* titleField() const { return title_; }
    QPlainTextEdit* contentField() const { return content_; }
    QLineEdit* contactField() const { return contact_; }
    QPushButton* submitButton() const { return submit_; }
    QLabel* errorLabel() const { return error_; }
    // The new ticket's id once the server took it.
    const QString& createdId() const { return createdId_; }
    QCoro::Task<void> submit();

private:
    ProviderContainer& container_;
    AppSelect* type_;
    QLineEdit* title_;
    QPlainTextEdit* content_;
    QLineEdit* contact_;
    QLabel* error_;
    QPushButton* submit_;
    AppFormSubmit* form_;
    QString createdId_;
};

class FeedbackPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTicketColumnWidth = 300;
    static constexpr int kBubbleMaxWidth = 520;
    explicit FeedbackPane(ProviderContainer& container, QWidget* parent = nullptr);
    PaneFrame* frame() const { return frame_; }
    // The ticket shown: the selection when the list holds it, else the first ticket.
    QString shownId() const;
    void select(const QString& id);
    // The shown thread's follow-up field; null while no open ticket is shown.
    QPlainTextEdit* followUpField() const { return followUp_; }
    QAbstractButton* sendButton() const;
    bool sending() const { return sending_; }
    QCoro::Task<void> sendFollowUp(QString id);
    QCoro::Task<void> closeTicket(QString id);
    void openSubmitDialog();

private:
    void showList(const AsyncValue<QList<UserFeedback>>& value);
    QWidget* listBody(const QList<UserFeedback>& tickets);
    QWidget* emptyState();
    void showThread();
    QWidget* threadBody(const QString& id, const UserFeedbackDetail& detail);

    ProviderContainer& container_;
    PaneFrame* frame_;
    std::optional<QString> selected_;
    QList<UserFeedback> tickets_;
    // The follow-up text, shared by every ticket's thread; the field of the shown thread.
    QString followUpText_;
    QPointer<QPlainTextEdit> followUp_;
    QPointer<QWidget> threadArea_;
    bool sending_ = false;
    Subscription listSubscription_;
    Subscription threadSubscription_;
    QString threadId_;
};

}  // namespace orvane
