#pragma once

// The actions the message kinds share: opening an address outside the application, saving
// an attachment, copying a picture. Each reports its outcome through the notices it is
// given, and only while the view that started it (`view`) still exists.

#include "features/chat/presentation/timeline/kinds/message_kind_services.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace orvane {

// The transient bar of the timeline.
struct KindNotices {
    // A bar that goes away by itself; `isError` on red.
    std::function<void(const QString& text, bool isError)> show;
    // A bar that stays until its action is used or another bar replaces it.
    std::function<void(const QString& text, const QString& actionLabel, std::function<void()> action)> showWithAction;
};

inline const QString kCannotOpenLinkText = QStringLiteral("无法打开链接");

// Opens an http(s) address (a "www." text as https) outside the application; anything else
// ends in "无法打开链接" on red.
void openExternal(MessageKindServices& services, const KindNotices& notices, QPointer<QObject> view,
                  const QString& text);

// The save dialog: the chosen path, or none when cancelled.
using SaveFileChooser = std::function<QCoro::Task<std::optional<QString>>(QString title, QString proposedName)>;

// Asks where to save, downloads the attachment there and offers "打开" on the bar
// "文件已保存". A cancelled dialog does nothing; a failed download reaches the caller.
QCoro::Task<void> saveAttachment(std::shared_ptr<MessageKindServices> services, KindNotices notices,
                                 QPointer<QObject> view, ChatMessage message, SaveFileChooser choose);

// Puts the full picture (cached once per message) on the clipboard; reports "图片已复制" or
// "复制失败" and never fails towards the caller.
QCoro::Task<void> copyImageToClipboard(std::shared_ptr<MessageKindServices> services, KindNotices notices,
                                       QPointer<QObject> view, ChatMessage message);

// The address a picture or cover of a message is loaded from: the resolved address when it
// is http(s), else empty (the placeholder shows).
QString messagePictureUrl(const MessageKindServices& services, const QString& url);

}  // namespace orvane
