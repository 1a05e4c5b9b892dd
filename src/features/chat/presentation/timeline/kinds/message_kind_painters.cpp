/*
 * Measures and paints the message kinds of the timeline: images, videos, files, voice messages,
 * tables, business cards and announcements. A measure function returns the size a kind needs, and
 * its paint function draws from the top of the given box using the same constants and text
 * wrapping, so a change to one side must be made on the other. Pictures come from the cache in the
 * context, and asking for one may start its load. Most texts that could grow are cut by
 * elidedLines(), while voice transcripts are laid out in a text document.
 */
#include "features/chat/presentation/timeline/kinds/message_kind_painters.h"
#include "core/widgets/app_plain_text.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "features/chat/presentation/timeline/kinds/audio_message_controller.h"
#include "features/chat/presentation/timeline/kinds/message_kind_services.h"
#include "features/chat/presentation/timeline/kinds/message_kind_text.h"
#include "features/chat/presentation/timeline/kinds/rich_message_text.h"

#include <QFontMetrics>
#include <QPainterPath>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace orvane {

namespace {
// The fixed boxes for an image without a picture, an image still loading and a video. Measuring
// returns them and painting draws in them, so both sides follow a change here.
constexpr QSize kImagePlaceholder{180, 120};
constexpr QSize kImageLoading{220, 150};
constexpr QSize kVideoBox{320, 180};
constexpr int kImageRadius = 8;
constexpr int kVideoRadius = 10;
constexpr int kFileWidth = 280;
constexpr int kTableWidth = 500;
constexpr int kCardWidth = 320;
constexpr int kAnnouncementMaxWidth = 520;
constexpr int kAudioHeight = 40;
constexpr int kTranscriptWidth = 300;
constexpr int kStatusBoxWidth = 140;
constexpr int kStatusBoxHeight = 32;
constexpr int kTranscriptGap = 4;
constexpr QSize kTranscriptPad{10, 8};
const QColor kCoverPlaceholder(0xFFEFF3FC);
const QColor kPlayBadge = QColor::fromRgba(0x99000000);
const QColor kAnnouncementFill(0xFFEDF5FF);
const QColor kSecondaryText(0xFF525252);
const QColor kOtherVoiceFill(0xFFEFF3FC);
const QColor kOtherVoiceFillDark(0xFF353535);

// Lucide glyphs.

const AppTheme& themeOf(const KindPaintContext& c) { return c.theme ? *c.theme : AppTheme::light(); }

// Saves and restores the painter, so callers keep their own font and pen; only the glyph uses the
// icon font.
void drawGlyph(QPainter& p, const QRectF& box, char32_t glyph, int size, const QColor& color) {
    QFont font(AppTheme::iconFontFamily());
    font.setPixelSize(size);
    p.save();
    p.setFont(font);
    p.setPen(color);
    p.drawText(box, Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
    p.restore();
}

void fillRounded(QPainter& p, const QRectF& box, qreal radius, const QColor& color) {
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    p.fillPath(path, color);
}

void drawImagePlaceholder(QPainter& p, const QRect& box, const AppTheme& theme) {
    // Only the corner of the given box counts; the size is the fixed one that
    // measureImageMessage() reports for this state.
    const QRect r(box.topLeft(), kImagePlaceholder);
    fillRounded(p, r, kImageRadius, theme.colors().surfaceContainerHighest);
    drawGlyph(p, r, AppIcons::kImage, 18, theme.iconColor());
}
}  // namespace

// Breaks text into at most `lines` lines joined by newlines, between characters and not at word
// ends. Callers count the newlines to get the height, so measuring and painting must pass the same
// font and width. Empty text gives an empty string.
QString elidedLines(const QString& text, const QFont& font, int width, int lines) {
    const QFontMetrics metrics(font);
    QStringList out;
    // Only what the lines can show is measured; a line is searched from what it can hold.
    QString rest = shownLinesFor(text, lines, width);
    for (int i = 0; i < lines && !rest.isEmpty(); ++i) {
        // The last permitted line takes the whole rest and is elided; an earlier line ends the
        // loop as soon as the rest fits.
        if (i == lines - 1 || metrics.horizontalAdvance(rest) <= width) {
            out << elidedShownLine(metrics, rest, Qt::ElideRight, width);
            break;
        }
        int n = int(qMin(rest.size(), shownLineChars(width)));
        while (n > 1 && metrics.horizontalAdvance(rest.left(n)) > width) --n;
        out << rest.left(n);
        rest = rest.mid(n);
    }
    return out.join(QLatin1Char('\n'));
}

// Asking the cache for the picture also starts its load, so the size can change later: a loading
// image takes 220x150 and a ready one the size derived from the picture. The box must therefore be
// measured again after the cache reports a change.
QSize measureImageMessage(const ChatMessage& message, const KindPaintContext& context) {
    QImage picture;
    switch (context.pictures ? context.pictures->picture(message.previewUrl(), &picture)
                             : KindPictureCache::State::Missing) {
        case KindPictureCache::State::Loading:
            return kImageLoading;
        case KindPictureCache::State::Ready:
            return imageBubbleSize(picture.size());
        // Covers a failed load, an address that may not be loaded and a context without a cache.
        default:
            return kImagePlaceholder;
    }
}

void paintImageMessage(QPainter& p, const QRect& box, const ChatMessage& message, const KindPaintContext& context) {
    const AppTheme& theme = themeOf(context);
    QImage picture;
    const auto state =
        context.pictures ? context.pictures->picture(message.previewUrl(), &picture) : KindPictureCache::State::Missing;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (state == KindPictureCache::State::Loading) {
        const QRect r(box.topLeft(), kImageLoading);
        p.setPen(QPen(theme.colors().primary, 2));
        p.drawArc(QRectF(r.center() - QPointF(12, 12), QSizeF(24, 24)), 90 * 16, 270 * 16);
    } else if (state == KindPictureCache::State::Ready) {
        const QRect r(box.topLeft(), imageBubbleSize(picture.size()));
        QPainterPath clip;
        clip.addRoundedRect(r, kImageRadius, kImageRadius);
        p.setClipPath(clip);
        // The bubble's proportions may differ from the picture's, so the picture is fitted inside
        // and centred instead of stretched.
        const QSize fitted = picture.size().scaled(r.size(), Qt::KeepAspectRatio);
        const QRect target(r.center() - QPoint(fitted.width() / 2, fitted.height() / 2), fitted);
        p.drawImage(target, picture);
    } else {
        drawImagePlaceholder(p, box, theme);
    }
    p.restore();
}

QSize measureVideoMessage() { return kVideoBox; }

QString videoTargetUrl(const ChatMessage& message, const MessageKindServices& services) {
    return services.resolveRemoteUrl(message.downloadUrl());
}

void paintVideoMessage(QPainter& p, const QRect& box, const ChatMessage& message, const KindPaintContext& context) {
    const QRect r(box.topLeft(), kVideoBox);
    QImage cover;
    const auto state =
        context.pictures ? context.pictures->picture(message.previewUrl(), &cover) : KindPictureCache::State::Missing;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(r, kVideoRadius, kVideoRadius);
    // The clip rounds the corners of whatever is drawn next and cuts off the parts of the cover
    // that overflow; the final restore() removes it.
    p.setClipPath(clip);
    if (state == KindPictureCache::State::Ready) {
        // Fill the box and crop what overflows.
        const QSize filled = cover.size().scaled(r.size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRect(r.center() - QPoint(filled.width() / 2, filled.height() / 2), filled), cover);
    } else if (state != KindPictureCache::State::Loading) {
        p.fillRect(r, kCoverPlaceholder);
        drawGlyph(p, r, AppIcons::kImage, 42, themeOf(context).iconColor());
    }
    // Drawn after the cover so that it lies on top, in whatever state the cover is.
    const QRectF badge(r.center() - QPointF(25, 25), QSizeF(50, 50));
    p.setPen(Qt::NoPen);
    p.setBrush(kPlayBadge);
    p.drawEllipse(badge);
    drawGlyph(p, badge, AppIcons::kPlay, 30, Qt::white);
    // A duration of zero or less shows no label; 75 shows as "75s".
    if (const qint64 seconds = message.audioDuration(); seconds > 0) {
        QFont font = p.font();
        font.setPixelSize(12);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(r.adjusted(0, 0, -8, -7), Qt::AlignRight | Qt::AlignBottom, QString::number(seconds) + "s");
    }
    p.restore();
}

namespace {
struct FileLines {
    QString name;
    QString size;
};
// Shared by measuring and painting so that both see the same line breaks and agree on whether
// there is a size line. The size stays empty when the message reports none.
FileLines fileLines(const ChatMessage& message, const KindPaintContext& context, const QFont& font) {
    const QString name = context.services ? context.services->attachmentFileName(message) : message.fileName();
    // What the icon (34), its gap (12), the download glyph (18) and its gap (8) leave of 280 is
    // 208. paintFileMessage() reaches the same width as 280 - 46 - 26; if the two differ, the
    // wrapped name no longer fits its column.
    const int columnWidth = kFileWidth - 34 - 12 - 18 - 8;
    FileLines lines{elidedLines(name, font, columnWidth, 2), {}};
    if (message.fileSize() > 0) lines.size = formatBytes(message.fileSize());
    return lines;
}
}  // namespace

QSize measureFileMessage(const ChatMessage& message, const KindPaintContext& context) {
    const AppTheme& theme = themeOf(context);
    const QFont font = theme.font(AppTextRole::BodyMedium);
    const FileLines lines = fileLines(message, context, font);
    // One newline means two lines; an empty name still takes one line.
    int height = QFontMetrics(font).lineSpacing() * (int(lines.name.count(QLatin1Char('\n'))) + 1);
    if (!lines.size.isEmpty()) height += QFontMetrics(theme.font(AppTextRole::BodySmall)).lineSpacing() + 2;
    // The minimum of 40 leaves room for the 34 pixel file icon beside a single line of text.
    return {kFileWidth, std::max(height, 40)};
}

void paintFileMessage(QPainter& p, const QRect& box, const ChatMessage& message, const KindPaintContext& context) {
    const AppTheme& theme = themeOf(context);
    const QFont font = theme.font(AppTextRole::BodyMedium);
    const FileLines lines = fileLines(message, context, font);
    const QSize size = measureFileMessage(message, context);
    const QRect r(box.topLeft(), size);
    p.save();
    drawGlyph(p, QRect(r.left(), r.center().y() - 17, 34, 34), AppIcons::kFile, 34, theme.colors().primary);
    // The column starts after the icon and its gap (34 + 12) and leaves 26 pixels on the right for
    // the download glyph.
    const QRect column(r.left() + 46, r.top(), kFileWidth - 46 - 26, r.height());
    p.setFont(font);
    p.setPen(theme.colors().onSurface);
    // Must follow the same formula as the measured height, since the size line is placed 2 pixels
    // below the name.
    const int nameHeight = QFontMetrics(font).lineSpacing() * (int(lines.name.count(QLatin1Char('\n'))) + 1);
    p.drawText(QRect(column.left(), column.top(), column.width(), nameHeight), Qt::AlignLeft | Qt::AlignTop,
               lines.name);
    if (!lines.size.isEmpty()) {
        p.setFont(theme.font(AppTextRole::BodySmall));
        p.setPen(theme.colors().onSurfaceVariant);
        p.drawText(QRect(column.left(), column.top() + nameHeight + 2, column.width(), 20),
                   Qt::AlignLeft | Qt::AlignTop, lines.size);
    }
    drawGlyph(p, QRect(r.right() - 18, r.center().y() - 9, 18, 18), AppIcons::kDownload, 18, theme.iconColor());
    p.restore();
}

namespace {
// Own messages take their colour from the theme; those of others use one of two fixed fills,
// chosen by whether the theme is dark.
QColor voiceFill(const KindPaintContext& c) {
    const bool dark = themeOf(c).isDark();
    if (c.mine) return themeOf(c).colors().primaryContainer;
    return dark ? kOtherVoiceFillDark : kOtherVoiceFill;
}
}  // namespace

// Lays the transcript out at its final text width, 300 - 2 * 10 = 280, so the document's height
// can be used directly for the box. The document's own margin is zero because the padding is added
// by layOutAudio(). The caller owns the result.
std::unique_ptr<QTextDocument> layOutTranscript(const QString& transcript, const AppTheme& theme) {
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentMargin(0);
    document->setDefaultFont(theme.font(AppTextRole::BodyMedium));
    document->setPlainText(transcript);
    document->setTextWidth(kTranscriptWidth - 2 * kTranscriptPad.width());
    return document;
}

namespace {

// Where the parts of a voice message lie inside its box; the transcript's text box is null
// while no transcript is shown.
struct AudioLayout {
    QRect bubble;
    QRect status;
    QRect transcript;
    QRect transcriptText;
};

// Computes the rectangles of a voice message for measuring, painting and locating the transcript
// text, so the three cannot disagree. The parts are stacked from the top; a part that is not shown
// keeps a null rectangle and takes no space.
AudioLayout layOutAudio(const QRect& box, const ChatMessage& message, const AudioMessageController* state,
                        const KindPaintContext& context, const QTextDocument* transcript) {
    AudioLayout out;
    const int width = qCeil(audioBubbleWidth(message.audioDuration()));
    // Own messages are aligned to the right edge, others to the left. QRect::right() is one less
    // than the real edge: a box at 100 and 400 wide has right() 499, so a 120 wide part starts at
    // 380 and ends at the edge.
    auto boxAt = [&](int y, int w, int h) { return QRect(context.mine ? box.right() + 1 - w : box.left(), y, w, h); };
    out.bubble = boxAt(box.top(), width, kAudioHeight);
    // With the box at 0, the 40 high bubble ends at 39 and the next part starts at 44. A status
    // box there pushes the transcript down to 80.
    int y = out.bubble.bottom() + 1 + kTranscriptGap;
    if (state && (state->isTranscribing() || state->transcriptionFailed())) {
        out.status = boxAt(y, kStatusBoxWidth, kStatusBoxHeight);
        y = out.status.bottom() + 1 + kTranscriptGap;
    }
    if (state && state->isTranscriptShown() && transcript) {
        // Rounded up so that a fractional height does not cut the last line: 33.2 becomes 34, and
        // the box with its padding 50.
        const int textHeight = int(std::ceil(transcript->size().height()));
        out.transcript = boxAt(y, kTranscriptWidth, textHeight + 2 * kTranscriptPad.height());
        out.transcriptText = QRect(out.transcript.topLeft() + QPoint(kTranscriptPad.width(), kTranscriptPad.height()),
                                   QSize(kTranscriptWidth - 2 * kTranscriptPad.width(), textHeight));
    }
    return out;
}

// The transcript's layout: the one given, else one made for this drawing.
const QTextDocument* transcriptOf(const AudioMessageController* state, const KindPaintContext& context,
                                  const QTextDocument* given, std::unique_ptr<QTextDocument>& made) {
    if (given || !state || !state->isTranscriptShown()) return given;
    made = layOutTranscript(state->transcript(), themeOf(context));
    return made.get();
}

}  // namespace

QSize measureAudioMessage(const ChatMessage& message, const AudioMessageController* state,
                          const KindPaintContext& context, const QTextDocument* transcript) {
    std::unique_ptr<QTextDocument> made;
    const AudioLayout layout =
        layOutAudio(QRect(0, 0, 0, 0), message, state, context, transcriptOf(state, context, transcript, made));
    QRect all = layout.bubble;
    for (const QRect& part : {layout.status, layout.transcript}) {
        if (!part.isNull()) all = all.united(part);
    }
    return {all.width(), all.height()};
}

// Creates no document of its own: without one, or while the transcript is hidden, the rectangle is
// null. The box must be the one used for painting, or the position will not match the drawn text.
QRect audioTranscriptTextRect(const QRect& box, const ChatMessage& message, const AudioMessageController* state,
                              const KindPaintContext& context, const QTextDocument* transcript) {
    return layOutAudio(box, message, state, context, transcript).transcriptText;
}

void paintAudioMessage(QPainter& p, const QRect& box, const ChatMessage& message,
                       const AudioMessageController* state, const KindPaintContext& context,
                       const QTextDocument* transcript) {
    const AppTheme& theme = themeOf(context);
    std::unique_ptr<QTextDocument> made;
    transcript = transcriptOf(state, context, transcript, made);
    const AudioLayout layout = layOutAudio(box, message, state, context, transcript);
    const QRect bubble = layout.bubble;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    fillRounded(p, bubble, 10, voiceFill(context));
    const bool playing = state && state->isPlaying();
    // The icon sits 12 pixels from the outer edge, on the right for own messages and on the left
    // for others.
    const QRect icon = context.mine ? QRect(bubble.right() - 12 - 22, bubble.center().y() - 11, 22, 22)
                                    : QRect(bubble.left() + 12, bubble.center().y() - 11, 22, 22);
    if (state && state->isLoading()) {
        p.setPen(QPen(theme.colors().primary, 1.5));
        p.drawArc(QRectF(icon).adjusted(3, 3, -3, -3), 90 * 16, 270 * 16);
    } else {
        // A separate save() limits the mirroring to the glyph; the label drawn afterwards must not
        // be flipped.
        p.save();
        if (context.mine) {  // mirrored in own messages
            // Together with the scale this turns x into 2 * centre + 1 - x: with the centre at
            // 100, x becomes 201 - x.
            p.translate(icon.center().x() * 2 + 1, 0);
            p.scale(-1, 1);
        }
        drawGlyph(p, icon, AppIcons::kVolume2, 22, playing ? theme.colors().primary : theme.colors().onSurfaceVariant);
        p.restore();
    }
    QFont font = theme.font(AppTextRole::BodyMedium);
    font.setStyleStrategy(QFont::PreferDefault);
    p.setFont(font);
    p.setPen(theme.colors().onSurface);
    // Leaves 42 pixels free on both sides, margin, icon and gap, so the same rectangle serves
    // either position of the icon.
    const QRect label = bubble.adjusted(12 + 22 + 8, 0, -12 - 22 - 8, 0);
    p.drawText(label, (context.mine ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter,
               audioDurationLabel(message.audioDuration()));
    // A status rectangle exists only when layOutAudio() had a controller, so `state` can be used
    // without a check in this block.
    if (!layout.status.isNull()) {
        const QRect status = layout.status;
        // Passes a context with little more than the theme, so the box gets the fill of other
        // people's messages even under an own bubble.
        fillRounded(p, status, 8, voiceFill({context.theme, nullptr, nullptr, false, std::nullopt}));
        p.setFont(theme.font(AppTextRole::BodySmall));
        p.setPen(theme.colors().onSurfaceVariant);
        // The alert glyph marks a failure only, but the text starts at 30 in both cases.
        if (!state->isTranscribing())
            drawGlyph(p, QRect(status.left() + 8, status.center().y() - 7, 15, 15), AppIcons::kCircleAlert, 15,
                      theme.colors().onSurfaceVariant);
        p.drawText(status.adjusted(30, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   state->isTranscribing() ? AudioMessageController::kTranscribingText
                                           : AudioMessageController::kTranscriptionFailedText);
    }
    // Set only when a document was there, so dereferencing `transcript` is valid here.
    if (!layout.transcript.isNull()) {
        fillRounded(p, layout.transcript, 8, voiceFill({context.theme, nullptr, nullptr, false, std::nullopt}));
        paintTextDocument(p, *transcript, layout.transcriptText.topLeft(), theme.colors().onSurface,
                          context.selection);
    }
    p.restore();
}

namespace {
constexpr int kTableCellWidth = 180;
constexpr int kTablePadding = 12;
// Room for two lines of text plus 4 pixels above and below: a line spacing of 20 gives 48.
int tableRowHeight(const QFont& font) { return QFontMetrics(font).lineSpacing() * 2 + 8; }
}  // namespace

// Adds up the same steps by which paintTableMessage() moves down. With a line spacing of 20, a
// title and two data rows, that is 12 + 46 + 7 + 3 * 48 + 20 + 12 = 241.
QSize measureTableMessage(const ChatMessage& message, const KindPaintContext& context) {
    const TableCardView view = tableCardView(message);
    const QFont font = themeOf(context).font(AppTextRole::BodyMedium);
    const int line = QFontMetrics(font).lineSpacing();
    int height = kTablePadding;
    // Two lines are reserved even when the title needs one, so the height does not depend on how
    // it wraps.
    if (!view.title.isEmpty()) height += line * 2 + 6;
    height += 1 + 6;
    // The extra row is the header; without data, two lines hold the empty notice.
    height += view.hasData ? tableRowHeight(font) * int(view.rows.size() + 1) : line * 2;
    height += line + kTablePadding;
    return {kTableWidth, height};
}

void paintTableMessage(QPainter& p, const QRect& box, const ChatMessage& message, const KindPaintContext& context) {
    const AppTheme& theme = themeOf(context);
    const TableCardView view = tableCardView(message);
    const QFont font = theme.font(AppTextRole::BodyMedium);
    const int line = QFontMetrics(font).lineSpacing();
    const QRect r(box.topLeft(), measureTableMessage(message, context));
    const int inner = kTableWidth - 2 * kTablePadding;
    int y = r.top() + kTablePadding;
    p.save();
    // Columns are a fixed 180 wide whatever their number. The third cell starts 372 pixels in and
    // would reach 544, so the clip keeps it inside the 500 wide card.
    p.setClipRect(r);
    if (!view.title.isEmpty()) {
        QFont title = font;
        title.setWeight(QFont::DemiBold);
        p.setFont(title);
        p.setPen(theme.colors().onSurface);
        p.drawText(QRect(r.left() + kTablePadding, y, inner, line * 2), Qt::AlignLeft | Qt::AlignTop,
                   elidedLines(view.title, title, inner, 2));
        y += line * 2 + 6;
    }
    p.fillRect(QRect(r.left(), y, kTableWidth, 1), theme.colors().divider);
    y += 1 + 6;
    if (view.hasData) {
        const int rowHeight = tableRowHeight(font);
        // Captures `y` by reference and moves it down one row per call, so the header must be
        // drawn first and the footer lands below the last row.
        auto drawRow = [&](const QStringList& cells, bool header) {
            QFont f = font;
            if (header) f.setWeight(QFont::DemiBold);
            p.setFont(f);
            p.setPen(theme.colors().onSurface);
            int x = r.left() + kTablePadding;
            for (const QString& cell : cells) {
                // The 4 pixel inset leaves exactly the two lines that tableRowHeight() allows for,
                // and the cell text is limited to two lines as well.
                p.drawText(QRect(x, y + 4, kTableCellWidth - 8, rowHeight - 8), Qt::AlignLeft | Qt::AlignVCenter,
                           elidedLines(cell, f, kTableCellWidth - 8, 2));
                x += kTableCellWidth;
            }
            y += rowHeight;
        };
        drawRow(view.headers, true);
        for (const QStringList& row : view.rows) drawRow(row, false);
    } else {
        p.setFont(font);
        p.setPen(theme.colors().onSurfaceVariant);
        p.drawText(QRect(r.left(), y, kTableWidth, line * 2), Qt::AlignCenter, QStringLiteral("暂无数据"));
        y += line * 2;
    }
    p.setFont(theme.font(AppTextRole::BodySmall));
    p.setPen(theme.colors().onSurfaceVariant);
    p.drawText(QRect(r.left() + kTablePadding, y, inner, line), Qt::AlignRight | Qt::AlignVCenter, view.footer);
    p.restore();
}

// A fixed size that paintBusinessCard() repeats; the two must be changed together.
QSize measureBusinessCard(const ChatMessage&, const KindPaintContext&) { return {kCardWidth, 70}; }

void paintBusinessCard(QPainter& p, const QRect& box, const ChatMessage& message, const KindPaintContext& context) {
    const AppTheme& theme = themeOf(context);
    const BusinessCardView view = businessCardView(message);
    const QRect r(box.topLeft(), QSize(kCardWidth, 70));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRect avatar(r.left() + 12, r.center().y() - 23, 46, 46);
    QImage picture;
    // With no cache, no address or a picture that is not ready, the first character of the
    // nickname on a filled circle stands in.
    if (context.pictures && !view.avatarUrl.isEmpty() &&
        context.pictures->picture(view.avatarUrl, &picture) == KindPictureCache::State::Ready) {
        QPainterPath clip;
        clip.addEllipse(avatar);
        p.setClipPath(clip);
        p.drawImage(avatar, picture.scaled(avatar.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
        // The circular clip must end here, or the name and the contact glyph would be cut away.
        p.setClipping(false);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF0F62FE));
        p.drawEllipse(avatar);
        p.setPen(Qt::white);
        p.drawText(avatar, Qt::AlignCenter, view.nickname.left(1));
    }
    // What the avatar, the contact glyph and their margins leave of 320 is 208.
    const QRect text(avatar.right() + 12, r.top() + 10, kCardWidth - 46 - 12 - 12 - 18 - 24, r.height() - 20);
    QFont name = theme.font(AppTextRole::BodyMedium);
    name.setWeight(QFont::DemiBold);
    p.setFont(name);
    p.setPen(theme.colors().onSurface);
    const QFontMetrics nameMetrics(name);
    // A name without a subtitle is centred vertically; otherwise it moves to the top to make room
    // below.
    const int nameTop = view.subtitle.isEmpty() ? text.center().y() - nameMetrics.height() / 2 : text.top();
    p.drawText(QRect(text.left(), nameTop, text.width(), nameMetrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               elidedShownLine(nameMetrics, view.nickname, Qt::ElideRight, text.width()));
    if (!view.subtitle.isEmpty()) {
        const QFont small = theme.font(AppTextRole::BodySmall);
        p.setFont(small);
        p.setPen(theme.colors().onSurfaceVariant);
        p.drawText(QRect(text.left(), nameTop + nameMetrics.height() + 2, text.width(), 32),
                   Qt::AlignLeft | Qt::AlignTop, elidedLines(view.subtitle, small, text.width(), 2));
    }
    drawGlyph(p, QRect(r.right() - 12 - 18, r.center().y() - 9, 18, 18), AppIcons::kContact, 18, theme.iconColor());
    p.restore();
}

QSize measureAnnouncementCard(const ChatMessage& message, int maxWidth, const KindPaintContext& context) {
    const AnnouncementCardView view = announcementCardView(message);
    const QFontMetrics metrics(themeOf(context).font(AppTextRole::BodyMedium));
    // Follows the available width up to 520; beyond that the card stops growing and is centred
    // when painted.
    const int width = std::min(maxWidth, kAnnouncementMaxWidth);
    // Padding, the title line, a gap and two text lines at 1.4 times the font height. With height
    // and line spacing 20 that is 12 + 20 + 4 + 2 * 28 + 12 = 104, or 124 with the actor line.
    int height = 12 + metrics.lineSpacing() + 4 + qRound(metrics.height() * 1.4) * 2 + 12;
    if (!view.actorLine.isEmpty()) height += metrics.lineSpacing();
    return {width, height};
}

void paintAnnouncementCard(QPainter& p, const QRect& box, const ChatMessage& message,
                           const KindPaintContext& context) {
    const AppTheme& theme = themeOf(context);
    const AnnouncementCardView view = announcementCardView(message);
    const QSize size = measureAnnouncementCard(message, box.width(), context);
    // Centres the card in a wider box: with 800 available, the 520 wide card starts 140 pixels in.
    const QRect r(box.left() + (box.width() - size.width()) / 2, box.top(), size.width(), size.height());
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    fillRounded(p, r, 10, kAnnouncementFill);
    p.fillRect(QRect(r.left() + 12, r.top() + 12, 3, 42), theme.colors().primary);
    const QFont body = theme.font(AppTextRole::BodyMedium);
    const QFontMetrics metrics(body);
    const int left = r.left() + 12 + 3 + 10;
    const int inner = r.right() - 12 - left;
    int y = r.top() + 12;
    drawGlyph(p, QRect(left, y + (metrics.lineSpacing() - 15) / 2, 15, 15), AppIcons::kMegaphone, 15,
              theme.colors().primary);
    QFont title = body;
    title.setWeight(QFont::DemiBold);
    p.setFont(title);
    p.setPen(theme.colors().primary);
    p.drawText(QRect(left + 20, y, inner - 20, metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("群公告"));
    p.setFont(theme.font(AppTextRole::BodySmall));
    p.setPen(kSecondaryText);
    // Shares the title's line: the title is aligned left and this hint right in the same row.
    p.drawText(QRect(left, y, inner, metrics.lineSpacing()), Qt::AlignRight | Qt::AlignVCenter,
               QStringLiteral("查看详情 ›"));
    y += metrics.lineSpacing() + 4;
    const int textLine = qRound(metrics.height() * 1.4);
    p.setFont(body);
    // The card's fill is the same in any theme, so its text colour is fixed too instead of coming
    // from the theme.
    p.setPen(QColor(0xFF161616));
    const QStringList lines = elidedLines(view.announcement, body, inner, 2).split(QLatin1Char('\n'));
    for (const QString& l : lines) {
        p.drawText(QRect(left, y, inner, textLine), Qt::AlignLeft | Qt::AlignVCenter, l);
        y += textLine;
    }
    // The measured height reserves two text lines. Skipping the unused one keeps the actor line at
    // the same place for a short or empty announcement, because split() returns one entry even for
    // empty text.
    if (lines.size() < 2) y += textLine;
    if (!view.actorLine.isEmpty()) {
        p.setFont(theme.font(AppTextRole::BodySmall));
        p.setPen(kSecondaryText);
        p.drawText(QRect(left, y, inner, metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, view.actorLine);
    }
    p.restore();
}

}  // namespace orvane
