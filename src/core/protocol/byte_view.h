#pragma once

// The bytes of a buffer as unsigned char, as zlib and OpenSSL take them.

#include <QByteArray>

#include <string>

namespace orvane::protocol {

inline const uchar* ubytes(const QByteArray& data) { return reinterpret_cast<const uchar*>(data.constData()); }
inline uchar* ubytes(QByteArray& data) { return reinterpret_cast<uchar*>(data.data()); }
inline uchar* ubytes(std::string& data) { return reinterpret_cast<uchar*>(data.data()); }

}  // namespace orvane::protocol
