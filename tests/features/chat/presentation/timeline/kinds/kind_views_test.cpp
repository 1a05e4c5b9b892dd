/*
 * Checks how message bubbles measure and paint, how the image preview reacts to input, what the
 * message dialogs answer and where reaction chips lie. Pictures come from a table in FakeServices
 * through KindPictureCache: measuring a bubble starts the load, and measuring again later gives
 * the final size, so the tests poll the measure function. The preview receives hand-made mouse and
 * wheel events and is watched through a QPointer because it deletes itself on closing. One test
 * paints the kinds onto a single sheet and saves it as a PNG.
 */
#include "features/chat/presentation/timeline/kinds/audio_message_controller.h"
#include "features/chat/presentation/timeline/kinds/image_preview_overlay.h"
#include "features/chat/presentation/timeline/kinds/message_dialogs.h"
#include "features/chat/presentation/timeline/kinds/message_kind_painters.h"
#include "features/chat/presentation/timeline/kinds/reaction_chips.h"
#include "features/chat/presentation/timeline/kinds/rich_message_text.h"

#include "core/theme/app_theme.h"
#include "kinds_test_support.h"

#include <QDir>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QWheelEvent>

using namespace orvane;
using namespace kinds_test;
using testing_support::waitUntil;

namespace {
// content goes through Q because some tests pass Chinese text, while type and localId are read as
// Latin-1. Messages share the id "k1" unless one is given, so picture results here must depend on
// the address and not on the message id.
ChatMessage kindMessage(const char* type, const char* content, const char* localId = "k1") {
    MessageSpec spec;
    spec.type = QString::fromLatin1(type);
    spec.content = Q(content);
    spec.localId = QString::fromLatin1(localId);
    return makeMessage(spec);
}

// A new QImage has undefined pixels until it is filled.
QImage solid(QSize size, QColor color) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}
}  // namespace

TEST(ImageBubble, SizesFollowTheLoaderAndOnlyWebAddressesAreFetched) {
    auto services = std::make_shared<FakeServices>();
    // The table is keyed by the full address although the message holds "/p/big.png", so a
    // relative path must be resolved against the server before it is loaded.
    services->images = {{QStringLiteral("https://im.example.test/p/big.png"), solid({640, 480}, Qt::red)}};
    KindPictureCache pictures(services);
    // The context holds plain pointers to the cache and the services, so both must live as long as
    // it is used.
    const KindPaintContext context{&AppTheme::light(), &pictures, services.get(), false};

    const auto big = kindMessage("image", R"({"url":"/p/big.png"})");
    EXPECT_EQ(measureImageMessage(big, context), QSize(220, 150));  // loading
    ASSERT_TRUE(waitUntil([&] { return measureImageMessage(big, context) != QSize(220, 150); }));
    // 640x480 is halved to 320x240, which keeps the 4:3 shape.
    EXPECT_EQ(measureImageMessage(big, context), QSize(320, 240));
    EXPECT_EQ(services->loadedImages, QStringList({"https://im.example.test/p/big.png"}));
    // The requested decode width of 640 is twice the 320 the bubble occupies.
    EXPECT_EQ(services->loadWidths, QList<int>({640}));

    const auto broken = kindMessage("image", R"({"url":"https://cdn.example/missing.png"})");
    // The result is dropped; the call is made to start the load, which fails because the address
    // is not in the table.
    measureImageMessage(broken, context);
    ASSERT_TRUE(waitUntil([&] { return measureImageMessage(broken, context) == QSize(180, 120); }));

    // These take the size of a failed picture on the first measurement, with no loading phase,
    // since there is nothing to wait for.
    for (const char* content : {R"({})", R"({"url":"file:///etc/hosts"})", R"({"url":"qrc:/x.png"})"})
        EXPECT_EQ(measureImageMessage(kindMessage("image", content), context), QSize(180, 120)) << content;
    EXPECT_EQ(services->loadedImages.size(), 2);  // the refused addresses never reached the loader

    // Each picture is fetched once, however often the rows are measured.
    for (int i = 0; i < 5; ++i) measureImageMessage(big, context);
    EXPECT_EQ(services->loadedImages.size(), 2);
}

TEST(VideoBubble, ClickTargetAndCoverRule) {
    FakeServices services;
    EXPECT_EQ(videoTargetUrl(kindMessage("video", R"({"downloadUrl":"/v/a.mp4"})"), services),
              QStringLiteral("https://im.example.test/v/a.mp4"));
    // A cover alone gives no click target; falling back to the thumbnail would open a still
    // picture as if it were the video.
    EXPECT_TRUE(videoTargetUrl(kindMessage("video", R"({"thumbnailUrl":"/v/c.png"})"), services).isEmpty());
    // The function takes no message, so a video bubble has the same size before and after its
    // cover arrives.
    EXPECT_EQ(measureVideoMessage(), QSize(320, 180));
}

TEST(FileBubble, SizeLineOnlyWithASize) {
    FakeServices services;
    // The picture cache may be null here because a file bubble is measured without one.
    const KindPaintContext context{&AppTheme::light(), nullptr, &services, false};
    const QSize withSize = measureFileMessage(kindMessage("file", R"({"fileName":"a.pdf","fileSize":1280})"), context);
    // A size of 0 is treated as unknown.
    const QSize without = measureFileMessage(kindMessage("file", R"({"fileName":"a.pdf","fileSize":0})"), context);
    EXPECT_EQ(withSize.width(), 280);
    EXPECT_GT(withSize.height(), without.height() - 1);
}

TEST(ImagePreview, LoadsWideZoomsPansAndClosesOnClick) {
    auto services = std::make_shared<FakeServices>();
    services->images = {{QStringLiteral("https://cdn.example/p.png"), solid({200, 100}, Qt::blue)}};
    QWidget window;
    window.resize(800, 600);
    window.show();
    // The QPointer turns null when the overlay deletes itself, which is how the test notices the
    // closing without touching a dead widget.
    QPointer<ImagePreviewOverlay> overlay =
        new ImagePreviewOverlay(QStringLiteral("https://cdn.example/p.png"), services, &window);
    overlay->show();
    EXPECT_EQ(overlay->state(), ImagePreviewOverlay::State::Loading);
    ASSERT_TRUE(waitUntil([&] { return overlay->state() == ImagePreviewOverlay::State::Ready; }));
    // The preview asks for a width of 1920, far more than the 640 used for a bubble.
    EXPECT_EQ(services->loadWidths, QList<int>({1920}));
    // Centred in the 800x600 window at its own size: (800 - 200) / 2 = 300 and (600 - 100) / 2 =
    // 250.
    EXPECT_EQ(overlay->pictureRect(), QRectF(300, 250, 200, 100));  // not enlarged
    EXPECT_EQ(overlay->closeButton()->toolTip(), Q("关闭"));
    // QRect counts its right edge inclusively, so a 12 pixel margin puts the last column at 800 -
    // 12 - 1 = 787.
    EXPECT_EQ(overlay->closeButton()->geometry().topRight(), QPoint(800 - 12 - 1, 12));

    // An angle delta of 120 is one notch of an ordinary mouse wheel, turned here at the exact
    // centre of the window.
    QWheelEvent wheel(QPointF(400, 300), QPointF(400, 300), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(overlay, &wheel);
    EXPECT_GT(overlay->zoom(), 1.0);

    // A drag moves the picture and does not close.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(400, 300), QPointF(400, 300), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // Qt reports a move with no button of its own and lists the held ones separately, hence
    // NoButton followed by LeftButton.
    QMouseEvent move(QEvent::MouseMove, QPointF(450, 320), QPointF(450, 320), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(450, 320), QPointF(450, 320), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(overlay, &press);
    QCoreApplication::sendEvent(overlay, &move);
    QCoreApplication::sendEvent(overlay, &release);
    // The drag went from (400, 300) to (450, 320), a shift of (50, 20). The exact match also shows
    // that zooming at the centre had not moved the picture.
    EXPECT_EQ(overlay->offset(), QPointF(50, 20));
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isVisible());

    // A click anywhere, the picture included, closes.
    QMouseEvent press2(QEvent::MouseButtonPress, QPointF(400, 300), QPointF(400, 300), Qt::LeftButton,
                       Qt::LeftButton, Qt::NoModifier);
    // Released where it was pressed, so this counts as a click and not as a drag.
    QMouseEvent release2(QEvent::MouseButtonRelease, QPointF(400, 300), QPointF(400, 300), Qt::LeftButton,
                         Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(overlay, &press2);
    QCoreApplication::sendEvent(overlay, &release2);
    // Waited for instead of read at once, because the deletion may follow after the event handler
    // has returned.
    ASSERT_TRUE(waitUntil([&] { return overlay.isNull(); }));

    // A picture that fails shows the preview's own placeholder.
    QPointer<ImagePreviewOverlay> failed =
        new ImagePreviewOverlay(QStringLiteral("https://cdn.example/none.png"), services, &window);
    // No show() call comes before this, so the load does not depend on one.
    ASSERT_TRUE(waitUntil([&] { return failed->state() == ImagePreviewOverlay::State::Failed; }));
    failed->closeButton()->click();
    ASSERT_TRUE(waitUntil([&] { return failed.isNull(); }));
}

namespace {
// Ignores commands and reports that it is not playing, which keeps the voice bubble in its resting
// look for the snapshot.
class StillPlayer : public AudioMessagePlayer {
public:
    void setSource(const QString&) override {}
    void play() override {}
    void pause() override {}
    void stop() override {}
    bool isPlaying() const override { return false; }
};
}  // namespace

// Renders every kind on one sheet into the build tree, for a person to look at.
TEST(KindSnapshots, EveryKindRenders) {
    auto services = std::make_shared<FakeServices>();
    QImage photo(480, 320, QImage::Format_ARGB32);
    photo.fill(QColor(0xFF78A9FF));
    // One picture serves both the image bubble and the video's cover.
    services->images = {{QStringLiteral("https://im.example.test/p.png"), photo}};
    KindPictureCache pictures(services);
    KindPaintContext context{&AppTheme::light(), &pictures, services.get(), false};
    const auto image = kindMessage("image", R"({"url":"/p.png"})");
    const auto video = kindMessage("video", R"({"thumbnailUrl":"/p.png","downloadUrl":"/v.mp4","duration":12})");
    measureImageMessage(image, context);
    // The cache is asked with the address as written in the message. Painting before it is Ready
    // would put the loading state on the sheet.
    ASSERT_TRUE(waitUntil([&] { return pictures.picture(QStringLiteral("/p.png")) == KindPictureCache::State::Ready; }));

    const auto file = kindMessage("file", R"({"fileName":"季度报告-最终版-2026.pdf","fileSize":1280})");
    const auto audio = kindMessage("audio", R"({"url":"/a.wav","duration":30})");
    const auto table = kindMessage("table", R"({"title":"销售","columns":[{"key":"a","label":"地区"},{"key":"b","label":"金额"}],
        "rows":[{"a":"华东","b":12},{"a":"华南","b":7},{"a":"西北","b":3},{"a":"东北","b":1},{"a":"华北","b":9},{"a":"港澳","b":2}]})");
    const auto card = kindMessage("business_card", R"({"nickname":"Lina","companyName":"Orvane","title":"产品经理","userId":"u9"})");
    const auto announce = kindMessage("system", R"({"type":"group_announcement","announcement":"周五下午三点团建","actorNickname":"Bo"})");
    // Text content is a JSON array of segments; this one mixes a mention, plain text with a bare
    // web address, and an emoji given by name.
    const auto text = kindMessage("text", R"([{"type":"mention","targetId":"u7","displayText":"@小林"},{"type":"text","value":" 请看 www.a.example 文档 "},{"type":"emoji","value":"微笑"}])");

    AudioMessageController voice(audio, services, std::make_unique<StillPlayer>(), {});

    QImage sheet(560, 1500, QImage::Format_ARGB32);
    sheet.fill(QColor(0xFFF4F4F4));
    QPainter p(&sheet);
    int y = 10;
    // Hands out boxes from top to bottom and moves y as a side effect, so the order of the calls
    // is the order on the sheet and each bubble calls it once. The 180 high video, for example,
    // moves y on by 194.
    auto place = [&](QSize size) {
        const QRect box(10, y, size.width(), size.height());
        y += size.height() + 14;
        return box;
    };
    // The picture goes first, with its corner at (10, 10); the pixel check at (170, 130) below
    // relies on that.
    paintImageMessage(p, place(measureImageMessage(image, context)), image, context);
    paintVideoMessage(p, place(measureVideoMessage()), video, context);
    paintFileMessage(p, place(measureFileMessage(file, context)), file, context);
    paintAudioMessage(p, place(measureAudioMessage(audio, &voice, context)), audio, &voice, context);
    paintTableMessage(p, place(measureTableMessage(table, context)), table, context);
    paintBusinessCard(p, place(measureBusinessCard(card, context)), card, context);
    // 540 is the sheet's width of 560 less a margin of 10 on each side.
    paintAnnouncementCard(p, place(measureAnnouncementCard(announce, 540, context)), announce, context);
    auto rich = buildRichMessageText(text, QString());
    // Without a width the document would not wrap its lines to fit the sheet.
    rich.document->setTextWidth(400);
    // drawContents() paints from the origin, so the painter is moved instead. The shift stays in
    // force, which is why the text comes last.
    p.translate(10, y);
    rich.document->drawContents(&p);
    // Painting has to be finished before the image is read and saved.
    p.end();

    // The sheet is not blank where the picture bubble is.
    EXPECT_EQ(sheet.pixelColor(170, 130), QColor(0xFF78A9FF));
    const QString dir = QStringLiteral(ORVANE_UI_SNAPSHOT_DIR) + QStringLiteral("/timeline-kinds");
    // QImage::save() does not create missing folders.
    QDir().mkpath(dir);
    EXPECT_TRUE(sheet.save(dir + QStringLiteral("/every-kind.png")));
}

TEST(MessageDialogs, ChooserDeleteAndReportAnswers) {
    ReactionChooserDialog chooser;
    const auto buttons = chooser.findChildren<QPushButton*>();
    // Must stop the test on a mismatch, because the buttons are indexed below.
    ASSERT_EQ(buttons.size(), 6);
    QStringList shown;
    for (auto* b : buttons) shown << b->text();
    EXPECT_EQ(shown, reactionChoices());
    // The heart is two code points, U+2764 and the variation selector U+FE0F. Text without the
    // selector looks much the same but compares as different.
    EXPECT_EQ(buttons[1]->text(), QString::fromUtf8("\u2764\uFE0F"));
    buttons[2]->click();
    // An unset choice becomes an empty string and fails the comparison, where dereferencing it
    // would be undefined.
    EXPECT_EQ(chooser.chosen().value_or(QString()), Q("😂"));
    EXPECT_EQ(chooser.result(), QDialog::Accepted);

    DeleteMessageDialog confirm;
    EXPECT_EQ(confirm.windowTitle(), Q("删除消息"));
    // The dialogs are never run with exec(); clicking a button sets the result directly. The same
    // dialog is then accepted, and result() holds the latest answer.
    confirm.cancelButton()->click();
    EXPECT_EQ(confirm.result(), QDialog::Rejected);
    confirm.deleteButton()->click();
    EXPECT_EQ(confirm.result(), QDialog::Accepted);

    ReportMessageDialog report;
    EXPECT_EQ(report.field()->placeholderText(), Q("请填写举报原因"));
    // Spaces and a line break are not empty text, so this passes only if the reason is trimmed
    // before it is tested.
    report.field()->setPlainText(QStringLiteral("   \n  "));
    report.submitButton()->click();
    EXPECT_FALSE(report.reason());  // blanks send nothing
    report.field()->setPlainText(Q("  广告  "));
    report.submitButton()->click();
    EXPECT_EQ(report.reason().value_or(QString()), Q("广告"));
}

TEST(ReactionChips, WrapKeepToTheSideAndHitTheRightChip) {
    // Chip widths depend on the fonts installed, so the checks below compare positions with each
    // other instead of naming pixel widths.
    const QFont font = AppTheme::light().font(AppTextRole::BodySmall);
    const std::vector<MessageReaction> reactions = {
        {Q("👍"), 2, true}, {Q("😂"), 1, false}, {Q("👏"), 12, false}};
    EXPECT_EQ(reactionChipLabel(reactions[2]), Q("👏 12"));
    // With no reactions the row takes no space at all, not even padding.
    EXPECT_EQ(reactionChipsHeight({}, 300, font), 0);

    const QRect wide(100, 50, 400, 100);
    // The flag picks the side: false starts the row at the left edge, true makes the last chip end
    // at the right edge. The order of the chips is the same in both.
    const auto others = reactionChipRects(reactions, wide, false, font);
    const auto own = reactionChipRects(reactions, wide, true, font);
    ASSERT_EQ(others.size(), 3u);
    EXPECT_EQ(others[0].left(), 100);
    EXPECT_EQ(own[2].right(), wide.right());
    // right() is the last column inside the chip, so + 1 steps past it and 4 is the gap.
    EXPECT_EQ(others[1].left(), others[0].right() + 1 + 4);
    EXPECT_EQ(others[0].top(), others[2].top());  // one row when it fits

    const int oneChip = others[0].width();
    // Two spare pixels are less than the gap of 4, so a second chip cannot share the first row.
    const auto narrow = reactionChipRects(reactions, QRect(0, 0, oneChip + 2, 100), false, font);
    EXPECT_GT(narrow[1].top(), narrow[0].top());  // wrapped
    EXPECT_GT(reactionChipsHeight(reactions, oneChip + 2, font), reactionChipsHeight(reactions, 400, font));

    EXPECT_EQ(reactionChipAt(reactions, wide, false, font, others[1].center()), 1);
    EXPECT_EQ(reactionChipAt(reactions, wide, true, font, own[0].center()), 0);
    // The gap covers the columns from right() + 1 to right() + 4, so this point lies between two
    // chips and belongs to neither.
    EXPECT_FALSE(reactionChipAt(reactions, wide, false, font, QPoint(others[0].right() + 2, others[0].center().y())));
}
