/*
 * Runs the avatar preview dialog and the avatar picker against fakes for image loading, the file
 * dialog and the upload. Preview tests start a coroutine, wait for the dialog to reach a state,
 * close it and wait for the coroutine to end. Picker tests hold the upload at a promise to look at
 * the busy state, or finish the promise beforehand to let a pick run straight through. The image
 * fetcher belongs to one process-wide loader, so it is installed before a test and cleared
 * afterwards.
 */
#include "core/errors/app_errors.h"
#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_avatar_picker.h"
#include "core/widgets/app_avatar_preview.h"
#include "core/widgets/app_ink_well.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/ui_snapshot.h"
#include "core/widgets/widget_test_support.h"
#include "support/test_support.h"
#include "support/visible_top_level.h"

#include <QApplication>
#include <QCoro/QCoroFuture>
#include <QPromise>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using testing_support::visibleTopLevel;
using testing_support::waitUntil;
using ui_test::ThemedHost;

namespace {

class PreviewTest : public ::testing::Test {
protected:
    void SetUp() override { ui_test::installFakeImages(); }
    // The loader is a singleton; without this reset the fake fetcher would stay in place for later
    // tests in the same process.
    void TearDown() override { AppImageLoader::instance().setFetcher({}); }
};

// A picker wired to fakes: the file dialog answers `chosenPath`, the upload waits for
// `release` and answers `answer`.
struct PickerFixture {
    // Read each time the picker asks for a file, so a test may change it after construction. Empty
    // stands for a cancelled dialog.
    QString chosenPath = QStringLiteral("/tmp/avatar.png");
    // The first text is a path that may need a host, the second a full preview URL that wins when
    // it is present.
    AvatarUploadResult answer;
    // One-way gate: once finished it stays open, so later uploads no longer wait.
    QPromise<void> release;
    // One "path|tag" entry for each upload that was started.
    QStringList uploads;
    // Each URL reported through the change callback; clearing the avatar adds an empty one.
    QStringList changes;
    std::unique_ptr<ThemedHost> host;
    AppAvatarPicker* picker = nullptr;

    // The callbacks capture this, so the fixture has to stay where it was built. It can be neither
    // copied nor moved: the unique_ptr rules out the first and the declared destructor the second.
    PickerFixture(const AppTheme& theme, const QString& avatarUrl) {
        // The avatar well loads its picture: from the fake fetcher, never the network.
        ui_test::installFakeImages();
        // QFuture relies on the started state being reported, so this comes before any upload can
        // take the future.
        release.start();
        host = std::make_unique<ThemedHost>(theme, QSize(420, 130));
        picker = new AppAvatarPicker(
            QStringLiteral("头像"), avatarUrl, [this](const QString& url) { changes << url; },
            QStringLiteral("avatar"), 72, QStringLiteral("点击更换头像"),
            [this](const QString& path, const QString& tag) -> QCoro::Task<AvatarUploadResult> {
                // Recorded before the wait, so a test can see the call while the upload is still
                // held.
                uploads << path + QLatin1Char('|') + tag;
                QFuture<void> released = release.future();
                co_await released;
                // Read only after the gate opens, so the answer may be set at any time up to then.
                co_return answer;
            },
            [](const QString& url) { return url.startsWith('/') ? QStringLiteral("https://im.test") + url : url; });
        picker->setFilePicker([this](QWidget*) -> QCoro::Task<QString> { co_return chosenPath; });
        host->add(picker);
        host->show();
    }
    // Plain TEST cases have no TearDown, so the fixture resets the loader itself. This body runs
    // before the members are destroyed, while the host window still exists.
    ~PickerFixture() { AppImageLoader::instance().setFetcher({}); }
};

// Finds the bar by object name. Without a bar the result is empty, so callers can test for
// "nothing shown" without a null check.
QString shownBarText(QWidget* window) {
    auto* bar = window->findChild<QLabel*>(QStringLiteral("appTransientBar"));
    return bar ? bar->text() : QString();
}

}  // namespace

TEST_F(PreviewTest, BlankUrlOpensNothing) {
    QWidget window;
    // Has to complete by itself: nobody is there to close a dialog, so an opened one would keep
    // this waiting.
    testing_support::await(showAvatarPreview(&window, QStringLiteral("   ")));
    EXPECT_EQ(visibleTopLevel<AvatarPreviewDialog>(), nullptr);
}

TEST_F(PreviewTest, BrokenPictureShowsTheBrokenImageGlyphAndCloses) {
    QWidget window;
    window.resize(480, 360);
    window.show();
    bool finished = false;
    // The lambda is a named local because the coroutine reaches its captures through it after each
    // suspension; a temporary would already be gone.
    auto task = [&]() -> QCoro::Task<void> {
        co_await showAvatarPreview(&window, QStringLiteral("test://broken/face"));
        finished = true;
    };
    orvane::fireAndForget(task());
    // No wait is needed: a QCoro task runs at once up to its first suspension, by which time the
    // dialog is already on screen.
    AvatarPreviewDialog* dialog = visibleTopLevel<AvatarPreviewDialog>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] { return dialog->state() != AvatarPreviewDialog::State::Loading; }));
    EXPECT_EQ(dialog->state(), AvatarPreviewDialog::State::Broken);
    EXPECT_FALSE(dialog->spinner()->isVisible());

    // The glyph is drawn light on the dark layer, in the middle; the corners stay dark.
    const QImage image = dialog->grab().toImage();
    const QRect glyph = dialog->brokenGlyphRect().toRect();
    EXPECT_EQ(glyph.size(), QSize(48, 48));
    int lightPixels = 0;
    for (int y = glyph.top(); y <= glyph.bottom(); ++y)
        for (int x = glyph.left(); x <= glyph.right(); ++x)
            if (qGray(image.pixel(x, y)) > 100) ++lightPixels;
    // The glyph box has 48 × 48 = 2304 pixels. Asking for just over 40 light ones proves that
    // strokes were drawn without fixing their shape.
    EXPECT_GT(lightPixels, 40);
    EXPECT_LT(qGray(image.pixel(glyph.left() - 40, glyph.top())), 40);
    image.save(ui_test::snapshotDir() + QStringLiteral("/avatar-preview-broken.png"));

    EXPECT_EQ(dialog->closeButton()->toolTip(), QStringLiteral("关闭"));
    // QRect's right edge is inclusive, hence the extra 1 beside the margin of 12.
    EXPECT_EQ(dialog->closeButton()->geometry().topRight(), QPoint(dialog->width() - 12 - 1, 12));
    dialog->closeButton()->click();
    // Closing the dialog is what lets the coroutine finish. The wait also keeps finished and
    // window alive until it has written its flag.
    ASSERT_TRUE(waitUntil([&] { return finished; }));
}

TEST_F(PreviewTest, LoadedPictureIsContainedAndAClickClosesIt) {
    QWidget window;
    window.resize(400, 400);
    window.show();
    bool finished = false;
    auto task = [&]() -> QCoro::Task<void> {
        // The blanks around the address must be trimmed, or the fake picture would not load.
        co_await showAvatarPreview(&window, QStringLiteral(" test://ok/33aa55 "));
        finished = true;
    };
    orvane::fireAndForget(task());
    AvatarPreviewDialog* dialog = visibleTopLevel<AvatarPreviewDialog>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] { return dialog->state() == AvatarPreviewDialog::State::Loaded; }));
    // A 2:1 picture in a square window: full width, centred vertically.
    EXPECT_EQ(dialog->imageRect(), QRectF(0, 100, 400, 200));
    // y = 20 lies above the picture, which starts at (400 − 200) / 2 = 100, so a click on the
    // empty margin closes the dialog too.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(200, 20));
    ASSERT_TRUE(waitUntil([&] { return finished; }));
}

TEST(AppAvatarPicker, ClearButtonOnlyWithAnAvatarAndItClears) {
    PickerFixture blank(AppTheme::light(), QStringLiteral("  "));
    EXPECT_FALSE(blank.picker->clearButton()->isVisible());
    EXPECT_EQ(blank.picker->hintLabel()->text(), QStringLiteral("点击更换头像"));
    EXPECT_EQ(blank.picker->chooseButton()->text(), QStringLiteral("选择图片"));

    PickerFixture set(AppTheme::light(), QStringLiteral("https://im.test/a.png"));
    ASSERT_TRUE(set.picker->clearButton()->isVisible());
    QTest::mouseClick(set.picker->clearButton(), Qt::LeftButton);
    // Exactly one change, carrying an empty URL.
    EXPECT_EQ(set.changes, QStringList{QString()});
}

TEST(AppAvatarPicker, UploadHandsBackTheResolvedPreviewUrl) {
    PickerFixture f(AppTheme::light(), {});
    f.answer = {QStringLiteral(" /public/preview/new.png "), QString()};
    QTest::mouseClick(f.picker->avatarWell(), Qt::LeftButton, {}, QPoint(10, 10));
    // The upload is now held at the gate, so the busy checks below cannot race with its end.
    ASSERT_TRUE(waitUntil([&] { return f.picker->uploading(); }));
    EXPECT_EQ(f.uploads, QStringList{"/tmp/avatar.png|avatar"});
    EXPECT_EQ(f.picker->chooseButton()->text(), QStringLiteral("上传中…"));
    EXPECT_FALSE(f.picker->chooseButton()->isEnabled());
    EXPECT_TRUE(f.picker->uploadOverlay()->isVisible());
    f.host->save(QStringLiteral("avatar-picker-uploading"), AppTheme::light());

    // A second pick while uploading does nothing.
    testing_support::await(f.picker->pick());
    EXPECT_EQ(f.uploads.size(), 1);

    f.release.finish();
    ASSERT_TRUE(waitUntil([&] { return !f.picker->uploading(); }));
    EXPECT_EQ(f.changes, QStringList{"https://im.test/public/preview/new.png"});
    EXPECT_EQ(f.picker->chooseButton()->text(), QStringLiteral("选择图片"));
    EXPECT_FALSE(f.picker->uploadOverlay()->isVisible());
    EXPECT_TRUE(shownBarText(f.host->window.get()).isEmpty());
}

TEST(AppAvatarPicker, FullPreviewUrlWinsAndCancelledDialogUploadsNothing) {
    PickerFixture f(AppTheme::dark(), {});
    f.chosenPath.clear();
    // The gate is still closed here, so an upload started by mistake would leave this await
    // hanging as well as fail the checks.
    testing_support::await(f.picker->pick());
    EXPECT_TRUE(f.uploads.isEmpty());
    EXPECT_FALSE(f.picker->uploading());

    f.chosenPath = QStringLiteral("/tmp/b.jpg");
    f.answer = {QStringLiteral("/public/preview/b.jpg"), QStringLiteral("https://cdn.test/b.jpg")};
    // Opened before the pick, because awaiting pick() with the gate closed would never return.
    f.release.finish();
    testing_support::await(f.picker->pick());
    EXPECT_EQ(f.changes, QStringList{"https://cdn.test/b.jpg"});
}

TEST(AppAvatarPicker, AnswerWithoutPreviewUrlShowsTheFailureAndKeepsTheAvatar) {
    PickerFixture f(AppTheme::light(), QStringLiteral("https://im.test/old.png"));
    // A blank path counts as no address at all, even though the upload itself succeeded.
    f.answer = {QStringLiteral(" "), QString()};
    f.release.finish();
    testing_support::await(f.picker->pick());
    EXPECT_TRUE(f.changes.isEmpty());
    EXPECT_FALSE(f.picker->uploading());
    EXPECT_EQ(shownBarText(f.host->window.get()), QStringLiteral("上传成功但未返回预览地址"));
    EXPECT_EQ(f.picker->avatarUrl(), QStringLiteral("https://im.test/old.png"));
}

TEST(AppAvatarPicker, UploadErrorShowsTheFormattedText) {
    PickerFixture f(AppTheme::light(), {});
    auto* picker = f.picker;
    picker->setFilePicker([](QWidget*) -> QCoro::Task<QString> { co_return QStringLiteral("/tmp/c.png"); });
    // An envelope failure reads as the picker's fallback sentence.
    AppAvatarPicker failing(QStringLiteral("头像"), {}, [](const QString&) {}, QStringLiteral("avatar"), 72,
                            QStringLiteral("点击更换头像"),
                            [](const QString&, const QString&) -> QCoro::Task<AvatarUploadResult> {
                                throw ImApiException(QStringLiteral("文件过大"));
                                // Never reached, but it makes the lambda a coroutine: the
                                // exception is then stored in the task and surfaces where the task
                                // is awaited, instead of leaving the call directly.
                                co_return AvatarUploadResult{};
                            },
                            {}, f.host->window.get());
    // This picker is a stack object with the host's window as parent. Being declared after the
    // fixture, it is destroyed first and leaves the window's children before the window deletes
    // them.
    failing.setFilePicker([](QWidget*) -> QCoro::Task<QString> { co_return QStringLiteral("/tmp/c.png"); });
    testing_support::await(failing.pick());
    // The bar shows the picker's own sentence, not the exception's text.
    EXPECT_EQ(shownBarText(f.host->window.get()), QStringLiteral("头像上传失败"));
    EXPECT_FALSE(failing.uploading());
}

TEST_F(PreviewTest, PickerSnapshots) {
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        // Built anew for each theme, which also reinstalls the fake fetcher that the previous
        // fixture's destructor cleared.
        PickerFixture f(*theme, QStringLiteral("test://ok/4589ff"));
        ASSERT_TRUE(waitUntil([&] { return f.picker->avatar()->state() == AppAvatar::State::Image; }));
        f.host->save(QStringLiteral("avatar-picker"), *theme);
    }
}
