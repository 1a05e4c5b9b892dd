/*
 * Shows a searchable popup grid of emoji and reports the one clicked. Typed text goes to the
 * model, which turns it into a list of catalogue indexes; a grid row is a position in that list,
 * not in the catalogue. The delegate paints each cell from the picture the model renders on first
 * request and caches by catalogue index, or from the annotation when there is no picture. A click
 * maps the row back to its entry, stores it, emits it and only then closes the dialog. Cell size
 * follows the viewport's resize events.
 */
#include "features/chat/presentation/workspace/emoji_picker_dialog.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_ink_well.h"
#include "core/widgets/app_popup_placement.h"
#include "domain/chat/emoji_image.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kCellRadius = 6;
constexpr int kPopupGap = 6;
constexpr int kFallbackPixelSize = 11;
constexpr int kFallbackSmallestPixelSize = 7;

// Nothing drawn: no pixel of the picture shows.
bool isBlank(const QImage& image) {
    // A null image has height 0, so the loop is skipped and it counts as blank.
    for (int y = 0; y < image.height(); ++y) {
        // Reading a row as QRgb needs an image format of 32 bits per pixel with an alpha channel.
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(line[x]) != 0) return false;
    }
    return true;
}

// A square cell with the emoji picture centred; tinted under the mouse.
class EmojiCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        // The gap is cut from the right and bottom only, so hover tints of neighbouring items stay
        // apart; the picture is centred in what remains.
        const QRect cell =
            option.rect.adjusted(0, 0, -EmojiPickerDialog::kSpacing, -EmojiPickerDialog::kSpacing);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        if (option.state & QStyle::State_MouseOver) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(AppInkWell::standardHoverColor(AppTheme::isDarkFor(option.widget)));
            painter->drawRoundedRect(cell, kCellRadius, kCellRadius);
        }
        const QPixmap picture = index.data(Qt::DecorationRole).value<QPixmap>();
        if (picture.isNull()) {
            // No picture and no font for it: the annotation keeps the cell from standing empty.
            // The name may take the whole grid cell, not only the picture's square.
            const auto* view = qobject_cast<const QListView*>(option.widget);
            // Another kind of view, or one without a grid size, gives 0, and the cell's own
            // shorter side is used. A grid step of 50 gives 45.
            const int step = view && view->gridSize().isValid() ? view->gridSize().width() - EmojiPickerDialog::kSpacing : 0;
            const int side = qMax(qMin(cell.width(), cell.height()), step);
            const QRect area(cell.center() - QPoint(side / 2, side / 2), QSize(side, side));
            const EmojiFallbackText text = emojiFallbackText(index.data(Qt::ToolTipRole).toString(), option.font, side);
            painter->setFont(text.font);
            painter->setPen(option.palette.color(QPalette::WindowText));
            // Without a wrap flag drawText breaks only at newlines, so the lines shown are the
            // ones emojiFallbackText measured.
            painter->drawText(area, Qt::AlignCenter, text.lines.join(QLatin1Char('\n')));
        } else {
            const QSize size(EmojiPickerDialog::kPictureSize, EmojiPickerDialog::kPictureSize);
            // The target is 30 logical pixels a side whatever the pixmap's own resolution, so the
            // picture is scaled to fit it.
            painter->drawPixmap(QRect(cell.center() - QPoint(size.width() / 2, size.height() / 2), size),
                                picture);
        }
        painter->restore();
    }

    // The same for every index, which setUniformItemSizes on the grid requires: the view measures
    // one item and applies its size to the rest.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return QSize(EmojiPickerDialog::kPictureSize, EmojiPickerDialog::kPictureSize);
    }
};

}  // namespace

std::vector<int> matchingEmoji(const QString& search) {
    const QString q = search.trimmed().toLower();
    const auto& entries = EmojiCatalog::entries();
    // Filled in ascending order without duplicates, so two searches with the same matches give
    // equal vectors; setSearch relies on that.
    std::vector<int> rows;
    rows.reserve(entries.size());
    for (int i = 0; i < int(entries.size()); ++i) {
        const EmojiEntry& entry = entries[i];
        if (q.isEmpty() || entry.annotation.toLower().contains(q) || entry.hexcode.toLower().contains(q))
            rows.push_back(i);
    }
    return rows;
}

EmojiFallbackText emojiFallbackText(const QString& annotation, QFont font, int side) {
    EmojiFallbackText text;
    // Tries 11 pixels first and goes down one at a time to 7, laying the whole annotation out
    // again for each size because the widths change.
    for (int pixels = kFallbackPixelSize; pixels >= kFallbackSmallestPixelSize; --pixels) {
        font.setPixelSize(pixels);
        const QFontMetrics metrics(font);
        // Starts with one empty line, so last() is valid at once and an empty annotation still
        // yields a line.
        QStringList lines{QString()};
        for (const QChar c : annotation) {
            // A character joins an empty line even if it is wider than the cell; otherwise a
            // narrow cell would add empty lines without placing it.
            if (!lines.last().isEmpty() && metrics.horizontalAdvance(lines.last() + c) > side) lines.append(QString());
            lines.last() += c;
        }
        // Stored before the height test, so if no size fits, the result of the smallest one is
        // returned.
        text = {font, lines};
        // With a line height of 13 and a side of 45, three lines (39) fit and four (52) send the
        // loop to the next smaller size.
        if (lines.size() * metrics.height() <= side) break;
    }
    return text;
}

// An empty search matches the whole catalogue, so the grid is full before anything is typed.
EmojiGridModel::EmojiGridModel(QString assetRoot, QObject* parent)
    : QAbstractListModel(parent), assetRoot_(std::move(assetRoot)), rows_(matchingEmoji(QString())) {}

void EmojiGridModel::setSearch(const QString& search) {
    std::vector<int> next = matchingEmoji(search);
    // Typing a trailing space, for instance, leaves the matches as they were; returning here
    // spares the view a reset, which would discard its state.
    if (next == rows_) return;
    beginResetModel();
    // Rows may change only between the two reset calls, or the view would hold indexes into the
    // old list. The picture cache needs no clearing, because its keys are catalogue indexes rather
    // than rows.
    rows_ = std::move(next);
    endResetModel();
}

int EmojiGridModel::rowCount(const QModelIndex& parent) const {
    // A flat list: a valid parent is an item, and items have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

const EmojiEntry& EmojiGridModel::entryAt(int row) const {
    // at() throws for a row outside the list, so callers check the row first, as choose does.
    return EmojiCatalog::entries()[rows_.at(row)];
}

QVariant EmojiGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const int entryIndex = rows_.at(index.row());
    const EmojiEntry& entry = EmojiCatalog::entries()[entryIndex];
    switch (role) {
        case Qt::ToolTipRole:
        case Qt::AccessibleTextRole:
            return entry.annotation;
        case EntryIndexRole:
            return entryIndex;
        case Qt::DecorationRole:
        // Both roles go through the cache, so merely asking whether the picture is missing renders
        // it.
        case MissingPictureRole: {
            auto it = pictures_.find(entryIndex);
            if (it == pictures_.end()) {
                constexpr qreal kRatio = 2;  // sharp on high-density screens, scaled down elsewhere
                // 30 logical pixels at ratio 2 make an image 60 pixels a side; the ratio set on
                // the pixmap below brings its logical size back to 30.
                const QImage image = emojiImage(entry, qRound(EmojiPickerDialog::kPictureSize * kRatio), assetRoot_);
                QPixmap picture;
                if (!isBlank(image)) {
                    picture = QPixmap::fromImage(image);
                    picture.setDevicePixelRatio(kRatio);
                }
                // A null pixmap is stored too, so an emoji that came out blank is not rendered
                // again each time its cell is painted.
                it = pictures_.insert(entryIndex, picture);
            }
            if (role == MissingPictureRole) return it->isNull();
            return *it;
        }
        default:
            return {};
    }
}

EmojiPickerDialog::EmojiPickerDialog(QString assetRoot, QWidget* parent)
    : QDialog(parent, Qt::Popup | Qt::FramelessWindowHint) {
    // The style sheet below selects the dialog by this name, which keeps its border off the child
    // widgets.
    setObjectName(QStringLiteral("emojiPicker"));
    setFixedSize(kWidth, kHeight);
    // Without a window frame the popup draws its own edge.
    setAttribute(Qt::WA_StyledBackground, true);
    const AppColors& colors = AppTheme::of(this).colors();
    setStyleSheet(QStringLiteral("QDialog#emojiPicker { background: %1; border: 1px solid %2; }")
                      .arg(colors.surface.name(), colors.outlineVariant.name()));
    setWindowTitle(QStringLiteral("表情"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 10, 8, 4);
    title_ = new QLabel(QStringLiteral("表情"), this);
    title_->setProperty("role", "dialogTitle");
    header->addWidget(title_, 1);
    close_ = new QToolButton(this);
    close_->setToolTip(QStringLiteral("关闭"));
    close_->setAccessibleName(QStringLiteral("关闭"));
    close_->setIcon(AppIcon::icon(AppIcons::kX, 18, AppTheme::of(this).iconColor()));
    // Rejecting leaves chosen_ untouched, so closing this way reports no new entry.
    connect(close_, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(close_);
    column->addLayout(header);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(kMargin, 4, kMargin, 8);
    search_ = new QLineEdit(this);
    search_->setPlaceholderText(QStringLiteral("搜索表情"));
    search_->setClearButtonEnabled(true);
    searchRow->addWidget(search_);
    column->addLayout(searchRow);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto* body = new QWidget(this);
    auto* stack = new QStackedLayout(body);
    model_ = new EmojiGridModel(std::move(assetRoot), this);
    grid_ = new QListView(body);
    grid_->setViewMode(QListView::IconMode);
    grid_->setMovement(QListView::Static);
    grid_->setResizeMode(QListView::Adjust);
    grid_->setWrapping(true);
    grid_->setUniformItemSizes(true);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setMouseTracking(true);
    grid_->setFrameShape(QFrame::NoFrame);
    grid_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setStyleSheet(
        QStringLiteral("QListView { background: transparent; padding: %1px; }").arg(kMargin));
    grid_->setModel(model_);
    grid_->setItemDelegate(new EmojiCellDelegate(grid_));
    // Installed before the popup is first shown, so the layout's resize of the viewport already
    // sets the grid size.
    grid_->viewport()->installEventFilter(this);
    stack->addWidget(grid_);
    empty_ = new QLabel(QStringLiteral("没有匹配的表情"), body);
    empty_->setAlignment(Qt::AlignCenter);
    stack->addWidget(empty_);
    column->addWidget(body, 1);

    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The model has to be filtered first, since updateEmpty reads its row count.
        model_->setSearch(text);
        updateEmpty();
    });
    connect(grid_, &QListView::clicked, this, [this](const QModelIndex& index) { choose(index.row()); });
    updateEmpty();
    search_->setFocus();
}

void EmojiPickerDialog::popupAt(const QRect& anchor, const QRect& bounds) {
    // The anchor grows by 6 pixels at the top and the bottom, so the gap is kept whichever side
    // the popup opens on. The dialog's fixed size makes size() right even before it is shown.
    move(popupPosition(size(), anchor.adjusted(0, -kPopupGap, 0, kPopupGap), bounds, PopupSide::Above));
    show();
    // Repeated on each opening, because focus may have moved to another child while the popup was
    // last open.
    search_->setFocus();
}

void EmojiPickerDialog::popupBeside(const QWidget* button) {
    // A popup is positioned in global coordinates, hence the mapping of the button's corner. The
    // button must not be null.
    popupAt(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()), windowBounds(button));
}

int EmojiPickerDialog::cellSide() const {
    // Meaningful only once a viewport resize has set the grid size.
    return grid_->gridSize().width() - kSpacing;
}

bool EmojiPickerDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == grid_->viewport() && event->type() == QEvent::Resize) {
        // Eight cells to a row, however wide the scroll bar leaves the grid.
        // (The list wraps an item that would end exactly at the edge.)
        const int step = qMax(kPictureSize, (grid_->viewport()->width() - 1) / kColumns);
        grid_->setGridSize(QSize(step, step));
    }
    // The event is passed on, so the viewport still handles its own resize.
    return QDialog::eventFilter(watched, event);
}

void EmojiPickerDialog::choose(int row) {
    if (row < 0 || row >= model_->rowCount()) return;
    // Copied before the signal, so a slot that reads chosen() already finds this entry; accept
    // comes last, while the dialog is still open for the slots.
    chosen_ = model_->entryAt(row);
    Q_EMIT entryChosen(*chosen_);
    accept();
}

void EmojiPickerDialog::updateEmpty() {
    // The cast is unchecked: it holds because the constructor gives the grid's parent a
    // QStackedLayout.
    auto* stack = static_cast<QStackedLayout*>(grid_->parentWidget()->layout());
    stack->setCurrentWidget(model_->rowCount() == 0 ? static_cast<QWidget*>(empty_) : grid_);
}

}  // namespace orvane

#include "moc_emoji_picker_dialog.cpp"
