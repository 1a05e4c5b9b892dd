#include "features/chat/data/media/desktop_media_service.h"
#include "features/chat/data/media/region_selection_overlay.h"

#include "core/errors/app_errors.h"
#include "core/utils/clock.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using testing_support::await;

namespace {

class FakeRecorder : public AudioRecorder {
public:
    bool permission = true;
    QStringList devices{QStringLiteral("mic")};
    std::optional<QString> recording;
    std::optional<RecordingSettings> settings;
    int cancels = 0;

    QCoro::Task<bool> hasPermission() override { co_return permission; }
    QCoro::Task<QStringList> listInputDevices() override { co_return devices; }
    QCoro::Task<void> start(RecordingSettings with, QString path) override {
        settings = with;
        recording = path;
        co_return;
    }
    QCoro::Task<std::optional<QString>> stop() override { co_return std::exchange(recording, std::nullopt); }
    QCoro::Task<void> cancel() override {
        ++cancels;
        recording.reset();
        co_return;
    }
    void dispose() override {}
};

class MediaServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        auto owned = std::make_unique<FakeRecorder>();
        recorder = owned.get();
        facilities.openUrl = [this](QUrl url) {
            opened << url.toLocalFile();
            return true;
        };
        service = std::make_unique<DesktopMediaService>(std::move(owned), facilities, clock, dir.path(),
                                                        [] { return qint64(1700000000123456); });
    }
    void rebuild() {
        auto owned = std::make_unique<FakeRecorder>();
        recorder = owned.get();
        service = std::make_unique<DesktopMediaService>(std::move(owned), facilities, clock, dir.path(),
                                                        [] { return qint64(1700000000123456); });
    }

    QTemporaryDir dir;
    std::shared_ptr<orvane::ManualClock> clock = std::make_shared<orvane::ManualClock>();
    DesktopMediaFacilities facilities;
    QStringList opened;
    FakeRecorder* recorder = nullptr;
    std::unique_ptr<DesktopMediaService> service;
};

TEST_F(MediaServiceTest, RecordingLengthIsRoundedUpToWholeSeconds) {
    const std::pair<qint64, qint64> cases[] = {{0, 1}, {200, 1}, {1000, 1}, {1001, 2}, {59999, 60}};
    for (const auto& [elapsedMs, seconds] : cases) {
        await(service->startRecording());
        EXPECT_TRUE(service->isRecording());
        clock->advance(elapsedMs);
        const auto recording = await(service->stopRecording());
        ASSERT_TRUE(recording.has_value());
        EXPECT_EQ(recording->durationSeconds, seconds) << elapsedMs;
        EXPECT_EQ(recording->path, QDir(dir.path()).filePath("orvane_voice_1700000000123456.wav"));
    }
    ASSERT_TRUE(recorder->settings.has_value());
    EXPECT_EQ(recorder->settings->sampleRate, 16000);
    EXPECT_EQ(recorder->settings->channels, 1);
    EXPECT_EQ(recorder->settings->bitRate, 128000);
}

TEST_F(MediaServiceTest, StopWithoutARunningRecordingAnswersNone) {
    EXPECT_FALSE(await(service->stopRecording()).has_value());
    await(service->startRecording());
    await(service->cancelRecording());
    EXPECT_EQ(recorder->cancels, 1);
    EXPECT_FALSE(service->isRecording());
    EXPECT_FALSE(await(service->stopRecording()).has_value());
    // A recorder that reports a file without a start time set answers none as well.
    recorder->recording = QStringLiteral("/tmp/x.wav");
    EXPECT_FALSE(await(service->stopRecording()).has_value());
}

TEST_F(MediaServiceTest, NoMicrophoneFailsWithItsReasonAndStaysIdle) {
    recorder->permission = false;
    try {
        await(service->startRecording());
        FAIL() << "started without permission";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), "没有麦克风权限");
    }
    recorder->permission = true;
    recorder->devices.clear();
    try {
        await(service->startRecording());
        FAIL() << "started without a device";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), "没有检测到麦克风设备，无法录制语音");
    }
    EXPECT_FALSE(service->isRecording());
    EXPECT_FALSE(recorder->recording.has_value());
}

TEST_F(MediaServiceTest, PastedImagesAreWrittenOnlyWhenTheClipboardHoldsOne) {
    std::optional<QByteArray> clipboard;
    facilities.readClipboardPng = [&clipboard] { return clipboard; };
    rebuild();
    EXPECT_FALSE(await(service->readClipboardImage()).has_value());
    clipboard = QByteArray();
    EXPECT_FALSE(await(service->readClipboardImage()).has_value());
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    clipboard = QByteArray("\x89PNG bytes");
    const auto path = await(service->readClipboardImage());
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, QDir(dir.path()).filePath("orvane_paste_1700000000123456.png"));
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), *clipboard);
}

TEST_F(MediaServiceTest, CaptureAndPickingPassCancelsThrough) {
    std::optional<QImage> captured;
    facilities.captureRegion = [&captured]() -> QCoro::Task<std::optional<QImage>> { co_return captured; };
    QStringList picked;
    QString title;
    facilities.pickFiles = [&](QString t) {
        title = t;
        return picked;
    };
    rebuild();
    EXPECT_FALSE(await(service->captureRegion()).has_value());
    EXPECT_TRUE(await(service->pickFiles()).isEmpty());
    EXPECT_EQ(title, "选择要发送的文件");

    captured = QImage(4, 3, QImage::Format_RGB32);
    captured->fill(Qt::red);
    const auto path = await(service->captureRegion());
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->endsWith("orvane_capture_1700000000123456.png"));
    EXPECT_EQ(QImage(*path).size(), QSize(4, 3));

    picked = {"/a", "", "/b"};
    EXPECT_EQ(await(service->pickFiles()), QStringList({"/a", "/b"}));
}

TEST_F(MediaServiceTest, ProgramsAndScriptsOpenOnlyAfterTheUserAgrees) {
    QStringList asked;
    bool agree = false;
    facilities.confirmRiskyOpen = [&](QString path) -> QCoro::Task<bool> {
        asked << path;
        co_return agree;
    };
    rebuild();
    EXPECT_TRUE(await(service->openFile("/d/report.pdf")));
    EXPECT_TRUE(asked.isEmpty());
    for (const char* name : {"/d/setup.EXE", "/d/run.sh", "/d/x.desktop", "/d/a.js", "/d/b.lnk", "/d/c.ps1"}) {
        EXPECT_FALSE(await(service->openFile(name))) << name;
    }
    EXPECT_EQ(asked.size(), 6);
    EXPECT_EQ(opened, QStringList({"/d/report.pdf"}));
    agree = true;
    EXPECT_TRUE(await(service->openFile("/d/run.sh")));
    EXPECT_EQ(opened.last(), "/d/run.sh");
}

QImage quarters() {
    QImage image(100, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 40; y < 80; ++y)
        for (int x = 50; x < 100; ++x) image.setPixel(x, y, qRgb(0, 0, 255));
    return image;
}

TEST(RegionSelectionOverlayTest, DraggingSelectsThePartOfThePicture) {
    RegionSelectionOverlay overlay(quarters());
    overlay.show();
    QSignalSpy finished(&overlay, &RegionSelectionOverlay::finished);
    QTest::mouseClick(&overlay, Qt::LeftButton, {}, QPoint(10, 10));  // a click is no region
    EXPECT_EQ(finished.count(), 0);
    QTest::mousePress(&overlay, Qt::LeftButton, {}, QPoint(60, 50));
    QMouseEvent move(QEvent::MouseMove, QPointF(80, 70), QPointF(80, 70), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(&overlay, &move);
    QTest::mouseRelease(&overlay, Qt::LeftButton, {}, QPoint(80, 70));
    ASSERT_EQ(finished.count(), 1);
    ASSERT_TRUE(overlay.result().has_value());
    EXPECT_EQ(overlay.result()->size(), QSize(20, 20));
    EXPECT_EQ(overlay.result()->pixel(5, 5), qRgb(0, 0, 255));
    EXPECT_FALSE(overlay.isVisible());
}

TEST(RegionSelectionOverlayTest, EscapeCancels) {
    RegionSelectionOverlay overlay(quarters());
    overlay.show();
    QSignalSpy finished(&overlay, &RegionSelectionOverlay::finished);
    QTest::keyClick(&overlay, Qt::Key_Escape);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(overlay.result().has_value());
}

}  // namespace
