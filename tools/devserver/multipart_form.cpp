/*
 * Cuts a multipart/form-data body into its parts by walking from one boundary delimiter to the
 * next. The content type supplies the boundary; the header lines of each part supply its field
 * name, file name and type, and the bytes up to the next delimiter are its data. The result is all
 * or nothing: a break in the structure discards the parts already read.
 */
#include "devserver/multipart_form.h"

#include <QUrl>

namespace devserver {

namespace {

QByteArray unquote(QByteArray value) {
    value = value.trimmed();
    // The size check leaves a lone quote character alone, since it both starts and ends with a
    // quote.
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"')) {
        value = value.mid(1, value.size() - 2);
        value.replace("\\\"", "\"");
        value.replace("\\\\", "\\");
    }
    return value;
}

// Value of `key` among the ";"-separated parameters of a header.
QByteArray headerParameter(const QByteArray& header, const QByteArray& key) {
    for (const QByteArray& piece : header.split(';')) {
        const qsizetype eq = piece.indexOf('=');
        if (eq < 0) continue;
        if (piece.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) return unquote(piece.mid(eq + 1));
    }
    return {};
}

// headerParameter() returns an empty value both for a missing and for an empty parameter; this
// tells them apart.
bool hasParameter(const QByteArray& header, const QByteArray& key) {
    for (const QByteArray& piece : header.split(';')) {
        const qsizetype eq = piece.indexOf('=');
        if (eq >= 0 && piece.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

}  // namespace

std::optional<QList<MultipartPart>> parseMultipartForm(const QByteArray& contentType, const QByteArray& body) {
    if (!contentType.trimmed().toLower().startsWith("multipart/form-data")) return std::nullopt;
    // Taken from the header as sent, not from the lowercased copy used for the check above,
    // because boundaries are case-sensitive.
    const QByteArray boundary = headerParameter(contentType, "boundary");
    if (boundary.isEmpty()) return std::nullopt;
    const QByteArray delimiter = "--" + boundary;
    const QByteArray partEnd = "\r\n" + delimiter;

    QList<MultipartPart> parts;
    qsizetype pos = body.indexOf(delimiter);
    if (pos < 0) return std::nullopt;
    // At the top of each round `pos` is at the "--" of a delimiter. After it must come "--" or a
    // CRLF; anything else rejects the form.
    while (true) {
        pos += delimiter.size();
        if (body.mid(pos, 2) == "--") return parts;  // closing delimiter
        if (body.mid(pos, 2) != "\r\n") return std::nullopt;
        pos += 2;
        const qsizetype headerEnd = body.indexOf("\r\n\r\n", pos);
        if (headerEnd < 0) return std::nullopt;
        // The CRLF before a delimiter belongs to the delimiter, not to the data. An empty part
        // matches right at headerEnd + 4 and gets empty data.
        const qsizetype next = body.indexOf(partEnd, headerEnd + 4);
        if (next < 0) return std::nullopt;

        MultipartPart part;
        for (const QByteArray& line : body.mid(pos, headerEnd - pos).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-disposition") {
                part.name = QString::fromUtf8(headerParameter(value, "name"));
                // The extended form wins when both are sent: UTF-8''a%20b.txt gives "a b.txt".
                if (hasParameter(value, "filename*")) {
                    // RFC 5987: charset''percent-encoded
                    QByteArray encoded = headerParameter(value, "filename*");
                    const qsizetype quote = encoded.indexOf("''");
                    if (quote >= 0) encoded = encoded.mid(quote + 2);
                    part.fileName = QUrl::fromPercentEncoding(encoded);
                } else {
                    part.fileName = QString::fromUtf8(headerParameter(value, "filename"));
                }
            } else if (name == "content-type") {
                part.contentType = value;
            }
        }
        part.data = body.mid(headerEnd + 4, next - headerEnd - 4);
        parts.append(std::move(part));
        // Skips the CRLF, so `pos` is again at the delimiter's dashes.
        pos = next + 2;
    }
}

}  // namespace devserver
