// Start-up time to the login screen's first frame, against a bare Qt window that shows the same
// texts in the same fonts: both as fresh processes on the offscreen platform, run in turns
// (which starts first swaps every round), and the median of the per-round ratios printed at
// the end (goal: at most 2×). The client is a copy of the built host in a folder of its own
// with nobody at its server address; its first frame is the start-up log's "login screen
// first frame" line. The bare window is this program run with --bare-window.
#include "interleaved_ratio.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRounds = 21;
constexpr int kWaitLimitMs = 30000;
constexpr int kPollMs = 1;
const char* const kFirstFrameLine = "login screen first frame";

// The login screen's texts in the fonts it draws them in: its fallback list at the same pixel
// sizes and weights, and its three icons from the same icon font.
struct Text {
    const char* text;
    int pixelSize;
    int weight;
};
constexpr Text kTexts[] = {
    {"ziz", 22, 600},      {"企业协作沟通平台", 14, 400}, {"账号类型", 13, 600}, {"云 IM 账号", 14, 400},
    {"账号", 14, 400},     {"密码", 14, 400},             {"记住密码", 14, 400}, {"自动登录", 14, 400},
    {"登录", 14, 500},     {"注册新账号", 14, 500},       {"或", 12, 400},       {"扫码登录", 14, 500},
};
constexpr char32_t kIcons[] = {0xE10D, 0xE0BA, 0xE1DF};  // log-in, eye, qr-code
constexpr int kIconPixelSize = 18;

int runBareWindow(int argc, char** argv, const QString& markerPath) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("ziz"));
    window.resize(450, 720);
    QFont base;
    base.setFamilies({base.family(), QStringLiteral("Microsoft YaHei UI"), QStringLiteral("PingFang SC"),
                      QStringLiteral("Noto Sans CJK SC")});
    window.setFont(base);
    auto* layout = new QVBoxLayout(&window);
    for (const Text& text : kTexts) {
        auto* label = new QLabel(QString::fromUtf8(text.text), &window);
        QFont font = base;
        font.setPixelSize(text.pixelSize);
        font.setWeight(QFont::Weight(text.weight));
        label->setFont(font);
        layout->addWidget(label);
    }
    const int iconFont = QFontDatabase::addApplicationFont(QStringLiteral(ORVANE_ICON_FONT));
    QFont icons(QFontDatabase::applicationFontFamilies(iconFont).value(0));
    icons.setPixelSize(kIconPixelSize);
    for (char32_t icon : kIcons) {
        auto* label = new QLabel(QString::fromUcs4(&icon, 1), &window);
        label->setFont(icons);
        layout->addWidget(label);
    }
    struct FirstPaint : QObject {
        QString marker;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) {
                QFile file(marker);
                file.open(QIODevice::WriteOnly);
                file.write(kFirstFrameLine);
                file.close();
                QCoreApplication::exit(0);
            }
            return false;
        }
    } firstPaint;
    firstPaint.marker = markerPath;
    window.installEventFilter(&firstPaint);
    window.show();
    return QApplication::exec();
}

bool fileHas(const QString& path, const char* text) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(text);
}

// Milliseconds from starting `program` until `marker` holds the first-frame line; -1 on time-out.
double timeToFirstFrame(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
                        const QString& marker) {
    QFile::remove(marker);
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    double elapsed = -1;
    while (clock.elapsed() < kWaitLimitMs) {
        if (fileHas(marker, kFirstFrameLine)) {
            elapsed = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
        QThread::msleep(kPollMs);
    }
    process.kill();
    process.waitForFinished();
    return elapsed;
}

QString selfPath;

void BM_LoginFirstFrameAgainstBareWindow(benchmark::State& state) {
    QTemporaryDir dir;
    const QString host = dir.filePath(QStringLiteral("OrvaneIM"));
    QFile::copy(QStringLiteral(ORVANE_HOST_EXE), host);
    QFile::setPermissions(host, QFile::permissions(QStringLiteral(ORVANE_HOST_EXE)));
    QFile::link(QFileInfo(QStringLiteral(ORVANE_APP_LIBRARY)).absolutePath(), dir.filePath(QStringLiteral("data")));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("ORVANE_DATA_DIR"), dir.filePath(QStringLiteral("store")));
    env.insert(QStringLiteral("ORVANE_PREFERENCES_FILE"), dir.filePath(QStringLiteral("prefs.ini")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data-home")));
    env.insert(QStringLiteral("ORVANE_API_BASE_URL"), QStringLiteral("http://127.0.0.1:1/im"));
    env.insert(QStringLiteral("ORVANE_WS_URL"), QStringLiteral("ws://127.0.0.1:1/ws/chat"));
    const QString hostLog = dir.filePath(QStringLiteral("log/startup.log"));
    const QString bareMarker = dir.filePath(QStringLiteral("bare.marker"));

    bool timedOut = false;
    const auto micros = [&timedOut](double ms) {
        timedOut = timedOut || ms < 0;
        return ms * 1000;
    };
    bench_support::RatioFigures figures;
    for (auto _ : state) {
        figures = bench_support::interleavedTimedRatio(
            kRounds, [&] { return micros(timeToFirstFrame(host, {}, env, hostLog)); },
            [&] {
                return micros(timeToFirstFrame(selfPath, {QStringLiteral("--bare-window"), bareMarker}, env,
                                               bareMarker));
            });
    }
    if (timedOut) {
        state.SkipWithError("a process never showed its first frame");
        return;
    }
    state.counters["client_ms"] = figures.subjectMicros / 1000;
    state.counters["bare_ms"] = figures.baselineMicros / 1000;
    state.counters["ratio"] = figures.median;
    bench_support::printRatio("login screen first frame / bare window", figures);
}
BENCHMARK(BM_LoginFirstFrameAgainstBareWindow)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && QByteArray(argv[1]) == "--bare-window") return runBareWindow(argc, argv, QString::fromLocal8Bit(argv[2]));
    selfPath = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("goal: the ratio at most 2\n");
    return 0;
}
