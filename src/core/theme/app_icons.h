/*
 * Holds icon glyphs as char32_t numbers, to be turned into text and drawn with the icon font
 * family that AppTheme loads. Every value lies in Unicode's private use area, U+E000 to U+F8FF,
 * where characters have no standard meaning, so the same text in an ordinary font shows a
 * missing-glyph box or an unrelated picture. The numbers belong to the font file: if the font is
 * replaced, they have to be checked against it.
 */
#pragma once

// Code points of the Lucide icon font (lucide-static). Every icon of the interface is one of
// its glyphs; add a constant here when a screen needs a new one.
namespace AppIcons {
// Each value is below 0x10000, so it takes one UTF-16 unit in a QString and needs no surrogate
// pair. Being inline constexpr, the constants can be included by many source files without
// duplicate definitions.
inline constexpr char32_t kAtSign = 0xE04E;
inline constexpr char32_t kBan = 0xE051;
inline constexpr char32_t kBell = 0xE059;
inline constexpr char32_t kBellOff = 0xE05A;
inline constexpr char32_t kBellRing = 0xE224;
inline constexpr char32_t kBuilding = 0xE290;
inline constexpr char32_t kChevronRight = 0xE06F;
inline constexpr char32_t kClipboardCheck = 0xE219;
inline constexpr char32_t kInfo = 0xE0F9;
inline constexpr char32_t kLogOut = 0xE10E;
inline constexpr char32_t kMonitorSmartphone = 0xE3A2;
inline constexpr char32_t kPalette = 0xE1DD;
inline constexpr char32_t kPin = 0xE259;
// An off variant can't be computed from its base glyph: kBellOff is kBell plus one, yet kPin is
// 0xE259 and kPinOff 0xE2B6, so each needs its own constant.
inline constexpr char32_t kPinOff = 0xE2B6;
inline constexpr char32_t kQrCode = 0xE1DF;
inline constexpr char32_t kScanLine = 0xE258;
inline constexpr char32_t kShieldCheck = 0xE1FF;
inline constexpr char32_t kStar = 0xE176;
inline constexpr char32_t kCircleHelp = 0xE082;
inline constexpr char32_t kRepeat = 0xE146;
inline constexpr char32_t kCheck = 0xE06C;
inline constexpr char32_t kChevronDown = 0xE06D;
inline constexpr char32_t kCircle = 0xE076;
inline constexpr char32_t kCircleAlert = 0xE077;
inline constexpr char32_t kCircleCheck = 0xE226;
inline constexpr char32_t kEllipsis = 0xE0B6;
inline constexpr char32_t kEye = 0xE0BA;
inline constexpr char32_t kFileUp = 0xE32A;
inline constexpr char32_t kFolder = 0xE0D7;
inline constexpr char32_t kImage = 0xE0F6;
inline constexpr char32_t kImageOff = 0xE1C0;
inline constexpr char32_t kLogIn = 0xE10D;
inline constexpr char32_t kMars = 0xE641;
inline constexpr char32_t kMessageCircle = 0xE116;
inline constexpr char32_t kMic = 0xE118;
inline constexpr char32_t kPaperclip = 0xE12D;
inline constexpr char32_t kPenLine = 0xE130;
inline constexpr char32_t kPlus = 0xE13D;
inline constexpr char32_t kRefreshCw = 0xE145;
inline constexpr char32_t kReply = 0xE22A;
inline constexpr char32_t kScissors = 0xE14E;
inline constexpr char32_t kSearch = 0xE151;
inline constexpr char32_t kSend = 0xE152;
inline constexpr char32_t kSettings = 0xE154;
inline constexpr char32_t kSmile = 0xE164;
inline constexpr char32_t kSquare = 0xE167;
inline constexpr char32_t kSquareCheck = 0xE559;
inline constexpr char32_t kTrash = 0xE18E;
inline constexpr char32_t kUpload = 0xE19E;
inline constexpr char32_t kUser = 0xE19F;
inline constexpr char32_t kUserPlus = 0xE1A2;
inline constexpr char32_t kUsers = 0xE1A4;
inline constexpr char32_t kVenus = 0xE645;
inline constexpr char32_t kX = 0xE1B2;
// The list follows neither name nor value order, so search all of it for a number before adding
// that number under a second name.
inline constexpr char32_t kClock = 0xE087;
inline constexpr char32_t kForward = 0xE229;
inline constexpr char32_t kMessagesSquare = 0xE40D;
inline constexpr char32_t kTextSearch = 0xE5AD;
inline constexpr char32_t kCalendar = 0xE063;
inline constexpr char32_t kContact = 0xE09C;
inline constexpr char32_t kDownload = 0xE0B2;
inline constexpr char32_t kEyeOff = 0xE0BB;
inline constexpr char32_t kFile = 0xE0C0;
inline constexpr char32_t kFilter = 0xE0DC;
inline constexpr char32_t kIdCard = 0xE617;
inline constexpr char32_t kLink = 0xE102;
inline constexpr char32_t kMegaphone = 0xE235;
inline constexpr char32_t kPlay = 0xE13C;
inline constexpr char32_t kVolume2 = 0xE1AB;
}  // namespace AppIcons

