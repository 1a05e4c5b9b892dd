#pragma once

// A search box of a toolbar, list or picker: lower than a form's field, so the theme gives it
// no vertical padding and its typed text and hint keep a whole line.

#include <QLineEdit>

inline constexpr const char* kCompactFieldProperty = "density";

inline void makeCompactField(QLineEdit* field) {
    field->setProperty(kCompactFieldProperty, QStringLiteral("compact"));
}
