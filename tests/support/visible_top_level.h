#pragma once

#include <QApplication>
#include <QWidget>

namespace testing_support {

// The visible top-level window of type T (a dialog, a menu, an overlay), if any.
template <typename T>
T* visibleTopLevel() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<T*>(widget); window && window->isVisible()) return window;
    }
    return nullptr;
}

}  // namespace testing_support
