/*
 * Turns QVariant values into tagged bytes and back, and frames method calls and replies on top of
 * them. A value is one tag byte followed by its payload, if it has one; lists and maps write a
 * count and then their contents recursively. Reading goes through a cursor that checks how many
 * bytes are left and returns nothing on malformed input, and the public decoders also refuse
 * trailing bytes. Writer and reader share the tags and the size format, so a change to one side
 * needs the matching change on the other.
 */
#include "core/channel/standard_codec.h"

#include <QDataStream>
#include <QIODevice>

#include <cstring>

namespace standard_codec {
namespace {

// These numbers are part of the encoded form, so both ends must agree on them. The reader refuses
// a tag that is not listed here.
enum Tag : quint8 {
    kNull = 0,
    kTrue = 1,
    kFalse = 2,
    kInt = 4,
    kDouble = 6,
    kString = 7,
    kBytes = 8,
    kList = 12,
    kMap = 13,
};
// Bounds the reader's recursion: the outermost value has depth 0, a value at depth 64 is still
// read, and one at depth 65 fails the whole decode.
constexpr int kMaxDepth = 64;

// Sizes below 254 take one byte; 254 and 255 announce a two-byte or four-byte size, low byte
// first. For example, 300 is written as 254, 44, 1 and 70000 as 255, 112, 17, 1, 0.
void writeSize(QByteArray& out, quint32 size) {
    if (size < 254) {
        out.append(char(size));
    } else if (size <= 0xffff) {
        out.append(char(254));
        out.append(char(size & 0xff)).append(char(size >> 8));
    } else {
        out.append(char(255));
        for (int i = 0; i < 4; ++i) out.append(char((size >> (8 * i)) & 0xff));
    }
}

void writeBlob(QByteArray& out, const QByteArray& blob) {
    writeSize(out, quint32(blob.size()));
    out.append(blob);
}

void write(QByteArray& out, const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        out.append(char(kNull));
        return;
    case QMetaType::Bool:
        out.append(char(value.toBool() ? kTrue : kFalse));
        return;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    // The listed integer types all widen to 64 bits and read back as qint64. The low byte goes
    // first, so -2 becomes 254 followed by seven bytes of 255.
    case QMetaType::Short: {
        out.append(char(kInt));
        const qint64 v = value.toLongLong();
        for (int i = 0; i < 8; ++i) out.append(char((quint64(v) >> (8 * i)) & 0xff));
        return;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        out.append(char(kDouble));
        // The bytes are copied in the machine's own order, unlike the integers above, so both ends
        // must use the same byte order.
        const double d = value.toDouble();
        char raw[8];
        std::memcpy(raw, &d, 8);
        out.append(raw, 8);
        return;
    }
    case QMetaType::QByteArray:
        out.append(char(kBytes));
        writeBlob(out, value.toByteArray());
        return;
    case QMetaType::QVariantList:
    // A string list takes the same path and therefore reads back as a QVariantList of strings.
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        out.append(char(kList));
        writeSize(out, quint32(list.size()));
        for (const auto& item : list) write(out, item);
        return;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        out.append(char(kMap));
        writeSize(out, quint32(map.size()));
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            // The key is written as a complete tagged string, which lets the reader fetch it with
            // the same call as a value.
            write(out, it.key());
            write(out, it.value());
        }
        return;
    }
    // Strings come through here, and so does any type without a case above: it is sent as its text
    // and reads back as a string, empty if it has no text conversion.
    default:
        out.append(char(kString));
        writeBlob(out, value.toString().toUtf8());
        return;
    }
}

// Walks a buffer it refers to but does not own, so the bytes must outlive the reader. Reads check
// the remaining length before moving pos_, which keeps it within the buffer. After a failure the
// position may lie in the middle of a value, so the callers give up instead of reading on.
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : data_(bytes) {}
    bool atEnd() const { return pos_ == data_.size(); }

    // An empty optional means the read failed, while an optional holding an invalid QVariant is a
    // null that was read successfully. Callers must test the optional, not the variant.
    std::optional<QVariant> value(int depth = 0) {
        if (depth > kMaxDepth) return std::nullopt;
        auto tag = byte();
        if (!tag) return std::nullopt;
        switch (*tag) {
        case kNull: return QVariant();
        case kTrue: return QVariant(true);
        case kFalse: return QVariant(false);
        case kInt: {
            if (remaining() < 8) return std::nullopt;
            quint64 v = 0;
            for (int i = 0; i < 8; ++i) v |= quint64(quint8(data_[pos_ + i])) << (8 * i);
            pos_ += 8;
            return QVariant(qint64(v));
        }
        case kDouble: {
            if (remaining() < 8) return std::nullopt;
            double d;
            std::memcpy(&d, data_.constData() + pos_, 8);
            pos_ += 8;
            return QVariant(d);
        }
        case kString: {
            auto blob = this->blob();
            if (!blob) return std::nullopt;
            return QVariant(QString::fromUtf8(*blob));
        }
        case kBytes: {
            auto blob = this->blob();
            if (!blob) return std::nullopt;
            return QVariant(*blob);
        }
        case kList: {
            auto n = size();
            // An item takes at least one byte, so a count larger than the bytes left cannot be
            // met: 5 items with 3 bytes remaining fail here, before the loop starts.
            if (!n || *n > quint32(remaining())) return std::nullopt;
            QVariantList list;
            for (quint32 i = 0; i < *n; ++i) {
                auto item = value(depth + 1);
                if (!item) return std::nullopt;
                list.append(*item);
            }
            return QVariant(list);
        }
        case kMap: {
            auto n = size();
            if (!n || *n > quint32(remaining())) return std::nullopt;
            QVariantMap map;
            for (quint32 i = 0; i < *n; ++i) {
                auto key = value(depth + 1);
                auto item = key ? value(depth + 1) : std::nullopt;
                if (!item) return std::nullopt;
                // Keys that are not strings are converted to text, and a repeated key replaces the
                // earlier entry.
                map.insert(key->toString(), *item);
            }
            return QVariant(map);
        }
        default:
            return std::nullopt;
        }
    }

    std::optional<quint8> byte() {
        if (remaining() < 1) return std::nullopt;
        return quint8(data_[pos_++]);
    }

private:
    qsizetype remaining() const { return data_.size() - pos_; }
    // Reverses writeSize: 254, 44, 1 gives 44 + 1 * 256 = 300. A small size in a longer form is
    // accepted too, so 254, 5, 0 reads as 5.
    std::optional<quint32> size() {
        auto first = byte();
        if (!first) return std::nullopt;
        if (*first < 254) return *first;
        const int width = *first == 254 ? 2 : 4;
        if (remaining() < width) return std::nullopt;
        quint32 v = 0;
        for (int i = 0; i < width; ++i) v |= quint32(quint8(data_[pos_ + i])) << (8 * i);
        pos_ += width;
        return v;
    }
    std::optional<QByteArray> blob() {
        auto n = size();
        if (!n || *n > quint32(remaining())) return std::nullopt;
        QByteArray out = data_.mid(pos_, *n);
        pos_ += *n;
        return out;
    }

    const QByteArray& data_;
    qsizetype pos_ = 0;
};

}  // namespace

QByteArray encode(const QVariant& value) {
    QByteArray out;
    write(out, value);
    return out;
}

std::optional<QVariant> decode(const QByteArray& bytes) {
    Reader reader(bytes);
    auto value = reader.value();
    if (!value || !reader.atEnd()) return std::nullopt;
    return value;
}

QByteArray encodeMethodCall(const QString& method, const QVariant& arguments) {
    QByteArray out;
    write(out, method);
    write(out, arguments);
    return out;
}

std::optional<std::pair<QString, QVariant>> decodeMethodCall(const QByteArray& bytes) {
    Reader reader(bytes);
    auto method = reader.value();
    auto args = method ? reader.value() : std::nullopt;
    // args is empty whenever method is, so testing it first makes the later use of method valid.
    if (!args || !reader.atEnd() || method->typeId() != QMetaType::QString) return std::nullopt;
    return std::make_pair(method->toString(), *args);
}

QByteArray encodeSuccess(const QVariant& result) {
    // The leading flag keeps even a null result from being empty: it becomes the two bytes 0, 0,
    // distinct from "not implemented".
    QByteArray out(1, char(0));
    write(out, result);
    return out;
}

QByteArray encodeError(const QString& code, const QString& message, const QVariant& details) {
    QByteArray out(1, char(1));
    write(out, code);
    write(out, message);
    // Written even when null, because decodeEnvelope expects exactly three values after the error
    // flag.
    write(out, details);
    return out;
}

std::optional<Envelope> decodeEnvelope(const QByteArray& bytes) {
    Reader reader(bytes);
    auto flag = reader.byte();
    if (!flag || *flag > 1) return std::nullopt;
    Envelope envelope;
    if (*flag == 0) {
        auto result = reader.value();
        if (!result || !reader.atEnd()) return std::nullopt;
        envelope.success = true;
        envelope.result = *result;
        return envelope;
    }
    // Each read runs only if the one before it succeeded, so the single test of details covers all
    // three.
    auto code = reader.value();
    auto message = code ? reader.value() : std::nullopt;
    auto details = message ? reader.value() : std::nullopt;
    if (!details || !reader.atEnd()) return std::nullopt;
    envelope.errorCode = code->toString();
    envelope.errorMessage = message->toString();
    envelope.errorDetails = *details;
    return envelope;
}

}  // namespace standard_codec
