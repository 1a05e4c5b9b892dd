#pragma once

// The texts, sizes and rules of the message kinds that do not need a screen: byte sizes,
// which addresses may leave the application, voice bubble widths, reply and forward headers,
// the looks of bubbles and the shown parts of table and business cards.

#include "domain/chat/chat_message.h"

#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace orvane {

// 512 B, 1.3 KB, 1.0 MB, 1.0 GB: one decimal, an exact half rounded up; the unit is chosen
// before rounding (1048575 gives 1024.0 KB).
QString formatBytes(qint64 bytes);

// The address a link, card or video may hand to the system: the text trimmed, "www." read as
// "https://www."; only http and https with a host pass. Anything else (mail, file, custom
// schemes, bare host names) gives none.
std::optional<QUrl> externalUrl(const QString& text);

// Whether a resolved picture address may be fetched: http or https with a host.
bool isWebImageUrl(const QString& url);

// The voice bubble: 96 wide at 1 s and less, 304 at 60 s and more, linear in between.
double audioBubbleWidth(qint64 durationSeconds);
// The duration clamped to 0..3599 followed by "″".
QString audioDurationLabel(qint64 durationSeconds);

// The box of a picture bubble: the picture scaled down to fit 320 × 260 (never enlarged),
// then widened or heightened to at least 120 × 80.
QSize imageBubbleSize(QSize picture);

// How a bubble is drawn around a message kind.
enum class BubbleLook {
    Bare,   // audio, workflow cards: no margin, transparent
    Flush,  // images, videos, structured cards: no margin
    Text,   // text and html: 10 × 8, shrinks to its text
    Other,  // files and everything else: 12 × 9
};
BubbleLook bubbleLookFor(const ChatMessage& message);
// The bubble's inner margins for a look (horizontal, vertical).
QSize bubblePadding(BubbleLook look);

// The reply or forward line shown on top of a bubble.
struct MessageReferenceHeader {
    bool isReply = false;
    QString text;           // "回复 名字：引用" or "转发自 名字：引用"
    QString locateMessageId;  // non-empty only for a reply that names its target
};
// None when the message neither replies nor is forwarded. `replyTarget` is the loaded message
// the reply points at, if any.
std::optional<MessageReferenceHeader> messageReferenceHeader(const ChatMessage& message,
                                                             const ChatMessage* replyTarget);

// What a table card shows.
struct TableCardView {
    QString title;
    QStringList headers;            // one per column
    std::vector<QStringList> rows;  // the first kMaxRows rows, one cell per column
    int totalRows = 0;
    bool hasData = false;  // columns and rows both non-empty; "暂无数据" otherwise
    QString footer;        // "已展示 5 行，共 12 行" or "共 3 行"
    static constexpr int kMaxRows = 5;
};
TableCardView tableCardView(const ChatMessage& message);

// What a business card shows.
struct BusinessCardView {
    QString nickname;  // "用户" when the key is missing
    QString subtitle;  // company and title joined by " · "
    QString userId;    // empty: the card opens nothing
    QString avatarUrl;
};
BusinessCardView businessCardView(const ChatMessage& message);

// The announcement card of a group announcement notice.
struct AnnouncementCardView {
    QString announcement;
    QString actorLine;  // "名字 更新了群公告", empty without an actor
};
AnnouncementCardView announcementCardView(const ChatMessage& message);

// Text put on the clipboard by "复制": the content text, else the raw content.
QString messageCopyText(const ChatMessage& message);

}  // namespace orvane
