#pragma once

#include <QAbstractButton>

#include <functional>

// A plain action row of a detail pane: an 18-px icon-font glyph, the label filling the row and
// a 16-px chevron at its end, 48 high. It draws itself, so no sheet gives it the filled look of
// the main buttons: no fill of its own but a light one under the pointer, the icon and label in
// the theme's text colour (red for a destructive row), the chevron grey. Without an action, or
// disabled, it is inactive and drawn faded. A focus reached by the keyboard shows as a ring;
// Enter or Space presses it.
class AppActionRow : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 48;

    AppActionRow(QString label, char32_t icon, std::function<void()> onPressed = {}, QWidget* parent = nullptr);

    void setOnPressed(std::function<void()> onPressed);
    char32_t iconCodePoint() const { return icon_; }
    // A destructive row draws its icon and label in the theme's error red.
    void setDestructive(bool destructive);
    bool isDestructive() const { return destructive_; }
    // A row that leads nowhere further (a menu entry, leaving a group) shows no chevron.
    void setChevronShown(bool shown);
    bool chevronShown() const { return chevronShown_; }

    // Colours as drawn now (hover and the inactive look folded in).
    QColor backgroundColor() const;
    QColor foregroundColor() const;
    QColor chevronColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool reacts() const;

    std::function<void()> onPressed_;
    char32_t icon_;
    bool destructive_ = false;
    bool chevronShown_ = true;
    bool hovered_ = false;
};
