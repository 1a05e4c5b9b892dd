// Uploads, downloads on the server's own path, public file paths and redirect chains.
#include "devserver/dev_server.h"

#include "devserver/multipart_form.h"

#include <QMimeDatabase>
#include <QUrl>

namespace devserver {

namespace {

// Redirect answers carry a small body on purpose: a client that writes it into the target
// file and does not clean up leaves a partial file behind.
const QByteArray kRedirectBody = "<html><body>Found</body></html>";

// The location is sent as given, so callers may pass a path, a relative reference or a full
// address, and must have percent-encoded it already.
HttpResponse redirect(const QString& location) {
    return HttpResponse::bytes(302, kRedirectBody, "text/html").withHeader("Location", location.toUtf8());
}

// Encodes slashes as well, so a value stays one path segment: "a/b" becomes "a%2Fb" and still fits
// a route with a single placeholder.
QString encodeSegment(const QString& value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

}  // namespace

// Stores the bytes under the next number of the id counter and returns that id. Nothing is
// compared with existing files, so adding the same content twice gives two ids.
QString DevServer::addFile(const QString& name, const QByteArray& bytes, const QString& mimeType) {
    StoredFile file{QString::number(nextFileId_.take()), name, mimeType, {}, bytes};
    // Without a given type the name's extension decides and the content isn't examined; an
    // extension Qt doesn't know ends as application/octet-stream.
    if (file.mimeType.isEmpty()) file.mimeType = QMimeDatabase().mimeTypeForFile(name, QMimeDatabase::MatchExtension).name();
    files_.insert(file.id, file);
    markChanged();
    return file.id;
}

// Returns null for an unknown id. The pointer leads into files_, so use it before the next file is
// added.
const StoredFile* DevServer::file(const QString& fileId) const {
    auto it = files_.constFind(fileId);
    return it == files_.constEnd() ? nullptr : &*it;
}

QString DevServer::downloadPath(const QString& fileId) {
    return QStringLiteral("/im/file/download/") + encodeSegment(fileId);
}

QString DevServer::publicDownloadPath(const QString& fileId) {
    return QStringLiteral("/public/download/") + encodeSegment(fileId);
}

// The path of the first request in a chain: with 2 hops the client is sent on to 1, then to 0,
// where the file is served, so it follows two redirects.
QString DevServer::redirectChainPath(int hops, const QString& fileId) {
    return QStringLiteral("/im/file/redirect-chain/%1/").arg(hops) + encodeSegment(fileId);
}

QString DevServer::otherHostRedirectPath(const QString& fileId) {
    return QStringLiteral("/im/file/redirect-other/") + encodeSegment(fileId);
}

// Gives each address twice, as a path on this server and with the origin in front, so a client can
// be exercised with either form. The preview path is the one that serves without an attachment
// header.
Json DevServer::uploadedFileJson(const StoredFile& file) const {
    const QString preview = QStringLiteral("/public/preview/") + encodeSegment(file.id);
    const QString download = downloadPath(file.id);
    return Json{{"fileId", file.id.toStdString()},
                {"originalName", file.name.toStdString()},
                {"fileSize", file.bytes.size()},
                {"mimeType", file.mimeType.toStdString()},
                {"previewUrl", preview.toStdString()},
                {"fullPreviewUrl", QString(origin() + preview).toStdString()},
                {"downloadUrl", download.toStdString()},
                {"fullDownloadUrl", QString(origin() + download).toStdString()}};
}

HttpResponse DevServer::serveFile(const QString& fileId, bool attachment) const {
    const StoredFile* stored = file(fileId);
    if (!stored) return envelope(404, 404, QStringLiteral("文件不存在"));
    HttpResponse response = HttpResponse::bytes(200, stored->bytes, stored->mimeType.toUtf8());
    if (attachment) {
        // The filename* form carries the name percent-encoded as UTF-8, which lets Chinese names
        // and quotes survive in a header limited to ASCII.
        response.withHeader("Content-Disposition",
                            "attachment; filename*=UTF-8''" + QUrl::toPercentEncoding(stored->name));
    }
    return response;
}

void DevServer::registerFileRoutes() {
    addRoute("POST", "/im/file/upload", true, [this](const Context& c) {
        const auto parts = parseMultipartForm(c.request.header("Content-Type"), c.request.body);
        if (!parts) return envelope(400, 400, QStringLiteral("请求体格式错误"));
        const MultipartPart* filePart = nullptr;
        QString displayName;
        QString tag;
        for (const MultipartPart& part : *parts) {
            // The first part named "file" wins, while for displayName and fileTag a later part
            // replaces an earlier one. filePart points into parts, which lives until the handler
            // returns.
            if (part.name == QLatin1String("file") && !filePart) filePart = &part;
            if (part.name == QLatin1String("displayName")) displayName = QString::fromUtf8(part.data);
            if (part.name == QLatin1String("fileTag")) tag = QString::fromUtf8(part.data);
        }
        if (!filePart) return envelope(200, 400, QStringLiteral("缺少文件"));
        const QString name = displayName.isEmpty() ? filePart->fileName : displayName;
        QString mime = QString::fromUtf8(filePart->contentType);
        // application/octet-stream says nothing about the content, so it is treated like a missing
        // type and addFile derives one from the name: "plan.pdf" then becomes application/pdf.
        if (mime.isEmpty() || mime == QLatin1String("application/octet-stream")) mime.clear();
        const QString id = addFile(name, filePart->data, mime);
        // addFile has no parameter for the tag, so it is set on the stored entry once the id is
        // known.
        files_[id].tag = tag;
        return okEnvelope(uploadedFileJson(files_[id]));
    });

    addRoute("GET", "/im/file/download/{}", true, [this](const Context& c) { return serveFile(c.params[0], true); });
    addRoute("GET", "/public/download/{}", false, [this](const Context& c) { return serveFile(c.params[0], true); });
    addRoute("GET", "/public/preview/{}", false, [this](const Context& c) { return serveFile(c.params[0], false); });
    addRoute("GET", "/ams/public/{}", false, [this](const Context& c) { return serveFile(c.params[0], true); });

    // Each hop answers with a relative Location one step shorter; hop 0 is the file.
    addRoute("GET", "/im/file/redirect-chain/{}/{}", true, [this](const Context& c) {
        bool ok = false;
        const int hops = c.params[0].toInt(&ok);
        if (!ok || hops < 0) return envelope(404, 404, QStringLiteral("文件不存在"));
        if (hops == 0) return serveFile(c.params[1], true);
        // The client resolves this against the current address: from /im/file/redirect-chain/3/42
        // the location "../2/42" leads to /im/file/redirect-chain/2/42. A client that doesn't
        // resolve relative locations fails at the first hop.
        return redirect(QStringLiteral("../%1/").arg(hops - 1) + encodeSegment(c.params[1]));
    });

    addRoute("GET", "/im/file/redirect-other/{}", true, [this](const Context& c) {
        // A full address on another origin, so the client has to leave the host it signed in to.
        return redirect(otherHostOrigin() + QStringLiteral("/files/") + encodeSegment(c.params[0]));
    });

    addRoute("GET", "/im/file/redirect-public/{}", true,
             [](const Context& c) { return redirect(publicDownloadPath(c.params[0])); });
}

}  // namespace devserver
