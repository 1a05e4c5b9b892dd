/*
 * Checks ImFrameCodec, which keeps one session's compression and cipher state for many frames,
 * against the functions that start afresh on each call. A client codec encodes and a peer codec
 * decodes, and their frames must be interchangeable with those of encodeDataFrame and
 * decodeV2Frame. The constructor throws if the session asks for encryption without a 32-byte key,
 * whereas decode() answers a bad frame with an empty result and stays usable.
 */
#include "core/protocol/im_frame_codec.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace orvane::protocol;

namespace {

const QByteArray kCodecKey = QByteArray(32, '\x07');

// Packets of many sizes, with text that compresses like chat and bytes that do not.
std::vector<std::string> packets() {
    // A single space is not a JSON document; it passes because the codec carries text without
    // parsing it.
    std::vector<std::string> out = {R"({"a":1})", "{}", std::string(1, ' ')};
    for (const int size : {700, 5000, 70000, 300000}) {
        std::string text = R"({"contentText":")";
        // Seeding with the size gives the same packet on every call, so both rounds send equal
        // data.
        QRandomGenerator random(size);
        // The size counts UTF-8 bytes and is a lower limit, as the last piece may run past it.
        while (int(text.size()) < size)
            text += random.bounded(4) ? "会议 hello " : std::to_string(random.generate());
        out.push_back(text + "\"}");
    }
    return out;
}

// The payload is taken as it is, so a damaged one can be put under whichever flags a test needs.
QByteArray framed(int flags, const QByteArray& payload) {
    return encodeFrameFull(flags, kFrameData, payload);
}

}  // namespace

// One codec per side carries a whole conversation, in every mode, and its frames read the
// same as those of the one-off functions.
TEST(ImFrameCodec, KeptStreamsCarryManyFramesInEveryMode) {
    for (const int flags : {0, kFlagGzip, kFlagAes, kFlagGzip | kFlagAes}) {
        const ImV2Session session{flags, kCodecKey};
        ImFrameCodec client(session);
        ImFrameCodec peer(session);
        // The second round sends the smallest packets right after the largest, where leftovers in
        // a kept stream or buffer would show.
        for (int round = 0; round < 2; ++round) {
            for (const std::string& packet : packets()) {
                const QByteArray frame = client.encodeData(packet);
                const ImFrameHeader header = ImFrameHeader::parse(frame);
                EXPECT_EQ(header.flags, flags);
                EXPECT_EQ(header.type, kFrameData);
                EXPECT_EQ(qsizetype(header.payloadLength), frame.size() - kFrameHeaderBytes);
                EXPECT_TRUE(header.validate(frame));
                if (flags == 0) {
                    EXPECT_EQ(header.payload(frame).toStdString(), packet);
                }
                // Sealing adds a 12-byte nonce and a 16-byte tag, 28 bytes in all. Gzipped lengths
                // depend on the text and are not predicted.
                if (flags == kFlagAes) {
                    EXPECT_EQ(qsizetype(header.payloadLength), qsizetype(packet.size()) + 28);
                }

                const auto decoded = peer.decode(frame);
                ASSERT_TRUE(decoded && decoded->jsonText)
                    << "flags " << flags << ", " << packet.size() << " bytes";
                EXPECT_EQ(*decoded->jsonText, packet);
                // This function knows nothing of earlier frames, so a frame from a kept stream
                // must be complete in itself.
                EXPECT_EQ(decodeV2Frame(frame, kCodecKey, true)->jsonText, packet);
                const QByteArray oneOff = encodeDataFrame(session, QByteArray::fromStdString(packet));
                // A frame made elsewhere, coming between those of the client, must not disturb the
                // peer's streams.
                EXPECT_EQ(peer.decode(oneOff)->jsonText, packet);
            }
        }
    }
}

// A frame the codec rejects leaves its streams fit for the next frame.
TEST(ImFrameCodec, RejectedFramesDoNotSpoilTheNext) {
    const ImV2Session session{kFlagGzip | kFlagAes, kCodecKey};
    ImFrameCodec client(session);
    ImFrameCodec peer(session);
    const std::string packet = packets().back();
    const QByteArray good = client.encodeData(packet);

    QByteArray tampered = good;
    tampered[tampered.size() - 1] = char(tampered[tampered.size() - 1] ^ 1);
    // A gzip header takes 10 bytes, so bytes 12 to 15 lie in the compressed data and the failure
    // comes while inflating.
    const QByteArray corruptGzip =
        framed(kFlagGzip, gzipCompress("{\"x\":1}").replace(12, 4, "\xff\xff\xff\xff"));
    const QByteArray truncatedGzip =
        framed(kFlagGzip, gzipCompress(QByteArray::fromStdString(packet)).left(200));
    // One byte over the cap, the smallest output that must be refused.
    const QByteArray bomb = framed(kFlagGzip, gzipCompress(QByteArray(kMaxInflatedBytes + 1, ' ')));
    const QByteArray shortSeal = framed(kFlagAes, QByteArray(27, 'x'));
    for (const QByteArray& bad : {tampered, corruptGzip, truncatedGzip, bomb, shortSeal}) {
        EXPECT_FALSE(peer.decode(bad).has_value());
        // The same peer takes a good frame straight after each kind of failure, so state left by
        // the failed one would show here.
        const auto next = peer.decode(client.encodeData(packet));
        ASSERT_TRUE(next && next->jsonText);
        EXPECT_EQ(*next->jsonText, packet);
    }
    // This frame was encoded before the others and is decoded after them: frames do not depend on
    // their order.
    EXPECT_EQ(peer.decode(good)->jsonText, packet);
    EXPECT_FALSE(peer.decode(good, false).has_value()) << "binary data before the handshake";
}

// The cipher context is keyed once, yet every frame has its own nonce.
TEST(ImFrameCodec, EveryFrameHasAFreshNonce) {
    ImFrameCodec codec(ImV2Session{kFlagAes, kCodecKey});
    const QByteArray a = codec.encodeData("{}");
    const QByteArray b = codec.encodeData("{}");
    // The nonce is the first 12 bytes after the frame header.
    EXPECT_NE(a.mid(kFrameHeaderBytes, 12), b.mid(kFrameHeaderBytes, 12));
    EXPECT_EQ(aesGcmDecrypt(a.mid(kFrameHeaderBytes), kCodecKey), QByteArray("{}"));
    EXPECT_EQ(aesGcmDecrypt(b.mid(kFrameHeaderBytes), kCodecKey), QByteArray("{}"));
    // An unusable key is reported on construction, before any frame is encoded.
    EXPECT_THROW(ImFrameCodec(ImV2Session{kFlagAes, std::nullopt}), ArgumentError);
    EXPECT_THROW(ImFrameCodec(ImV2Session{kFlagAes, QByteArray(16, 'k')}), ArgumentError);
    // A key of the wrong length for a frame flagged encrypted rejects that frame only.
    EXPECT_FALSE(ImFrameCodec(ImV2Session{0, QByteArray(16, 'k')}).decode(a).has_value());
}
