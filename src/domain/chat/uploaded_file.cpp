/*
 * Decodes the answer to a file upload, writes it back as JSON and answers questions about it.
 * fromJson reads through a strict reader, while toJson writes the same eight keys, so a new field
 * has to be added to both, and to toString and hash. The remaining methods derive their results
 * from the stored fields alone: whether the file is an image, and which URL to use.
 */
#include "domain/chat/uploaded_file.h"

#include "core/serialization/json_readers.h"
#include "domain/chat/dto/dto_support.h"

#include <QHash>

namespace {
const QString kRecord = QStringLiteral("_UploadedFile");
const char* const kImageExtensions[] = {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp"};
}  // namespace

UploadedFile UploadedFile::fromJson(const Json& json) {
    const orvane::StrictReader r(json, kRecord);
    UploadedFile file;
    file.fileId = r.anyText("fileId");
    file.originalName = r.string("originalName");
    file.fileSize = r.lenientInt("fileSize");
    file.mimeType = r.string("mimeType");
    file.previewUrl = r.string("previewUrl");
    file.fullPreviewUrl = r.string("fullPreviewUrl");
    file.downloadUrl = r.string("downloadUrl");
    file.fullDownloadUrl = r.string("fullDownloadUrl");
    return file;
}

UploadedFile::Json UploadedFile::toJson() const {
    Json json = Json::object();
    json["fileId"] = fileId.toStdString();
    json["originalName"] = originalName.toStdString();
    json["fileSize"] = fileSize;
    json["mimeType"] = mimeType.toStdString();
    json["previewUrl"] = previewUrl.toStdString();
    json["fullPreviewUrl"] = fullPreviewUrl.toStdString();
    json["downloadUrl"] = downloadUrl.toStdString();
    json["fullDownloadUrl"] = fullDownloadUrl.toStdString();
    return json;
}

QString UploadedFile::toString() const {
    // The multi-argument arg() replaces all the markers in one pass, so a file name that contains
    // "%3" is printed as it is and not filled in by a later value.
    return QStringLiteral("UploadedFile(fileId: %1, originalName: %2, fileSize: %3, mimeType: %4, previewUrl: %5, "
                          "fullPreviewUrl: %6, downloadUrl: %7, fullDownloadUrl: %8)")
        .arg(fileId, originalName, QString::number(fileSize), mimeType, previewUrl, fullPreviewUrl, downloadUrl,
             fullDownloadUrl);
}

std::size_t UploadedFile::hash() const {
    std::size_t seed = std::hash<std::string_view>{}("UploadedFile");
    // The texts are combined in a fixed order, followed by the size. Equality compares every
    // member, so equal files get equal hashes; a value left out of the comparison must not be
    // added here.
    for (const QString* text : {&fileId, &originalName, &mimeType, &previewUrl, &fullPreviewUrl, &downloadUrl,
                                &fullDownloadUrl})
        chat_dto::hashCombine(seed, qHash(*text));
    chat_dto::hashCombine(seed, std::hash<qint64>{}(fileSize));
    return seed;
}

bool UploadedFile::isImage() const {
    // The MIME test is case-sensitive but the name is lowered first: "IMAGE/PNG" fails here, yet a
    // file named "A.PNG" still counts through its extension.
    if (mimeType.startsWith(QStringLiteral("image/"))) return true;
    const QString name = originalName.toLower();
    for (const char* extension : kImageExtensions)
        if (name.endsWith(QLatin1String(extension))) return true;
    return false;
}

// The full URL is preferred, and the possibly relative one is returned only when it is empty. Both
// may be empty, and then so is the result.
QString UploadedFile::effectivePreviewUrl() const { return fullPreviewUrl.isEmpty() ? previewUrl : fullPreviewUrl; }

QString UploadedFile::effectiveDownloadUrl() const {
    return fullDownloadUrl.isEmpty() ? downloadUrl : fullDownloadUrl;
}
