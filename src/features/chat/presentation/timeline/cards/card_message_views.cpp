/*
 * Lays out, paints and hit-tests customer cards and dynamic cards. layoutDynamicCard is the core:
 * it stacks header, blocks, inputs panel, actions and progress bar, and each part returns the
 * height it used so that the next one starts below it. measure, paint and hits run this same
 * function on differently equipped canvases, so a clickable rectangle lies where the part was
 * drawn. Nothing is cached between these calls; the card state is fetched from the store each
 * time. Clicks are resolved to a recorded hit and passed to the store, the editors or the port of
 * the shared environment.
 */
#include "features/chat/presentation/timeline/cards/card_message_views.h"

#include "core/theme/app_icons.h"
#include "core/utils/async.h"
#include "features/chat/presentation/timeline/card_payload_helpers.h"
#include "features/chat/presentation/timeline/cards/card_input_editors.h"
#include "features/chat/presentation/timeline/cards/credit_report_format.h"
#include "features/chat/presentation/timeline/cards/customer_cards.h"

#include <QPainterPath>
#include <QFontMetrics>

namespace orvane {

namespace {

constexpr int kCardPad = 14;
// Added below a framed card; the lowest shadow copy is shifted by 3 pixels and has to fit in this
// room.
constexpr int kShadowRoom = 4;
constexpr int kFieldHeight = 40;
constexpr int kFieldPadX = 12;
constexpr int kTextAreaMinLines = 3;
constexpr int kTextAreaMaxLines = 5;
constexpr int kButtonHeight = 34;

const QColor kInk(0xFF161616);
const QColor kDim(0xFF525252);
const QColor kFormBlue(0xFF465FFF);
const QColor kFormTint(0xFFEEF2FF);
const QColor kBlue(0xFF0F62FE);
const QColor kFieldBorder(0xFFE5E5E5);
const QColor kPanelFill(0xFFF4F4F4);
const QColor kCardBorder(0xFFE8EBF0);
// The alpha here is a base value; layoutDynamicCard raises it for each of the stacked shadow
// copies.
const QColor kShadow(0x1F, 0x2D, 0x55, 0x0A);

bool requiredInput(const Json& input) {
    const Json* required = json::find(input, "required");
    // Only a JSON true counts: the text "true" or the number 1 leaves the input optional.
    return required && required->is_boolean() && required->get<bool>();
}

QString inputLabel(const Json& input) {
    const Json* label = json::find(input, "label");
    // A missing or null label falls back to the id, but a label given as an empty string stays
    // empty.
    if (label && !label->is_null()) return json::textOf(*label);
    return cardValueText(input, "id");
}

QString inputPlaceholder(const Json& input, const QString& kind) {
    const QString own = cardValueText(input, "placeholder");
    if (!own.isEmpty()) return own;
    if (kind == u"select") return QStringLiteral("请选择");
    if (kind == u"date") return QStringLiteral("请选择日期");
    if (kind == u"time") return QStringLiteral("请选择时间");
    if (kind == u"datetime") return QStringLiteral("请选择日期时间");
    return {};
}

// The label a select shows for its value: the option's label, else the value.
QString selectShown(const Json& input, const QString& value) {
    if (value.isEmpty()) return {};
    const Json* options = json::find(input, "options");
    for (const Json& option : cardMapList(options ? *options : Json())) {
        if (cardValueText(option, "value") != value) continue;
        const QString label = cardValueText(option, "label");
        return label.isEmpty() ? value : label;
    }
    // A value that matches no option is shown as it is, so a draft does not look empty after the
    // options changed.
    return value;
}

// A box drawn behind what `content` lays out (measured first, then painted).
template <typename Fn>
int boxed(CardCanvas& c, const QRect& area, qreal radius, const QColor& fill, const QColor& border, Fn content) {
    // The box lies behind the content, yet its height is known only after the content was laid
    // out. When painting, `content` therefore runs twice, so it must keep its position in local
    // variables and draw through the canvas it is given. The measuring canvas has no hit list or
    // log, so nothing is recorded twice.
    if (c.painting()) {
        CardCanvas measure(nullptr, c.theme());
        const int height = content(measure);
        c.box(QRectF(area.left(), area.top(), area.width(), height), radius, fill, border);
    }
    return content(c);
}

int layoutField(CardCanvas& c, const QRect& area, const Json& input, const DynamicCardState& s, int index) {
    const QString kind = dynamicInputKind(input);
    const bool enabled = dynamicInputEnabled(input, s.submitting, s.consumed);
    const QString value = dynamicInputText(input, s.draft);
    const QFont font = c.font(AppTextRole::BodyMedium);
    QString shown = kind == u"select" ? selectShown(input, value) : value;
    int height = kFieldHeight;
    if (kind == u"textarea") {
        const int lineHeight = QFontMetrics(font).lineSpacing();
        // The field grows with its text between the two limits, and qMax avoids a division by
        // zero. With a line spacing of 20 and a text height of 140, the 7 lines are held to 5 and
        // the field is 5 * 20 + 20 = 120 tall.
        const int lines = std::clamp(c.textHeight(font, area.width() - 2 * kFieldPadX, shown) / qMax(1, lineHeight),
                                     kTextAreaMinLines, kTextAreaMaxLines);
        height = lines * lineHeight + 20;
    }
    const QRect field(area.left(), area.top(), area.width(), height);
    c.box(field, 8, enabled ? QColor(Qt::white) : QColor(0xFFF7F7F7), kFieldBorder);
    char32_t glyph = 0;
    if (kind == u"select") glyph = AppIcons::kChevronDown;
    if (kind == u"date") glyph = AppIcons::kCalendar;
    if (kind == u"time" || kind == u"datetime") glyph = AppIcons::kClock;
    // Room kept free on the right: 16 for the icon, 8 for the gap and 12 for the padding make 36,
    // or just the padding without an icon.
    const int textRight = glyph ? 16 + 8 + kFieldPadX : kFieldPadX;
    if (glyph) c.glyph(QRectF(field.right() - kFieldPadX - 16, field.center().y() - 8, 16, 16), glyph, 16, c.colors().outline);
    const bool placeholder = shown.isEmpty();
    if (placeholder) shown = inputPlaceholder(input, kind);
    const QRect textBox = field.adjusted(kFieldPadX, 0, -textRight, 0);
    // An empty string gives the height of one line, which is used below to centre the text: a line
    // of 20 in a field of 40 starts 10 below the top.
    const int lineHeight = c.textHeight(font, textBox.width(), QString(), false);
    const QColor color = placeholder ? QColor(0xFFA8A8A8) : enabled ? kInk : kDim;
    if (kind == u"textarea") {
        // Text beyond the largest field height is cut at the field's edge, one pixel in so that
        // the border stays visible. A measuring canvas has no painter to clip.
        if (c.painting()) {
            c.painter()->save();
            c.painter()->setClipRect(field.adjusted(1, 1, -1, -1));
        }
        c.text(QRect(textBox.left(), field.top() + 10, textBox.width(), 0), font, color, shown);
        if (c.painting()) c.painter()->restore();
    } else {
        c.text(QRect(textBox.left(), field.top() + (height - lineHeight) / 2, textBox.width(), 0), font, color, shown,
               Qt::AlignLeft, true);
    }
    // Recorded for a disabled field as well; DynamicCardView::clickableAt sorts those out. The
    // index is the position in the card's inputs, which is what CardInputEditors::open expects.
    c.hit(CardHitKind::input, index, field);
    return height;
}

int layoutInputsPanel(CardCanvas& c, int x, int y, int width, const DynamicCardState& s) {
    int top = y + 4;
    c.rule(x, top, width, c.colors().outlineVariant);
    // The 1 is the rule just drawn, so the panel begins 15 pixels below `y`. The sum returned at
    // the end includes this offset.
    top += 1 + 10;
    return boxed(c, QRect(x, top, width, 0), 8, kPanelFill, QColor(), [&](CardCanvas& p) {
               // Declared inside the lambda so that the measuring run and the painting run of
               // boxed start from the same position.
               int at = top + 12;
               const int left = x + 12;
               const int inner = width - 24;
               const QFont heading = p.font(AppTextRole::LabelMedium, 600);
               const int headingHeight = p.textHeight(heading, inner, QString(), false);
               p.box(QRectF(left, at + (headingHeight - 14) / 2.0, 3, 14), 0, kFormBlue);
               p.text(QRect(left + 3 + 8, at, inner - 11, 0), heading, kInk, QStringLiteral("本次准备保存的内容"));
               at += headingHeight + 12;
               const QFont labelFont = p.font(AppTextRole::BodySmall);
               for (int i = 0; i < int(s.card.inputs.size()); ++i) {
                   const Json& input = s.card.inputs[size_t(i)];
                   const QString label = inputLabel(input);
                   const int labelHeight = p.text(QRect(left, at, inner, 0), labelFont, p.colors().onSurfaceVariant, label);
                   if (requiredInput(input)) {
                       const int labelWidth = qMin(inner, p.textWidth(labelFont, label));
                       p.text(QRect(left + labelWidth, at, qMax(0, inner - labelWidth), 0), labelFont, p.colors().error,
                              QStringLiteral(" *"));
                   }
                   at += labelHeight + 5;
                   at += layoutField(p, QRect(left, at, inner, 0), input, s, i);
                   const QString error = s.errorFor(dynamicInputId(input));
                   // An error line makes the panel taller, so the row needs measuring again when
                   // errors appear or go. The gap of 4 enters both the text's position and the
                   // height added.
                   if (!error.isEmpty()) at += 4 + p.text(QRect(left, at + 4, inner, 0), labelFont, p.colors().error, error);
                   if (i + 1 < int(s.card.inputs.size())) at += 10;
               }
               return at + 12 - top;
           }) + top - y;
}

QString actionLabel(const Json& action, const QString& fallback) {
    const QString label = cardValueText(action, "label");
    return label.isEmpty() ? fallback : label;
}

int outlinedButton(CardCanvas& c, const QRect& rect, const QString& text, bool enabled, int index) {
    c.box(rect, 8, Qt::white, kFieldBorder);
    // The text is centred by hand, because the canvas draws from the top of its rectangle. The
    // width of 0 does not matter for a text measured on one line.
    c.text(QRect(rect.left() + 8, rect.top() + (rect.height() - c.textHeight(c.font(AppTextRole::LabelLarge), 0, text, false)) / 2,
                 rect.width() - 16, 0),
           c.font(AppTextRole::LabelLarge), enabled ? kInk : kDim, text, Qt::AlignHCenter, true);
    // A disabled button is drawn but leaves no hit, so a click on it is not taken.
    if (enabled) c.hit(CardHitKind::action, index, rect);
    return rect.height();
}

int layoutActions(CardCanvas& c, int x, int y, int width, const DynamicCardState& s) {
    const auto& actions = s.card.actions;
    // While a submission runs or after the card was used, the actions stay visible but record no
    // hits. The indices recorded below are positions in the card's action list, whatever order the
    // actions are drawn in.
    const bool enabled = !s.submitting && !s.consumed;
    int top = y;
    if (s.card.look() == DynamicCardLook::choice) {
        const QFont labelFont = c.font(AppTextRole::BodyMedium, 600);
        const QFont hintFont = c.font(AppTextRole::BodySmall);
        for (int i = 0; i < int(actions.size()); ++i) {
            if (i > 0) top += 8;
            const bool selected = isDynamicActionSelected(actions, i, s.selectedIndex, s.messageConsumedKey);
            QString label = cardValueText(actions[size_t(i)], "label").trimmed();
            if (label.isEmpty()) label = QStringLiteral("操作");
            const QString hint = dynamicChoiceHint(actions, i);
            const QFont markFont = c.font(AppTextRole::LabelMedium);
            const int markWidth = selected ? 16 + 4 + c.textWidth(markFont, QStringLiteral("已选择")) : 18;
            // Leaves 12 of padding on each side, the mark, and a gap of 8. In a width of 300 with
            // the 18-wide arrow, 300 - 24 - 18 - 8 = 250 remain for the text.
            const int textWidth = width - 24 - markWidth - 8;
            const int rowHeight = boxed(c, QRect(x, top, width, 0), 8, selected ? QColor(0xFFEDF5FF) : kPanelFill,
                                        selected ? kBlue : kFieldBorder, [&](CardCanvas& p) {
                                            int at = top + 12;
                                            at += p.text(QRect(x + 12, at, textWidth, 0), labelFont, kInk, label);
                                            if (!hint.isEmpty())
                                                at += 2 + p.text(QRect(x + 12, at + 2, textWidth, 0), hintFont,
                                                                 p.colors().onSurfaceVariant, hint);
                                            return at + 12 - top;
                                        });
            // The mark is placed after the row was laid out, because its centre depends on how far
            // the label and hint wrapped.
            const int mid = top + rowHeight / 2;
            if (selected) {
                const int markLeft = x + width - 12 - markWidth;
                c.glyph(QRectF(markLeft, mid - 8, 16, 16), AppIcons::kCheck, 16, kBlue);
                c.text(QRect(markLeft + 20, mid - c.textHeight(markFont, 0, QString(), false) / 2, markWidth - 20, 0), markFont,
                       kBlue, QStringLiteral("已选择"));
            } else {
                c.glyph(QRectF(x + width - 12 - 18, mid - 9, 18, 18), AppIcons::kChevronRight, 18,
                        s.consumed ? c.colors().outline : c.colors().onSurfaceVariant);
            }
            if (enabled) c.hit(CardHitKind::action, i, QRect(x, top, width, rowHeight));
            top += rowHeight;
        }
        return top - y;
    }
    if (s.card.form) {
        // Actions are split by style while keeping their original indices: the secondary ones form
        // a grid and the primary ones follow at full width. With a primary action first and two
        // others after it, the grid holds 1 and 2 and the button below them is 0.
        std::vector<int> primary;
        std::vector<int> secondary;
        for (int i = 0; i < int(actions.size()); ++i)
            (cardValueText(actions[size_t(i)], "style").toLower() == u"primary" ? primary : secondary).push_back(i);
        // Two columns with a gap of 8: a width of 300 gives 146 each.
        const int half = (width - 8) / 2;
        for (size_t n = 0; n < secondary.size(); ++n) {
            const bool alone = secondary.size() == 1;
            const int column = alone ? 0 : int(n % 2);
            // A new row begins whenever the column returns to 0. The third of three buttons thus
            // stands in the left half of a second row, while a single button takes the full width.
            if (n > 0 && column == 0) top += kButtonHeight + 8;
            const QRect rect(x + column * (half + 8), top, alone ? width : half, kButtonHeight);
            outlinedButton(c, rect, actionLabel(actions[size_t(secondary[n])], QStringLiteral("操作")), enabled,
                           secondary[n]);
        }
        // `top` is still at the upper edge of the last grid row, so that row's height is added
        // here.
        if (!secondary.empty()) top += kButtonHeight;
        for (size_t n = 0; n < primary.size(); ++n) {
            // The first primary button gets no gap above it when there is no grid.
            if (!secondary.empty() || n > 0) top += 8;
            const QRect rect(x, top, width, kButtonHeight);
            c.box(rect, 8, enabled ? kFormBlue : QColor(0xFFD8DEEA));
            const QString text = actionLabel(actions[size_t(primary[n])], QStringLiteral("确认"));
            const QFont font = c.font(AppTextRole::LabelLarge);
            c.text(QRect(x + 8, top + (kButtonHeight - c.textHeight(font, 0, text, false)) / 2, width - 16, 0), font,
                   enabled ? QColor(Qt::white) : kDim, text, Qt::AlignHCenter, true);
            if (enabled) c.hit(CardHitKind::action, primary[n], rect);
            top += kButtonHeight;
        }
        return top - y;
    }
    int left = x;
    const QFont font = c.font(AppTextRole::LabelLarge);
    for (int i = 0; i < int(actions.size()); ++i) {
        const QString text = actionLabel(actions[size_t(i)], QStringLiteral("操作"));
        // Capped at the available width, so a long label is elided instead of running out of the
        // card.
        const int buttonWidth = qMin(width, c.textWidth(font, text) + 32);
        // Wraps when the button would cross the right edge. In a width of 300, buttons of 140 and
        // 140 fit at 0 and 148; a third of 100 would start at 296, so it moves to the next row, 42
        // lower.
        if (left > x && left + buttonWidth > x + width) {
            left = x;
            top += kButtonHeight + 8;
        }
        outlinedButton(c, QRect(left, top, buttonWidth, kButtonHeight), text, enabled, i);
        left += buttonWidth + 8;
    }
    // `top` marks the last row's upper edge, hence the extra button height; without actions there
    // is no row to count.
    return actions.empty() ? 0 : top + kButtonHeight - y;
}

// Whether a block of a card that is not a summary draws anything.
bool blockDraws(const Json& block, const DynamicCardState& s, int index) {
    // Has to agree with what layoutBlock gives height to, since the rule between header and blocks
    // depends on it. These types take up room even without any text.
    const QString type = cardValueText(block, "type");
    if (type == u"divider" || type == u"keyValue" || type == u"kv") return true;
    const QString text = dynamicBlockText(block);
    if (type == u"notice")
        return !s.typingActive ||
               !revealSegment(s.segments, s.typingActive, s.typedChars, QStringLiteral("b:%1").arg(index), text).isEmpty();
    // Judged by the full text rather than the revealed part: during typing layoutBlock already
    // reserves a line for a text block of which nothing is shown yet.
    return !text.isEmpty();
}

int layoutBlock(CardCanvas& c, int x, int y, int width, const Json& block, const DynamicCardState& s, int index) {
    const QString type = cardValueText(block, "type");
    // The key under which the revealed part of this block is looked up; blockDraws builds the same
    // one, and the two must stay alike.
    const QString key = QStringLiteral("b:%1").arg(index);
    const QFont small = c.font(AppTextRole::BodySmall);
    if (type == u"divider") {
        c.rule(x, y + 6, width, c.colors().outlineVariant);
        // 6 above the rule, 1 for the rule and 6 below.
        return 13;
    }
    if (type == u"notice") {
        const QString text = revealSegment(s.segments, s.typingActive, s.typedChars, key, dynamicBlockText(block));
        // While typing, a notice not yet reached takes no room, so no empty coloured box appears
        // ahead of the text.
        if (s.typingActive && text.isEmpty()) return 0;
        const QFont font = c.font(AppTextRole::BodyMedium);
        // The padding of 10 on each side narrows the text and is added back to the height; it has
        // to match the offsets used when the text is drawn.
        const int height = c.textHeight(font, width - 20, text) + 20;
        c.box(QRectF(x, y, width, height), 8, dynamicNoticeColor(block));
        c.text(QRect(x + 10, y + 10, width - 20, 0), font, c.colors().onSurface, text);
        return height + 8;
    }
    if (type == u"keyValue" || type == u"kv") {
        int top = y;
        const Json* items = json::find(block, "items");
        for (const Json& item : cardMapList(items ? *items : Json())) {
            const Json* label = json::find(item, "label");
            const Json* value = json::find(item, "value");
            // Either pair of names is accepted: "key" and "text" step in when "label" or "value"
            // is missing or null. If neither is there, an empty text keeps the row at one line's
            // height.
            if (!label || label->is_null()) label = json::find(item, "key");
            if (!value || value->is_null()) value = json::find(item, "text");
            top += 2;
            const int a = c.text(QRect(x, top, 72, 0), small, c.colors().onSurfaceVariant, label ? json::textOf(*label) : QString());
            const int b = c.text(QRect(x + 72 + 12, top, width - 84, 0), c.font(AppTextRole::BodyMedium), c.colors().onSurface,
                                 value ? json::textOf(*value) : QString(), Qt::AlignRight);
            // Label and value wrap separately, so the taller of the two sets the row's height.
            top += qMax(a, b) + 2;
        }
        return top - y + 8;
    }
    const QString full = dynamicBlockText(block);
    if (full.isEmpty()) return 0;
    const QString shown = revealSegment(s.segments, s.typingActive, s.typedChars, key, full);
    // The height follows the revealed part, so the card grows while its text is typed out.
    return c.text(QRect(x, y, width, 0), c.font(AppTextRole::BodyMedium), c.colors().onSurface, shown) + 6;
}

int layoutHeader(CardCanvas& c, const QRect& box, int left, int inner, int y, const DynamicCardState& s) {
    const DynamicCardContent& card = s.card;
    const DynamicCardLook look = card.look();
    if (look == DynamicCardLook::summary) {
        // Without a title a summary has no header at all, and its badge and subtitle are not drawn
        // either.
        if (!card.title) return 0;
        const int x = box.left() + 16;
        const int width = box.width() - 32;
        int top = y + 16;
        const QString title = *card.title;
        c.box(QRectF(x, top, 36, 36), 8, QColor(0xFFEDF5FF));
        c.text(QRect(x, top + 8, 36, 0), c.font(AppTextRole::TitleMedium, 700), kBlue, title.left(1), Qt::AlignHCenter);
        const int textLeft = x + 36 + 10;
        const int textWidth = width - 46;
        const QFont titleFont = c.font(AppTextRole::TitleSmall, 700);
        // The title takes no more than its natural width, so that the badge can follow directly
        // after it.
        const int titleWidth = qMin(textWidth, c.textWidth(titleFont, title));
        int column = c.text(QRect(textLeft, top, titleWidth, 0), titleFont, kInk, title, Qt::AlignLeft, true);
        if (!card.badge.isEmpty()) {
            const QFont chipFont = c.font(AppTextRole::LabelSmall);
            const int chipWidth = c.textWidth(chipFont, card.badge) + 12;
            const int chipLeft = qMin(textLeft + titleWidth + 8, box.right() - 16 - chipWidth);
            c.box(QRectF(chipLeft, top + 1, chipWidth, column - 2), 4, QColor(0xFFEAF7EF));
            c.text(QRect(chipLeft + 6, top + 2, chipWidth - 12, 0), chipFont, QColor(0xFF16835A), card.badge);
        }
        if (!card.subtitle.isEmpty())
            column += 2 + c.text(QRect(textLeft, top + column + 2, textWidth, 0), c.font(AppTextRole::BodySmall), c.colors().outline,
                                 card.subtitle);
        // The tile of 36 sets the least height; a taller text column pushes the rule further down.
        top += qMax(36, column) + 14;
        c.rule(box.left(), top, box.width(), QColor(0xFFE5E5E5));
        return top + 1 - y;
    }
    if (look == DynamicCardLook::form) {
        const QFont chipFont = c.font(AppTextRole::LabelSmall);
        const QString chip = card.badge.isEmpty() ? QStringLiteral("待确认") : card.badge;
        const int chipWidth = c.textWidth(chipFont, chip) + 16;
        const int chipHeight = c.textHeight(chipFont, 0, chip, false) + 6;
        c.box(QRectF(left + inner - chipWidth, y + 4, chipWidth, chipHeight), chipHeight / 2.0, kFormTint);
        c.text(QRect(left + inner - chipWidth + 8, y + 7, chipWidth - 16, 0), chipFont, kFormBlue, chip);
        c.box(QRectF(left, y, 30, 30), 8, kFormTint);
        c.text(QRect(left, y + 6, 30, 0), c.font(AppTextRole::LabelLarge, 700), kFormBlue, QStringLiteral("AI"),
               Qt::AlignHCenter);
        const int textLeft = left + 30 + 10;
        // What remains after the tile with its gap (40), the chip and a gap of 8: an inner width
        // of 300 with a chip of 56 leaves 196.
        const int textWidth = inner - 40 - chipWidth - 8;
        int column = c.text(QRect(textLeft, y, textWidth, 0), c.font(AppTextRole::LabelLarge, 700), kFormBlue,
                            QStringLiteral("待确认保存"));
        if (card.title)
            column += 2 + c.text(QRect(textLeft, y + column + 2, textWidth, 0), c.font(AppTextRole::TitleSmall, 700), kInk,
                                 *card.title);
        if (!card.subtitle.isEmpty())
            column += 2 + c.text(QRect(textLeft, y + column + 2, textWidth, 0), c.font(AppTextRole::BodySmall), c.colors().outline,
                                 card.subtitle);
        return qMax(30, column);
    }
    int top = y;
    const bool choice = look == DynamicCardLook::choice;
    // The 18-wide ring plus a gap of 8. The subtitle is indented by the same amount, so it lines
    // up with the title.
    const int indent = choice ? 26 : 0;
    if (card.title) {
        const QFont titleFont = c.font(AppTextRole::TitleSmall);
        const int height = c.text(QRect(left + indent, top, inner - indent, 0), titleFont, c.colors().onSurface, *card.title);
        if (choice) {
            // Uses the height of one line, not of the whole title, so the marker stays beside the
            // first line when the title wraps.
            const qreal mid = top + QFontMetrics(titleFont).height() / 2.0;
            QColor ring = c.colors().primary;
            ring.setAlphaF(0.12);
            c.box(QRectF(left, mid - 9, 18, 18), 9, ring);
            c.box(QRectF(left + 5.5, mid - 3.5, 7, 7), 3.5, c.colors().primary);
        }
        top += height;
    }
    if (!card.subtitle.isEmpty()) {
        if (card.title) top += 3;
        top += c.text(QRect(left + indent, top, inner - indent, 0), c.font(AppTextRole::BodySmall),
                      c.colors().onSurfaceVariant, card.subtitle);
    }
    return top - y;
}

// A dynamic card is white in both themes, so it is laid out in the light theme whatever the
// window's: the dark theme's near-white ink and dark rules would not read on it.
const AppTheme& cardTheme(const MessageKindContext&) { return AppTheme::light(); }

}  // namespace

int layoutDynamicCard(CardCanvas& c, const QRect& box, const DynamicCardState& s) {
    const DynamicCardContent& card = s.card;
    // A credit report replaces the whole card: header, other blocks, inputs and actions are not
    // laid out here, and no frame is drawn. A negative index means there is none.
    if (card.creditBlock >= 0) return layoutCreditReport(c, box, card.blocks[size_t(card.creditBlock)], s.creditHintIndex);
    const DynamicCardLook look = card.look();
    const bool summary = look == DynamicCardLook::summary;
    const bool framed = look != DynamicCardLook::plain;
    const int pad = summary ? 0 : kCardPad;
    // A form card needs 6 more on the left, for its coloured stripe of 3 and a gap of 3. A form
    // 320 wide thus has a left inset of 20 and an inner width of 286.
    const int leftInset = pad + (look == DynamicCardLook::form ? 3 + 3 : 0);
    const int left = box.left() + leftInset;
    const int inner = box.width() - leftInset - pad;

    // Runs once to measure and, when painting, once more to draw, so `y` is local and all drawing
    // goes through `p`.
    auto content = [&](CardCanvas& p) {
        int y = box.top() + pad;
        y += layoutHeader(p, box, left, inner, y, s);
        bool anyBlock = false;
        // The separating rule is drawn only if something will stand below it; a card whose sole
        // block is a notice not yet reached gets none.
        for (int i = 0; i < int(card.blocks.size()) && !summary; ++i) anyBlock = anyBlock || blockDraws(card.blocks[size_t(i)], s, i);
        if (!summary && anyBlock) {
            y += 9;
            p.rule(left, y, inner, p.colors().outlineVariant);
            y += 1 + 9;
        }
        for (int i = 0; i < int(card.blocks.size()); ++i) {
            const Json& block = card.blocks[size_t(i)];
            y += summary ? layoutCustomerSummaryBlock(p, box.left(), y, box.width(), block)
                         : layoutBlock(p, left, y, inner, block, s, i);
        }
        // A cursor mark stands after the text until typing is done. Inputs and actions are held
        // back until then, so the card gets taller when they appear.
        if (!s.typingDone()) y += p.text(QRect(left, y, inner, 0), p.font(AppTextRole::BodyMedium), kFormBlue, QStringLiteral("▋"));
        // A summary has no padding of its own because its blocks span the full width, so its
        // inputs and actions bring a margin of 16.
        const int sideX = summary ? box.left() + 16 : left;
        const int sideWidth = summary ? box.width() - 32 : inner;
        if (!card.inputs.empty() && s.typingDone()) y += layoutInputsPanel(p, sideX, y, sideWidth, s);
        if (!card.actions.empty() && s.typingDone()) {
            y += 8;
            y += layoutActions(p, sideX, y, sideWidth, s);
            // With a padding of 0, a summary needs its space at the bottom added here: 14 below
            // actions, otherwise 8.
            if (summary) y += 14;
        } else if (summary) {
            y += 8;
        }
        // The bar adds 12 to the height, so a card changes size when a submission starts and again
        // when it ends.
        if (s.submitting) {
            y += 10;
            p.box(QRectF(sideX, y, sideWidth, 2), 1, p.colors().surfaceContainerHighest);
            p.box(QRectF(sideX, y, sideWidth * 0.4, 2), 1, p.colors().primary);
            y += 2;
        }
        return y + pad - box.top();
    };

    // When measuring, the content runs on `c` itself, so that its hit list and text log are
    // filled.
    if (!c.painting()) return content(c) + (framed ? kShadowRoom : 0);
    CardCanvas measure(nullptr, c.theme());
    // The frame must be painted before the content it lies behind, so the height is found first on
    // a canvas that draws and records nothing.
    const int height = content(measure);
    const QRectF frame(box.left(), box.top(), box.width(), height);
    if (framed) {
        // A soft shadow below the card.
        for (int i = 1; i <= 3; ++i) {
            QColor shade = kShadow;
            // The copies get fainter as they move down: alpha 22 at offset 1, 18 at 2 and 14 at 3.
            // The white card painted afterwards covers all but their lower edge.
            shade.setAlpha(kShadow.alpha() + 4 * (4 - i));
            c.box(frame.adjusted(1, i, -1, i), 10, shade);
        }
    }
    c.box(frame, 10, Qt::white, framed ? kCardBorder : QColor());
    if (look == DynamicCardLook::form) {
        c.painter()->save();
        // Clipping to the rounded frame makes the straight stripe follow the card's corners.
        QPainterPath clip;
        clip.addRoundedRect(frame, 10, 10);
        c.painter()->setClipPath(clip);
        c.painter()->fillRect(QRectF(box.left(), box.top(), 3, height), kFormBlue);
        c.painter()->restore();
    }
    return content(c) + (framed ? kShadowRoom : 0);
}

QSize CustomerCardView::measure(const ChatMessage& message, int maxWidth, const MessageKindContext& context) const {
    CardCanvas canvas(nullptr, context.theme ? *context.theme : AppTheme::light());
    const int width = qMin(maxWidth, kCustomerCardWidth);
    // The box has no height yet; the layout works from its position and width and returns the
    // height.
    return QSize(width, layoutCustomerCard(canvas, QRect(0, 0, width, 0), message.payload()));
}

void CustomerCardView::paint(QPainter& painter, const QRect& box, const ChatMessage& message,
                             const MessageKindContext& context) const {
    CardCanvas canvas(&painter, context.theme ? *context.theme : AppTheme::light());
    layoutCustomerCard(canvas, box, message.payload());
}

bool CustomerCardView::clickableAt(const ChatMessage& message, const QRect& box, const QPoint& point) const {
    std::vector<CardHit> hits;
    // The card is laid out again without a painter just to collect its hits, so `box` must be the
    // one it was painted in.
    CardCanvas canvas(nullptr, AppTheme::light(), &hits);
    layoutCustomerCard(canvas, box, message.payload());
    return cardHitAt(hits, point).has_value();
}

bool CustomerCardView::click(const ChatMessage& message, const QRect& box, const QPoint& point, QWidget*) const {
    if (!clickableAt(message, box, point)) return false;
    const Json* link = json::find(message.payload(), "linkUrl");
    // A payload without a link passes an empty text on, which leaves the answer to the port.
    if (env_->port.openUrl) env_->port.openUrl(link ? json::textOf(*link).trimmed() : QString());
    return true;
}

QSize DynamicCardView::measure(const ChatMessage& message, int maxWidth, const MessageKindContext& context) const {
    if (!env_->store) return {};
    const DynamicCardState& state = env_->store->stateFor(message);
    // The state names the width the card wants, and a narrow timeline reduces it.
    const int width = qMin(maxWidth, state.card.width());
    CardCanvas canvas(nullptr, cardTheme(context));
    return QSize(width, layoutDynamicCard(canvas, QRect(0, 0, width, 0), state));
}

void DynamicCardView::paint(QPainter& painter, const QRect& box, const ChatMessage& message,
                            const MessageKindContext& context) const {
    if (!env_->store) return;
    CardCanvas canvas(&painter, cardTheme(context));
    layoutDynamicCard(canvas, box, env_->store->stateFor(message));
}

std::vector<CardHit> DynamicCardView::hits(const ChatMessage& message, const QRect& box,
                                           const MessageKindContext& context) const {
    std::vector<CardHit> hits;
    if (!env_->store) return hits;
    // The same theme as in paint gives the same fonts, and with them the same rectangles.
    CardCanvas canvas(nullptr, cardTheme(context), &hits);
    layoutDynamicCard(canvas, box, env_->store->stateFor(message));
    return hits;
}

bool DynamicCardView::clickableAt(const ChatMessage& message, const QRect& box, const QPoint& point) const {
    const auto hit = cardHitAt(hits(message, box, {}), point);
    if (!hit || !env_->store) return false;
    // Buttons leave a hit only while they are enabled, but fields leave one in either state, so an
    // input needs this second look.
    if (hit->kind != CardHitKind::input) return true;
    const DynamicCardState& state = env_->store->stateFor(message);
    return dynamicInputEnabled(state.card.inputs.at(size_t(hit->index)), state.submitting, state.consumed);
}

bool DynamicCardView::click(const ChatMessage& message, const QRect& box, const QPoint& point, QWidget* viewport) const {
    // Past this check both the hit and the store exist, which the lines below rely on when they
    // dereference them.
    if (!clickableAt(message, box, point)) return false;
    const auto hit = cardHitAt(hits(message, box, {}), point);
    DynamicCardStore* store = env_->store;
    switch (hit->kind) {
    case CardHitKind::creditChip:
        store->setCreditHint(message, hit->index);
        return true;
    case CardHitKind::input:
        // Without editors the click still counts as taken, though nothing opens.
        if (env_->editors) env_->editors->open(message, hit->index, hit->rect, viewport);
        return true;
    case CardHitKind::action:
        // The action runs on as a coroutine while click returns at once; its progress shows
        // through the card's state.
        fireAndForget(store->runAction(message, hit->index, env_->port), QStringLiteral("card action"));
        return true;
    case CardHitKind::link:
        return false;
    }
    return false;
}

void registerCardMessageKinds(MessageKindRegistry& registry, std::shared_ptr<CardEnvironment> environment) {
    // Both views share one environment, and through it the same port, store and editors.
    registry.add(QStringLiteral("customer_card"), std::make_shared<CustomerCardView>(environment));
    registry.add(QStringLiteral("dynamic_card"), std::make_shared<DynamicCardView>(environment));
}

}  // namespace orvane
