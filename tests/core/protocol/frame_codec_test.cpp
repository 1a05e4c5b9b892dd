/*
 * Checks the one-off functions that build and read binary frames, each a 16-byte header followed
 * by a payload. Outgoing data passes through processOutbound, which compresses and encrypts as the
 * flags ask, and then encodeFrameFull; parse, validate and processInbound undo this, and
 * decodeV2Frame covers the whole way from frame to JSON text. The lower functions throw
 * ArgumentError, while decodeV2Frame returns an empty result for a frame it cannot open and throws
 * FormatError on malformed UTF-8. The last tests cover the step from packet text to a JSON object,
 * with its limit on nesting.
 */
#include "core/protocol/frame_codec.h"
#include "core/protocol/realtime_packet.h"

#include <gtest/gtest.h>

using namespace orvane::protocol;

namespace {

const QByteArray kFrameKey = QByteArray(32, '\x07');

QByteArray utf8(const char* text) { return QByteArray(text); }

// The flags argument reaches the header alone. The payload is gzipped whatever its value, so other
// flags would give a header that disagrees with its payload.
QByteArray gzipReplyFrame(const std::string& json, int flags = kFlagGzip) {
    return encodeFrameFull(flags, kFrameHandshake, processOutbound(kFlagGzip, QByteArray::fromStdString(json), {}));
}

// Returns the error's message so that tests can compare its exact wording. When nothing is thrown,
// the marker text matches no expected message and the comparison fails. Exceptions of other types
// pass through and fail the test.
template <typename Fn>
QString argumentErrorOf(Fn&& fn) {
    try {
        fn();
    } catch (const ArgumentError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

}  // namespace

TEST(FrameCodec, HeartbeatIsTheFixedSixteenBytes) {
    // With no payload, both the length (bytes 6 to 9) and the CRC (bytes 10 to 13) are zero.
    EXPECT_EQ(heartbeatFrame().toHex(' '), QByteArray("56 51 02 00 00 04 00 00 00 00 00 00 00 00 00 00"));
}

TEST(FrameCodec, HeaderRoundTripsBigEndianFields) {
    const QByteArray frame = encodeFrameFull(3, 2, utf8("{\"a\":1}"));
    const ImFrameHeader header = ImFrameHeader::parse(frame);
    EXPECT_EQ(header.version, 2);
    EXPECT_EQ(header.flags, 3);
    EXPECT_EQ(header.type, 2);
    EXPECT_EQ(header.payloadLength, 7u);
    EXPECT_EQ(header.crc32, crc32Of(utf8("{\"a\":1}")));
    // The payload is 7 bytes long, stored highest byte first; the opposite order would read
    // 07000000.
    EXPECT_EQ(frame.mid(6, 4).toHex(), QByteArray("00000007"));
    EXPECT_EQ(header.toBytes(), frame.left(16));
}

TEST(FrameCodec, Crc32IsTheStandardOne) {
    // The digits 1 to 9 are the customary check input for CRC-32, and this is its well-known
    // result.
    EXPECT_EQ(crc32Of(utf8("123456789")), 0xCBF43926u);
    EXPECT_EQ(crc32Of({}), 0u);
}

TEST(FrameCodec, ParseErrorsHaveExactTexts) {
    // Ten 'x' bytes have a wrong magic too, so this text also shows that the length is tested
    // first.
    EXPECT_EQ(argumentErrorOf([] { ImFrameHeader::parse(QByteArray(10, 'x')); }), "frame too short: 10 < 16");
    QByteArray frame = heartbeatFrame();
    frame[0] = '\x0a';
    frame[1] = '\x0b';
    // The two bytes are read as one big-endian number, 0x0a0b, and printed without padding, which
    // drops the leading zero.
    EXPECT_EQ(argumentErrorOf([&] { ImFrameHeader::parse(frame); }), "bad magic: 0xa0b");
    QByteArray data = encodeFrameFull(0, 1, utf8("abcdef"));
    const ImFrameHeader header = ImFrameHeader::parse(data);
    data.chop(2);
    // The header's 16 bytes and 6 of payload make 22; two were cut off, which leaves 20.
    EXPECT_EQ(argumentErrorOf([&] { header.payload(data); }), "frame payload truncated: 20 < 22");
    // A sealed text holds a 12-byte nonce and a 16-byte tag even when its content is empty, so 27
    // is the longest input that is still too short.
    EXPECT_EQ(argumentErrorOf([] { aesGcmDecrypt(QByteArray(27, 'x'), kFrameKey); }), "ciphertext too short: 27");
}

TEST(FrameCodec, ValidateChecksLengthAndCrc) {
    QByteArray frame = encodeFrameFull(0, 1, utf8("{\"x\":2}"));
    // The declared length decides where the payload ends, so bytes after it do not matter.
    EXPECT_TRUE(ImFrameHeader::parse(frame).validate(frame + "trailing"));
    QByteArray wrongCrc = frame;
    // Byte 13 is the last of the CRC field; the payload itself is intact.
    wrongCrc[13] = static_cast<char>(wrongCrc[13] ^ 0x01);
    EXPECT_FALSE(ImFrameHeader::parse(wrongCrc).validate(wrongCrc));
    QByteArray zeroCrc = frame;
    // A CRC field of zero means that no checksum was given. Byte 20 is the fifth byte of the
    // payload, after the 16 of the header.
    zeroCrc.replace(10, 4, QByteArray(4, '\0'));
    zeroCrc[20] = 'Z';  // payload changed, CRC not checked
    EXPECT_TRUE(ImFrameHeader::parse(zeroCrc).validate(zeroCrc));
    EXPECT_FALSE(ImFrameHeader::parse(frame).validate(frame.left(frame.size() - 1)));
}

TEST(FrameCodec, HandshakeRequestIsCompactAndOrdered) {
    // Compared as raw text, so a changed key order or an added space fails as well.
    EXPECT_EQ(buildHandshakeRequest(),
              R"({"clientVersions":[2],"features":{"serialization":["json"],"compression":["gzip"],"encryption":["aes256"]}})");
    const QByteArray frame = handshakeRequestFrame();
    EXPECT_EQ(ImFrameHeader::parse(frame).type, 0);
    EXPECT_EQ(ImFrameHeader::parse(frame).flags, 0);
}

TEST(FrameCodec, PipelinesRoundTripAndEncryptionUsesFreshNonces) {
    const QByteArray plain = utf8(R"({"messageType":"single","content":"你好"})");
    const QByteArray a = processOutbound(kFlagGzip | kFlagAes, plain, kFrameKey);
    const QByteArray b = processOutbound(kFlagGzip | kFlagAes, plain, kFrameKey);
    EXPECT_NE(a, b);
    EXPECT_EQ(processInbound(kFlagGzip | kFlagAes, a, kFrameKey), plain);
    EXPECT_EQ(processInbound(kFlagGzip | kFlagAes, b, kFrameKey), plain);
    // Empty input is still sealed and takes 12 + 16 = 28 bytes, whereas the gzip step below leaves
    // empty input empty.
    EXPECT_EQ(processOutbound(kFlagAes, {}, kFrameKey).size(), 28);
    EXPECT_EQ(processInbound(kFlagAes, processOutbound(kFlagAes, {}, kFrameKey), kFrameKey), QByteArray());
    EXPECT_EQ(processOutbound(kFlagGzip, {}, std::nullopt), QByteArray());
    QByteArray tampered = a;
    // There is no frame header here, so byte 20 lies past the 12-byte nonce and flipping one of
    // its bits makes the GCM authentication fail.
    tampered[20] = static_cast<char>(tampered[20] ^ 0x40);
    EXPECT_THROW(processInbound(kFlagGzip | kFlagAes, tampered, kFrameKey), ArgumentError);
    // AES itself would take a key of 16 bytes, but this protocol uses AES-256 and insists on 32.
    EXPECT_THROW(processOutbound(kFlagAes, plain, QByteArray(16, 'k')), ArgumentError);
}

TEST(FrameCodec, GunzipIsCappedSoSmallFramesCannotExplode) {
    const QByteArray big(1024 * 1024, 'a');
    const QByteArray packed = gzipCompress(big);
    // The cap is inclusive: output of exactly that size passes, and one byte more throws.
    EXPECT_EQ(gzipDecompress(packed, big.size()), big);
    EXPECT_THROW(gzipDecompress(packed, big.size() - 1), ArgumentError);
    // 17 MiB of zeros is a few KiB compressed; the default cap refuses it.
    const QByteArray bomb = gzipCompress(QByteArray(17 * 1024 * 1024, '\0'));
    EXPECT_LT(bomb.size(), 64 * 1024);
    const QByteArray frame = encodeFrameFull(kFlagGzip, 1, bomb);
    EXPECT_FALSE(decodeV2Frame(frame, std::nullopt, true).has_value());
    // A stream that stops halfway is an error; the part already inflated is not returned.
    EXPECT_THROW(gzipDecompress(packed.left(packed.size() / 2)), ArgumentError);
}

TEST(FrameCodec, DecodeDataFramesByTypeAndSession) {
    const ImV2Session session{kFlagGzip | kFlagAes, kFrameKey};
    const QByteArray packet = utf8(R"({"messageType":"receipt","clientId":"c1"})");
    const QByteArray frame = encodeDataFrame(session, packet);
    EXPECT_EQ(ImFrameHeader::parse(frame).flags, 3);

    // The last argument says whether data frames are accepted yet. The same frame with the same
    // key decodes once it is true.
    EXPECT_FALSE(decodeV2Frame(frame, kFrameKey, false).has_value()) << "binary data before the handshake";
    const auto decoded = decodeV2Frame(frame, kFrameKey, true);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->frameType, 1);
    EXPECT_EQ(decoded->jsonText, packet.toStdString());

    // Types 1 and 2 both yield JSON text. Type 5 decodes without any, so a caller must test
    // jsonText as well as the result itself.
    QByteArray type2 = encodeFrameFull(0, 2, packet);
    EXPECT_EQ(decodeV2Frame(type2, std::nullopt, true)->jsonText, packet.toStdString());
    const auto type5 = decodeV2Frame(encodeFrameFull(0, 5, packet), std::nullopt, true);
    ASSERT_TRUE(type5.has_value());
    EXPECT_FALSE(type5->jsonText.has_value());
    EXPECT_FALSE(decodeV2Frame(frame, QByteArray(32, 'x'), true).has_value()) << "wrong key";
    EXPECT_FALSE(decodeV2Frame(QByteArray(15, 'V'), std::nullopt, true).has_value());
    // The 27 bytes that make aesGcmDecrypt throw give an empty result here.
    EXPECT_FALSE(decodeV2Frame(encodeFrameFull(kFlagAes, 1, QByteArray(27, 'x')), kFrameKey, true).has_value());
}

TEST(FrameCodec, MalformedUtf8InDataFrameIsAnErrorNotReplaced) {
    // The byte 0xff cannot occur in UTF-8. With no flags set the payload reaches the text step
    // unchanged, and replacing the byte there would silently alter the message.
    const QByteArray frame = encodeFrameFull(0, 1, QByteArray("{\"a\":\"\xff\"}"));
    EXPECT_THROW(decodeV2Frame(frame, std::nullopt, true), FormatError);
}

TEST(FrameCodec, EncryptionWithoutUsableKeyIsRefused) {
    // A session that promises encryption throws when its key is absent or a byte short, instead of
    // sending plain text. Without kFlagAes no key is needed.
    EXPECT_THROW(encodeDataFrame(ImV2Session{kFlagAes, std::nullopt}, utf8("{}")), ArgumentError);
    EXPECT_THROW(encodeDataFrame(ImV2Session{kFlagAes, QByteArray(31, 'k')}, utf8("{}")), ArgumentError);
    EXPECT_NO_THROW(encodeDataFrame(ImV2Session{kFlagGzip, std::nullopt}, utf8("{}")));
}

TEST(FrameCodec, HandshakeReplies) {
    struct Case {
        const char* json;
        int flags;
        bool readable;
        qint64 version;
    };
    // A fractional version is cut to its whole part (2.9 gives 2) and a missing one reads as 0,
    // but a version in quotes makes the reply unreadable. So does a wrongly typed optional field,
    // a body that is not an object, or the encryption flag.
    const Case cases[] = {
        {R"({"version":2,"compression":"gzip","encryption":"aes256","sessionId":"s","sessionKey":"AAAA"})", 0, true, 2},
        {R"({"version":2.9})", 0, true, 2},
        {R"({})", 0, true, 0},
        {R"({"version":1,"serialization":"json"})", 0, true, 1},
        {R"({"version":"2"})", 0, false, 0},
        {R"({"version":2,"sessionKey":5})", 0, false, 0},
        {R"({"version":2,"serialization":["json"]})", 0, false, 0},
        {R"([2])", 0, false, 0},
        {R"(not json)", 0, false, 0},
        {R"({"version":2})", kFlagAes, false, 0},
    };
    for (const Case& c : cases) {
        const QByteArray frame = encodeFrameFull(c.flags, 0, utf8(c.json));
        const auto decoded = decodeV2Frame(frame, std::nullopt, false);
        // An unreadable reply is still a decoded frame of type 0; only its handshake member is
        // empty.
        ASSERT_TRUE(decoded.has_value()) << c.json;
        EXPECT_EQ(decoded->frameType, 0);
        EXPECT_EQ(decoded->handshake.has_value(), c.readable) << c.json;
        if (c.readable) {
            EXPECT_EQ(decoded->handshake->version, c.version) << c.json;
        }
    }
    // A handshake reply is also read when a key is present and data frames are accepted. A field
    // it lacks, here encryption, reads as an empty string.
    const auto gz = decodeV2Frame(gzipReplyFrame(R"({"version":2,"compression":"gzip"})"), kFrameKey, true);
    ASSERT_TRUE(gz && gz->handshake);
    EXPECT_EQ(gz->handshake->compression, "gzip");
    EXPECT_EQ(gz->handshake->encryption, "");
}

// A packet may be an object or a JSON string that holds one: the first parse gives the string, the
// second the object. Key order is kept, so "b" stays ahead of "a".
TEST(RealtimePacket, DecodesObjectsAndStringWrappedObjectsOnly) {
    EXPECT_EQ(decodeRealtimePacket(QStringLiteral(R"({"b":1,"a":2})"))->dump(), R"({"b":1,"a":2})");
    EXPECT_EQ(decodeRealtimePacket(QStringLiteral(R"("{\"a\":1}")"))->dump(), R"({"a":1})");
    EXPECT_FALSE(decodeRealtimePacket(QStringLiteral("[1,2]")));
    EXPECT_FALSE(decodeRealtimePacket(QStringLiteral("{oops")));
    EXPECT_FALSE(decodeRealtimePacket(QStringLiteral(R"("\"{\\\"a\\\":1}\"")"))) << "third round not taken";
    // This number lies beyond 2^53, so a pass through a double would change its last digits.
    EXPECT_EQ((*decodeRealtimePacket(QStringLiteral(R"({"id":1234567890123456789})")))["id"].dump(),
              "1234567890123456789");
}

TEST(RealtimePacket, DeepNestingIsRefusedInsteadOfExhaustingTheStack) {
    const std::string deep = "{\"a\":" + std::string(300000, '[') + std::string(300000, ']') + "}";
    EXPECT_FALSE(decodeRealtimePacket(deep));
    // The object and 200 arrays nest 201 deep, which is still accepted.
    const std::string ok = "{\"a\":" + std::string(200, '[') + std::string(200, ']') + "}";
    EXPECT_TRUE(decodeRealtimePacket(ok));
    EXPECT_TRUE(jsonDepthWithin(R"({"s":"[[[{{\"[[","t":[1]})", 2)) << "brackets inside strings do not count";
    // The limit is inclusive and counts the object: the text above reaches 2, this one 3.
    EXPECT_FALSE(jsonDepthWithin(R"({"t":[[1]]})", 2));
    // Type 0 takes the same deep text through the handshake reader, which has to refuse it as
    // well.
    const QByteArray frame = encodeFrameFull(0, 0, QByteArray::fromStdString(deep));
    const auto decoded = decodeV2Frame(frame, std::nullopt, false);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_FALSE(decoded->handshake.has_value());
}
