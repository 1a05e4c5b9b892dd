#pragma once

// Edits a group's picture, name, announcement, search mode and member limit, and shows how
// members join. Saves by itself and is accepted with the group the server returned; a new
// picture is uploaded at once but reaches the group only with "保存".

#include "domain/contacts/contact_models.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <functional>
#include <optional>

class AppAvatar;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace orvane {

class ProviderContainer;

// The checks of "保存": the trimmed name must not be empty; a limit that reads as an integer
// must lie in 1..10000, any other text (the empty one included) sends no limit.
struct GroupEditInput {
    std::optional<QString> error;  // set when the check fails
    QString name;                  // trimmed
    std::optional<qint64> maxMemberCount;
};
GroupEditInput checkGroupEditInput(const QString& nameText, const QString& limitText);

// "可直接加入" for join type 1, "需审核" for any other.
QString groupJoinTypeText(qint64 joinType);

class GroupEditDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 480;
    static constexpr int kAvatarSize = 72;
    static constexpr int kNameMaxLength = 30;
    static constexpr int kAnnouncementMaxLength = 500;
    static constexpr qint64 kMinMembers = 1;
    static constexpr qint64 kMaxMembers = 10000;

    GroupEditDialog(ProviderContainer& container, GroupContact group, QWidget* parent = nullptr);

    // The image file to upload, empty when cancelled; the platform's file dialog unless
    // replaced (tests).
    std::function<QCoro::Task<QString>(QWidget* parent)> pickImageFile;

    QCoro::Task<void> save();
    QCoro::Task<void> pickAvatar();

    const std::optional<GroupContact>& saved() const { return saved_; }
    bool isBusy() const { return busy_; }
    const std::optional<QString>& newAvatarUrl() const { return newAvatar_; }

    // ---- what a user sees (tests) ----
    QLineEdit* nameField() const { return name_; }
    QPlainTextEdit* announcementField() const { return announcement_; }
    QLineEdit* limitField() const { return limit_; }
    QComboBox* searchModeBox() const { return searchMode_; }
    QPushButton* saveButton() const { return save_; }
    QPushButton* cancelButton() const { return cancel_; }
    QToolButton* avatarButton() const { return avatarButton_; }
    AppAvatar* avatar() const { return avatar_; }
    QString errorText() const;  // "" while hidden
    QString joinTypeText() const;
    qint64 searchMode() const { return searchType_; }

private:
    void redraw();

    ProviderContainer& container_;
    GroupContact group_;
    qint64 searchType_;
    std::optional<QString> newAvatar_;
    std::optional<GroupContact> saved_;
    bool busy_ = false;
    QString error_;

    AppAvatar* avatar_;
    QToolButton* avatarButton_;
    QLineEdit* name_;
    QPlainTextEdit* announcement_;
    QLabel* announcementCounter_;
    QComboBox* searchMode_;
    QLineEdit* limit_;
    QLabel* joinType_;
    QLabel* errorLabel_;
    QPushButton* cancel_;
    QPushButton* save_;
};

// The updated group after a successful save, or none when cancelled or closed.
QCoro::Task<std::optional<GroupContact>> showGroupEditDialog(QWidget* context, ProviderContainer& container,
                                                             GroupContact group);

}  // namespace orvane
