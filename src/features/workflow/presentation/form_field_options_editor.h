#pragma once

// The ordered option texts of a select field, one editable row each: a drag handle to move the
// row, the text, and a button that deletes it; "添加选项" appends an empty row. The owner hears
// the cleaned list (trimmed, blanks dropped) after every change, and once after the first frame
// so that it learns how the starting list was cleaned. A select offers a handful of options, so
// each row is a small widget of its own rather than a painted list row.

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace orvane {

class FormFieldOptionsEditor : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(const QStringList& values)>;
    static constexpr int kRowSpacing = 8;
    static constexpr int kHandleSide = 16;

    FormFieldOptionsEditor(const QStringList& options, OnChanged onChanged, QWidget* parent = nullptr);
    ~FormFieldOptionsEditor() override;

    // The row texts in order, trimmed, without the blank ones; equal texts are all kept.
    QStringList values() const;
    int rowCount() const { return static_cast<int>(rows_.size()); }
    QLineEdit* rowEdit(int index) const;
    QWidget* rowHandle(int index) const;
    QToolButton* rowRemoveButton(int index) const;
    QPushButton* addButton() const { return add_; }
    // The row being dragged, or -1.
    int draggingRow() const { return dragFrom_; }

    void add();
    // Outside the rows nothing happens; the only row is cleared rather than removed.
    void removeAt(int index);
    // Takes the row out and inserts it at `to`, counted in the list without it.
    void reorder(int from, int to);

private:
    struct Row;
    friend class OptionDragHandle;
    void emitChanged();
    void appendRow(const QString& text);
    void relayout();
    int indexOfHandle(const QWidget* handle) const;
    void beginDrag(const QWidget* handle, const QPoint& globalPos);
    void dragTo(const QPoint& globalPos);
    void endDrag(const QPoint& globalPos);

    OnChanged onChanged_;
    QList<Row*> rows_;
    quint64 nextKey_ = 1;
    QWidget* rowsHost_;
    QVBoxLayout* rowsLayout_;
    QPushButton* add_;
    int dragFrom_ = -1;
    int grabOffset_ = 0;
};

}  // namespace orvane
