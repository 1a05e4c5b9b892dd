/*
 * Turns a JSON array into a short list of trimmed texts, passing over blank elements and stopping
 * at the cap.
 */
#include "core/utils/string_list_reader.h"

namespace {

constexpr int kMaxStringListItems = 9;

// Text form of a list element; a null element reads as "null".
QString elementText(const nlohmann::ordered_json& v) {
    if (v.is_string()) return QString::fromStdString(v.get_ref<const std::string&>());
    return QString::fromStdString(v.dump());
}

}  // namespace

QStringList readStringList(const nlohmann::ordered_json& value) {
    QStringList result;
    if (!value.is_array()) return result;
    for (const auto& element : value) {
        const QString text = elementText(element).trimmed();
        if (text.isEmpty()) continue;
        result.append(text);
        // Only kept texts count towards the cap: ["a", " ", 5] gives "a" and "5", two of nine.
        if (result.size() >= kMaxStringListItems) break;
    }
    return result;
}
