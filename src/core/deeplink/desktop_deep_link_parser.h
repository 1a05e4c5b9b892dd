#pragma once

#include <QString>

#include <optional>

// Finds a share short code in a command-line argument or a deep link. A code is 4 to 32
// ASCII letters and digits; whatever else a link carries in the code's place gives no code.
class DesktopDeepLinkParser {
public:
    static std::optional<QString> extractShareShortCode(const QString& text);
    static bool looksLikeShortCode(const QString& text);
};
