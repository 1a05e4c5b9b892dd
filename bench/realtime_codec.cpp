// Binary-mode codec cost (gzip + AES-256-GCM, frame header and CRC, both directions) against
// the bare zlib and OpenSSL calls on the same bytes, with streams and cipher contexts kept
// for the whole run as a connection keeps them. The allocator runs with its defaults, as in
// the application. It first prints the median codec/baseline ratio of alternating rounds
// for each frame size, then runs the usual benchmarks.
#include "core/protocol/im_frame_codec.h"
#include "core/protocol/realtime_packet.h"

#include "interleaved_ratio.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <QByteArrayView>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

namespace proto = orvane::protocol;

const QByteArray kKey(32, '\x2a');
const int kSizes[] = {1024, 16 * 1024, 128 * 1024, 1024 * 1024};

// A chat packet whose JSON text is about `bytes` long, with text that compresses like chat.
std::string packetOfSize(int bytes) {
    static const char* words[] = {"hello", "会议", "tomorrow", "报告", "please",
                                  "check", "the",  "文件",     "ok",   "thanks"};
    std::mt19937 rng(42);
    nlohmann::ordered_json packet{{"messageType", "single"},
                                  {"msgType", "text"},
                                  {"version", 0},
                                  {"messageStatus", ""},
                                  {"clientId", "6f1c2a7e-2b9c-4a53-9e0c-1c4f5f9b1e2d"}};
    std::string text;
    while (static_cast<int>(text.size()) + 200 < bytes) {
        text += words[rng() % 10];
        text += ' ';
    }
    packet["content"] = {{"receiverId", "1990000000000000002"}, {"contentText", text}};
    return packet.dump();
}

// One frame out through the client's codec and in through the peer's.
struct CodecSide {
    proto::ImFrameCodec client{proto::ImV2Session{proto::kFlagGzip | proto::kFlagAes, kKey}};
    proto::ImFrameCodec peer{proto::ImV2Session{proto::kFlagGzip | proto::kFlagAes, kKey}};
    size_t roundTrip(const std::string& packet) {
        const QByteArray frame = client.encodeData(packet);
        const auto decoded = peer.decode(frame);
        return decoded && decoded->jsonText ? decoded->jsonText->size() : 0;
    }
};

// The least the same work can cost: deflate, seal, CRC, then as the receiver: check the CRC,
// open, inflate and check the text is UTF-8, with kept streams, kept cipher contexts and
// buffers sized once.
struct BaselineSide {
    z_stream deflater{};
    z_stream inflater{};
    EVP_CIPHER_CTX* sealer = EVP_CIPHER_CTX_new();
    EVP_CIPHER_CTX* opener = EVP_CIPHER_CTX_new();
    std::vector<unsigned char> sealed, opened, plain;

    BaselineSide() {
        deflateInit2(&deflater, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        inflateInit2(&inflater, 16 + MAX_WBITS);
        const auto* key = reinterpret_cast<const unsigned char*>(kKey.constData());
        EVP_EncryptInit_ex(sealer, EVP_aes_256_gcm(), nullptr, key, nullptr);
        EVP_DecryptInit_ex(opener, EVP_aes_256_gcm(), nullptr, key, nullptr);
    }
    ~BaselineSide() {
        deflateEnd(&deflater);
        inflateEnd(&inflater);
        EVP_CIPHER_CTX_free(sealer);
        EVP_CIPHER_CTX_free(opener);
    }
    size_t roundTrip(const std::string& packet) {
        deflateReset(&deflater);
        sealed.resize(12 + deflateBound(&deflater, packet.size()) + 16);
        deflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packet.data()));
        deflater.avail_in = static_cast<uInt>(packet.size());
        deflater.next_out = sealed.data() + 12;
        deflater.avail_out = static_cast<uInt>(sealed.size() - 28);
        deflate(&deflater, Z_FINISH);
        const int packed = static_cast<int>(deflater.total_out);
        int len = 0;
        RAND_bytes(sealed.data(), 12);
        EVP_EncryptInit_ex(sealer, nullptr, nullptr, nullptr, sealed.data());
        EVP_EncryptUpdate(sealer, sealed.data() + 12, &len, sealed.data() + 12, packed);
        EVP_EncryptFinal_ex(sealer, sealed.data() + 12 + len, &len);
        EVP_CIPHER_CTX_ctrl(sealer, EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + 12 + packed);
        const uLong crc = crc32(0, sealed.data(), static_cast<uInt>(12 + packed + 16));

        if (crc32(0, sealed.data(), static_cast<uInt>(12 + packed + 16)) != crc) return 0;

        opened.resize(packed);
        EVP_DecryptInit_ex(opener, nullptr, nullptr, nullptr, sealed.data());
        EVP_DecryptUpdate(opener, opened.data(), &len, sealed.data() + 12, packed);
        EVP_CIPHER_CTX_ctrl(opener, EVP_CTRL_GCM_SET_TAG, 16, sealed.data() + 12 + packed);
        EVP_DecryptFinal_ex(opener, opened.data() + len, &len);
        inflateReset(&inflater);
        plain.resize(packet.size());
        inflater.next_in = opened.data();
        inflater.avail_in = static_cast<uInt>(packed);
        inflater.next_out = plain.data();
        inflater.avail_out = static_cast<uInt>(plain.size());
        inflate(&inflater, Z_FINISH);
        const auto* text = reinterpret_cast<const char*>(plain.data());
        if (!QByteArrayView(text, static_cast<qsizetype>(inflater.total_out)).isValidUtf8()) return 0;
        return inflater.total_out;
    }
};

void BM_Codec(benchmark::State& state) {
    const std::string packet = packetOfSize(static_cast<int>(state.range(0)));
    CodecSide side;
    for (auto _ : state) benchmark::DoNotOptimize(side.roundTrip(packet));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(packet.size()));
}

void BM_Baseline(benchmark::State& state) {
    const std::string packet = packetOfSize(static_cast<int>(state.range(0)));
    BaselineSide side;
    for (auto _ : state) benchmark::DoNotOptimize(side.roundTrip(packet));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(packet.size()));
}

void sizes(benchmark::internal::Benchmark* b) {
    for (const int size : kSizes) b->Arg(size);
}
BENCHMARK(BM_Codec)->Apply(sizes);
BENCHMARK(BM_Baseline)->Apply(sizes);

// Codec plus the JSON decode that turns the frame into a packet map.
void BM_CodecWithPacketDecode(benchmark::State& state) {
    const std::string packet = packetOfSize(static_cast<int>(state.range(0)));
    CodecSide side;
    for (auto _ : state) {
        const auto decoded = side.peer.decode(side.client.encodeData(packet));
        auto map = proto::decodeRealtimePacket(*decoded->jsonText);
        benchmark::DoNotOptimize(map);
    }
}
BENCHMARK(BM_CodecWithPacketDecode)->Arg(1024)->Arg(64 * 1024);

}  // namespace

int main(int argc, char** argv) {
    // The alternating rounds run first, smallest frames first: once a large buffer has been
    // handed back to the system, glibc raises its thresholds and stops trimming the heap,
    // which would hide what building streams per frame costs an application whose heap has
    // not been through that.
    for (const int size : kSizes) {
        const std::string packet = packetOfSize(size);
        CodecSide codec;
        BaselineSide baseline;
        const int calls = std::max(4, (1 << 22) / size);
        const std::string name = "codec / baseline, " + std::to_string(size) + " bytes";
        bench_support::printRatio(name.c_str(),
                                  bench_support::interleavedRatio(
                                      21, calls, [&] { benchmark::DoNotOptimize(codec.roundTrip(packet)); },
                                      [&] { benchmark::DoNotOptimize(baseline.roundTrip(packet)); }));
    }
    std::printf("goal: each ratio at most 1.10\n");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
