// Attachments of messages: their address, a safe local name, saving and the cache in the
// user's own cache folder (one folder per message, so equal names never share bytes).
#include "features/chat/data/chat_repository.h"

#include "core/errors/app_errors.h"
#include "core/platform/private_files.h"
#include "core/utils/safe_file_name.h"
#include "data/remote/im_api_client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace orvane {

namespace {

const QString kCacheFolderName = QStringLiteral("attachments");
const QString kCacheFolderFailedText = QStringLiteral("无法创建附件缓存目录");
const QString kCachedFileUntrustedText = QStringLiteral("附件缓存中的文件不可信，已停止打开");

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
    // The user's own cache folder, never one in the shared temporary folder that another
    // local user could have made first.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(kCacheFolderName);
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
    const QString root = attachmentCacheDir();
    const QDir dir(QDir(root).filePath(folder));
    // Both folders the user's alone (0700).
    if (!private_files::makePrivateFolder(root) || !private_files::makePrivateFolder(dir.path()))
        throw FileSystemError(kCacheFolderFailedText);
    const QString path = dir.filePath(attachmentFileName(message));
    const QFileInfo found(path);
    if (found.exists() || found.isSymLink()) {
        // Only a file this client wrote is used again: anything else (a link, another
        // user's file) goes and the attachment is fetched anew.
        if (private_files::isOwnRegularFile(path) && private_files::restrictToOwner(path)) co_return path;
        if (!QFile::remove(path)) throw FileSystemError(kCachedFileUntrustedText);
    }
    co_await live(saveAttachment(message, path, std::move(onProgress)));
    if (!private_files::restrictToOwner(path)) {
        QFile::remove(path);
        throw FileSystemError(kCachedFileUntrustedText);
    }
    co_return path;
}

}  // namespace orvane
