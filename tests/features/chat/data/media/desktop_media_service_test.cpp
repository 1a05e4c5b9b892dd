/*
 * Checks how voice recordings, pasted images, screen captures, picked files and opened files pass
 * through the media service, and how the real desktop dialogs behind it behave. The service tests
 * replace the desktop with a fake recorder, a manual clock and lambdas in the facilities; a test
 * that swaps a lambda rebuilds the service afterwards, as the service gets its facilities when it
 * is constructed. The overlay and dialog tests use real widgets: they start a task, wait for its
 * window, act on that window and then wait for the task to finish. On both levels a cancel is an
 * empty answer and not an error.
 */
#include "core/widgets/app_file_dialog.h"
#include "features/chat/data/media/desktop_media_service.h"
#include "features/chat/data/media/region_selection_overlay.h"

#include "core/errors/app_errors.h"
#include "core/utils/clock.h"
#include "support/file_modes.h"
#include "support/shown_text.h"
#include "support/test_support.h"
#include "support/visible_top_level.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using testing_support::await;
using testing_support::visibleTopLevel;

namespace {

// Records nothing and writes no file: it only notes what it was asked to do. A file found at the
// path of a recording was therefore made by the service itself.
class FakeRecorder : public AudioRecorder {
public:
    bool permission = true;
    QStringList devices{QStringLiteral("mic")};
    // Set from a successful start() until stop() or cancel(); lastPath keeps the same path beyond
    // that, for comparing after a stop.
    std::optional<QString> recording;
    std::optional<RecordingSettings> settings;
    QString lastPath;
    bool failStart = false;
    int cancels = 0;

    QCoro::Task<bool> hasPermission() override { co_return permission; }
    QCoro::Task<QStringList> listInputDevices() override {
        QStringList copy = devices;  // GCC 12 moves from a member named in co_return
        co_return copy;
    }
    // The arguments are taken by value so that the coroutine owns them for as long as it runs. A
    // failing start throws before anything is noted, so `recording` stays empty as with a busy
    // device.
    QCoro::Task<void> start(RecordingSettings with, QString path) override {
        if (failStart) throw StateError(QStringLiteral("录音设备忙"));
        settings = with;
        recording = path;
        lastPath = path;
        co_return;
    }
    // Hands the path over once: the exchange empties `recording`, so a second stop answers none.
    QCoro::Task<std::optional<QString>> stop() override { co_return std::exchange(recording, std::nullopt); }
    QCoro::Task<void> cancel() override {
        ++cancels;
        recording.reset();
        co_return;
    }
    void dispose() override {}
};

// The service owns the recorder; `recorder` is a plain pointer into it, for setting up failures
// and reading what was asked. It is valid only as long as the current service lives.
class MediaServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        auto owned = std::make_unique<FakeRecorder>();
        // The pointer is taken before the move, after which `owned` is empty.
        recorder = owned.get();
        // Stands in for the desktop's opener: it launches nothing, notes the local path and
        // reports success.
        facilities.openUrl = [this](QUrl url) {
            opened << url.toLocalFile();
            return true;
        };
        service = std::make_unique<DesktopMediaService>(std::move(owned), facilities, clock, dir.path());
    }
    // Needed after a change to `facilities`. The fresh recorder has default settings, so
    // `recorder` must be set up after this call and not before it. The new service is built before
    // the old one is destroyed.
    void rebuild() {
        auto owned = std::make_unique<FakeRecorder>();
        recorder = owned.get();
        service = std::make_unique<DesktopMediaService>(std::move(owned), facilities, clock, dir.path());
    }

    // Declared before the service and so destroyed after it: the root folder still exists while
    // the service goes.
    QTemporaryDir dir;
    std::shared_ptr<orvane::ManualClock> clock = std::make_shared<orvane::ManualClock>();
    DesktopMediaFacilities facilities;
    QStringList opened;
    FakeRecorder* recorder = nullptr;
    std::unique_ptr<DesktopMediaService> service;
};

TEST_F(MediaServiceTest, RecordingLengthIsRoundedUpToWholeSeconds) {
    // Rounded up, and at least one second: 0 ms and 200 ms both give 1, exactly 1000 ms stays 1,
    // 1001 ms is already 2, and 59999 ms gives 60.
    const std::pair<qint64, qint64> cases[] = {{0, 1}, {200, 1}, {1000, 1}, {1001, 2}, {59999, 60}};
    for (const auto& [elapsedMs, seconds] : cases) {
        await(service->startRecording());
        EXPECT_TRUE(service->isRecording());
        // Only the manual clock moves, so the length must come from the time between start and
        // stop; the recorder reports none.
        clock->advance(elapsedMs);
        const auto recording = await(service->stopRecording());
        ASSERT_TRUE(recording.has_value());
        EXPECT_EQ(recording->durationSeconds, seconds) << elapsedMs;
        EXPECT_EQ(recording->path, recorder->lastPath);
        EXPECT_EQ(QFileInfo(recording->path).absolutePath(), service->scratchPath());
        EXPECT_TRUE(QFileInfo(recording->path).fileName().startsWith("orvane_voice_"));
        EXPECT_TRUE(recording->path.endsWith(".wav"));
    }
    ASSERT_TRUE(recorder->settings.has_value());
    EXPECT_EQ(recorder->settings->sampleRate, 16000);
    EXPECT_EQ(recorder->settings->channels, 1);
    EXPECT_EQ(recorder->settings->bitRate, 128000);
}

// None is the answer before a first recording and after a cancelled one. The last case gives the
// recorder a path although the service started nothing, so the service has to go by its own state.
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
    // Permission is given back before the device list is emptied, so the second failure can have
    // only the missing device as its reason.
    recorder->permission = true;
    recorder->devices.clear();
    try {
        await(service->startRecording());
        FAIL() << "started without a device";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), "没有检测到麦克风设备，无法录制语音");
    }
    EXPECT_FALSE(service->isRecording());
    // The refusal came before the recorder was started at all.
    EXPECT_FALSE(recorder->recording.has_value());
}

TEST_F(MediaServiceTest, PastedImagesAreWrittenOnlyWhenTheClipboardHoldsOne) {
    std::optional<QByteArray> clipboard;
    // Captured by reference: the assignments to `clipboard` below reach the service without
    // another rebuild.
    facilities.readClipboardPng = [&clipboard] { return clipboard; };
    rebuild();
    EXPECT_FALSE(await(service->readClipboardImage()).has_value());
    // Present but empty bytes count as no image, just like an absent value.
    clipboard = QByteArray();
    EXPECT_FALSE(await(service->readClipboardImage()).has_value());
    // Not even a subfolder may appear in the root for these two attempts, since isEmpty() counts
    // folders too.
    EXPECT_TRUE(QDir(dir.path()).isEmpty());

    // Not a readable picture, only bytes: the service has to write them unchanged, which the
    // comparison with the file's content checks.
    clipboard = QByteArray("\x89PNG bytes");
    const auto path = await(service->readClipboardImage());
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(QFileInfo(*path).absolutePath(), service->scratchPath());
    EXPECT_TRUE(QFileInfo(*path).fileName().startsWith("orvane_paste_"));
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), *clipboard);
}

TEST_F(MediaServiceTest, CaptureAndPickingPassCancelsThrough) {
    std::optional<QImage> captured;
    // A coroutine lambda reaches its captures through the lambda object, so that object must
    // outlive the call; here it stays stored in the facilities.
    facilities.captureRegion = [&captured]() -> QCoro::Task<std::optional<QImage>> { co_return captured; };
    QStringList picked;
    QString title;
    facilities.pickFiles = [&](QString t) -> QCoro::Task<QStringList> {
        title = t;
        co_return picked;
    };
    rebuild();
    EXPECT_FALSE(await(service->captureRegion()).has_value());
    EXPECT_TRUE(await(service->pickFiles()).isEmpty());
    EXPECT_EQ(title, "选择要发送的文件");

    captured = QImage(4, 3, QImage::Format_RGB32);
    captured->fill(Qt::red);
    const auto path = await(service->captureRegion());
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(QFileInfo(*path).fileName().startsWith("orvane_capture_"));
    EXPECT_TRUE(path->endsWith(".png"));
    // Loaded back from disk, so the file holds a real picture of the captured size and not just
    // the right name.
    EXPECT_EQ(QImage(*path).size(), QSize(4, 3));

    // An empty name among the picked ones is dropped, and the others keep their order.
    picked = {"/a", "", "/b"};
    EXPECT_EQ(await(service->pickFiles()), QStringList({"/a", "/b"}));
}

// openFile() asks confirmRiskyOpen first for a risky name and calls openUrl only after a yes; a no
// comes back as false. A plain document skips the question.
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
    // Besides the plain endings the list holds one in capitals and two with dots and spaces behind
    // ".exe". Windows drops such trailing characters from a file name, so these would still run as
    // programs.
    const char* risky[] = {"/d/setup.EXE", "/d/run.sh",  "/d/x.desktop",   "/d/a.js",       "/d/b.lnk",
                           "/d/c.ps1",     "/d/d.bat",   "/d/e.cmd",       "/d/f.msi",      "/d/g.jar",
                           "/d/h.vbs",     "/d/i.scr",   "/d/j.com",       "/d/setup.exe.", "/d/setup.exe . "};
    for (const char* name : risky) EXPECT_FALSE(await(service->openFile(name))) << name;
    // One question for each name, and below, still only the report opened.
    EXPECT_EQ(asked.size(), qsizetype(std::size(risky)));
    EXPECT_EQ(opened, QStringList({"/d/report.pdf"}));
    agree = true;
    EXPECT_TRUE(await(service->openFile("/d/run.sh")));
    EXPECT_EQ(opened.last(), "/d/run.sh");
}

// The first blue pixel is (50, 40); the one up and left of it, (49, 39), is white. The overlay
// test relies on this exact edge to notice a selection that is off by one.
QImage quarters() {
    QImage image(100, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 40; y < 80; ++y)
        for (int x = 50; x < 100; ++x) image.setPixel(x, y, qRgb(0, 0, 255));
    return image;
}

// The move event is built by hand because QTest::mouseMove takes no button, while a drag needs the
// left one among the held buttons. The event's own button is NoButton, as none changes during a
// move. sendEvent delivers at once, so the event may live on the stack.
void drag(QWidget* widget, QPoint from, QPoint to) {
    QTest::mousePress(widget, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(widget, &move);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
}

TEST(RegionSelectionOverlayTest, DraggingSelectsThePartOfThePicture) {
    // The picture is white with a blue lower-right quarter from (50, 40).
    struct Case {
        QPoint from, to;
        QSize size;
        // A pixel within the selected part, not within the whole picture.
        QPoint probe;
        QRgb colour;
    };
    // The size is the plain difference of the corners, 80 - 60 = 20. From (40, 30) the blue begins
    // at 50 - 40 = 10 and 40 - 30 = 10, so pixel (9, 9) is white and (10, 10) blue. In the last
    // case the picture ends at 100 and 80, which leaves 10 by 10 of the drag.
    const Case cases[] = {
        {{60, 50}, {80, 70}, {20, 20}, {0, 0}, qRgb(0, 0, 255)},
        {{80, 70}, {60, 50}, {20, 20}, {19, 19}, qRgb(0, 0, 255)},  // dragged up and left
        {{40, 30}, {60, 50}, {20, 20}, {9, 9}, qRgb(255, 255, 255)},
        {{40, 30}, {60, 50}, {20, 20}, {10, 10}, qRgb(0, 0, 255)},
        {{90, 70}, {150, 120}, {10, 10}, {0, 0}, qRgb(0, 0, 255)},  // clipped at the edge
    };
    for (const Case& c : cases) {
        // A new overlay for each case, since a finished selection hides it and leaves its result
        // behind.
        RegionSelectionOverlay overlay(quarters());
        overlay.show();
        QSignalSpy finished(&overlay, &RegionSelectionOverlay::finished);
        QTest::mouseClick(&overlay, Qt::LeftButton, {}, QPoint(10, 10));  // a click is no region
        EXPECT_EQ(finished.count(), 0);
        drag(&overlay, c.from, c.to);
        // Exactly one signal for the whole drag; the click before it must have neither ended the
        // selection nor left a half-begun one.
        ASSERT_EQ(finished.count(), 1);
        ASSERT_TRUE(overlay.result().has_value());
        EXPECT_EQ(overlay.result()->size(), c.size) << c.from.x() << "," << c.from.y();
        EXPECT_EQ(overlay.result()->pixel(c.probe), c.colour) << c.from.x() << "," << c.from.y();
        EXPECT_FALSE(overlay.isVisible());
    }
}

TEST(RegionSelectionOverlayTest, EscapeCancels) {
    RegionSelectionOverlay overlay(quarters());
    overlay.show();
    QSignalSpy finished(&overlay, &RegionSelectionOverlay::finished);
    // Cancelling sends the same signal as a selection, so a listener has to look at result() to
    // tell the two apart.
    QTest::keyClick(&overlay, Qt::Key_Escape);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(overlay.result().has_value());
}

// The screen capture works on its own picture: the user's clipboard holds what it held
// before, whether the capture is taken or cancelled.
TEST(DesktopMediaFacilitiesTest, CaptureLeavesTheClipboardAlone) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("the user's text"));
    const DesktopMediaFacilities platform = DesktopMediaFacilities::platform();

    // The task is left running while the test plays the user. `value` holds the task's answer,
    // which is itself optional: the answer is there after a cancel, but empty.
    auto cancelled = testing_support::startTask(platform.captureRegion());
    ASSERT_TRUE(testing_support::waitUntil([] { return visibleTopLevel<RegionSelectionOverlay>() != nullptr; }));
    QTest::keyClick(visibleTopLevel<RegionSelectionOverlay>(), Qt::Key_Escape);
    ASSERT_TRUE(testing_support::waitUntil([&] { return cancelled->done; }));
    EXPECT_FALSE(cancelled->value->has_value());
    EXPECT_EQ(clipboard->text(), "the user's text");

    auto taken = testing_support::startTask(platform.captureRegion());
    ASSERT_TRUE(testing_support::waitUntil([] { return visibleTopLevel<RegionSelectionOverlay>() != nullptr; }));
    drag(visibleTopLevel<RegionSelectionOverlay>(), QPoint(10, 10), QPoint(40, 30));
    ASSERT_TRUE(testing_support::waitUntil([&] { return taken->done; }));
    ASSERT_TRUE(taken->value->has_value());
    // From (10, 10) to (40, 30): 30 wide and 20 high.
    EXPECT_EQ(taken->value->value().size(), QSize(30, 20));
    EXPECT_EQ(clipboard->text(), "the user's text");
    EXPECT_FALSE(clipboard->mimeData()->hasImage());
}

// The file dialog waits without a nested event loop too; it answers every file chosen, and
// none when cancelled.
TEST(DesktopMediaFacilitiesTest, TheFileDialogIsAwaitedAndAnswersTheChosenFiles) {
    const DesktopMediaFacilities platform = DesktopMediaFacilities::platform();
    QTimer safety;
    safety.setSingleShot(true);
    // Ends a dialog that blocks inside pickFiles. The timer would fire in the nested loop and the
    // task would come back already done, which the check right after the start reports instead of
    // hanging.
    QObject::connect(&safety, &QTimer::timeout, [] {
        if (QFileDialog* dialog = visibleTopLevel<QFileDialog>()) dialog->reject();
    });
    QTemporaryDir dir;
    const QStringList files = {dir.filePath("a.txt"), dir.filePath("b.txt")};
    // The files must exist, as the dialog is in the ExistingFiles mode.
    for (const QString& path : files) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The first dialog opens in the user's documents (or home) folder, never the program's
    // working folder; the next one where the user last chose files.
    orvane::forgetFileDialogChoicesForTesting();
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QFileInfo(documents).isDir()) documents = QDir::homePath();
    // The order counts: the accepted round moves the remembered folder to `dir`, which is where
    // the cancelled round must then open.
    for (const bool accept : {true, false}) {
        safety.start(3000);
        auto picking = testing_support::startTask(platform.pickFiles(QStringLiteral("选择要发送的文件")));
        EXPECT_FALSE(picking->done);
        ASSERT_TRUE(testing_support::waitUntil([] { return visibleTopLevel<QFileDialog>() != nullptr; }));
        // A QPointer turns null when the dialog is deleted, which is how the end of the round sees
        // that it has gone.
        QPointer<QFileDialog> dialog(visibleTopLevel<QFileDialog>());
        // Canonical paths on both sides, since a temporary or documents folder may be reached
        // through a symbolic link.
        EXPECT_EQ(QFileInfo(dialog->directory().path()).canonicalFilePath(),
                  QFileInfo(accept ? documents : dir.path()).canonicalFilePath());
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("选择要发送的文件"));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        if (accept) {
            dialog->setDirectory(dir.path());
            // Several names are given in quotes, in the form the dialog's name field takes them.
            dialog->selectFile(QStringLiteral("\"a.txt\" \"b.txt\""));
            // accept() is protected in QFileDialog but public in QDialog. The call is virtual, so
            // the file dialog's own version still runs.
            static_cast<QDialog*>(dialog.data())->accept();
        } else {
            dialog->reject();
        }
        ASSERT_TRUE(testing_support::waitUntil([&] { return picking->done; }));
        EXPECT_EQ(*picking->value, accept ? files : QStringList());
        // Lets a deletion that was put off to the event loop take place before the pointer is
        // checked.
        testing_support::drainEvents();
        EXPECT_TRUE(dialog.isNull());
    }
}

// The question before running a program waits without a nested event loop, so a sign-out that
// deletes the asking screen meanwhile unwinds nothing under it; its answer is the button.
TEST(DesktopMediaFacilitiesTest, TheRunQuestionIsAwaitedAndAnswersWithItsButton) {
    const DesktopMediaFacilities platform = DesktopMediaFacilities::platform();
    // Should the question block, this closes it, and the checks below still fail.
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] {
        if (QMessageBox* box = visibleTopLevel<QMessageBox>()) box->reject();
    });
    for (const auto& [button, expected] : {std::pair{QMessageBox::Open, true}, std::pair{QMessageBox::Cancel, false}}) {
        // Starting the timer again gives each round its own three seconds.
        safety.start(3000);
        // A name that looks like markup is shown as it is.
        auto asking = testing_support::startTask(platform.confirmRiskyOpen(QStringLiteral("/tmp/<b>setup.exe")));
        EXPECT_FALSE(asking->done);
        ASSERT_TRUE(testing_support::waitUntil([] { return visibleTopLevel<QMessageBox>() != nullptr; }));
        QMessageBox* box = visibleTopLevel<QMessageBox>();
        // The object name Qt itself gives to the text label of a message box.
        auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        ASSERT_TRUE(label);
        // Only the file name is shown, without its folder. If the label took the name for rich
        // text, the "<b>" would disappear from the shown text.
        EXPECT_TRUE(testing_support::shownText(label).contains(QStringLiteral("“<b>setup.exe”可能是程序或脚本")));
        // Pressing Enter without reading must not run the program.
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Cancel));
        QPointer<QMessageBox> shown(box);
        box->button(button)->click();
        ASSERT_TRUE(testing_support::waitUntil([&] { return asking->done; }));
        EXPECT_EQ(*asking->value, expected);
        testing_support::drainEvents();
        EXPECT_TRUE(shown.isNull());  // deleted once answered
    }
}

// The file picker and the run question belong to the screen that asked (the one holding the
// focus): when a sign-out drops that screen they go with it and answer "nothing".
TEST(DesktopMediaFacilitiesTest, ItsDialogsGoWithTheScreenThatAskedForThem) {
    const DesktopMediaFacilities platform = DesktopMediaFacilities::platform();
    // Dialogs are windows of their own: isAncestorOf stops at them, the parent chain does not.
    const auto ownedBy = [](QWidget* owner, QWidget* widget) {
        for (QWidget* w = widget; w; w = w->parentWidget()) {
            if (w == owner) return true;
        }
        return false;
    };
    QWidget window;
    window.resize(600, 400);
    // The screen is a child of the window, so it can be deleted while the window stays. A dialog
    // owned by the window would survive that deletion and fail the test.
    auto* screen = new QWidget(&window);
    auto* composer = new QLineEdit(screen);
    window.show();
    window.activateWindow();
    composer->setFocus();
    // The dialog's owner is found through the focus, so the focus must have arrived before the
    // task starts; activating a window can take a while.
    ASSERT_TRUE(testing_support::waitUntil([&] { return QApplication::focusWidget() == composer; }));

    auto picking = testing_support::startTask(platform.pickFiles(QStringLiteral("选择要发送的文件")));
    ASSERT_TRUE(testing_support::waitUntil([] { return visibleTopLevel<QFileDialog>() != nullptr; }));
    QPointer<QFileDialog> dialog(visibleTopLevel<QFileDialog>());
    EXPECT_TRUE(ownedBy(screen, dialog));
    // The dialog is destroyed here as a child while the task still waits for it. The task must
    // nevertheless finish, with an empty list.
    delete screen;
    ASSERT_TRUE(testing_support::waitUntil([&] { return picking->done; }));
    EXPECT_TRUE(picking->value->isEmpty());
    EXPECT_TRUE(dialog.isNull());

    screen = new QWidget(&window);
    composer = new QLineEdit(screen);
    // A child added to a window that is already visible stays hidden until shown; the first screen
    // became visible together with its window.
    screen->show();
    window.activateWindow();
    composer->setFocus();
    ASSERT_TRUE(testing_support::waitUntil([&] { return QApplication::focusWidget() == composer; }));
    auto asking = testing_support::startTask(platform.confirmRiskyOpen(QStringLiteral("/tmp/setup.exe")));
    ASSERT_TRUE(testing_support::waitUntil([] { return visibleTopLevel<QMessageBox>() != nullptr; }));
    QPointer<QMessageBox> box(visibleTopLevel<QMessageBox>());
    EXPECT_TRUE(ownedBy(screen, box));
    delete screen;
    ASSERT_TRUE(testing_support::waitUntil([&] { return asking->done; }));
    // A question that vanished counts as a no, so the program is not run.
    EXPECT_FALSE(*asking->value);
    EXPECT_TRUE(box.isNull());
}

#ifdef Q_OS_UNIX
// Under umask 022 a paste, a recording and a capture are owner-only files under names nobody
// can guess, in a folder of the service's own below the root given; a sent recording goes at
// once, a recording that cannot start leaves nothing, and the whole folder goes with the service.
TEST_F(MediaServiceTest, ItsFilesArePrivateAndGoAfterUse) {
    // With this mask files would by default come out as 0644 and folders as 0755, so the 0600 and
    // 0700 below must be the service's own doing.
    const testing_support::ScopedUmask umask022(022);
    std::optional<QByteArray> clipboard = QByteArray("\x89PNG bytes");
    facilities.readClipboardPng = [&clipboard] { return clipboard; };
    facilities.captureRegion = []() -> QCoro::Task<std::optional<QImage>> {
        QImage image(4, 3, QImage::Format_RGB32);
        image.fill(Qt::blue);
        co_return image;
    };
    rebuild();
    // Two pastes of the same bytes without the clock moving: the names must differ nonetheless, or
    // the second would overwrite the first.
    const QString first = *await(service->readClipboardImage());
    const QString second = *await(service->readClipboardImage());
    await(service->startRecording());
    // The fake recorder writes nothing, so the file checked at this path was created by the
    // service, already with its narrow mode.
    const QString voice = await(service->stopRecording())->path;
    const QString capture = *await(service->captureRegion());

    const QString folder = service->scratchPath();
    ASSERT_FALSE(folder.isEmpty());
    // The service's folder lies directly below the root it was given.
    EXPECT_EQ(QFileInfo(folder).dir().canonicalPath(), QFileInfo(dir.path()).canonicalFilePath());
    EXPECT_EQ(testing_support::modeOf(folder), 0700);
    EXPECT_NE(first, second);
    for (const QString& path : {first, second, voice, capture}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(QFileInfo(path).absolutePath(), folder);
        EXPECT_EQ(testing_support::modeOf(path), 0600);
        EXPECT_FALSE(QFileInfo(path).fileName().contains("1700000000"));
    }

    service->release(voice);
    EXPECT_FALSE(QFileInfo::exists(voice));
    // In the root but outside the service's own folder, which is the boundary release() has to
    // respect.
    const QString outside = dir.filePath("mine.txt");
    // The temporary QFile closes at the end of the statement and leaves an empty file behind.
    QFile(outside).open(QIODevice::WriteOnly);
    service->release(outside);  // not one of its own: stays
    EXPECT_TRUE(QFileInfo::exists(outside));

    recorder->failStart = true;
    EXPECT_THROW(await(service->startRecording()), StateError);
    // The earlier recording was released above, so a file found here could only be left over from
    // the failed start.
    EXPECT_EQ(QDir(folder).entryList({"orvane_voice_*"}, QDir::Files), QStringList());

    service->dispose();
    EXPECT_FALSE(QFileInfo::exists(folder));
    // The capture was never released by itself; it goes because the whole folder does.
    EXPECT_FALSE(QFileInfo::exists(capture));
}
#endif

// Uses the recorder the program itself creates, not the fake: stop answers none, and neither
// cancel nor dispose needs a recording to have run.
TEST(QtAudioRecorderTest, StopAndCancelWithoutARecordingAreHarmless) {
    auto recorder = createAudioRecorder();
    EXPECT_FALSE(await(recorder->stop()).has_value());
    await(recorder->cancel());
    recorder->dispose();
}

}  // namespace
