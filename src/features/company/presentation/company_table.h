#pragma once

// The list table of the company panes and dialogs: a light grey header row with the column
// titles, then the rows as one painted list (a model and a delegate, no widget per row).
// Columns take a fixed width or a share of what is left; header and rows use the same
// geometry, so the columns line up. Cells are texts, a person or company with its avatar, a
// status dot, or buttons, whose clicks come back with the row and the button's key.

#include <QAbstractListModel>
#include <QColor>
#include <QFontMetrics>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class QListView;
class QLabel;

namespace orvane {

struct CompanyTableColumn {
    CompanyTableColumn(QString title, int flex = 1, int width = 0, bool alignRight = false)
        : title(std::move(title)), flex(flex), width(width), alignRight(alignRight) {}
    QString title;
    int flex = 1;   // share of the width left after the fixed columns
    int width = 0;  // a fixed width when above 0
    bool alignRight = false;
};

struct CompanyTableButton {
    CompanyTableButton(QString key, QString label, bool filled = false, bool enabled = true,
                       bool textOnly = false, QColor color = {})
        : key(std::move(key)),
          label(std::move(label)),
          filled(filled),
          enabled(enabled),
          textOnly(textOnly),
          color(std::move(color)) {}
    QString key;
    QString label;
    bool filled = false;
    bool enabled = true;
    bool textOnly = false;
    QColor color;  // text and outline; invalid for the theme's
};

struct CompanyTableCell {
    enum class Kind { Empty, Text, Identity, Dot, Buttons };
    Kind kind = Kind::Empty;
    QString text;
    QString sub;   // Identity: the small grey line under the name
    QColor color;  // Text: the colour; Dot: the dot's colour
    bool bold = false;
    bool small = false;
    bool grey = false;
    int maxLines = 1;
    bool alignRight = false;
    QString avatarName;
    QString avatarUrl;
    int avatarSize = 36;
    char32_t icon = 0;  // Text: a small icon before it
    QStringList tags;   // Text: short blue labels after it, on one line
    QList<CompanyTableButton> buttons;

    static CompanyTableCell plain(const QString& text, bool grey = false, bool small = false);
    static CompanyTableCell identity(const QString& name, const QString& avatarName, const QString& avatarUrl,
                                     const QString& sub = {}, int avatarSize = 36);
    static CompanyTableCell dot(const QString& label, const QColor& color);
    static CompanyTableCell actions(QList<CompanyTableButton> buttons);
};

using CompanyTableRow = QList<CompanyTableCell>;

class CompanyTableModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setRows(QList<CompanyTableRow> rows);
    const QList<CompanyTableRow>& rows() const { return rows_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<CompanyTableRow> rows_;
};

class CompanyTable : public QWidget {
    Q_OBJECT
public:
    static constexpr int kInset = 16;
    static constexpr int kButtonHeight = 28;
    static constexpr int kButtonGap = 8;

    CompanyTable(QList<CompanyTableColumn> columns, int rowHeight, int headerHeight = 40,
                 QWidget* parent = nullptr);
    void setRows(QList<CompanyTableRow> rows);
    void setOnButton(std::function<void(int row, const QString& key)> onButton) {
        onButton_ = std::move(onButton);
    }

    // A widget drawn inside the list under `row`'s cells, as tall as it asks for its width
    // (an opened row's text); the rows below move down for it. -1 or nullptr for none.
    void setDetail(int row, QWidget* detail);
    int detailRow() const { return detail_ ? detailRow_ : -1; }
    // The height a row takes in the list: its cells plus the detail under it.
    int heightOfRow(int row, int width) const;
    // The part of a row's box its cells are drawn in.
    QRect cellsBox(const QRect& rowBox) const {
        return QRect(rowBox.topLeft(), QSize(rowBox.width(), rowHeight_));
    }

    // A click on a row outside its buttons; rows are not clickable without it.
    void setOnRow(std::function<void(int row)> onRow) { onRow_ = std::move(onRow); }

    // The column boxes across `width`.
    QList<QRect> columnRects(int width, int top, int height) const;
    // Where a button of a row is drawn, in the list's viewport; empty when it has none.
    QRect buttonRect(int row, const QString& key) const;
    // Clicks the button as a user would; false when it is not there.
    bool clickButton(int row, const QString& key);
    // Clicks the row near its left edge as a user would; false when it is not there.
    bool clickRow(int row);

    // What a user reads, for tests.
    QStringList headerTexts() const;
    int rowCount() const;
    QStringList cellTexts(int row) const;
    const CompanyTableCell& cell(int row, int column) const;
    QListView* view() const { return view_; }
    int rowHeight() const { return rowHeight_; }
    const QList<CompanyTableColumn>& columns() const { return columns_; }
    void buttonClicked(int row, const QString& key);
    bool rowClicked(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeDetail();

    QList<CompanyTableColumn> columns_;
    int rowHeight_;
    int detailRow_ = -1;
    mutable int detailWidth_ = -1;  // the width detailHeight_ was asked for
    mutable int detailHeight_ = 0;
    QPointer<QWidget> detail_;
    QWidget* header_;
    QListView* view_;
    CompanyTableModel* model_;
    std::function<void(int, const QString&)> onButton_;
    std::function<void(int)> onRow_;
};

// The table's painter: lays out and draws the cells of a row.
class CompanyTableDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CompanyTableDelegate(CompanyTable* table);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // The buttons of a cell from the right (or left) edge of its box.
    static QList<QRect> buttonRects(const CompanyTableCell& cell, const QRect& box,
                                    const QFontMetrics& metrics);

private:
    CompanyTable* table_;
};

}  // namespace orvane
