#pragma once

#include "core/widgets/app_icon.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>

class AppSelectMenu;
class QVariantAnimation;

// One choice of an AppSelect. A null QVariant stands for "no value" (e.g. "不使用模板").
struct AppSelectOption {
    QVariant value;
    QString label;
};

// A drop-down choice among labelled values. `value` and the options' values compare with
// QVariant equality; a null QVariant is "none". Choosing the selected option again calls
// nothing.
class AppSelect : public QWidget {
    Q_OBJECT
public:
    using OnChanged = std::function<void(const QVariant& value)>;

    static constexpr int kMenuGap = 4;
    static constexpr int kMenuMaxHeight = 320;
    static constexpr int kMenuFallbackWidth = 280;

    AppSelect(QVariant value, QList<AppSelectOption> options, OnChanged onChanged,
              QString placeholder = QStringLiteral("请选择"), bool enabled = true, qreal height = 36,
              std::optional<AppIconSpec> leading = std::nullopt, std::optional<QColor> fillColor = std::nullopt,
              QWidget* parent = nullptr);
    ~AppSelect() override;

    void setValue(const QVariant& value);
    const QVariant& value() const { return value_; }
    void setOptions(QList<AppSelectOption> options);
    const QList<AppSelectOption>& options() const { return options_; }
    void setOnChanged(OnChanged onChanged) { onChanged_ = std::move(onChanged); }
    void setPlaceholder(const QString& placeholder);
    void setSelectEnabled(bool enabled);
    bool selectEnabled() const { return enabled_; }
    void setFieldHeight(qreal height);
    void setLeading(std::optional<AppIconSpec> leading);
    void setFillColor(std::optional<QColor> color);

    // Index of the option the field shows (-1: none, the placeholder shows).
    int selectedIndex() const;
    // Whether the menu marks option `index` as the current one.
    bool isMarked(int index) const;
    QString displayedText() const;
    QColor textColor() const;
    QColor fieldFill() const;
    QColor borderColor() const;
    qreal borderWidth() const;
    // Turn of the arrow: 0 closed, 0.5 open (half a turn).
    qreal arrowTurns() const;

    bool isMenuOpen() const;
    void openMenu();
    void closeMenu();
    // The open menu, for tests and screens that need to reach it; null while closed.
    AppSelectMenu* menu() const;
    // Width the menu opens with.
    int menuWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void choose(int index);
    void onMenuClosed();
    void setOpen(bool open);
    void updateCursor();

    QVariant value_;
    QList<AppSelectOption> options_;
    OnChanged onChanged_;
    QString placeholder_;
    bool enabled_ = true;
    qreal height_ = 36;
    std::optional<AppIconSpec> leading_;
    std::optional<QColor> fillColor_;

    bool open_ = false;
    bool hovered_ = false;
    bool pressed_ = false;
    QPointer<AppSelectMenu> menu_;
    QVariantAnimation* arrowAnimation_ = nullptr;
    QVariantAnimation* borderAnimation_ = nullptr;
};
