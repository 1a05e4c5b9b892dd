#pragma once

// The context menu of a message bubble: one 36 px entry per offered action, icon and label,
// destructive entries in red. Its actions carry the MessageAction as data; `chosen` tells
// which one the user picked.

#include "features/chat/presentation/timeline/kinds/message_menu.h"

#include <QMenu>

#include <vector>

class AppTheme;

namespace orvane {

class MessageContextMenu : public QMenu {
    Q_OBJECT
public:
    static constexpr int kMinWidth = 132;
    static constexpr int kMaxWidth = 176;
    static constexpr int kEntryHeight = 36;

    MessageContextMenu(const std::vector<MessageMenuEntry>& entries, const AppTheme& theme,
                       QWidget* parent = nullptr);

    // The labels in menu order, and those drawn in red.
    QStringList labels() const;
    QStringList destructiveLabels() const;

Q_SIGNALS:
    void chosen(orvane::MessageAction action);
};

}  // namespace orvane
