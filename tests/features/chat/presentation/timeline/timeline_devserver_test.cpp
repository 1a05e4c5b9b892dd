// Lina's picture and file as bubbles in demo's real timeline, against the development
// server: the picture is fetched at its own size and opens in the preview, the file saves
// byte for byte where the user chose and "打开" hands it to the system.
#include "features/chat/data/chat_devserver_fixture.h"

#include "features/providers/state_providers.h"
#include "core/theme/app_theme.h"
#include "features/chat/data/media/desktop_media_service.h"
#include "features/chat/presentation/timeline/kinds/image_preview_overlay.h"
#include "features/chat/presentation/timeline/message_kind_environment.h"
#include "features/chat/presentation/timeline/message_timeline.h"
#include "features/chat/presentation/workspace/snapshot_folder.h"

#include <QBuffer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTest>
#include <QVBoxLayout>

using namespace chat_test;

namespace {

// Shows demo's timeline in a window on top of the two-user engine fixture. A test starts the
// engines first, then calls `showTimeline()`, and may use `contentOf()` once messages have been
// set.
class TimelineDevServerTest : public ChatEngineDevServerTest {
protected:
    void TearDown() override {
        // The window goes first because its timeline was built on a reference to the container.
        // Draining then lets leftover events run while the container still exists, and the base
        // fixture is torn down last.
        window.reset();
        testing_support::drainEvents();
        container.reset();
        ChatEngineDevServerTest::TearDown();
    }

    // Demo's timeline over his engine and a media service that records what it opens.
    MessageTimeline& showTimeline(std::shared_ptr<MessageKindServices> services) {
        // Contact data comes from fixed answers instead of the server: no friends, no own profile,
        // and the nickname "lina" for whichever user id is asked for.
        std::vector<Override> overrides;
        overrides.push_back(messageKindServicesProvider.overrideWithValue(services));
        overrides.push_back(friendsProvider.overrideWithValue(AsyncValue<QList<FriendContact>>::data({})));
        overrides.push_back(currentUserProfileProvider.overrideWithValue(
            AsyncValue<std::optional<UserProfile>>::data(std::nullopt)));
        overrides.push_back(userProfileProvider.overrideWith(
            [](ProviderRef&, const QString& id) -> QCoro::Task<UserProfile> {
                UserProfile profile;
                profile.userId = id;
                profile.nickname = QStringLiteral("lina");
                co_return profile;
            }));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
        window = std::make_unique<QWidget>();
        AppTheme::light().applyTo(window.get());
        window->setFixedSize(720, 900);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The engine stays owned by demo. The empty deleter makes this pointer a mere loan; the
        // default one would delete the engine a second time.
        std::shared_ptr<ChatRepository> chat(demo->engine.get(), [](ChatRepository*) {});
        timeline = new MessageTimeline(*container, chatRepositoryTimelineActions(chat), demo->clock, window.get());
        layout->addWidget(timeline);
        window->show();
        testing_support::drainEvents();
        return *timeline;
    }

    // Gives the content area of a message in viewport coordinates, ready for a click. The
    // delegate's geometry is nested: content is relative to the body and the body to the row, so
    // both origins are added. With a row at (0,100), a body at (60,8) and content at (10,6), the
    // result starts at (70,114). Ask again after each layout change, since a picture that arrives
    // resizes its bubble.
    QRect contentOf(const QString& localId) const {
        const int row = timeline->model()->rowOfId(localId);
        const QRect rect = timeline->listView()->visualRect(timeline->model()->index(row));
        const TimelineRowGeometry g = MessageTimelineDelegate::geometry(*timeline->model(), row, rect.width(),
                                                                        AppTheme::of(timeline->listView()));
        return g.bodyParts.content.translated(rect.topLeft() + g.body.topLeft());
    }

    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QWidget> window;
    // Owned by the window as a child widget, so it must not be used after `window.reset()`.
    MessageTimeline* timeline = nullptr;
};

}  // namespace

TEST_F(TimelineDevServerTest, LinasPictureAndFileAreBubblesThatOpenAndSaveByteForByte) {
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    demo->start();
    lina->start();
    const Conversation toDemo = lina->conversation(kLinaDemoKey);

    // The same 300 by 200 is expected later, first of the bubble and then of the picture in the
    // preview.
    QImage photo(300, 200, QImage::Format_RGB32);
    photo.fill(QColor(0xFF0F62FE));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(photo.save(&buffer, "PNG"));
    // 9 bytes of header, 3000 control bytes and 3 bytes of ending make 3012. The comparison with
    // the saved file covers them all, so a cut or altered transfer shows.
    const QByteArray document = QByteArray("%PDF-1.4\n") + QByteArray(3000, '\x01') + "end";
    // The local `QFile` is closed as the lambda returns, which flushes the bytes before the caller
    // passes the path to `sendFile()`.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    await(lina->engine->sendFile(toDemo, write(QStringLiteral("photo.png"), png), {}));
    await(lina->engine->sendFile(toDemo, write(QStringLiteral("季度报告.pdf"), document), {}, false));

    std::optional<ChatMessage> image;
    std::optional<ChatMessage> file;
    // Each poll reads demo's messages afresh and the wait ends only when both kinds are there, so
    // the two optionals can be dereferenced from here on.
    ASSERT_TRUE(waitUntil([&] {
        image = ofType(demo->messages(kDemoLinaKey), "image");
        file = ofType(demo->messages(kDemoLinaKey), "file");
        return image && file;
    }, 15000));

    QList<QUrl> launched;
    DesktopMediaFacilities facilities;
    // Notes the address instead of opening it and reports success, so no outside program starts
    // during the test.
    facilities.openUrl = [&](QUrl url) {
        launched << url;
        return true;
    };
    auto media = std::make_shared<DesktopMediaService>(nullptr, facilities, demo->clock, files.path());
    std::shared_ptr<ChatRepository> chat(demo->engine.get(), [](ChatRepository*) {});
    showTimeline(makeMessageKindServices(chat, media));
    // The timeline gets demo's messages as they stand now, which is why this comes after the wait
    // for both of them.
    MessageTimelineInputs inputs;
    inputs.conversation = demo->conversation(kDemoLinaKey);
    inputs.messages = demo->messages(kDemoLinaKey);
    timeline->setInputs(inputs);
    testing_support::drainEvents();

    // The picture arrives and its bubble takes the picture's own size.
    ASSERT_TRUE(waitUntil([&] { return contentOf(image->localId()).size() == QSize(300, 200); }, 15000));
    QTest::mouseClick(timeline->listView()->viewport(), Qt::LeftButton, {}, contentOf(image->localId()).center());
    auto* overlay = window->findChild<ImagePreviewOverlay*>();
    ASSERT_TRUE(overlay);
    // Waits for the end of loading rather than for `Ready`, so a picture that fails to load is
    // reported by the next check at once and not as a timeout.
    ASSERT_TRUE(waitUntil([&] { return overlay->state() != ImagePreviewOverlay::State::Loading; }, 15000));
    ASSERT_EQ(overlay->state(), ImagePreviewOverlay::State::Ready);
    EXPECT_EQ(overlay->pictureRect().size(), QSizeF(300, 200));
    window->grab().save(snapshotFolder(QStringLiteral("timeline-devserver")) + QStringLiteral("/lina-picture-open.png"));
    // Closed before the next click, which is meant for the file bubble in the same window.
    overlay->closeButton()->click();
    testing_support::drainEvents();

    // The file bubble saves where the user chose; "打开" hands the saved file to the system.
    const QString target = files.filePath(QStringLiteral("saved.pdf"));
    QString proposed;
    // Takes the place of the save dialog: it keeps the name the timeline proposes and answers with
    // a fixed path in the temporary folder.
    timeline->kindEnvironment()->setSaveChooser([&](QString, QString name) -> QCoro::Task<std::optional<QString>> {
        proposed = name;
        co_return target;
    });
    QTest::mouseClick(timeline->listView()->viewport(), Qt::LeftButton, {}, contentOf(file->localId()).center());
    QPushButton* open = nullptr;
    // Saving runs on after the click. The action button of the transient bar is taken as the sign
    // that it is over, so the target is read only once the button exists.
    ASSERT_TRUE(waitUntil([&] {
        open = window->findChild<QPushButton*>(QStringLiteral("appTransientBarAction"));
        return open != nullptr;
    }, 15000));
    EXPECT_EQ(proposed, QString::fromUtf8("季度报告.pdf"));
    EXPECT_EQ(readAll(target), document);
    window->grab().save(snapshotFolder(QStringLiteral("timeline-devserver")) + QStringLiteral("/lina-picture-and-file.png"));
    open->click();
    // The launch may come after the click has returned, hence the wait. The address must be the
    // chosen target, not the file lina sent from.
    ASSERT_TRUE(waitUntil([&] { return !launched.isEmpty(); }));
    EXPECT_EQ(launched[0], QUrl::fromLocalFile(target));
}
