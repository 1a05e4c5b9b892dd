#pragma once

// Pieces both share dialogs draw alike.

#include "core/theme/app_theme.h"
#include "core/widgets/app_plain_text.h"

#include <QLabel>

namespace orvane {

// An empty, wrapping label in the error red, for a failure's text.
inline QLabel* shareErrorLabel(const QString& objectName, QWidget* parent) {
    QLabel* label = plainLabel({}, parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(AppTheme::of(parent).colors().error.name()));
    return label;
}

}  // namespace orvane
