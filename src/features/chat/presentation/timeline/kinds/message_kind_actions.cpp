/*
 * Runs the shared message actions: opening links, saving attachments, copying pictures and
 * resolving picture addresses. The asynchronous ones own their arguments and check the view again
 * after waiting, before they show a notice.
 */
#include "features/chat/presentation/timeline/kinds/message_kind_actions.h"

#include "core/errors/api_error_text.h"
#include "features/chat/presentation/timeline/kinds/message_kind_text.h"

#include "core/utils/async.h"

#include <QFile>

namespace orvane {

namespace {
// Parameters are taken by value so that the coroutine keeps the services and the path alive until
// the file has been opened.
QCoro::Task<void> openSavedFile(std::shared_ptr<MessageKindServices> services, QString path) {
    co_await services->openFile(std::move(path));
}
}  // namespace

void openExternal(MessageKindServices& services, const KindNotices& notices, QPointer<QObject> view,
                  const QString& text) {
    const std::optional<QUrl> url = externalUrl(text);
    const bool opened = url && services.openUrl(*url);
    // Text that is no usable address and an address the system refuses to open give the same
    // notice.
    if (!opened && view && notices.show) notices.show(kCannotOpenLinkText, true);
}

QCoro::Task<void> saveAttachment(std::shared_ptr<MessageKindServices> services, KindNotices notices,
                                 QPointer<QObject> view, ChatMessage message, SaveFileChooser choose) {
    const QString proposed = services->attachmentFileName(message);
    auto choosing = choose(QStringLiteral("保存文件"), proposed);
    const std::optional<QString> path = co_await std::move(choosing);
    // The view may have gone while the dialog was open (a sign-out): nothing to save for.
    if (!view || !path || path->isEmpty()) co_return;
    const QString target = *path;
    co_await services->saveAttachment(message, target);
    if (!view || !notices.showWithAction) co_return;
    // The notice may stay for long, so its action must not keep the services alive; once they are
    // gone, the click does nothing.
    std::weak_ptr<MessageKindServices> weak = services;
    notices.showWithAction(QStringLiteral("文件已保存"), QStringLiteral("打开"), [weak, target] {
        // The media service asks before it opens a program or a script.
        if (auto s = weak.lock()) fireAndForget(openSavedFile(s, target), QStringLiteral("openSavedFile"));
    });
}

QCoro::Task<void> copyImageToClipboard(std::shared_ptr<MessageKindServices> services, KindNotices notices,
                                       QPointer<QObject> view, ChatMessage message) {
    bool copied = false;
    try {
        const QString path = co_await services->cacheAttachment(message);
        QFile file(path);
        // Success needs both a readable cached file and an accepted clipboard write; an exception
        // from the download ends in the same failure notice.
        if (file.open(QIODevice::ReadOnly)) copied = services->writeImage(file.readAll());
    } catch (...) {
        copied = false;
    }
    if (view && notices.show) notices.show(copied ? QStringLiteral("图片已复制") : QStringLiteral("复制失败"), false);
}

QString messagePictureUrl(const MessageKindServices& services, const QString& url) {
    const QString resolved = services.resolveRemoteUrl(url);
    return isWebImageUrl(resolved) ? resolved : QString();
}

}  // namespace orvane
