/*
 * Derives display strings, sizes and small view structs from message fields and JSON payloads,
 * without widgets and without state kept between calls. The functions can therefore be called in
 * any order, and repeated for the same message. The card views look their keys up in the payload
 * and settle fallbacks and row limits here, so a caller receives values ready to draw. The two
 * address checks decide by scheme and host alone and contact nothing.
 */
#include "features/chat/presentation/timeline/kinds/message_kind_text.h"

#include "core/serialization/json_readers.h"

#include <algorithm>
#include <cmath>

namespace orvane {

namespace {
constexpr double kAudioMinWidth = 96;
constexpr double kAudioMaxWidth = 304;
// 59 minutes 59 seconds; the label stays in plain seconds even past a minute.
constexpr qint64 kAudioMaxLabelSeconds = 3599;
constexpr int kImageMaxWidth = 320;
constexpr int kImageMaxHeight = 260;
constexpr int kImageMinWidth = 120;
constexpr int kImageMinHeight = 80;

// The object elements of a list; anything that is not a list reads as empty.
std::vector<const Json*> mapList(const Json* value) {
    // The pointers refer into the given JSON, so they are valid only while that value lives
    // unchanged. Elements that are not objects are dropped and thus also missing from counts taken
    // of the result.
    std::vector<const Json*> out;
    if (!value || !value->is_array()) return out;
    for (const auto& item : *value)
        if (item.is_object()) out.push_back(&item);
    return out;
}

// A key present in the payload wins even when its text is empty; the structured content is asked
// only when the payload lacks the key.
QString readFromPayloadOrContent(const ChatMessage& message, std::string_view key) {
    if (const Json* v = json::find(message.payload(), key)) return json::textOf(*v);
    if (const Json* v = json::find(message.structuredContent(), key)) return json::textOf(*v);
    return {};
}
}  // namespace

QString formatBytes(qint64 bytes) {
    // Negative counts also end here and are printed as they are.
    if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
    struct Unit {
        qint64 size;
        const char* name;
    };
    // Largest first, so the first unit that fits is the one used. The last entry equals the limit
    // of the check above, so every remaining count finds a unit.
    static constexpr Unit kUnits[] = {{1LL << 30, "GB"}, {1LL << 20, "MB"}, {1LL << 10, "KB"}};
    for (const Unit& unit : kUnits) {
        if (bytes < unit.size) continue;
        // Tenths rounded half up in exact integer arithmetic: floor(10·n/u + ½).
        const __int128 tenths = (static_cast<__int128>(bytes) * 20 + unit.size) / (2 * static_cast<__int128>(unit.size));
        // For 1280 bytes: (25600 + 1024) / 2048 = 13 tenths, shown as 1.3 KB. The 128-bit step is
        // needed because twenty times a large count would overflow qint64; the quotient fits
        // again.
        const qint64 t = static_cast<qint64>(tenths);
        return QStringLiteral("%1.%2 %3").arg(t / 10).arg(t % 10).arg(QLatin1String(unit.name));
    }
    return {};
}

std::optional<QUrl> externalUrl(const QString& text) {
    QString address = text.trimmed();
    if (address.startsWith(QLatin1String("www."), Qt::CaseInsensitive)) address.prepend(QStringLiteral("https://"));
    // Strict mode reports malformed input as invalid instead of repairing it into some other
    // address.
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    // A list of what is allowed, so an unknown scheme is refused by default; text without a scheme
    // fails here too.
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
    if (url.host().isEmpty()) return std::nullopt;
    return url;
}

bool isWebImageUrl(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !parsed.host().isEmpty();
}

double audioBubbleWidth(qint64 durationSeconds) {
    // The clamp keeps the result within the two widths; zero or negative durations count as 1 s.
    // For 30 s the width is 96 + 29 / 59 × 208, about 198.2.
    const double d = static_cast<double>(std::clamp<qint64>(durationSeconds, 1, 60));
    return kAudioMinWidth + (d - 1) / 59 * (kAudioMaxWidth - kAudioMinWidth);
}

QString audioDurationLabel(qint64 durationSeconds) {
    return QString::number(std::clamp<qint64>(durationSeconds, 0, kAudioMaxLabelSeconds)) + QStringLiteral("″");
}

QSize imageBubbleSize(QSize picture) {
    // True as soon as either side is zero or less, as with a null picture; the smallest box is
    // used then.
    if (picture.isEmpty()) return {kImageMinWidth, kImageMinHeight};
    QSize fitted = picture;
    if (fitted.width() > kImageMaxWidth || fitted.height() > kImageMaxHeight)
        fitted = picture.scaled(kImageMaxWidth, kImageMaxHeight, Qt::KeepAspectRatio);
    // A 1000 × 100 picture is scaled to 320 × 32, then heightened to 320 × 80. The box can thus
    // differ from the picture's proportions, and a painter must not assume they match.
    return {std::clamp(fitted.width(), kImageMinWidth, kImageMaxWidth),
            std::clamp(fitted.height(), kImageMinHeight, kImageMaxHeight)};
}

BubbleLook bubbleLookFor(const ChatMessage& message) {
    const QString& type = message.msgType();
    // Tested before the structured cards, so a workflow card stays Bare even if isStructuredCard()
    // also holds for it.
    if (type == QLatin1String("audio") || type == QLatin1String("workflow_card")) return BubbleLook::Bare;
    if (message.isImage() || message.isVideo() || message.isStructuredCard()) return BubbleLook::Flush;
    if (type == QLatin1String("text") || type == QLatin1String("html")) return BubbleLook::Text;
    return BubbleLook::Other;
}

QSize bubblePadding(BubbleLook look) {
    // Without a default label, the compiler can warn when a new look is added but not handled
    // here.
    switch (look) {
        case BubbleLook::Bare:
        case BubbleLook::Flush:
            return {0, 0};
        case BubbleLook::Text:
            return {10, 8};
        case BubbleLook::Other:
            return {12, 9};
    }
    return {0, 0};
}

std::optional<MessageReferenceHeader> messageReferenceHeader(const ChatMessage& message,
                                                             const ChatMessage* replyTarget) {
    const QString replyId = message.replyToMessageId();
    const QString replyName = message.replySenderName();
    const QString forwardName = message.forwardedSenderName();
    if (replyId.isEmpty() && replyName.isEmpty() && forwardName.isEmpty()) return std::nullopt;
    MessageReferenceHeader header;
    // Either the id or the name makes it a reply, and a reply takes precedence: a message that is
    // also forwarded shows only the reply line.
    header.isReply = !replyId.isEmpty() || !replyName.isEmpty();
    QString name;
    QString quoted;
    if (header.isReply) {
        if (!replyName.isEmpty())
            name = replyName;
        else if (replyTarget && replyTarget->isMine())
            name = QStringLiteral("我");
        else
            name = QStringLiteral("群成员");
        // A recalled message is quoted as recalled, whatever text the reply took along when sent.
        if (replyTarget && replyTarget->status() == 3)  // 3: recalled
            quoted = QStringLiteral("[消息已撤回]");
        else
            quoted = message.replyContent();
        // Reached with an empty quote only if the target is not recalled, since the recalled
        // notice is never empty; a withdrawn text cannot come back through this fallback.
        if (quoted.isEmpty() && replyTarget) quoted = replyTarget->displayText();
        // Stays empty when only the sender's name is known, so there is then nothing to jump to.
        header.locateMessageId = replyId;
    } else {
        // Not empty here: the early return has already ruled out a message with neither reply data
        // nor a forwarder's name.
        name = forwardName;
        quoted = message.forwardedContent();
    }
    header.text = (header.isReply ? QStringLiteral("回复 ") : QStringLiteral("转发自 ")) + name;
    if (!quoted.isEmpty()) header.text += QStringLiteral("：") + quoted;
    return header;
}

TableCardView tableCardView(const ChatMessage& message) {
    const Json& payload = message.payload();
    TableCardView view;
    if (const Json* title = json::find(payload, "title")) view.title = json::textOf(*title).trimmed();
    const auto columns = mapList(json::find(payload, "columns"));
    const auto rows = mapList(json::find(payload, "rows"));
    // Counts object rows only, before the limit is applied, so the footer can tell how many are
    // hidden.
    view.totalRows = static_cast<int>(rows.size());
    view.hasData = !columns.empty() && !rows.empty();
    QStringList keys;
    for (const Json* column : columns) {
        const QString key = json::readString(*column, "key");
        const QString label = json::readString(*column, "label");
        // Added even when empty, so that keys, headers and the cells of each row stay aligned by
        // position.
        keys << key;
        view.headers << (label.isEmpty() ? key : label);
    }
    if (view.hasData) {
        const int shown = std::min<int>(view.totalRows, TableCardView::kMaxRows);
        for (int i = 0; i < shown; ++i) {
            QStringList cells;
            for (const QString& key : keys) {
                // A column without a key gets a blank cell rather than a lookup; a row lacking the
                // key does too, so each row has as many cells as there are headers.
                const Json* cell = key.isEmpty() ? nullptr : json::find(*rows[i], key.toStdString());
                cells << (cell ? json::textOf(*cell) : QString());
            }
            view.rows.push_back(cells);
        }
    }
    const int shown = static_cast<int>(view.rows.size());
    // With 12 rows, 5 are shown and the footer names both numbers; with 3 rows, it names only the
    // total.
    view.footer = shown < view.totalRows
                      ? QStringLiteral("已展示 %1 行，共 %2 行").arg(shown).arg(view.totalRows)
                      : QStringLiteral("共 %1 行").arg(view.totalRows);
    return view;
}

BusinessCardView businessCardView(const ChatMessage& message) {
    const Json& payload = message.payload();
    BusinessCardView view;
    // The fallback depends on the key being absent, not on the value being empty, so a present but
    // empty nickname does not turn into "用户".
    view.nickname = json::find(payload, "nickname") ? json::readString(payload, "nickname") : QStringLiteral("用户");
    const QString company = json::readString(payload, "companyName");
    QString title = json::readString(payload, "title");
    if (title.isEmpty()) title = json::readString(payload, "signature");
    // Only non-empty parts are joined, which avoids a stray separator when the company or the
    // title is missing.
    QStringList parts;
    if (!company.isEmpty()) parts << company;
    if (!title.isEmpty()) parts << title;
    view.subtitle = parts.join(QStringLiteral(" · "));
    view.userId = json::readString(payload, "userId");
    view.avatarUrl = json::readString(payload, "avatar");
    return view;
}

AnnouncementCardView announcementCardView(const ChatMessage& message) {
    AnnouncementCardView view;
    view.announcement = readFromPayloadOrContent(message, "announcement").trimmed();
    // Checked after trimming, so an announcement of mere blanks also falls back to the message's
    // display text.
    if (view.announcement.isEmpty()) view.announcement = message.displayText().trimmed();
    const QString actor = readFromPayloadOrContent(message, "actorNickname").trimmed();
    if (!actor.isEmpty()) view.actorLine = actor + QStringLiteral(" 更新了群公告");
    return view;
}

QString messageCopyText(const ChatMessage& message) {
    // Tested untrimmed: content text consisting only of blanks is still copied instead of the raw
    // content.
    return message.contentText().isEmpty() ? message.content() : message.contentText();
}

}  // namespace orvane
