#pragma once

#include "features/providers/desktop_section.h"
#include "core/state/provider_container.h"

#include <QString>

#include <functional>

class QObject;
class QWidget;

namespace orvane {

// One section of the shell besides the chats, as the composition root lists it. The rail shows
// one button per entry in the list's order (foot entries below the connection status); the
// shell builds the workspace the first time the section is shown and keeps it, unless the
// entry asks for a fresh one on every entry.
struct ShellSection {
    DesktopSection id;
    char32_t icon = 0;
    // The button's label and tooltip, and the placeholder's title.
    QString name;
    // Follows the count on the button: calls `show` with every new count while `owner` lives.
    // No badge when empty.
    std::function<Subscription(ProviderContainer& container, QObject* owner, std::function<void(qint64)> show)>
        badge;
    // The section's workspace, parented to `parent`; a placeholder with the icon and name when empty.
    std::function<QWidget*(ProviderContainer& container, QWidget* parent)> workspace;
    // Runs when the button is pressed, before the section is shown.
    std::function<void(ProviderContainer& container)> onSelect;
    bool foot = false;
    // The workspace is built anew each time the user enters the section.
    bool freshOnEntry = false;
};

}  // namespace orvane
