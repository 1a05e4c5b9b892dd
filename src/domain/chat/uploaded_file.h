#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <cstddef>

// The server's answer to a file upload. Strict: every key has a fixed kind, and a value of
// another kind fails the decode with JsonMappingError naming "_UploadedFile" and the key.
struct UploadedFile {
    using Json = nlohmann::ordered_json;

    QString fileId;
    QString originalName;
    qint64 fileSize = 0;
    QString mimeType;
    QString previewUrl;      // may be relative
    QString fullPreviewUrl;  // absolute
    QString downloadUrl;     // may be relative
    QString fullDownloadUrl; // absolute

    static UploadedFile fromJson(const Json& json);
    Json toJson() const;
    QString toString() const;
    std::size_t hash() const;

    // An image by MIME type ("image/", letter case as given) or by the name's extension.
    bool isImage() const;
    QString effectivePreviewUrl() const;
    QString effectiveDownloadUrl() const;

    friend bool operator==(const UploadedFile& a, const UploadedFile& b) = default;
};

inline std::size_t qHash(const UploadedFile& file, std::size_t seed = 0) { return file.hash() ^ seed; }

template <>
struct std::hash<UploadedFile> {
    std::size_t operator()(const UploadedFile& file) const { return file.hash(); }
};
