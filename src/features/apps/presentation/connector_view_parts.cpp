/*
 * Paints and lays out three custom widgets: a grid of skill tiles, a bordered block of list rows,
 * and a row that wraps its child widgets. The grid and the list paint their entries themselves;
 * one geometry function, tileRect or rowRect, serves both painting and hit testing, so what is
 * drawn and what reacts to the mouse agree. Mouse moves keep hovered_ up to date, with -1 for no
 * entry, and a left release over an entry hands its JSON object to the callback. The wrapping row
 * uses a single arrange pass both to measure and to place its children.
 */
#include "features/apps/presentation/connector_view_parts.h"
#include "core/widgets/app_plain_text.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "domain/apps/connector_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace orvane {

namespace {

constexpr int kListRowHeight = 48;
constexpr int kListRowTallHeight = 62;
constexpr int kListPadding = 14;
constexpr qreal kTileRadius = 10;

// Tiles take these in turn, so tile 9 shows entry 1 again. The length has to match the modulus in
// tileIcon.
const char32_t kSkillIcons[8] = {AppIcons::kSearch,   AppIcons::kUserPlus, AppIcons::kCalendar, AppIcons::kMessagesSquare,
                                 AppIcons::kFolder,   AppIcons::kStar,     AppIcons::kIdCard,   AppIcons::kClipboardCheck};

// The first key present wins, so "label" hides "title" even when its text is empty; the fixed
// caption is for skills with neither key.
QString skillCaption(const Json& skill) {
    for (const char* key : {"label", "title"}) {
        if (const Json* value = json::findPresent(skill, key)) return json::textOf(*value);
    }
    return QStringLiteral("操作");
}

// Leaves its own font and pen set on the painter, so callers must set both again before drawing
// text.
void drawGlyph(QPainter& p, const QRectF& rect, char32_t glyph, int size, const QColor& color) {
    QFont font(AppTheme::iconFontFamily());
    font.setPixelSize(size);
    p.setFont(font);
    p.setPen(color);
    p.drawText(rect, Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
}

// At most two lines of `text` centred in `rect`, the second cut with an ellipsis.
void drawTwoLines(QPainter& p, const QRectF& rect, const QString& text) {
    const QFontMetricsF metrics(p.font());
    QTextLayout layout(text, p.font());
    layout.beginLayout();
    QStringList lines;
    for (int i = 0; i < 2; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(rect.width());
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    // Characters left over after two lines mean the text was cut. The second line is then rebuilt
    // from everything after the first, so the ellipsis falls at the real edge: with 40 characters
    // wrapped as 15 and 14, it is elided from the text starting at character 15.
    if (lines.size() == 2 && lines[0].size() + lines[1].size() < text.size())
        lines[1] = elidedShownLine(metrics, text.mid(lines[0].size()), Qt::ElideRight, rect.width());
    const qreal lineHeight = metrics.height();
    qreal y = rect.top() + (rect.height() - lineHeight * lines.size()) / 2;
    for (const QString& line : lines) {
        p.drawText(QRectF(rect.left(), y, rect.width(), lineHeight), Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += lineHeight;
    }
}

}  // namespace

ConnectorSkillGrid::ConnectorSkillGrid(std::vector<Json> skills, std::function<void(const Json&)> onTap,
                                       QWidget* parent)
    : QWidget(parent), skills_(std::move(skills)), onTap_(std::move(onTap)) {
    // Without tracking, Qt sends move events only while a button is held, and hovering would go
    // unnoticed.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

int ConnectorSkillGrid::columns() const { return connectorGridColumns(width()); }

// Tiles fill row by row, and the integer division may leave a few pixels free at the right. At
// width 440 there are 3 columns of (440 - 20) / 3 = 140, so tile 4 is in row 1, column 1, at x 150
// and y 92.
QRect ConnectorSkillGrid::tileRect(int index) const {
    const int cols = columns();
    const int tileWidth = (width() - (cols - 1) * kTileGap) / cols;
    const int row = index / cols, col = index % cols;
    return QRect(col * (tileWidth + kTileGap), row * (kTileHeight + kTileGap), tileWidth, kTileHeight);
}

QString ConnectorSkillGrid::tileCaption(int index) const { return skillCaption(skills_.at(size_t(index))); }
char32_t ConnectorSkillGrid::tileIcon(int index) const { return kSkillIcons[index % 8]; }

// Must use the same column rule and tile sizes as tileRect, or the last row is cut off. Rows are
// rounded up: 7 skills in 3 columns need 3 rows, which is 3 * 82 + 2 * 10 = 266.
int ConnectorSkillGrid::heightForWidth(int width) const {
    if (skills_.empty()) return 0;
    const int cols = connectorGridColumns(width);
    const int rows = (int(skills_.size()) + cols - 1) / cols;
    return rows * kTileHeight + (rows - 1) * kTileGap;
}

QSize ConnectorSkillGrid::sizeHint() const { return QSize(440, heightForWidth(440)); }

void ConnectorSkillGrid::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::of(this);
    const AppColors& c = theme.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < tileCount(); ++i) {
        // The half-pixel inset centres the one-pixel outline on whole pixels, which keeps it sharp
        // under antialiasing and inside the tile.
        const QRectF r = QRectF(tileRect(i)).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(c.outlineVariant, 1));
        p.setBrush(i == hovered_ && onTap_ ? c.surfaceContainerHighest : c.surface);
        p.drawRoundedRect(r, kTileRadius, kTileRadius);
        const QRectF iconBox(r.center().x() - 15, r.top() + 10, 30, 30);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(c.primary, 0.12));
        p.drawRoundedRect(iconBox, 8, 8);
        drawGlyph(p, iconBox, tileIcon(i), 16, c.primary);
        p.setFont(theme.font(AppTextRole::BodySmall));
        p.setPen(c.onSurface);
        drawTwoLines(p, QRectF(r.left() + 6, iconBox.bottom() + 2, r.width() - 12, r.bottom() - iconBox.bottom() - 6),
                     tileCaption(i));
    }
}

void ConnectorSkillGrid::mouseMoveEvent(QMouseEvent* event) {
    int hit = -1;
    for (int i = 0; i < tileCount(); ++i)
        if (tileRect(i).contains(event->position().toPoint())) hit = i;
    if (hit != hovered_) {
        hovered_ = hit;
        setCursor(hit >= 0 && onTap_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void ConnectorSkillGrid::leaveEvent(QEvent*) {
    hovered_ = -1;
    update();
}

void ConnectorSkillGrid::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !onTap_) return;
    for (int i = 0; i < tileCount(); ++i) {
        if (!tileRect(i).contains(event->position().toPoint())) continue;
        // The skill and the callback are copied first because the handler may replace onTap_ or
        // destroy this grid while it runs; no member is touched after the call.
        const Json skill = skills_[size_t(i)];
        const auto tap = onTap_;
        tap(skill);
        return;
    }
}

ConnectorListBlock::ConnectorListBlock(std::vector<Json> rows, std::function<void(const Json&)> onTap, QWidget* parent)
    : QWidget(parent), rows_(std::move(rows)), onTap_(std::move(onTap)) {
    setMouseTracking(true);
    // Parallel to rows_, index for index. Worked out once here, because painting and each mouse
    // move ask for it.
    for (const Json& row : rows_) tappable_.push_back(!ConnectorAction::fromJson(row).type.isEmpty());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int ConnectorListBlock::rowHeight(int index) const {
    const Json& row = rows_[size_t(index)];
    return json::firstText(row, {"subtitle", "desc"}).isEmpty() ? kListRowHeight : kListRowTallHeight;
}

// Row heights differ, so the top is the sum of all rows above, starting at 1 to clear the border.
// A plain row followed by one with a subtitle gives tops 1 and 49, and sizeHint adds up to 2 + 48
// + 62 = 112.
QRect ConnectorListBlock::rowRect(int index) const {
    int y = 1;
    for (int i = 0; i < index; ++i) y += rowHeight(i);
    return QRect(1, y, width() - 2, rowHeight(index));
}

// The dash marks a row that has neither key; a key that is present with empty text does not get
// it.
QString ConnectorListBlock::rowTitle(int index) const {
    const QString title = json::firstText(rows_[size_t(index)], {"title", "label"});
    return json::findPresent(rows_[size_t(index)], "title") || json::findPresent(rows_[size_t(index)], "label")
               ? title
               : QStringLiteral("—");
}

bool ConnectorListBlock::rowTappable(int index) const { return tappable_[size_t(index)]; }

QSize ConnectorListBlock::sizeHint() const {
    int height = 2;
    for (int i = 0; i < rowCount(); ++i) height += rowHeight(i);
    return QSize(320, height);
}

void ConnectorListBlock::paintEvent(QPaintEvent*) {
    const AppTheme& theme = AppTheme::of(this);
    const AppColors& c = theme.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.outlineVariant, 1));
    p.setBrush(c.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    for (int i = 0; i < rowCount(); ++i) {
        const QRect r = rowRect(i);
        const Json& row = rows_[size_t(i)];
        if (i == hovered_ && tappable_[size_t(i)]) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.surfaceContainerHighest);
            p.drawRect(r.adjusted(0, 0, 0, -1));
        }
        if (i > 0) {
            p.setPen(QPen(c.divider, 1));
            p.drawLine(r.left() + kListPadding, r.top(), r.right() - kListPadding, r.top());
        }
        // `right` is the free right edge and moves left as the chevron and the trailing text take
        // their share; the title and subtitle are elided to what remains. In a 320 wide block it
        // starts at 318 - 14 = 304, a chevron brings it to 282, and the text gets 282 - 1 - 14 =
        // 267.
        int right = r.right() - kListPadding;
        if (tappable_[size_t(i)]) {
            drawGlyph(p, QRectF(right - 16, r.top(), 16, r.height()), AppIcons::kChevronRight, 16, c.onSurfaceVariant);
            right -= 22;
        }
        const QString trailing = connectorTrimmedText(row, "trailing");
        p.setFont(theme.font(AppTextRole::BodySmall));
        if (!trailing.isEmpty()) {
            const int w = p.fontMetrics().horizontalAdvance(trailing);
            p.setPen(c.onSurfaceVariant);
            p.drawText(QRect(right - w, r.top(), w, r.height()), Qt::AlignVCenter | Qt::AlignRight, trailing);
            right -= w + 10;
        }
        const QString subtitle = json::firstText(row, {"subtitle", "desc"});
        const int textWidth = right - r.left() - kListPadding;
        p.setFont(theme.font(AppTextRole::BodyMedium));
        p.setPen(c.onSurface);
        const QFontMetrics titleMetrics(p.font());
        const QRect titleRect(r.left() + kListPadding, subtitle.isEmpty() ? r.top() : r.top() + 10, textWidth,
                              subtitle.isEmpty() ? r.height() : titleMetrics.height());
        p.drawText(titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                   elidedShownLine(titleMetrics, rowTitle(i), Qt::ElideRight, textWidth));
        if (!subtitle.isEmpty()) {
            p.setFont(theme.font(AppTextRole::BodySmall));
            p.setPen(c.onSurfaceVariant);
            p.drawText(
                QRect(r.left() + kListPadding, titleRect.bottom() + 4, textWidth, p.fontMetrics().height()),
                Qt::AlignLeft, elidedShownLine(p.fontMetrics(), subtitle, Qt::ElideRight, textWidth));
        }
    }
}

void ConnectorListBlock::mouseMoveEvent(QMouseEvent* event) {
    int hit = -1;
    for (int i = 0; i < rowCount(); ++i)
        if (rowRect(i).contains(event->position().toPoint())) hit = i;
    if (hit != hovered_) {
        hovered_ = hit;
        setCursor(hit >= 0 && tappable_[size_t(hit)] ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

void ConnectorListBlock::leaveEvent(QEvent*) {
    hovered_ = -1;
    update();
}

void ConnectorListBlock::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !onTap_) return;
    for (int i = 0; i < rowCount(); ++i) {
        if (!rowRect(i).contains(event->position().toPoint()) || !tappable_[size_t(i)]) continue;
        // Copied for the same reason as in the grid: the handler may end this widget's life.
        const Json row = rows_[size_t(i)];
        const auto tap = onTap_;
        tap(row);
        return;
    }
}

ConnectorWrapRow::ConnectorWrapRow(QWidget* parent) : QWidget(parent) {
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The row becomes the parent and so the owner of the widget. Its position is set by the arrange
// pass in resizeEvent; here the parent layout is told that the height may have changed.
void ConnectorWrapRow::addWidget(QWidget* widget) {
    widget->setParent(this);
    items_.append(widget);
    updateGeometry();
}

// Returns the height needed at `width` and moves the children only when `apply` is set, so
// measuring and placing cannot disagree. For 30 high items 90, 90 and 60 wide in a width of 200,
// the third would reach 196 + 60, so it starts a second line at y 38 and the result is 68.
int ConnectorWrapRow::arrange(int width, bool apply) const {
    int x = 0, y = 0, lineHeight = 0;
    for (QWidget* item : items_) {
        const QSize hint = item->sizeHint();
        const int w = std::min(hint.width(), std::max(width, 1));
        // The x > 0 test keeps an item as wide as the row from leaving an empty line above itself.
        if (x > 0 && x + w > width) {
            x = 0;
            y += lineHeight + kSpacing;
            lineHeight = 0;
        }
        if (apply) item->setGeometry(x, y, w, hint.height());
        x += w + kSpacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return items_.isEmpty() ? 0 : y + lineHeight;
}

int ConnectorWrapRow::heightForWidth(int width) const { return arrange(width, false); }
QSize ConnectorWrapRow::sizeHint() const { return QSize(320, heightForWidth(std::max(width(), 320))); }
QSize ConnectorWrapRow::minimumSizeHint() const { return QSize(0, heightForWidth(std::max(width(), 1))); }
void ConnectorWrapRow::resizeEvent(QResizeEvent*) { arrange(width(), true); }

}  // namespace orvane

#include "moc_connector_view_parts.cpp"
