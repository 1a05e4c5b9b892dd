/*
 * Lays out the customer card, the blocks of a customer summary and the credit report from server
 * JSON. Each pass moves `top` down by the heights the canvas returns for the texts it places, and
 * returns the distance covered. The same code runs whether or not the canvas is painting, so
 * direct use of the painter sits behind painting(). A box behind text is drawn first from a
 * measured height, except in the identity block, which fills its background last. Absent values
 * are skipped or replaced by a default text.
 */
#include "features/chat/presentation/timeline/cards/customer_cards.h"

#include "core/theme/app_icons.h"
#include "features/chat/presentation/timeline/card_payload_helpers.h"
#include "features/chat/presentation/timeline/cards/credit_report_format.h"

#include <QPainterPath>
#include <QFontDatabase>

namespace orvane {

namespace {

constexpr int kCustomerPad = 14;
constexpr int kCustomerIcon = 28;
constexpr int kCustomerLabelWidth = 78;
// Fields past the fourth are left out of the card without a sign.
constexpr int kCustomerShownFields = 4;
constexpr int kSummaryInset = 16;
constexpr int kReportPad = 16;
// Three tiles and two 8 px gaps take 412 of the 424 px that a report 440 wide gives them.
constexpr int kTileWidth = 132;
constexpr int kTileHeight = 58;
// Two cells and a 20 px gap take 390 of the 408 px inside a report 440 wide.
constexpr int kBasicCellWidth = 185;

const QColor kCustomerInk(0xFF161616);
const QColor kDimText(0xFF525252);
const QColor kRule(0xFFE5E5E5);
const QColor kCustomerBlue(0xFF0F62FE);

// `second` is read when `first` is missing or null. An empty text under `first` stays and hides
// `second`; neither key found gives an empty string.
QString firstText(const Json& map, std::string_view first, std::string_view second) {
    const Json* value = json::find(map, first);
    if (!value || value->is_null()) value = json::find(map, second);
    return value ? json::textOf(*value) : QString();
}

// The system font's family is read before setFamilies puts Consolas ahead of it, so that font
// remains the fallback. `base` must have its size set in pixels, not points, because only the
// pixel size is taken over.
QFont monospaceFont(const QFont& base) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setFamilies({QStringLiteral("Consolas"), f.family()});
    f.setPixelSize(base.pixelSize());
    return f;
}

// Cells of a fixed width that wrap into lines; returns the height they take.
template <typename CellFn>
int wrapCells(int count, int x, int y, int width, int cellWidth, int gapX, int gapY, CellFn cell) {
    // A line of n cells has n - 1 gaps, so one gap is added to the width before dividing: width
    // 368 with cells of 160 and gaps of 20 gives 388 / 180 = 2. The minimum of one lets a cell
    // wider than the space still be placed, and keeps the modulo below from dividing by zero.
    const int perLine = qMax(1, (width + gapX) / (cellWidth + gapX));
    int top = y;
    int lineHeight = 0;
    for (int i = 0; i < count; ++i) {
        const int column = i % perLine;
        // A new line starts below the tallest cell of the line before, so lineHeight must be added
        // before it is reset.
        if (i > 0 && column == 0) {
            top += lineHeight + gapY;
            lineHeight = 0;
        }
        // The callback both places the cell and reports its height; it runs once per cell, in
        // index order.
        lineHeight = qMax(lineHeight, cell(i, QPoint(x + column * (cellWidth + gapX), top)));
    }
    // The last line has no gap after it: three cells of height 30, two per line with gapY 12, give
    // 30 + 12 + 30 = 72.
    return count == 0 ? 0 : top + lineHeight - y;
}

// Draws a section from the texts of its nested blocks, one below the other. With neither title nor
// text it returns 0 before drawing, so the closing rule does not appear alone. Otherwise 14 px lie
// above and below the content, and the rule adds one more.
int layoutSection(CardCanvas& c, int x, int y, int width, const Json& block, const QString& style) {
    const QString title = cardValueText(block, "title").trimmed();
    QStringList texts;
    // find is asked first because operator[] on a const map must not be given a missing key.
    for (const Json& nested : cardMapList(json::find(block, "blocks") ? block["blocks"] : Json())) {
        const QString text = dynamicBlockText(nested);
        if (!text.isEmpty()) texts << text;
    }
    const QString body = texts.join(QLatin1Char('\n'));
    if (title.isEmpty() && body.isEmpty()) return 0;
    const int left = x + kSummaryInset;
    const int inner = width - 2 * kSummaryInset;
    int top = y + 14;
    if (!title.isEmpty()) top += c.text(QRect(left, top, inner, 0), c.font(AppTextRole::LabelLarge, 700), kCustomerInk, title) + 8;
    if (!body.isEmpty()) {
        const QColor color = style == u"tasks" ? QColor(0xFFB45309) : style == u"timeline" ? kDimText : kCustomerInk;
        const QFont font = c.font(AppTextRole::BodySmall);
        if (style == u"judgement" || style == u"next-step") {
            // The 3 px bar and 12 px of padding on both sides leave inner - 27 for the text, so
            // 368 gives 341. Measuring and drawing must use the same width, or the box would not
            // fit the wrapped text. The 20 px are 10 above and 10 below.
            const int height = c.textHeight(font, inner - 3 - 24, body) + 20;
            c.box(QRectF(left, top, inner, height), 0, style == u"judgement" ? QColor(0xFFF7F9FC) : QColor());
            c.box(QRectF(left, top, 3, height), 0, kCustomerBlue);
            c.text(QRect(left + 3 + 12, top + 10, inner - 3 - 24, 0), font, color, body);
            top += height;
        } else {
            top += c.text(QRect(left, top, inner, 0), font, color, body);
        }
    }
    top += 14;
    c.rule(left, top, inner, kRule);
    return top + 1 - y;
}

}  // namespace

// Places the header, then the field rows, each as tall as the taller of its label and value. The
// surface is drawn at the height of `box` before the content is measured, so a painting pass needs
// a `box` with the height this method returns for the same payload and width.
int layoutCustomerCard(CardCanvas& c, const QRect& box, const Json& payload) {
    const Json* titleValue = json::find(payload, "title");
    // The default title replaces only a missing or null one; an empty title stays empty.
    const QString title = titleValue && !titleValue->is_null() ? json::textOf(*titleValue) : QStringLiteral("客户信息");
    const QString subtitle = cardValueText(payload, "subtitle");
    const QString link = cardValueText(payload, "linkUrl").trimmed();
    const Json& schema = cardMap(payload, "schema");
    const Json& data = cardMap(payload, "data");
    const std::vector<Json> fields = cardMapList(json::find(schema, "fields") ? schema["fields"] : Json());

    const int left = box.left() + kCustomerPad;
    const int inner = box.width() - 2 * kCustomerPad;
    c.box(box.adjusted(0, 0, 0, 0), 10, c.colors().surface, c.colors().outlineVariant);
    int top = box.top() + kCustomerPad;
    // Header: icon, then title and subtitle.
    const int textLeft = left + kCustomerIcon + 10;
    const int textWidth = inner - kCustomerIcon - 10;
    c.glyph(QRectF(left, top, kCustomerIcon, kCustomerIcon), AppIcons::kIdCard, kCustomerIcon, c.colors().primary);
    int column = c.text(QRect(textLeft, top, textWidth, 0), c.font(AppTextRole::TitleSmall), c.colors().onSurface, title);
    // Both uses of `column` on the right still hold the title's height: a title of 22 puts the
    // subtitle at top + 24, and a subtitle of 16 then makes the column 40.
    if (!subtitle.isEmpty())
        column += 2 + c.text(QRect(textLeft, top + column + 2, textWidth, 0), c.font(AppTextRole::BodySmall),
                             c.colors().onSurfaceVariant, subtitle);
    // A text column shorter than the icon still leaves room for it: one line of 22 px advances by
    // 28.
    top += qMax(kCustomerIcon, column);
    if (!fields.empty()) {
        top += 10;
        c.rule(left, top, inner, c.colors().outlineVariant);
        top += 11;
        const QFont font = c.font(AppTextRole::BodySmall);
        const int shown = qMin(int(fields.size()), kCustomerShownFields);
        for (int i = 0; i < shown; ++i) {
            const Json& field = fields[size_t(i)];
            const QString label = firstText(field, "label", "key");
            const Json* keyValue = json::find(field, "key");
            const std::string key = keyValue ? json::textOf(*keyValue).toStdString() : std::string();
            const Json* value = json::find(data, key);
            // The default shows only when `data` lacks the key; a value that is there goes through
            // textOf even when it is null or empty.
            const QString shownValue = value ? json::textOf(*value) : QStringLiteral("未填写");
            const int labelHeight = c.text(QRect(left, top, kCustomerLabelWidth, 0), font, c.colors().onSurfaceVariant, label);
            const int valueHeight = c.text(QRect(left + kCustomerLabelWidth, top, inner - kCustomerLabelWidth, 0), font,
                                           c.colors().onSurface, shownValue);
            top += qMax(labelHeight, valueHeight) + 6;
        }
        // Each row leaves 6 px after itself. The last gap is taken back so that only the card's
        // padding follows.
        top -= 6;
    }
    top += kCustomerPad;
    // Registered last because `top` is final only here; the hit covers the measured height, not
    // that of `box`.
    if (!link.isEmpty()) c.hit(CardHitKind::link, 0, QRect(box.left(), box.top(), box.width(), top - box.top()));
    return top - box.top();
}

// The order of the tests decides. A divider ignores its style, then the style `heat` wins over the
// remaining types, and a key/value list takes one of three forms by its style. A type not tested
// here becomes a small text, or nothing when it has no text.
int layoutCustomerSummaryBlock(CardCanvas& c, int x, int y, int width, const Json& block) {
    const QString type = cardValueText(block, "type").trimmed();
    const QString style = cardValueText(block, "style").trimmed();
    const QFont small = c.font(AppTextRole::BodySmall);
    if (type == u"divider") {
        c.rule(x + kSummaryInset, y, width - 2 * kSummaryInset, kRule);
        return 1;
    }
    if (type == u"notice" || style == u"heat") {
        const bool heat = style == u"heat";
        const int left = x + kSummaryInset;
        const int inner = width - 2 * kSummaryInset;
        const QString text = dynamicBlockText(block);
        // The text is inset by 12 px at the sides and 10 above and below, and is drawn with the
        // same inner - 24 so that the wrap agrees. A text of 32 px gives a box of 52 and a result
        // of 64, since the outer gap lies only above.
        const int height = c.textHeight(small, inner - 24, text) + 20;
        c.box(QRectF(left, y + 12, inner, height), 0, heat ? QColor(0xFFEEFAF5) : dynamicNoticeColor(block));
        c.text(QRect(left + 12, y + 22, inner - 24, 0), small, heat ? QColor(0xFF15803D) : kCustomerInk, text);
        return 12 + height;
    }
    if (type == u"keyValue" || type == u"kv") {
        const std::vector<Json> items = cardMapList(json::find(block, "items") ? block["items"] : Json());
        const int left = x + kSummaryInset;
        const int inner = width - 2 * kSummaryInset;
        auto label = [](const Json& item) { return firstText(item, "label", "key"); };
        auto value = [](const Json& item) { return firstText(item, "value", "text"); };
        if (style == u"identity") {
            int top = y + 10;
            const QFont mono = monospaceFont(small);
            for (const Json& item : items) {
                top += 3;
                const int a = c.text(QRect(left, top, 64, 0), small, c.colors().outline, label(item));
                const int b = c.text(QRect(left + 64, top, inner - 64, 0), mono, kCustomerInk, value(item));
                top += qMax(a, b) + 3;
            }
            top += 12;
            // The height of the area is known only after the rows are placed, so its colour comes
            // last and DestinationOver puts it beneath what is already painted. save and restore
            // keep that mode from reaching later drawing.
            if (c.painting()) {
                c.painter()->save();
                c.painter()->setCompositionMode(QPainter::CompositionMode_DestinationOver);
                c.painter()->fillRect(QRect(x, y, width, top - y), QColor(0xFFFAFBFC));
                c.painter()->restore();
            }
            return top - y;
        }
        if (style == u"overview") {
            int top = y + 14;
            const QString title = cardValueText(block, "title").trimmed();
            if (!title.isEmpty()) top += c.text(QRect(left, top, inner, 0), c.font(AppTextRole::LabelLarge, 700), kCustomerInk, title) + 10;
            const QFont labelFont = c.font(AppTextRole::LabelSmall);
            const QFont valueFont = c.font(AppTextRole::BodyMedium, 600);
            top += wrapCells(int(items.size()), left, top, inner, 160, 20, 12, [&](int i, QPoint at) {
                const Json& item = items[size_t(i)];
                const int a = c.text(QRect(at.x(), at.y(), 160, 0), labelFont, c.colors().outline, label(item), Qt::AlignLeft, true);
                const int b = c.text(QRect(at.x(), at.y() + a + 2, 160, 0), valueFont, kCustomerInk, value(item), Qt::AlignLeft, true);
                return a + 2 + b;
            });
            top += 14;
            // This rule spans the full `width`, while the cells above keep to the inset.
            c.rule(x, top, width, kRule);
            return top + 1 - y;
        }
        int top = y + 8;
        for (const Json& item : items) {
            top += 2;
            const int a = c.textHeight(small, inner, label(item), false);
            // The label gets its own width up to half the line, the value the rest less a 12 px
            // gap: with inner 368 a label of 250 is held to 184 and leaves 172.
            const int labelWidth = qMin(inner / 2, c.textWidth(small, label(item)));
            c.text(QRect(left, top, labelWidth, 0), small, kCustomerInk, label(item), Qt::AlignLeft, true);
            const int b = c.text(QRect(left + labelWidth + 12, top, inner - labelWidth - 12, 0), small, kCustomerInk, value(item),
                                 Qt::AlignRight);
            top += qMax(a, b) + 2;
        }
        return top + 8 - y;
    }
    if (type == u"section") return layoutSection(c, x, y, width, block, style);
    const QString text = dynamicBlockText(block);
    // Returning before the margins are added keeps a block without text from leaving a 22 px hole.
    if (text.isEmpty()) return 0;
    const int height = c.text(QRect(x + kSummaryInset, y + 10, width - 2 * kSummaryInset, 0),
                              c.font(AppTextRole::LabelSmall), style == u"muted" ? c.colors().outline : kDimText, text);
    return 10 + height + 12;
}

// Places header, basic data, metric tiles and risk hints from top to bottom. The white surface
// takes the height of `box` and the outline the measured height, so painting needs a `box` of the
// height returned for the same width, block and selectedHint. The hint matters because the
// selected chip is bolder and can change how the chips wrap.
int layoutCreditReport(CardCanvas& c, const QRect& box, const Json& block, int selectedHint) {
    const Json& profile = cardMap(block, "profile");
    const Json& credit = cardMap(block, "credit");
    const int width = box.width();
    const int left = box.left() + kReportPad;
    const int inner = width - 2 * kReportPad;
    if (c.painting()) {
        // The clip cuts whatever reaches the rounded corners, such as the square tile panel. This
        // save is paired with the restore at the end, so a return added in between would leave the
        // painter clipped.
        c.painter()->save();
        QPainterPath clip;
        clip.addRoundedRect(QRectF(box), 10, 10);
        c.painter()->setClipPath(clip, Qt::IntersectClip);
    }
    c.box(QRectF(box), 10, Qt::white);
    int top = box.top() + kReportPad;

    // Header: name and number, stage line; the risk badge at the right.
    const QString riskLabel = cardText(profile, "riskLevelLabel");
    int badgeWidth = 0;
    const QFont labelSmall = c.font(AppTextRole::LabelSmall);
    if (!riskLabel.isEmpty()) {
        // The 18 px are the 9 px inset at both sides of the text; the 8 px of the height are 4
        // above and 4 below.
        badgeWidth = c.textWidth(labelSmall, riskLabel) + 18;
        const int badgeHeight = c.textHeight(labelSmall, badgeWidth, riskLabel, false) + 8;
        const QRect badge(box.left() + width - kReportPad - badgeWidth, top, badgeWidth, badgeHeight);
        c.box(badge, 12, QColor(0xFFFFF8ED), QColor(0xFFFDBA74));
        c.text(badge.adjusted(9, 4, -9, 0), labelSmall, QColor(0xFFC96A12), riskLabel);
    }
    // Name and stage line stop 8 px short of the badge: inner 408 with a badge of 60 leaves 340.
    const int headWidth = inner - (badgeWidth ? badgeWidth + 8 : 0);
    const QString name = cardText(profile, "name", QStringLiteral("客户"));
    const QString number = cardText(profile, "customerNo");
    const QFont nameFont = c.font(AppTextRole::TitleMedium, 700);
    int head = c.text(QRect(left, top, headWidth, 0), nameFont, kCustomerInk, name, Qt::AlignLeft, true);
    if (!number.isEmpty()) {
        const int nameWidth = qMin(headWidth, c.textWidth(nameFont, name));
        // The smaller number is lowered by the difference in height so that both texts end at the
        // same bottom: a name of 24 and a number of 16 give 8. A name as wide as the head leaves
        // the number a width of 0.
        const int numberTop = top + qMax(0, c.textHeight(nameFont, 0, name, false) - c.textHeight(labelSmall, 0, number, false));
        c.text(QRect(left + nameWidth, numberTop, qMax(0, headWidth - nameWidth), 0), labelSmall, c.colors().outline,
               QStringLiteral("  ") + number, Qt::AlignLeft, true);
    }
    QStringList stages;
    for (const char* key : {"customerStageLabel", "customerStatusLabel", "customerLevelLabel"}) {
        const QString text = cardText(profile, key);
        if (!text.isEmpty()) stages << text;
    }
    if (!stages.isEmpty())
        head += 4 + c.text(QRect(left, top + head + 4, headWidth, 0), c.font(AppTextRole::BodySmall), kDimText,
                           stages.join(QStringLiteral(" · ")));
    top += head + kReportPad;
    c.rule(box.left(), top, width, kRule);
    top += 1;

    // Basic data.
    top += kReportPad;
    const QFont sectionFont = c.font(AppTextRole::LabelLarge, 700);
    const int basicHead = c.text(QRect(left, top, inner, 0), sectionFont, kCustomerInk, QStringLiteral("基础资料"));
    const Json* completeness = json::find(profile, "profileCompleteness");
    // Drawn on the heading's line at the right, so its height is not added to `top`.
    if (completeness && !completeness->is_null())
        c.text(QRect(left, top, inner, 0), labelSmall, c.colors().outline,
               QStringLiteral("资料完整度 ") + json::textOf(*completeness) + QLatin1Char('%'), Qt::AlignRight);
    top += basicHead;
    QStringList cells;
    const std::pair<const char*, const char*> pairs[] = {
        {"手机", "mobileMasked"}, {"负责人", "ownerUserName"}, {"邮箱", "emailMasked"}, {"地址", "addressBrief"}};
    for (const auto& [label, key] : pairs) {
        const QString value = cardText(profile, key);
        // Empty values are dropped here, so the remaining cells close up in the grid; with none
        // left, the 10 px gap goes too.
        if (!value.isEmpty()) cells << QString::fromUtf8(label) + QStringLiteral("  ") + value;
    }
    if (!cells.isEmpty()) {
        top += 10;
        const QFont small = c.font(AppTextRole::BodySmall);
        top += wrapCells(int(cells.size()), left, top, inner, kBasicCellWidth, 20, 8, [&](int i, QPoint at) {
            return c.text(QRect(at.x(), at.y(), kBasicCellWidth, 0), small, kDimText, cells[i], Qt::AlignLeft, true);
        });
    }
    top += kReportPad;

    // Metrics.
    const std::vector<CreditMetric> metrics = creditMetrics(credit);
    const int panelTop = top;
    const QFont tileValue = c.font(AppTextRole::BodySmall, 700);
    // A first run with a fixed height finds the size of the panel, which must be painted under the
    // tiles. Both runs need the same width, cell and gaps. At a report width of 440 there are 3
    // tiles per line, so fourteen take 5 lines: 5 * 58 + 4 * 8 = 322, and the panel 338.
    const int tilesHeight = wrapCells(int(metrics.size()), 0, 0, width - 16, kTileWidth, 8, 8,
                                      [](int, QPoint) { return kTileHeight; });
    c.box(QRectF(box.left(), panelTop, width, tilesHeight + 16), 0, QColor(0xFFFAFBFC));
    wrapCells(int(metrics.size()), box.left() + 8, panelTop + 8, width - 16, kTileWidth, 8, 8, [&](int i, QPoint at) {
        const CreditMetric& m = metrics[size_t(i)];
        const QRect tile(at, QSize(kTileWidth, kTileHeight));
        c.box(tile, 6, QColor(0xFFF7F9FB), QColor(0xFFDCE3ED));
        c.text(QRect(tile.left() + 8, tile.top() + 8, kTileWidth - 16, 0), labelSmall, QColor(0xFF607087), m.label,
               Qt::AlignLeft, true);
        const int valueHeight = c.textHeight(tileValue, 0, m.value, false);
        // QRect::bottom() is the last row inside the tile, top + 57, so subtracting 7 leaves 8 px
        // free under the value, as much as above the label.
        c.text(QRect(tile.left() + 8, tile.bottom() - 7 - valueHeight, kTileWidth - 16, 0), tileValue,
               m.color.value_or(kCustomerInk), m.value, Qt::AlignLeft, true);
        return kTileHeight;
    });
    top = panelTop + tilesHeight + 16;
    c.rule(box.left(), top, width, QColor(0xFFDCE3ED));
    top += 1;

    // Risk hints.
    const std::vector<Json> hints = cardMapList(json::find(credit, "riskHints") ? credit["riskHints"] : Json());
    if (!hints.empty()) {
        top += kReportPad;
        const int headHeight = c.text(QRect(left, top, inner, 0), c.font(AppTextRole::LabelLarge, 700), kCustomerInk,
                                      QStringLiteral("风险提示"));
        c.text(QRect(left, top, inner, 0), labelSmall, c.colors().outline, QString::number(hints.size()) + QStringLiteral(" 项"),
               Qt::AlignRight);
        top += headHeight + 10;
        // The bounds hold only for a list that is not empty, which the test above ensures. Of
        // three hints, -1 picks index 0 and 7 picks index 2.
        const int selected = qBound(0, selectedHint, int(hints.size()) - 1);
        int x = left;
        int lineHeight = 0;
        for (int i = 0; i < int(hints.size()); ++i) {
            const Json& hint = hints[size_t(i)];
            const CreditRiskTone tone = creditRiskTone(cardValueText(hint, "level"));
            const QString type = cardText(hint, "type", QStringLiteral("其他"));
            const QString label = QStringLiteral("• ") + type;
            const QFont chipFont = c.font(AppTextRole::LabelSmall, i == selected ? 700 : 500);
            const QSize size(qMin(inner, c.textWidth(chipFont, label) + 18), c.textHeight(chipFont, 0, label, false) + 10);
            // Wraps when the chip would pass the inner right edge: with left 16 and inner 408 the
            // limit is 424, so a chip of 60 at x 380 starts a new line.
            if (x > left && x + size.width() > left + inner) {
                x = left;
                top += lineHeight + 6;
                lineHeight = 0;
            }
            const QRect chip(QPoint(x, top), size);
            if (i == selected) {
                c.box(chip, 6, tone.background, tone.foreground, 1.5);
            } else {
                c.box(chip, 6, tone.background, tone.border, 1);
            }
            c.text(chip.adjusted(8, 5, -8, 0), chipFont, tone.foreground, label, Qt::AlignLeft, true);
            c.hit(CardHitKind::creditChip, i, chip);
            x += size.width() + 6;
            lineHeight = qMax(lineHeight, size.height());
        }
        top += lineHeight + 10;
        const Json& hint = hints[size_t(selected)];
        const CreditRiskTone tone = creditRiskTone(cardValueText(hint, "level"));
        const QString first = cardText(hint, "type", QStringLiteral("其他")) + QStringLiteral("  ") + cardValueText(hint, "level");
        const QString desc = cardValueText(hint, "desc");
        const QFont bold = c.font(AppTextRole::BodySmall, 700);
        const QFont small = c.font(AppTextRole::BodySmall);
        // Measured before drawing because the box lies behind both texts: 12 above, 5 between and
        // 12 below, so texts of 18 and 36 give 83.
        const int detailHeight = 12 + c.textHeight(bold, inner - 24, first) + 5 + c.textHeight(small, inner - 24, desc) + 12;
        c.box(QRectF(left, top, inner, detailHeight), 6, tone.background, tone.border);
        const int firstHeight = c.text(QRect(left + 12, top + 12, inner - 24, 0), bold, tone.foreground, first);
        c.text(QRect(left + 12, top + 12 + firstHeight + 5, inner - 24, 0), small, tone.foreground, desc);
        top += detailHeight + kReportPad;
    }
    if (c.painting()) {
        // The outline comes after the clip has ended, so its edge is not cut, and after the
        // content, so the full-width rules and the panel do not cover it.
        c.painter()->restore();
        c.box(QRectF(box.left(), box.top(), width, top - box.top()), 10, QColor(), kRule);
    }
    return top - box.top();
}

}  // namespace orvane
