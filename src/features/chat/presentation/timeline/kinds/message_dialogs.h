#pragma once

// The small dialogs of the message menu: the reaction chooser, the delete confirmation and
// the report dialog. Each is built here so a test can click it; the exec helpers run them
// modally.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QPlainTextEdit;
class QPushButton;

namespace orvane {

// "👍", "❤️", "😂", "😮", "😢", "👏", in this order.
const QStringList& reactionChoices();

class ReactionChooserDialog : public QDialog {
    Q_OBJECT
public:
    explicit ReactionChooserDialog(QWidget* parent = nullptr);
    // The emoji clicked; none when closed otherwise.
    const std::optional<QString>& chosen() const { return chosen_; }

private:
    std::optional<QString> chosen_;
};

class DeleteMessageDialog : public QDialog {
    Q_OBJECT
public:
    explicit DeleteMessageDialog(QWidget* parent = nullptr);
    QPushButton* deleteButton() const { return delete_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    QPushButton* delete_;
    QPushButton* cancel_;
};

class ReportMessageDialog : public QDialog {
    Q_OBJECT
public:
    explicit ReportMessageDialog(QWidget* parent = nullptr);
    QPlainTextEdit* field() const { return field_; }
    QPushButton* submitButton() const { return submit_; }
    // The reason when submitted with text other than blanks; none otherwise.
    std::optional<QString> reason() const { return reason_; }

private:
    QPlainTextEdit* field_;
    QPushButton* submit_;
    std::optional<QString> reason_;
};

}  // namespace orvane
