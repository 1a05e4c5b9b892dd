#pragma once

// The share-link dialog: creates a link as it opens, shows it with its QR code, makes a new
// link for every changed remark, copies, opens and revokes. Revoking asks first and revokes
// every link the dialog created, since a link copied before the remark changed is as live as
// the newest one.

#include "core/state/provider_container.h"
#include "domain/share/share_link.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QImage>
#include <QList>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace orvane {

class ContactsRepository;
class ShareRepository;

struct ShareLinkDialogOptions {
    std::function<QCoro::Task<ShareLink>(QString remark)> create;
    std::function<QCoro::Task<void>(QString shortCode)> revoke;
    // Without it the dialog offers no "打开链接".
    std::shared_ptr<ShareRepository> repository;
    QString description;
    QString title;
    // Only passed on to the open-share dialog.
    std::shared_ptr<ContactsRepository> contactsRepository;
    QString currentUserId;
    std::function<QCoro::Task<void>(QWidget* context)> showCompanyInvites;
    // Empty: the title (else "分享") and the description.
    QString previewTitle;
    QString previewSubtitle;
};

// The places that open the dialog.
enum class ShareOpener { myQrCode, myCard, registerInvite, groupQrCode, companyCard };

// The options an opener passes: its texts, its create call (with `targetId`, the group's or
// the company's id, where it needs one) and, for the user's own card, the signed-in user.
ShareLinkDialogOptions shareOpenerOptions(ShareOpener opener, std::shared_ptr<ShareRepository> repository,
                                          std::shared_ptr<ContactsRepository> contacts, QString currentUserId,
                                          QString targetId = {});

// Tells waiters that a create call answered; it outlives the dialog, whose destruction
// wakes them too.
class ShareLinkSettled : public QObject {
    Q_OBJECT
signals:
    void settled();
};

class ShareLinkDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 460;
    static constexpr int kRemarkMaxLength = 200;
    static constexpr int kRemarkMaxLines = 3;
    static constexpr int kPendingHeight = 160;
    static constexpr int kCopiedBarMs = 4000;

    ShareLinkDialog(ShareLinkDialogOptions options, QWidget* parent = nullptr);
    ~ShareLinkDialog() override;

    // Asks before revoking; tests answer for the user. Default: a dialog with "取消" and a
    // red "撤销".
    std::function<QCoro::Task<bool>(QWidget* parent, QString title, QString text, QString confirmLabel)> confirm;

    // What the user sees.
    bool isPending() const;
    bool hasLink() const;
    QString errorText() const;        // the failure that replaced the content
    QString revokeErrorText() const;  // a failed revoke, shown under the buttons
    QString shownUrl() const;
    QString shownShortCode() const { return shown_ ? shown_->shortCode : QString(); }
    QImage shownQrCode() const { return qrImage_; }
    bool isQrShown() const;
    QPlainTextEdit* remarkField() const { return remark_; }
    QPushButton* copyButton() const { return copy_; }
    QPushButton* qrToggle() const { return qrToggle_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* revokeButton() const { return revoke_; }
    QPushButton* closeButton() const { return close_; }
    // The links this dialog created and has not revoked, oldest first.
    const QList<ShareLink>& liveLinks() const { return links_; }
    // After "打开链接": the code the open-share dialog should preview.
    const std::optional<QString>& openRequested() const { return openCode_; }

    // The remark field's editing-complete action; false when the new link failed.
    QCoro::Task<bool> applyRemarkIfNeeded();
    QCoro::Task<void> copyLink();
    QCoro::Task<void> revokeLinks();
    void openLink();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    // False when this create was the newest and failed.
    QCoro::Task<bool> createLink(QString remark);
    // True once no create is under way and a link is shown.
    QCoro::Task<bool> waitForLink();
    // Applies the remark once focus left its field, after the click that moved the focus.
    void scheduleRemarkApply();
    void redraw();

    ShareLinkDialogOptions options_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::shared_ptr<ShareLinkSettled> settled_ = std::make_shared<ShareLinkSettled>();
    // Creates started and not yet answered; the newest one's answer becomes the current link.
    int pendingCreates_ = 0;
    quint64 createSerial_ = 0;
    std::optional<ShareLink> shown_;
    QString error_;
    QString revokeError_;
    QString lastAppliedRemark_;
    bool applying_ = false;
    bool revoking_ = false;
    bool applyAfterRelease_ = false;
    bool closing_ = false;
    bool qrShown_ = true;
    QList<ShareLink> links_;
    QImage qrImage_;
    std::optional<QString> openCode_;

    QStackedWidget* stack_;
    QLabel* errorLabel_;
    QLineEdit* urlField_;
    QPlainTextEdit* remark_;
    QPushButton* copy_;
    QPushButton* qrToggle_;
    QLabel* qrLabel_;
    QWidget* qrBox_;
    QPushButton* open_;
    QPushButton* revoke_;
    QPushButton* errorRevoke_;
    QLabel* revokeErrorLabel_;
    QPushButton* close_;
};

// Shows the dialog and completes when it closes; "打开链接" then opens the open-share dialog.
QCoro::Task<void> showShareLinkDialog(QWidget* context, ShareLinkDialogOptions options);

// An opener as the screens call it: the repositories and the signed-in user from `container`.
QCoro::Task<void> showShareLinkDialogFor(ProviderContainer& container, QWidget* context, ShareOpener opener,
                                         QString targetId = {});

}  // namespace orvane
