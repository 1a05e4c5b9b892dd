/*
 * Shows rows of typed cells in one QListView, painted by a delegate, and turns mouse releases into
 * row and button callbacks. Rows enter through setRows into the model, and the delegate reads them
 * there for painting and for hit tests. Header, painting, hit tests and buttonRect share
 * columnRects, and buttons also share buttonRects, so a change to the geometry belongs in those
 * two. One row may be opened with a detail widget: heightOfRow makes room for it and placeDetail
 * moves it there. The layout must therefore be redone before placeDetail reads the row's box.
 */
#include "features/company/presentation/company_table.h"
#include "core/widgets/app_plain_text.h"

#include "core/theme/app_theme.h"
#include "features/company/presentation/company_pane_kit.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_icon.h"
#include "features/chat/presentation/workspace/row_avatar_cache.h"

#include <QCoreApplication>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kTableAvatarGap = 10;
// Taken off the right of each column box in paint, editorEvent and buttonRect alike. If one of
// them left it out, right-aligned buttons would be drawn 8 pixels away from where clicks look for
// them.
constexpr int kTableCellGap = 8;
constexpr int kTableDot = 8;
constexpr int kTableButtonPad = 12;
constexpr int kTableAvatarRadius = 8;
constexpr int kTableSmallText = 12;
constexpr int kTableBodyText = 14;
constexpr int kTableIconSize = 14;
constexpr int kTableTagGap = 8;
const QColor kTableHeaderFill(0xFFF4F4F4);
const QColor kTableHeaderFillDark(0xFF2A2A2A);
const QColor kTableHeaderText(0xFF6F6F6F);
const QColor kTableTile(0xFF0F62FE);

// Keeps no copy of the columns: it asks the table for titles and boxes at each paint.
class TableHeader : public QWidget {
public:
    TableHeader(CompanyTable* table, int height) : QWidget(table), table_(table) { setFixedHeight(height); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const bool dark = AppTheme::isDarkFor(this);
        painter.fillRect(rect(), dark ? kTableHeaderFillDark : kTableHeaderFill);
        QFont font = painter.font();
        font.setPixelSize(kTableSmallText);
        font.setWeight(QFont::DemiBold);
        painter.setFont(font);
        painter.setPen(kTableHeaderText);
        const QList<QRect> boxes = table_->columnRects(width(), 0, height());
        // columnRects gives one box per column in the same order, so `i` is valid in both lists.
        for (int i = 0; i < boxes.size(); ++i) {
            const CompanyTableColumn& column = table_->columns()[i];
            painter.drawText(
                boxes[i], Qt::AlignVCenter | (column.alignRight ? Qt::AlignRight : Qt::AlignLeft),
                elidedShownLine(painter.fontMetrics(), column.title, Qt::ElideRight, boxes[i].width()));
        }
        // Drawn after the fill, in the header's last pixel row, so the fill does not cover it.
        painter.fillRect(QRect(0, height() - 1, width(), 1), AppTheme::of(this).colors().divider);
    }

private:
    CompanyTable* table_;
};

// The text form of a cell, shared by the model's display role and cellTexts. Two buttons "Edit"
// and "Remove" give "Edit|Remove", an identity with a second line gives "name\nsub", and a text
// with tags "a" and "b" gives "text a b".
QString cellText(const CompanyTableCell& cell) {
    switch (cell.kind) {
        case CompanyTableCell::Kind::Buttons: {
            QStringList labels;
            for (const CompanyTableButton& b : cell.buttons) labels << b.label;
            return labels.join(QLatin1Char('|'));
        }
        case CompanyTableCell::Kind::Identity:
            return cell.sub.isEmpty() ? cell.text : cell.text + QLatin1Char('\n') + cell.sub;
        default:
            // Also serves Dot and Empty cells; an Empty cell without text gives an empty string.
            return cell.tags.isEmpty() ? cell.text : cell.text + QLatin1Char(' ') + cell.tags.join(QLatin1Char(' '));
    }
}

}  // namespace

// Leaves `color` invalid, which makes paint choose between the theme's grey and normal text colour
// by `grey`.
CompanyTableCell CompanyTableCell::plain(const QString& text, bool grey, bool small) {
    CompanyTableCell c;
    c.kind = Kind::Text;
    c.text = text;
    c.grey = grey;
    c.small = small;
    return c;
}

// `avatarName` is kept apart from the shown name because it goes to the avatar painter, not into
// the text. `bold` affects the name only: paint builds the second line's font from the unbolded
// base.
CompanyTableCell CompanyTableCell::identity(const QString& name, const QString& avatarName,
                                            const QString& avatarUrl, const QString& sub, int avatarSize) {
    CompanyTableCell c;
    c.kind = Kind::Identity;
    c.text = name;
    c.bold = true;
    c.avatarName = avatarName;
    c.avatarUrl = avatarUrl;
    c.sub = sub;
    c.avatarSize = avatarSize;
    return c;
}

CompanyTableCell CompanyTableCell::dot(const QString& label, const QColor& color) {
    CompanyTableCell c;
    c.kind = Kind::Dot;
    c.text = label;
    c.color = color;
    return c;
}

// Right-aligned, so the buttons of different rows end at the same edge however long their labels
// are.
CompanyTableCell CompanyTableCell::actions(QList<CompanyTableButton> buttons) {
    CompanyTableCell c;
    c.kind = Kind::Buttons;
    c.buttons = std::move(buttons);
    c.alignRight = true;
    return c;
}

// ---- model ----

void CompanyTableModel::setRows(QList<CompanyTableRow> rows) {
    beginResetModel();  // every answer replaces the whole list
    // The swap must stay between the two reset calls: the view then drops its indexes and sizes of
    // the old list instead of using them on the new one.
    rows_ = std::move(rows);
    endResetModel();
}

// A flat list: a valid parent is a row, and rows have no children.
int CompanyTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_.size();
}

QVariant CompanyTableModel::data(const QModelIndex& index, int role) const {
    // Only the display role has a value. The delegate does not go through here; it reads rows()
    // directly to get whole cells.
    if (!index.isValid() || index.row() >= rows_.size() || role != Qt::DisplayRole) return {};
    QStringList texts;
    for (const CompanyTableCell& c : rows_[index.row()]) texts << cellText(c);
    return texts.join(QLatin1Char('\t'));
}

// ---- delegate ----

CompanyTableDelegate::CompanyTableDelegate(CompanyTable* table) : QStyledItemDelegate(table), table_(table) {}

QSize CompanyTableDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    // Rows are as wide as the list shows: a width kept from a wider window would scroll the
    // narrowed table sideways and hide its right-hand buttons.
    const int width = table_->view()->viewport()->width();
    // Differs between rows only for the one with a detail, which is why setDetail may leave
    // uniform item sizes on while there is none.
    return {width, table_->heightOfRow(index.row(), width)};
}

// Places the buttons of a cell side by side, centred vertically. `metrics` must belong to the font
// the labels are painted in, or the hit boxes drift from the drawn ones. Nothing is shrunk:
// right-aligned buttons wider than the box run out of it to the left.
QList<QRect> CompanyTableDelegate::buttonRects(const CompanyTableCell& cell, const QRect& box,
                                               const QFontMetrics& metrics) {
    QList<QRect> rects;
    int widthSum = 0;
    QList<int> widths;
    for (const CompanyTableButton& b : cell.buttons) {
        widths << metrics.horizontalAdvance(b.label) + 2 * kTableButtonPad;
        widthSum += widths.last();
    }
    // Gaps lie only between buttons, and qMax keeps the count from going to -1 for a cell without
    // any.
    widthSum += qMax(0, static_cast<int>(widths.size()) - 1) * CompanyTable::kButtonGap;
    // right() is the last pixel inside the box, hence the + 1. With labels 30 and 40 wide, the
    // buttons are 54 and 64 and the sum with the gap is 126; in a box covering 100 to 299 they
    // start at 174 and 236, and the last one ends at 299.
    int x = cell.alignRight ? box.right() + 1 - widthSum : box.left();
    const int y = box.center().y() - CompanyTable::kButtonHeight / 2;
    for (int w : widths) {
        rects << QRect(x, y, w, CompanyTable::kButtonHeight);
        x += w + CompanyTable::kButtonGap;
    }
    return rects;
}

void CompanyTableDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    // The cast holds only while the view's model is the CompanyTableModel itself; a proxy model in
    // between would break it here and in editorEvent.
    const auto& rows = static_cast<const CompanyTableModel*>(index.model())->rows();
    if (index.row() >= rows.size()) return;
    const CompanyTableRow& row = rows[index.row()];
    const AppTheme& theme = AppTheme::of(option.widget);
    const QColor text = theme.colors().onSurface;
    const QColor grey = theme.colors().onSurfaceVariant;
    // Paired with the restore at the end, so that pen, brush, font and opacity do not leak into
    // the next row.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The bottom of the whole item, so an opened row has its line below the detail and not between
    // the cells and the detail.
    painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1),
                      theme.colors().divider);
    // Cells stay in the top part of an opened row. columnRects takes just the width, top and
    // height, so x counts from the viewport's left edge.
    const QRect rowBox = table_->cellsBox(option.rect);
    const QList<QRect> boxes = table_->columnRects(rowBox.width(), rowBox.top(), rowBox.height());
    QFont base = option.font;
    base.setPixelSize(kTableBodyText);
    // Both bounds matter: a row with fewer cells than columns leaves the rest blank, and cells
    // beyond the last column are not drawn.
    for (int i = 0; i < row.size() && i < boxes.size(); ++i) {
        const CompanyTableCell& cell = row[i];
        QRect box = boxes[i].adjusted(0, 0, -kTableCellGap, 0);
        QFont font = base;
        if (cell.small) font.setPixelSize(kTableSmallText);
        if (cell.bold) font.setWeight(QFont::DemiBold);
        painter->setFont(font);
        switch (cell.kind) {
            case CompanyTableCell::Kind::Empty:
                break;
            case CompanyTableCell::Kind::Text: {
                // The cell's own colour wins over `grey`, and `grey` over the theme's text colour.
                painter->setPen(cell.color.isValid() ? cell.color : cell.grey ? grey : text);
                if (cell.icon) {
                    const QRectF icon(box.left(), box.center().y() - kTableIconSize / 2.0, kTableIconSize,
                                      kTableIconSize);
                    AppIcon::paint(*painter, icon, cell.icon, kTableIconSize, grey);
                    // The text starts 14 + 4 = 18 pixels further right; every branch below uses
                    // the narrowed box.
                    box.setLeft(box.left() + kTableIconSize + 4);
                }
                const Qt::Alignment align =
                    Qt::AlignVCenter | (cell.alignRight ? Qt::AlignRight : Qt::AlignLeft);
                if (cell.maxLines > 1) {
                    const QFontMetrics m = painter->fontMetrics();
                    const int lineHeight = m.lineSpacing();
                    // A block of maxLines lines centred on the cell: with a line spacing of 20 and
                    // two lines it is 40 high and starts 20 above the centre.
                    const QRect textBox(box.left(), box.center().y() - lineHeight * cell.maxLines / 2,
                                        box.width(), lineHeight * cell.maxLines);
                    QString shown = cell.text;
                    // Text that fits when wrapped is drawn whole. Otherwise it is cut to the
                    // summed width of the lines, less two average characters for the room word
                    // wrap leaves at line ends: 200 wide, two lines and 8 per character give 2 *
                    // 200 - 16 = 384.
                    if (m.boundingRect(textBox, Qt::TextWordWrap, shown).height() > textBox.height())
                        shown = elidedShownLine(m, shown, Qt::ElideRight,
                                                box.width() * cell.maxLines - m.averageCharWidth() * 2);
                    painter->drawText(textBox, align | Qt::TextWordWrap, shown);
                } else if (!cell.tags.isEmpty()) {
                    // The tags stay whole; the text gives way.
                    QFont tagFont = base;
                    tagFont.setPixelSize(kTableSmallText);
                    // Tags are measured in their own small font and the text in the cell's font;
                    // mixing the two metrics would make them overlap or leave holes.
                    const QFontMetrics tm(tagFont);
                    int tagsWidth = 0;
                    for (const QString& tag : cell.tags) tagsWidth += kTableTagGap + tm.horizontalAdvance(tag);
                    const QFontMetrics m = painter->fontMetrics();
                    const QString shown =
                        elidedShownLine(m, cell.text, Qt::ElideRight, qMax(0, box.width() - tagsWidth));
                    painter->drawText(box, Qt::AlignVCenter | Qt::AlignLeft, shown);
                    // Tags follow the end of the shown text, not the column's right edge, so this
                    // branch draws from the left whatever `alignRight` says.
                    int x = box.left() + m.horizontalAdvance(shown);
                    painter->setFont(tagFont);
                    painter->setPen(kCompanyBlue);
                    for (const QString& tag : cell.tags) {
                        x += kTableTagGap;
                        const int w = tm.horizontalAdvance(tag);
                        painter->drawText(QRect(x, box.top(), w, box.height()), Qt::AlignVCenter | Qt::AlignLeft, tag);
                        x += w;
                    }
                } else {
                    painter->drawText(
                        box, align,
                        elidedShownLine(painter->fontMetrics(), cell.text, Qt::ElideRight, box.width()));
                }
                break;
            }
            case CompanyTableCell::Kind::Identity: {
                const QRectF avatar(box.left(), box.center().y() - cell.avatarSize / 2.0, cell.avatarSize,
                                    cell.avatarSize);
                // Found as a child of the table, where the constructor puts it. Its `loaded`
                // signal repaints the list, so an image that arrives later shows without new rows.
                auto* cache = table_->findChild<RowAvatarCache*>();
                // A blank URL never reaches the cache; the painter then gets a null image along
                // with the name and tile colour.
                const QImage image =
                    cache && !cell.avatarUrl.trimmed().isEmpty() ? cache->image(cell.avatarUrl) : QImage();
                AppAvatar::paintImageOrTile(*painter, avatar, image, cell.avatarName, kTableTile,
                                            kTableAvatarRadius);
                const QRect textBox = box.adjusted(cell.avatarSize + kTableAvatarGap, 0, 0, 0);
                painter->setPen(text);
                const QFontMetrics m = painter->fontMetrics();
                if (cell.sub.isEmpty()) {
                    painter->drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                                      elidedShownLine(m, cell.text, Qt::ElideRight, textBox.width()));
                } else {
                    // The name's box ends one pixel above the centre and the second line starts
                    // two below it, which leaves two pixels between them.
                    const QRect top(textBox.left(), textBox.center().y() - m.height(), textBox.width(),
                                    m.height());
                    painter->drawText(top, Qt::AlignBottom | Qt::AlignLeft,
                                      elidedShownLine(m, cell.text, Qt::ElideRight, top.width()));
                    // Starts from `base`, not from the cell's font, so the second line does not
                    // inherit the name's bold.
                    QFont small = base;
                    small.setPixelSize(kTableSmallText);
                    painter->setFont(small);
                    painter->setPen(grey);
                    const QFontMetrics sm = painter->fontMetrics();
                    const QRect bottom(textBox.left(), textBox.center().y() + 2, textBox.width(),
                                       sm.height());
                    painter->drawText(bottom, Qt::AlignTop | Qt::AlignLeft,
                                      elidedShownLine(sm, cell.sub, Qt::ElideRight, bottom.width()));
                }
                break;
            }
            case CompanyTableCell::Kind::Dot: {
                // No pen, so the dot gets no outline; the label needs one again and sets it below.
                painter->setPen(Qt::NoPen);
                painter->setBrush(cell.color);
                painter->drawEllipse(
                    QRectF(box.left(), box.center().y() - kTableDot / 2.0, kTableDot, kTableDot));
                painter->setPen(text);
                painter->drawText(box.adjusted(kTableDot + 6, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                                  elidedShownLine(painter->fontMetrics(), cell.text, Qt::ElideRight,
                                                  box.width() - kTableDot - 6));
                break;
            }
            case CompanyTableCell::Kind::Buttons: {
                // Measured in the cell's font, while editorEvent and buttonRect measure in the
                // plain body font. They agree because actions() leaves `small` and `bold` off; a
                // button cell with either set would be hit beside its drawing.
                const QList<QRect> rects = buttonRects(cell, box, painter->fontMetrics());
                for (int b = 0; b < rects.size(); ++b) {
                    const CompanyTableButton& button = cell.buttons[b];
                    const QColor accent = button.color.isValid() ? button.color : theme.colors().primary;
                    // Fades fill, outline and label together. It is set for each button and put
                    // back after the last, so later cells are opaque again.
                    painter->setOpacity(button.enabled ? 1.0 : 0.45);
                    // `filled` wins when `textOnly` is set too. All three looks use the same box,
                    // so a text-only button has the same click area as an outlined one.
                    if (button.filled) {
                        painter->setPen(Qt::NoPen);
                        painter->setBrush(accent);
                        painter->drawRoundedRect(rects[b], 6, 6);
                        painter->setPen(theme.colors().onPrimary);
                    } else if (button.textOnly) {
                        painter->setPen(accent);
                    } else {
                        painter->setPen(accent);
                        painter->setBrush(Qt::NoBrush);
                        // Moved in by half a pixel so that a one-pixel outline falls on whole
                        // pixels and is not smeared over two by antialiasing.
                        painter->drawRoundedRect(QRectF(rects[b]).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
                    }
                    painter->drawText(rects[b], Qt::AlignCenter, button.label);
                }
                painter->setOpacity(1.0);
                break;
            }
        }
    }
    painter->restore();
}

// Finds what a release hit by working out the same boxes as paint, since there are no button
// widgets to receive it. Other events go to the base class.
bool CompanyTableDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                       const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const auto& rows = static_cast<const CompanyTableModel*>(model)->rows();
    if (index.row() >= rows.size()) return false;
    const CompanyTableRow& row = rows[index.row()];
    const QRect rowBox = table_->cellsBox(option.rect);
    const QList<QRect> boxes = table_->columnRects(rowBox.width(), rowBox.top(), rowBox.height());
    QFont font = option.font;
    font.setPixelSize(kTableBodyText);
    const QFontMetrics metrics(font);
    for (int i = 0; i < row.size() && i < boxes.size(); ++i) {
        if (row[i].kind != CompanyTableCell::Kind::Buttons) continue;
        const QList<QRect> rects = buttonRects(row[i], boxes[i].adjusted(0, 0, -kTableCellGap, 0), metrics);
        for (int b = 0; b < rects.size(); ++b) {
            if (!rects[b].contains(mouse->position().toPoint())) continue;
            // A disabled button still takes the click: returning true here keeps it from counting
            // as a click on the row.
            if (row[i].buttons[b].enabled) table_->buttonClicked(index.row(), row[i].buttons[b].key);
            return true;
        }
    }
    // Reached for a release on other cells, in the gap between buttons or beside them. Without a
    // row handler this is false, and the event counts as not handled.
    return table_->rowClicked(index.row());
}

// ---- table ----

CompanyTable::CompanyTable(QList<CompanyTableColumn> columns, int rowHeight, int headerHeight,
                           QWidget* parent)
    : QWidget(parent), columns_(std::move(columns)), rowHeight_(rowHeight) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    header_ = new TableHeader(this, headerHeight);
    model_ = new CompanyTableModel(this);
    view_ = new QListView(this);
    view_->setModel(model_);
    view_->setItemDelegate(new CompanyTableDelegate(this));
    view_->setSelectionMode(QAbstractItemView::NoSelection);
    // The view asks for one row's size and uses it for all of them; setDetail turns this off while
    // a row is opened.
    view_->setUniformItemSizes(true);
    // Lays the rows out again when the list is resized, so their width follows the viewport.
    view_->setResizeMode(QListView::Adjust);
    // An opened row may be taller than the list: it scrolls by pixels, not by whole rows.
    view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setMouseTracking(true);
    setCompanyListGround(view_);
    // The viewport is the detail's parent, so both its own resizes and the detail's layout
    // requests arrive there.
    view_->viewport()->installEventFilter(this);
    // The detail is a widget and not part of the painted rows, so its place is worked out anew
    // whenever the list scrolls.
    connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeDetail(); });
    // The table must be its parent: paint looks it up among the table's children.
    auto* cache = new RowAvatarCache(48, this);
    connect(cache, &RowAvatarCache::loaded, view_->viewport(), [this] { view_->viewport()->update(); });
    layout->addWidget(header_);
    layout->addWidget(view_, 1);
}

void CompanyTable::setRows(QList<CompanyTableRow> rows) {
    model_->setRows(std::move(rows));
    // The detail stays on the same row number, not on the same data. A caller whose rows moved has
    // to call setDetail again.
    if (!detail_) return;
    detailWidth_ = -1;  // its text may have changed with the rows
    // Laid out at once, because placeDetail reads the row's box right after.
    view_->doItemsLayout();
    placeDetail();
}

void CompanyTable::setDetail(int row, QWidget* detail) {
    // The former detail is hidden, not deleted; it remains a child of the viewport until its owner
    // or the viewport deletes it.
    if (detail_ && detail_ != detail) detail_->hide();
    detail_ = detail;
    detailRow_ = detail ? row : -1;
    // No real width is -1, so the next heightOfRow asks the new detail for its height.
    detailWidth_ = -1;
    // Rows of one height lay out fastest; only a table with an opened row needs another.
    view_->setUniformItemSizes(!detail_);
    // The viewport becomes its parent and deletes it in the end; if someone deletes it earlier,
    // `detail_` turns null. Reparenting hides a widget, and placeDetail shows it again.
    if (detail_) detail_->setParent(view_->viewport());
    view_->doItemsLayout();
    placeDetail();
}

int CompanyTable::heightOfRow(int row, int width) const {
    if (!detail_ || row != detailRow_) return rowHeight_;
    // The list asks for a row's size wherever it needs the row's box, painting included; asking
    // the detail each time may make it repaint (a label lays its text out again), and a repaint
    // asked from within painting never lets the list rest. So it is asked once per width.
    if (width != detailWidth_) {
        // A detail with wrapping text gets taller as the list gets narrower; one without
        // height-for-width keeps its size hint.
        const int wanted =
            detail_->hasHeightForWidth() ? detail_->heightForWidth(width) : detail_->sizeHint().height();
        detailWidth_ = width;
        // Keeps within the detail's own limits. With cells 56 high and a detail wanting 80, the
        // row becomes 136; with a maximum height of 60 it becomes 116.
        detailHeight_ = qBound(detail_->minimumHeight(), wanted, detail_->maximumHeight());
    }
    return rowHeight_ + detailHeight_;
}

void CompanyTable::placeDetail() {
    if (!detail_) return;
    // Happens when new rows are fewer than before, or when a detail was set with row -1. It is
    // only hidden, so it returns once its row exists again.
    if (detailRow_ < 0 || detailRow_ >= model_->rowCount()) {
        detail_->hide();
        return;
    }
    const QRect box = view_->visualRect(model_->index(detailRow_));
    // visualRect is in viewport coordinates, which are the detail's parent coordinates, so nothing
    // is mapped. For a box at 100 and 136 high with cells of 56, the detail starts at 156 and is
    // 79 high; the last pixel is left for the divider.
    detail_->setGeometry(box.left(), box.top() + rowHeight_, box.width(),
                         qMax(0, box.height() - rowHeight_ - 1));
    detail_->show();
}

bool CompanyTable::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport() && detail_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        // The detail's height follows the width, and its own size hint (a LayoutRequest of its
        // parent): lay the rows out again, then move it.
        if (event->type() == QEvent::LayoutRequest) detailWidth_ = -1;
        // After a resize the new width misses the stored one by itself, so only a layout request
        // has to clear it. The viewport already has its new size when the filter sees the resize.
        view_->doItemsLayout();
        placeDetail();
    }
    return QWidget::eventFilter(watched, event);
}

// Splits `width` between the insets. Fixed columns get their width first and the others share the
// rest by `flex`. When the fixed ones alone need more than there is, the flexible ones get 0 and
// the fixed ones run past the right inset.
QList<QRect> CompanyTable::columnRects(int width, int top, int height) const {
    const int inner = qMax(0, width - 2 * kInset);
    int fixed = 0;
    int flexSum = 0;
    for (const CompanyTableColumn& c : columns_) {
        if (c.width > 0)
            fixed += c.width;
        else
            flexSum += qMax(1, c.flex);
    }
    const int free = qMax(0, inner - fixed);
    QList<QRect> rects;
    int x = kInset;
    int usedFlex = 0;
    for (const CompanyTableColumn& c : columns_) {
        int w = c.width;
        if (w <= 0) {
            // Each share is the difference of two running totals, so rounding loses no pixel.
            // Three equal columns in 100 end at 33, 66 and 100 and are 33, 33 and 34 wide;
            // dividing each alone would leave one pixel over.
            const int before = flexSum ? free * usedFlex / flexSum : 0;
            usedFlex += qMax(1, c.flex);
            w = (flexSum ? free * usedFlex / flexSum : 0) - before;
        }
        rects << QRect(x, top, w, height);
        x += w;
    }
    return rects;
}

// Repeats the delegate's layout for one row. The first button with `key` wins, so keys should be
// unique within a row; an unknown row or key gives an empty rectangle.
QRect CompanyTable::buttonRect(int row, const QString& key) const {
    if (row < 0 || row >= model_->rows().size()) return {};
    view_->doItemsLayout();  // a list filled just now lays its rows out lazily
    const QRect rowBox = cellsBox(view_->visualRect(model_->index(row)));
    const QList<QRect> boxes = columnRects(rowBox.width(), rowBox.top(), rowBox.height());
    QFont font = view_->font();
    font.setPixelSize(kTableBodyText);
    const QFontMetrics metrics(font);
    const CompanyTableRow& cells = model_->rows()[row];
    for (int i = 0; i < cells.size() && i < boxes.size(); ++i) {
        if (cells[i].kind != CompanyTableCell::Kind::Buttons) continue;
        const QList<QRect> rects =
            CompanyTableDelegate::buttonRects(cells[i], boxes[i].adjusted(0, 0, -kTableCellGap, 0), metrics);
        for (int b = 0; b < rects.size(); ++b)
            if (cells[i].buttons[b].key == key) return rects[b];
    }
    return {};
}

// Sends real mouse events to the viewport, so the click takes the whole way through the view and
// editorEvent. True means the button was found: a disabled one also gives true, though its handler
// does not run.
bool CompanyTable::clickButton(int row, const QString& key) {
    const QRect box = buttonRect(row, key);
    if (box.isEmpty()) return false;
    const QPoint at = box.center();
    // Both events are needed: the view hands a release to the delegate only if the press was on
    // the same item.
    QMouseEvent press(QEvent::MouseButtonPress, at, view_->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view_->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view_->viewport(), &press);
    QCoreApplication::sendEvent(view_->viewport(), &release);
    return true;
}

void CompanyTable::buttonClicked(int row, const QString& key) {
    // Calls a copy, so a handler that replaces itself through setOnButton is not destroyed while
    // it runs.
    if (auto handler = onButton_) handler(row, key);
}

// Calls a copy for the same reason as buttonClicked. The result tells editorEvent whether anyone
// took the click.
bool CompanyTable::rowClicked(int row) {
    auto handler = onRow_;
    if (!handler) return false;
    handler(row);
    return true;
}

// True says that the row exists and the events were sent, not that a row handler is set.
bool CompanyTable::clickRow(int row) {
    if (row < 0 || row >= rowCount()) return false;
    const QRect box = view_->visualRect(model_->index(row));
    // The left edge of the row, away from the buttons at the right.
    const QPoint at(box.left() + kInset, box.center().y());
    QMouseEvent press(QEvent::MouseButtonPress, at, view_->viewport()->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, view_->viewport()->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view_->viewport(), &press);
    QCoreApplication::sendEvent(view_->viewport(), &release);
    return true;
}

QStringList CompanyTable::headerTexts() const {
    QStringList titles;
    for (const CompanyTableColumn& c : columns_) titles << c.title;
    return titles;
}

int CompanyTable::rowCount() const {
    return model_->rows().size();
}

QStringList CompanyTable::cellTexts(int row) const {
    QStringList texts;
    if (row < 0 || row >= model_->rows().size()) return texts;
    for (const CompanyTableCell& c : model_->rows()[row]) texts << cellText(c);
    return texts;
}

// Does not check its arguments: both must be in range. The reference points into the model's rows
// and is valid only until the next setRows.
const CompanyTableCell& CompanyTable::cell(int row, int column) const {
    return model_->rows()[row][column];
}

}  // namespace orvane

#include "moc_company_table.cpp"
