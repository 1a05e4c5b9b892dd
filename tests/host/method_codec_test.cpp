// The Win32 host's codec on standard types must speak byte for byte like the
// application's codec; it is platform-neutral, so it is checked here against it.
#include "win32/method_codec.h"

#include "core/channel/standard_codec.h"

#include <gtest/gtest.h>

namespace {

// Passes the size along, since encoded messages may hold zero bytes; a string built from the
// pointer alone would end at the first of them.
std::string bytes(const QByteArray& array) { return std::string(array.constData(), size_t(array.size())); }

TEST(HostMethodCodec, EncodesCallsAndRepliesLikeTheApplication) {
    // The two Chinese characters take six bytes in UTF-8, so a size counted in characters instead
    // of bytes would show up as a mismatch.
    const QString link = QString::fromUtf8("orvaneim://chat/链接");
    EXPECT_EQ(method_codec::encodeCall("onUri", link.toStdString()),
              bytes(standard_codec::encodeMethodCall("onUri", link)));
    EXPECT_EQ(method_codec::encodeCall("flash", std::nullopt), bytes(standard_codec::encodeMethodCall("flash", {})));
    const std::string longLink(70000, 'a');  // past both short size forms
    EXPECT_EQ(method_codec::encodeCall("onUri", longLink),
              bytes(standard_codec::encodeMethodCall("onUri", QString::fromStdString(longLink))));
    EXPECT_EQ(method_codec::successWithoutValue(), bytes(standard_codec::encodeSuccess({})));
}

TEST(HostMethodCodec, NamesTheMethodOfWellFormedCallsOnly) {
    // 300 is more than one byte can hold and 70000 more than two bytes can (65535), so each length
    // needs a wider size field than the one before.
    for (const int length : {5, 300, 70000}) {
        const QString method(length, 'm');
        const std::string call = bytes(standard_codec::encodeMethodCall(method, QVariantMap{{"k", 1}}));
        EXPECT_EQ(method_codec::methodName(call), method.toStdString()) << length;
        // The encoded name without its last byte: its size now claims one byte more than there is,
        // which must give no name rather than a shortened one.
        const std::string name = bytes(standard_codec::encode(method));
        EXPECT_EQ(method_codec::methodName(name.substr(0, name.size() - 1)), std::nullopt) << length;
    }
    EXPECT_EQ(method_codec::methodName(""), std::nullopt);
    // A complete value, but a number where the name's string belongs.
    EXPECT_EQ(method_codec::methodName(bytes(standard_codec::encode(qint64(5)))), std::nullopt);
    EXPECT_EQ(method_codec::methodName(std::string("\x07", 1)), std::nullopt);
    EXPECT_EQ(method_codec::methodName(std::string("\x07\xfe\x01", 3)), std::nullopt);
}

}  // namespace
