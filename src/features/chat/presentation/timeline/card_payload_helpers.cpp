/*
 * Extracts readable text from the JSON blocks of a card, picks a notice's background colour and
 * shows short notices in a bar. blockText and listText call each other as they descend, passing on
 * a depth that bounds the recursion. dynamicBlockText starts them at depth 0 and turns exceptions
 * into empty text, so callers outside go through it.
 */
#include "features/chat/presentation/timeline/card_payload_helpers.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_transient_bar.h"
#include "domain/chat/markdown_plain_text.h"

#include <stdexcept>

namespace orvane {

namespace {

// Sections inside sections are rare in real cards; this keeps recursion on server JSON
// shallow whatever it holds.
constexpr int kMaxBlockDepth = 16;

QString trimmedText(const Json& value) {
    return json::textOf(value).trimmed();
}

// Declared ahead because listText and blockText call each other.
QString blockText(const Json& block, int depth);

QString listText(const Json& list, int depth) {
    if (!list.is_array()) return {};
    QStringList texts;
    for (const Json& item : list) {
        // Bare strings and numbers in a list are skipped; only objects contribute text.
        if (!item.is_object()) continue;
        QString text = blockText(item, depth + 1);
        if (text.isEmpty()) {
            const Json* label = orvane::json::findPresent(item, "label");
            if (!label) label = orvane::json::findPresent(item, "key");
            const Json* value = orvane::json::findPresent(item, "value");
            QStringList parts;
            for (const Json* part : {label, value}) {
                const QString t = part ? trimmedText(*part) : QString();
                if (!t.isEmpty()) parts << t;
            }
            text = parts.join(QStringLiteral("："));
        }
        if (!text.isEmpty()) texts << text;
    }
    return texts.join(QStringLiteral("  "));
}

QString blockText(const Json& block, int depth) {
    // Depth 16 is still read and 17 gives nothing, so at most 17 levels contribute.
    if (depth > kMaxBlockDepth || !block.is_object()) return {};
    const Json* typeValue = json::find(block, "type");
    const QString type = typeValue ? json::textOf(*typeValue) : QString();
    // Buttons and separators have no text of their own to show.
    if (type == QLatin1String("actions") || type == QLatin1String("divider")) return {};
    // A section's title and each child with text go on separate lines: title "A" with children "b"
    // and "c" gives three lines. Empty children leave no blank line.
    if (type == QLatin1String("section")) {
        QStringList parts;
        const Json* title = json::find(block, "title");
        const QString titleText = title ? trimmedText(*title) : QString();
        if (!titleText.isEmpty()) parts << titleText;
        QStringList nested;
        // Children are read in place: a copy of each would walk the whole subtree below the
        // depth bound, recursively.
        const Json* blocks = json::find(block, "blocks");
        if (blocks && blocks->is_array()) {
            for (const Json& child : *blocks) {
                const QString text = blockText(child, depth + 1);
                if (!text.isEmpty()) nested << text;
            }
        }
        if (!nested.isEmpty()) parts << nested.join(QLatin1Char('\n'));
        return parts.join(QLatin1Char('\n'));
    }
    // The first key present decides, even if it is blank: with "value": " " and "text": "x" the
    // result is not "x", and the lists below are tried instead.
    for (const char* key : {"value", "text", "content", "title"}) {
        const Json* value = orvane::json::findPresent(block, key);
        if (!value) continue;
        const QString text = trimmedText(*value);
        if (!text.isEmpty()) return type == QLatin1String("markdown") ? aiReplyToPlainText(text) : text;
        break;  // a present but blank value falls to the lists
    }
    for (const char* key : {"items", "fields", "blocks"}) {
        // The first list present is final; if it yields no text, the later keys are not tried.
        if (const Json* list = orvane::json::findPresent(block, key)) return listText(*list, depth);
    }
    return {};
}

}  // namespace

// Returns copies in the original order, so the result does not depend on the lifetime of `value`.
std::vector<Json> cardMapList(const Json& value) {
    std::vector<Json> maps;
    if (!value.is_array()) return maps;
    for (const Json& element : value) {
        if (element.is_object()) maps.push_back(element);
    }
    return maps;
}

QString dynamicBlockText(const Json& block) {
    try {
        return blockText(block, 0);
    } catch (const std::exception&) {
        return {};
    }
}

QColor dynamicNoticeColor(const Json& block) {
    // "level" is read only when "kind" is absent. A name not recognized below gets the same colour
    // as "info".
    const Json* tone = orvane::json::findPresent(block, "kind");
    if (!tone) tone = orvane::json::findPresent(block, "level");
    const QString name = tone ? json::textOf(*tone).toLower() : QStringLiteral("info");
    if (name == QLatin1String("warning") || name == QLatin1String("warn")) return QColor(0xFF, 0xFB, 0xEB);
    if (name == QLatin1String("error") || name == QLatin1String("danger")) return QColor(0xFE, 0xF2, 0xF2);
    if (name == QLatin1String("success")) return QColor(0xEC, 0xFD, 0xF5);
    return QColor(0xEF, 0xF6, 0xFF);
}

void showTimelineNotice(QWidget* context, const QString& message, bool isError) {
    // The theme is looked up from the widget, so without one there is nothing to show.
    if (!context) return;
    if (!isError) {
        showTransientBar(context, message, AppTheme::of(context).colors().notice);
        return;
    }
    // The formatter takes an exception, so the message is wrapped in one that is never thrown.
    const std::runtime_error error(message.toStdString());
    showTransientBar(context, formatDesktopApiError(error, QStringLiteral("操作失败")), AppTheme::of(context).colors().error);
}

void showTimelineActionNotice(QWidget* context, const QString& message, const QString& actionLabel,
                              std::function<void()> action) {
    // Without a widget the action is dropped and never runs; otherwise the bar takes it over.
    if (context) showTransientActionBar(context, message, AppTheme::of(context).colors().notice, actionLabel, std::move(action));
}

}  // namespace orvane
