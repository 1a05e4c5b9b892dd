#pragma once

#include <QString>

namespace orvane {

// The longest name, in UTF-8 bytes, that safeFileName keeps: below the 255 that most file
// systems allow, with room for the suffixes a download or a copy adds.
constexpr qsizetype kMaxSafeFileNameBytes = 200;

// A name given by a server or another user, reduced to one that is safe as a single path
// segment on Windows and Linux: characters Windows refuses, controls and invisible format
// characters (which can disguise an extension, "invoice\u202Efdp.exe") become "_", trailing
// dots and blanks go, device names ("CON", "nul.txt", "COM¹", "CONIN$") get a "_" in front,
// and a name longer than kMaxSafeFileNameBytes is cut before its extension. Empty when
// nothing usable is left.
QString safeFileName(const QString& name);

}  // namespace orvane
