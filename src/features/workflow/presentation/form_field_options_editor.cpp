/*
 * Edits an ordered list of texts as widget rows and reports the non-blank ones through a callback.
 * rows_ holds the order, and the layout is rebuilt from it after an add, a removal or a move, so
 * both agree by index. At least one row is kept at all times. A drag goes from the handle's mouse
 * events through beginDrag, dragTo and endDrag, which share dragFrom_: the widget slides while the
 * button is held, and the order changes on release.
 */
#include "features/workflow/presentation/form_field_options_editor.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_icon_button.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace orvane {

namespace {

constexpr int kRaisedRadius = 8;
const QColor kHandleGrey(0xFF8D8D8D);
const QColor kRaisedDark(0xFF262626);

// One row; drawn on a raised card while it is dragged.
class OptionRowWidget : public QWidget {
public:
    using QWidget::QWidget;
    void setRaised(bool raised) {
        raised_ = raised;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!raised_) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = AppTheme::isDarkFor(this);
        // A soft shadow under the card stands for its elevation.
        QPainterPath shadow;
        // The shadow reaches 2 px lower than the card, so a strip stays visible under it: in a row
        // 30 px high the shadow spans 2 to 30 and the card 0 to 28.
        shadow.addRoundedRect(QRectF(rect()).adjusted(1, 2, -1, 0), kRaisedRadius, kRaisedRadius);
        painter.fillPath(shadow, QColor(0, 0, 0, dark ? 90 : 40));
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -2), kRaisedRadius, kRaisedRadius);
        painter.fillPath(card, dark ? kRaisedDark : QColor(Qt::white));
    }

private:
    bool raised_ = false;
};

}  // namespace

// The grip at the start of a row: pressing it starts the drag at once.
class OptionDragHandle : public QWidget {
public:
    OptionDragHandle(FormFieldOptionsEditor* editor, QWidget* parent) : QWidget(parent), editor_(editor) {
        setFixedSize(FormFieldOptionsEditor::kHandleSide + 8, FormFieldOptionsEditor::kHandleSide + 8);
        setCursor(Qt::OpenHandCursor);
        setToolTip(QStringLiteral("拖动排序"));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new AppIcon(AppIconSpec{AppIcons::kGripVertical, FormFieldOptionsEditor::kHandleSide, kHandleGrey}, this),
                          0, Qt::AlignCenter);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        setCursor(Qt::ClosedHandCursor);
        // Global positions are passed on because the handle travels with its row; a position local
        // to the handle would shift during the drag.
        editor_->beginDrag(this, event->globalPosition().toPoint());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (editor_->draggingRow() >= 0) editor_->dragTo(event->globalPosition().toPoint());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        setCursor(Qt::OpenHandCursor);
        if (editor_->draggingRow() >= 0) editor_->endDrag(event->globalPosition().toPoint());
    }

private:
    FormFieldOptionsEditor* editor_;
};

// The parts of one row. It points at the widgets without owning them, as they are children in the
// Qt widget tree. `key` stays the same while the row's index changes.
struct FormFieldOptionsEditor::Row {
    quint64 key = 0;
    OptionRowWidget* widget = nullptr;
    QLineEdit* edit = nullptr;
    OptionDragHandle* handle = nullptr;
    QToolButton* remove = nullptr;
};

FormFieldOptionsEditor::FormFieldOptionsEditor(const QStringList& options, OnChanged onChanged, QWidget* parent)
    : QWidget(parent), onChanged_(std::move(onChanged)) {
    setObjectName(QStringLiteral("formFieldOptionsEditor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kRowSpacing);
    auto* caption = new QLabel(QStringLiteral("选项"), this);
    caption->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(kHandleGrey.name()));
    layout->addWidget(caption);
    rowsHost_ = new QWidget(this);
    rowsLayout_ = new QVBoxLayout(rowsHost_);
    rowsLayout_->setContentsMargins(0, 0, 0, 0);
    rowsLayout_->setSpacing(kRowSpacing);
    layout->addWidget(rowsHost_);
    add_ = new QPushButton(QStringLiteral("添加选项"), this);
    add_->setObjectName(QStringLiteral("formFieldOptionsAdd"));
    add_->setFlat(true);
    add_->setCursor(Qt::PointingHandCursor);
    add_->setIcon(AppIcon::icon(AppIcons::kPlus, 16, AppTheme::of(this).colors().primary));
    connect(add_, &QPushButton::clicked, this, &FormFieldOptionsEditor::add);
    layout->addWidget(add_, 0, Qt::AlignLeft);

    for (const QString& option : options) {
        const QString text = option.trimmed();
        if (!text.isEmpty()) appendRow(text);
    }
    if (rows_.isEmpty()) appendRow(QString());
    relayout();
    // The owner learns the cleaned list once the editor is on screen.
    QTimer::singleShot(0, this, [this] { emitChanged(); });
}

FormFieldOptionsEditor::~FormFieldOptionsEditor() {
    qDeleteAll(rows_);
}

QStringList FormFieldOptionsEditor::values() const {
    QStringList list;
    for (const Row* row : rows_) {
        const QString text = row->edit->text().trimmed();
        if (!text.isEmpty()) list.append(text);
    }
    return list;
}

QLineEdit* FormFieldOptionsEditor::rowEdit(int index) const {
    return index >= 0 && index < rows_.size() ? rows_[index]->edit : nullptr;
}
QWidget* FormFieldOptionsEditor::rowHandle(int index) const {
    return index >= 0 && index < rows_.size() ? rows_[index]->handle : nullptr;
}
QToolButton* FormFieldOptionsEditor::rowRemoveButton(int index) const {
    return index >= 0 && index < rows_.size() ? rows_[index]->remove : nullptr;
}

void FormFieldOptionsEditor::emitChanged() {
    if (onChanged_) onChanged_(values());
}

// Adds the row to rows_ and no more: the caller has to run relayout to place and number it, and
// emitChanged if the owner should hear of it.
void FormFieldOptionsEditor::appendRow(const QString& text) {
    auto* row = new Row;
    row->key = nextKey_++;
    row->widget = new OptionRowWidget(rowsHost_);
    auto* line = new QHBoxLayout(row->widget);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    row->handle = new OptionDragHandle(this, row->widget);
    line->addWidget(row->handle);
    row->edit = new QLineEdit(text, row->widget);
    row->edit->setObjectName(QStringLiteral("formFieldOptionText"));
    line->addWidget(row->edit, 1);
    row->remove = makeAppIconButton(AppIcons::kTrash, QStringLiteral("删除选项"), row->widget, 16, 28);
    line->addWidget(row->remove);
    // The button remembers the key because an index goes stale: with keys 1, 2, 3, deleting the
    // first row moves key 3 from index 2 to index 1.
    const quint64 key = row->key;
    connect(row->edit, &QLineEdit::textChanged, this, [this] { emitChanged(); });
    connect(row->remove, &QToolButton::clicked, this, [this, key] {
        for (int i = 0; i < rows_.size(); ++i)
            if (rows_[i]->key == key) return removeAt(i);
    });
    rows_.append(row);
}

// Rebuilds the layout in the order of rows_. Deleting a taken item frees the layout's wrapper and
// leaves the widget alive. The layout then assigns positions afresh, which also brings a dragged
// row back into line.
void FormFieldOptionsEditor::relayout() {
    while (rowsLayout_->count() > 0) delete rowsLayout_->takeAt(0);
    for (int i = 0; i < rows_.size(); ++i) {
        rowsLayout_->addWidget(rows_[i]->widget);
        rows_[i]->edit->setPlaceholderText(QStringLiteral("选项 %1").arg(i + 1));
    }
    rowsLayout_->invalidate();
}

void FormFieldOptionsEditor::add() {
    appendRow(QString());
    relayout();
    emitChanged();
}

void FormFieldOptionsEditor::removeAt(int index) {
    if (index < 0 || index >= rows_.size()) return;
    if (rows_.size() == 1) {
        // The last row stays, emptied: the editor always offers a row to type into.
        const QSignalBlocker quiet(rows_[0]->edit);
        // Unblocked, textChanged would report the list here and emitChanged below would report it
        // again.
        rows_[0]->edit->clear();
    } else {
        Row* row = rows_.takeAt(index);
        // This can run inside the clicked signal of the row's own button, so the widget is hidden
        // now and destroyed later from the event loop; deleting it here would destroy the sender
        // during its signal.
        row->widget->hide();
        row->widget->deleteLater();
        delete row;
    }
    relayout();
    emitChanged();
}

void FormFieldOptionsEditor::reorder(int from, int to) {
    if (from < 0 || from >= rows_.size()) return;
    Row* row = rows_.takeAt(from);
    // The upper bound is the size without the row: with A, B, C, moving 0 to 2 gives B, C, A, and
    // a `to` of 9 gives the same.
    rows_.insert(std::clamp(to, 0, static_cast<int>(rows_.size())), row);
    relayout();
    emitChanged();
}

int FormFieldOptionsEditor::indexOfHandle(const QWidget* handle) const {
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i]->handle == handle) return i;
    return -1;
}

void FormFieldOptionsEditor::beginDrag(const QWidget* handle, const QPoint& globalPos) {
    dragFrom_ = indexOfHandle(handle);
    if (dragFrom_ < 0) return;
    OptionRowWidget* widget = rows_[dragFrom_]->widget;
    // How far below the row's top the pointer took hold; dragTo subtracts it so that the row does
    // not jump.
    grabOffset_ = widget->mapFromGlobal(globalPos).y();
    widget->setRaised(true);
    widget->raise();
}

void FormFieldOptionsEditor::dragTo(const QPoint& globalPos) {
    if (dragFrom_ < 0) return;
    OptionRowWidget* widget = rows_[dragFrom_]->widget;
    const int top = rowsHost_->mapFromGlobal(globalPos).y() - grabOffset_;
    // Half a row may leave the host at either end: with rows 30 px high in a host of 106 px, the
    // top stays between -15 and 91.
    widget->move(widget->x(), std::clamp(top, -widget->height() / 2, rowsHost_->height() - widget->height() / 2));
}

void FormFieldOptionsEditor::endDrag(const QPoint& globalPos) {
    const int from = dragFrom_;
    // Cleared first, so that an owner called back from reorder already reads draggingRow() as -1.
    dragFrom_ = -1;
    if (from < 0 || from >= rows_.size()) return;
    rows_[from]->widget->setRaised(false);
    // The drop position counts the other rows whose middle lies above the pointer.
    const int y = rowsHost_->mapFromGlobal(globalPos).y();
    // Skipping the dragged row makes this an index in the list without it, as reorder expects.
    // With 30 px rows at 0, 38 and 76 the middles are 14, 52 and 90: the first row dropped at 60
    // has passed one, so `to` is 1.
    int to = 0;
    for (int i = 0; i < rows_.size(); ++i) {
        if (i == from) continue;
        const QRect cell = rowsLayout_->itemAt(i) ? rowsLayout_->itemAt(i)->geometry() : rows_[i]->widget->geometry();
        if (cell.center().y() < y) ++to;
    }
    if (to == from) {
        // The widget was moved by hand and has to snap back, but the order is unchanged, so the
        // owner is not told.
        relayout();
        return;
    }
    reorder(from, to);
}

}  // namespace orvane

#include "moc_form_field_options_editor.cpp"
