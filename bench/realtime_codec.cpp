// Binary-mode codec cost (gzip + AES-256-GCM, frame header and CRC) against the bare zlib
// and OpenSSL calls on the same bytes. Prints codec/baseline ratios after the run.
#include "core/protocol/frame_codec.h"
#include "core/protocol/realtime_packet.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zlib.h>

#include <cstdio>
#include <malloc.h>
#include <map>
#include <random>
#include <string>

namespace {

namespace proto = orvane::protocol;

const QByteArray kKey(32, '\x2a');

// A chat packet whose JSON text is about `bytes` long, with text that compresses like chat.
QByteArray packetOfSize(int bytes) {
    static const char* words[] = {"hello", "会议", "tomorrow", "报告", "please", "check", "the", "文件", "ok", "thanks"};
    std::mt19937 rng(42);
    nlohmann::ordered_json packet{{"messageType", "single"}, {"msgType", "text"}, {"version", 0},
                                  {"messageStatus", ""}, {"clientId", "6f1c2a7e-2b9c-4a53-9e0c-1c4f5f9b1e2d"}};
    std::string text;
    while (static_cast<int>(text.size()) + 200 < bytes) {
        text += words[rng() % 10];
        text += ' ';
    }
    packet["content"] = {{"receiverId", "1990000000000000002"}, {"contentText", text}};
    return QByteArray::fromStdString(packet.dump());
}

QByteArray rawGzip(const QByteArray& in) {
    z_stream s{};
    deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(static_cast<qsizetype>(deflateBound(&s, in.size())), Qt::Uninitialized);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    s.avail_in = in.size();
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = out.size();
    deflate(&s, Z_FINISH);
    out.truncate(s.total_out);
    deflateEnd(&s);
    return out;
}

QByteArray rawGunzip(const QByteArray& in, qsizetype expected) {
    z_stream s{};
    inflateInit2(&s, 16 + MAX_WBITS);
    QByteArray out(expected, Qt::Uninitialized);
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    s.avail_in = in.size();
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = out.size();
    inflate(&s, Z_FINISH);
    out.truncate(s.total_out);
    inflateEnd(&s);
    return out;
}

QByteArray rawSeal(const QByteArray& in) {
    QByteArray out(12 + in.size() + 16, Qt::Uninitialized);
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    RAND_bytes(p, 12);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(kKey.data()), p);
    EVP_EncryptUpdate(ctx, p + 12, &len, reinterpret_cast<const unsigned char*>(in.data()), in.size());
    EVP_EncryptFinal_ex(ctx, p + 12 + len, &len);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, p + 12 + in.size());
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

QByteArray rawOpen(const QByteArray& in) {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const int n = in.size() - 28;
    QByteArray out(n, Qt::Uninitialized);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, reinterpret_cast<const unsigned char*>(kKey.data()), p);
    EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len, p + 12, n);
    EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(p + 12 + n));
    EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + len, &len);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

void BM_Codec(benchmark::State& state) {
    const QByteArray packet = packetOfSize(static_cast<int>(state.range(0)));
    const proto::ImV2Session session{proto::kFlagGzip | proto::kFlagAes, kKey};
    for (auto _ : state) {
        const QByteArray frame = proto::encodeDataFrame(session, packet);
        auto decoded = proto::decodeV2Frame(frame, kKey, true);
        benchmark::DoNotOptimize(decoded);
    }
    state.SetBytesProcessed(state.iterations() * packet.size());
}

void BM_Baseline(benchmark::State& state) {
    const QByteArray packet = packetOfSize(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const QByteArray sealed = rawSeal(rawGzip(packet));
        const quint32 crc = crc32(0, reinterpret_cast<const Bytef*>(sealed.data()), sealed.size());
        benchmark::DoNotOptimize(crc);
        QByteArray plain = rawGunzip(rawOpen(sealed), packet.size());
        benchmark::DoNotOptimize(plain);
    }
    state.SetBytesProcessed(state.iterations() * packet.size());
}

// Codec plus the JSON decode that turns the frame into a packet map.
void BM_CodecWithPacketDecode(benchmark::State& state) {
    const QByteArray packet = packetOfSize(static_cast<int>(state.range(0)));
    const proto::ImV2Session session{proto::kFlagGzip | proto::kFlagAes, kKey};
    for (auto _ : state) {
        auto decoded = proto::decodeV2Frame(proto::encodeDataFrame(session, packet), kKey, true);
        auto map = proto::decodeRealtimePacket(*decoded->jsonText);
        benchmark::DoNotOptimize(map);
    }
}

BENCHMARK(BM_Codec)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_Baseline)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_CodecWithPacketDecode)->Arg(1024)->Arg(64 * 1024);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios() const {
        for (const char* size : {"1024", "65536"}) {
            const auto codec = times_.find(std::string("BM_Codec/") + size);
            const auto base = times_.find(std::string("BM_Baseline/") + size);
            if (codec == times_.end() || base == times_.end() || base->second <= 0) continue;
            std::printf("ratio codec/baseline %s bytes: %.2f\n", size, codec->second / base->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    // zlib's state is a few hundred KiB per stream: keep it on the heap for both sides, so the
    // comparison measures the calls and not glibc's mmap threshold of the moment.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
