// Attachments of messages: their address, a safe local name, saving and the cache in the
// temporary folder (one folder per message, so equal names never share bytes).
#include "features/chat/data/chat_repository.h"

#include "core/errors/app_errors.h"
#include "core/utils/safe_file_name.h"
#include "data/remote/im_api_client.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace orvane {

namespace {

const QString kCacheFolderName = QStringLiteral("orvane_attachments");

// The extension of the last path segment with its dot; none for a name that only begins
// with a dot.
QString extensionOf(const QString& path) {
    const QString segment = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = segment.lastIndexOf(u'.');
    return dot > 0 ? segment.mid(dot) : QString();
}

}  // namespace

const QString ChatRepository::kNoAttachmentUrlText = QStringLiteral("消息没有可用的附件地址");
const QString ChatRepository::kUnsupportedAttachmentUrlText = QStringLiteral("附件地址无效");

QString ChatRepository::resolveRemoteUrl(const QString& url) const { return api_->resolveRemoteUrl(url); }

QString ChatRepository::attachmentUrl(const ChatMessage& message) const {
    QString url = message.downloadUrl().trimmed();
    if (url.isEmpty()) url = message.previewUrl().trimmed();
    if (url.isEmpty()) throw StateError(kNoAttachmentUrlText);
    const QString resolved = resolveRemoteUrl(url);
    // A message names what it likes; only web addresses are fetched or opened from one.
    const QUrl parsed(resolved, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != u"http" && scheme != u"https") || parsed.host().isEmpty())
        throw StateError(kUnsupportedAttachmentUrlText);
    return resolved;
}

QString ChatRepository::attachmentFileName(const ChatMessage& message) {
    const QString given = safeFileName(message.fileName().trimmed());
    if (!given.isEmpty()) return given;
    const QString prefix = message.msgType() == u"audio" ? QStringLiteral("voice") : QStringLiteral("attachment");
    QString id = message.serverId().value_or(QString()).trimmed();
    if (id.isEmpty()) id = QString(message.localId()).replace(u':', u'_');
    const QString name = safeFileName(prefix + u'_' + id + extensionOf(QUrl(message.downloadUrl().trimmed()).path()));
    return name.isEmpty() ? prefix : name;
}

QString ChatRepository::attachmentCacheDir() const {
    if (!attachmentCacheDir_.isEmpty()) return attachmentCacheDir_;
    return QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).filePath(kCacheFolderName);
}

QCoro::Task<void> ChatRepository::saveAttachment(ChatMessage message, QString targetPath,
                                                 TransferProgress onProgress) {
    const QString url = attachmentUrl(message);
    // The REST client writes through a temporary file renamed at the end: a broken download
    // never leaves a file at the target.
    co_await live(api_->downloadFile(url, targetPath, std::move(onProgress)));
}

QCoro::Task<QString> ChatRepository::cacheAttachment(ChatMessage message, TransferProgress onProgress) {
    QString folder = safeFileName(message.serverId().value_or(QString()).trimmed());
    if (folder.isEmpty()) folder = safeFileName(message.localId());
    if (folder.isEmpty()) throw StateError(kNoAttachmentUrlText);
    const QDir dir(QDir(attachmentCacheDir()).filePath(folder));
    if (!dir.mkpath(QStringLiteral(".")))
        throw FileSystemError(QStringLiteral("Cannot create directory, path = '%1'").arg(dir.path()));
    const QString path = dir.filePath(attachmentFileName(message));
    if (!QFileInfo(path).isFile()) co_await live(saveAttachment(message, path, std::move(onProgress)));
    co_return path;
}

}  // namespace orvane
