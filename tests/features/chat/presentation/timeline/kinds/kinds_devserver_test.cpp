// Lina's picture and file as demo's bubbles, against the development server: the picture is
// fetched and sized, the file saves byte for byte and opens through the media service.
#include "features/chat/data/chat_devserver_fixture.h"

#include "core/theme/app_theme.h"
#include "features/chat/data/media/desktop_media_service.h"
#include "features/chat/presentation/timeline/kinds/message_kind_actions.h"
#include "features/chat/presentation/timeline/kinds/message_kind_painters.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace chat_test;

namespace {
const QString kLinaDemoKey = QStringLiteral("0:10001");  // as lina sees it

// Adds nothing to the base fixture; TEST_F takes the suite name from the class, so this gives
// these tests a name of their own.
class KindsDevServerTest : public ChatEngineDevServerTest {};
}  // namespace

TEST_F(KindsDevServerTest, LinasPictureAndFileShowOpenAndSaveByteForByte) {
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    demo->start();
    lina->start();
    const Conversation toDemo = lina->conversation(kLinaDemoKey);

    QImage photo(300, 200, QImage::Format_RGB32);
    photo.fill(QColor(0xFF0F62FE));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(photo.save(&buffer, "PNG"));
    // 9 + 3000 + 3 = 3012 bytes with a distinct start and end, so a cut or shifted copy fails the
    // comparison.
    const QByteArray document = QByteArray("%PDF-1.4\n") + QByteArray(3000, '\x01') + "end";
    // The file is closed when the lambda returns, so its content is complete before sendFile reads
    // it.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile file(files.filePath(name));
        // An ASSERT cannot be used here because it needs a function that returns void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    await(lina->engine->sendFile(toDemo, write(QStringLiteral("photo.png"), png), {}));
    await(lina->engine->sendFile(toDemo, write(QStringLiteral("季度报告.pdf"), document), {}, false));

    std::optional<ChatMessage> image;
    std::optional<ChatMessage> file;
    // The two messages may arrive at different times, so each poll looks both up again. Success
    // guarantees that both optionals are filled, which the dereferences below need.
    ASSERT_TRUE(waitUntil([&] {
        image = ofType(demo->messages(kDemoLinaKey), "image");
        file = ofType(demo->messages(kDemoLinaKey), "file");
        return image && file;
    }, 15000));

    QList<QUrl> launched;
    // No confirmation callback is supplied; the PDF is expected to reach openUrl without one.
    DesktopMediaFacilities facilities;
    facilities.openUrl = [&](QUrl url) {
        launched << url;
        return true;
    };
    auto media = std::make_shared<DesktopMediaService>(nullptr, facilities, demo->clock, files.path());
    // The deleter does nothing because demo still owns the engine. This pointer and the services
    // built on it must not be used after demo is gone.
    std::shared_ptr<ChatRepository> chat(demo->engine.get(), [](ChatRepository*) {});
    auto services = makeMessageKindServices(chat, media);

    // The picture bubble takes the picture's own size.
    KindPictureCache pictures(services);
    const KindPaintContext context{&AppTheme::light(), &pictures, services.get(), false};
    measureImageMessage(*image, context);
    // 220x150 is the loading size. A failed load would end this wait too, so the exact size is
    // checked next: 300x200 at a width of 320 gives 320 * 200 / 300, or 213 high.
    ASSERT_TRUE(waitUntil([&] { return measureImageMessage(*image, context) != QSize(220, 150); }, 15000));
    // The shared loader decodes to the bubble's decode width, so the 3:2 picture fills the
    // widest box.
    EXPECT_EQ(measureImageMessage(*image, context), QSize(320, 213));

    // The file bubble saves it where the user chose, then "打开" hands it to the system.
    QStringList notices;
    std::function<void()> open;
    KindNotices sink{[&](const QString& text, bool) { notices << text; },
                     [&](const QString& text, const QString&, std::function<void()> action) {
                         notices << text;
                         // Kept to be run later, as if the user had clicked the button.
                         open = std::move(action);
                     }};
    QObject view;
    QString proposed;
    const QString target = files.filePath(QStringLiteral("saved.pdf"));
    await(saveAttachment(services, sink, &view, *file, [&](const QString&, const QString& name) {
        proposed = name;
        return std::optional<QString>(target);
    }));
    EXPECT_EQ(proposed, QString::fromUtf8("季度报告.pdf"));
    EXPECT_EQ(readAll(target), document);
    // Stops the test if no notice came, since open would then be empty and calling it would throw.
    ASSERT_EQ(notices, QStringList({QString::fromUtf8("文件已保存")}));
    open();
    ASSERT_TRUE(waitUntil([&] { return !launched.isEmpty(); }));
    EXPECT_EQ(launched[0], QUrl::fromLocalFile(target));

    QImage sheet(340, 420, QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    paintImageMessage(p, QRect(QPoint(10, 10), measureImageMessage(*image, context)), *image, context);
    // The picture covers rows 10 to 222, so starting at 230 leaves a small gap.
    paintFileMessage(p, QRect(QPoint(10, 230), measureFileMessage(*file, context)), *file, context);
    p.end();
    const QString dir = QStringLiteral(ORVANE_UI_SNAPSHOT_DIR) + QStringLiteral("/timeline-kinds");
    QDir().mkpath(dir);
    EXPECT_TRUE(sheet.save(dir + QStringLiteral("/lina-picture-and-file.png")));
}
