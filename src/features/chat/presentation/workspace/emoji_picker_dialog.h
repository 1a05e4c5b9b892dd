#pragma once

// The emoji picker: a 430 × 410 frameless popup with the title "表情", a close button, a
// search field and a grid of the catalogue's emoji, 8 to a row, filtered by annotation or
// hexcode. A click on an emoji closes it with that emoji, a click outside without one. An
// emoji that neither its picture nor any font can draw shows its annotation instead.

#include "domain/chat/emoji_catalog.h"

#include <QAbstractListModel>
#include <QDialog>
#include <QFont>
#include <QHash>
#include <QPixmap>
#include <QStringList>

#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QToolButton;

namespace orvane {

// Indexes into the catalogue of the entries `search` matches, in catalogue order: all for
// an empty search, else those whose lower-cased annotation or hexcode holds the search,
// trimmed and lower-cased.
std::vector<int> matchingEmoji(const QString& search);

// What a cell `side` pixels square shows for an emoji nothing can draw: its whole annotation,
// broken anywhere over as many lines as it needs, in `font` made smaller (down to a floor)
// until the lines fit the cell.
struct EmojiFallbackText {
    QFont font;
    QStringList lines;
};
EmojiFallbackText emojiFallbackText(const QString& annotation, QFont font, int side);

// The matching entries as grid cells; each cell's picture is drawn once and kept.
class EmojiGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { EntryIndexRole = Qt::UserRole + 1, MissingPictureRole };

    explicit EmojiGridModel(QString assetRoot, QObject* parent = nullptr);
    void setSearch(const QString& search);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const EmojiEntry& entryAt(int row) const;

private:
    QString assetRoot_;
    std::vector<int> rows_;
    mutable QHash<int, QPixmap> pictures_;  // a null pixmap: nothing could draw the emoji
};

class EmojiPickerDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kWidth = 430;
    static constexpr int kHeight = 410;
    static constexpr int kColumns = 8;
    static constexpr int kSpacing = 5;
    static constexpr int kMargin = 12;
    static constexpr int kPictureSize = 30;

    // `assetRoot` is the folder that holds "assets/emoji"; without the pictures the emoji
    // characters are drawn.
    explicit EmojiPickerDialog(QString assetRoot = {}, QWidget* parent = nullptr);

    // Opens above `anchor` (global), or below it when the window has no room above, kept
    // inside `bounds` (the window, global).
    void popupAt(const QRect& anchor, const QRect& bounds);
    // `popupAt` beside `button`, inside its window.
    void popupBeside(const QWidget* button);

    // The entry chosen, once the dialog closed with one.
    const std::optional<EmojiEntry>& chosen() const { return chosen_; }

    QLineEdit* searchField() const { return search_; }
    QListView* grid() const { return grid_; }
    EmojiGridModel* model() const { return model_; }
    QLabel* emptyLabel() const { return empty_; }
    QToolButton* closeButton() const { return close_; }
    QLabel* titleLabel() const { return title_; }
    // The side of one square cell.
    int cellSide() const;

Q_SIGNALS:
    void entryChosen(const EmojiEntry& entry);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(int row);
    void updateEmpty();

    EmojiGridModel* model_ = nullptr;
    QLabel* title_ = nullptr;
    QToolButton* close_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListView* grid_ = nullptr;
    QLabel* empty_ = nullptr;
    std::optional<EmojiEntry> chosen_;
};

}  // namespace orvane
