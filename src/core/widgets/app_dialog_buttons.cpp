#include "core/widgets/app_dialog_buttons.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QStyle>

namespace orvane {

namespace {

// The variants the theme's style sheet draws (app_theme_style_sheet.cpp).
constexpr const char* kVariant = "variant";

void setVariant(QPushButton* button, const char* variant) {
    button->setProperty(kVariant, variant ? QVariant(QString::fromLatin1(variant)) : QVariant());
    // A button already polished takes the new look at once.
    button->style()->unpolish(button);
    button->style()->polish(button);
}

}  // namespace

void styleDialogCancel(QPushButton* cancel) {
    if (!cancel) return;
    setVariant(cancel, "text");
    cancel->setDefault(false);
}

void styleDialogConfirm(QPushButton* confirm, DialogConfirm kind) {
    if (!confirm) return;
    // An inline sheet of an earlier look would hide the theme's.
    confirm->setStyleSheet(QString());
    setVariant(confirm, kind == DialogConfirm::Destructive ? "danger" : nullptr);
}

void styleDialogButtons(QPushButton* cancel, QPushButton* confirm, DialogConfirm kind) {
    styleDialogCancel(cancel);
    styleDialogConfirm(confirm, kind);
    if (kind == DialogConfirm::Destructive) {
        // Enter reaches the dialog, which presses its default: "取消". A focused confirm takes
        // Space or a click, never Enter.
        if (confirm) {
            confirm->setDefault(false);
            confirm->setAutoDefault(false);
        }
        if (cancel) {
            cancel->setAutoDefault(true);
            cancel->setDefault(true);
        }
    }
}

QHBoxLayout* makeDialogButtonRow(QPushButton* cancel, QPushButton* confirm, DialogConfirm kind) {
    styleDialogButtons(cancel, confirm, kind);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    if (cancel) row->addWidget(cancel);
    if (confirm) row->addWidget(confirm);
    return row;
}

QString dialogButtonLook(const QPushButton* button) {
    if (!button) return {};
    const QString variant = button->property(kVariant).toString();
    if (variant == QLatin1String("text")) return QStringLiteral("text");
    if (variant == QLatin1String("danger")) return QStringLiteral("danger");
    if (variant.isEmpty() && button->styleSheet().isEmpty()) return QStringLiteral("filled");
    return variant.isEmpty() ? QStringLiteral("custom") : variant;
}

}  // namespace orvane
