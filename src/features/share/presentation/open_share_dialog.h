#pragma once

// The open-share dialog: takes a share code or link, previews it and offers the one action
// the link stands for. A text whose code is not 4 to 32 ASCII letters and digits is refused
// with a clear error and sends nothing.

#include "core/state/provider_container.h"
#include "domain/share/share_link.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class AppElidedLabel;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class AppAvatar;

namespace orvane {

class ContactsRepository;
class ShareRepository;

struct OpenShareOptions {
    std::shared_ptr<ShareRepository> repository;
    // None: friend links cannot be acted on.
    std::shared_ptr<ContactsRepository> contacts;
    QString currentUserId;
    // Not blank: previewed as soon as the dialog is shown.
    QString initialInput;
    // The received company invitations; completes when that dialog closes.
    std::function<QCoro::Task<void>(QWidget* context)> showCompanyInvites;
};

class OpenShareDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kContentWidth = 500;
    static constexpr int kAvatarSize = 48;

    OpenShareDialog(OpenShareOptions options, QWidget* parent = nullptr);
    ~OpenShareDialog() override;

    // What the user sees.
    bool isBusy() const { return busy_; }
    bool isFieldShown() const;
    bool isSpinnerShown() const;
    QString errorText() const;  // the error under the field, or under the card
    const std::optional<SharePreview>& preview() const { return preview_; }
    QString cardTitle() const;
    QString cardSubtitle() const;
    QString statusLine() const;
    QColor statusColor() const;
    QLineEdit* inputField() const { return input_; }
    QPushButton* previewButton() const { return previewButton_; }
    QPushButton* actionButton() const { return action_; }
    QPushButton* closeButton() const { return close_; }
    // The success text shown after the action; empty until then.
    const QString& successText() const { return success_; }

    void submitInput();
    void previewFromField();
    QCoro::Task<void> act();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The code of `text`, or none (an error set for a code that cannot be one).
    std::optional<QString> takeCode(const QString& text);
    QCoro::Task<void> runPreview(QString code);
    void redraw();

    OpenShareOptions options_;
    std::optional<SharePreview> preview_;
    QString error_;
    QString success_;
    bool busy_ = false;
    bool autoPreviewDone_ = false;

    QStackedWidget* body_;
    QWidget* inputPage_;
    QLineEdit* input_;
    QLabel* inputError_;
    QWidget* card_;
    AppAvatar* avatar_ = nullptr;
    AppElidedLabel* title_;
    AppElidedLabel* subtitle_;
    QLabel* status_;
    QLabel* actionError_;
    QPushButton* close_;
    QPushButton* previewButton_;
    QPushButton* action_;
};

// Shows the dialog; completes when it closes. The transient bar of a successful action goes
// to `context`'s window.
QCoro::Task<void> showOpenShareDialog(QWidget* context, OpenShareOptions options);

// As the shell opens it: the repositories and the signed-in user from `container`.
QCoro::Task<void> showOpenShareDialogFor(ProviderContainer& container, QWidget* context, QString initialInput);

}  // namespace orvane
