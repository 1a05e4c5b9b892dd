#pragma once

#include <QAbstractButton>

#include <functional>
#include <limits>

// The filled main-action button: an icon-font glyph before the label (none for kNoIcon, as a
// narrow button needs its width for the label), 36 high. Without an
// action it is disabled and drawn at reduced opacity. A focus reached by the keyboard shows as
// a ring inside its edge; Enter or Space presses it.
class AppPrimaryButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal kFillWidth = std::numeric_limits<qreal>::infinity();
    static constexpr char32_t kNoIcon = 0;

    AppPrimaryButton(QString label, std::function<void()> onPressed, char32_t icon,
                     qreal width = kFillWidth, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    QString label() const { return text(); }
    void setOnPressed(std::function<void()> onPressed);
    void setIconCodePoint(char32_t icon);
    char32_t iconCodePoint() const { return icon_; }
    // A finite width fixes it; infinity fills the available width.
    void setButtonWidth(qreal width);

    // Colours as drawn now (the disabled look folded in).
    QColor backgroundColor() const;
    QColor foregroundColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kHeight = 36;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateState();

    std::function<void()> onPressed_;
    char32_t icon_;
    qreal width_;
};
