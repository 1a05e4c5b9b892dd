#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace devserver {

struct MultipartPart {
    QString name;
    QString fileName;  // empty for text fields
    QByteArray contentType;
    QByteArray data;
};

// Splits a multipart/form-data body; none when the content type has no boundary or the body
// does not follow it.
std::optional<QList<MultipartPart>> parseMultipartForm(const QByteArray& contentType, const QByteArray& body);

}  // namespace devserver
