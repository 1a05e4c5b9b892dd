#pragma once

#include <QColor>
#include <QWidget>

#include <optional>

class QVariantAnimation;

// An indeterminate circular progress indicator: a turning arc of the given line width, in the
// primary colour unless told otherwise.
class AppProgressSpinner : public QWidget {
    Q_OBJECT
public:
    explicit AppProgressSpinner(int side = 36, qreal lineWidth = 2, std::optional<QColor> color = std::nullopt,
                                QWidget* parent = nullptr);
    qreal lineWidth() const { return lineWidth_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    qreal lineWidth_;
    std::optional<QColor> color_;
    QVariantAnimation* animation_;
};
