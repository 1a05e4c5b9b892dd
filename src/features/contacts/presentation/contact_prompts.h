#pragma once

// The small modal prompts of the contacts panels: one text field with "取消" and a confirm
// button, and a confirmation with a red confirm button. Their widgets carry the object
// names "promptField", "promptCancel" and "promptConfirm".

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>

class QDialog;
class QWidget;

namespace orvane {

struct TextPrompt {
    QString title;
    QString initial;
    int maxLength = 0;
    QString label;
    QString hint;
    QString confirm = QStringLiteral("保存");
    bool enterSubmits = true;
    int fieldWidth = 360;
};

// The field's text after the confirm button (or Enter), none otherwise. `open` receives the
// dialog while it is shown.
QCoro::Task<std::optional<QString>> askContactText(QWidget* parent, TextPrompt prompt,
                                                   QPointer<QDialog>* open);

// True only for the confirm button.
QCoro::Task<bool> confirmContactAction(QWidget* parent, QString confirmLabel, QString text, QString title,
                                       QPointer<QDialog>* open);

}  // namespace orvane
