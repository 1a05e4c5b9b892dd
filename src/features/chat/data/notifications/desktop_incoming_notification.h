#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

// What one incoming packet shows as a desktop toast. Built per packet, never stored.
struct DesktopIncomingNotification {
    QString id;               // the dedupe key
    QString conversationKey;  // "1:<group>", "0:<peer>" or "system:<name>"
    QString title;            // never empty
    QString body;             // never empty
    bool mentioned = false;   // a group message that mentions the user or everybody
    bool group = false;

    friend bool operator==(const DesktopIncomingNotification&, const DesktopIncomingNotification&) = default;
};

// The toast a decoded realtime packet raises for `userId`, or none for packets that are no
// messages, own messages and bodiless packets of kinds that carry nothing to show.
std::optional<DesktopIncomingNotification> buildDesktopIncomingNotification(const nlohmann::ordered_json& packet,
                                                                            const QString& userId);
