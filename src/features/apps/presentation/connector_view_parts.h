#pragma once

// Pieces of ConnectorViewWidget: the skill grid, the painted rows of a "list" block and the
// wrapping row of chips and buttons.

#include "core/serialization/json_readers.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace orvane {

// Tiles of skills, 82 high, 10 apart, 4 / 3 / 2 columns at 620 / 440 / less.
class ConnectorSkillGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTileHeight = 82;
    static constexpr int kTileGap = 10;

    // `onTap` receives the skill tapped; without one the tiles do nothing.
    ConnectorSkillGrid(std::vector<Json> skills, std::function<void(const Json& skill)> onTap,
                       QWidget* parent = nullptr);
    int columns() const;
    int tileCount() const { return int(skills_.size()); }
    QRect tileRect(int index) const;
    QString tileCaption(int index) const;
    char32_t tileIcon(int index) const;
    void setOnTap(std::function<void(const Json&)> onTap) { onTap_ = std::move(onTap); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::vector<Json> skills_;
    std::function<void(const Json&)> onTap_;
    int hovered_ = -1;
};

// The rows of a "list" block, painted: title, subtitle, trailing text and a chevron for rows
// whose action has a kind; those call `onTap` with their row object.
class ConnectorListBlock : public QWidget {
    Q_OBJECT
public:
    ConnectorListBlock(std::vector<Json> rows, std::function<void(const Json& row)> onTap, QWidget* parent = nullptr);
    int rowCount() const { return int(rows_.size()); }
    QRect rowRect(int index) const;
    QString rowTitle(int index) const;
    bool rowTappable(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    int rowHeight(int index) const;
    std::vector<Json> rows_;
    std::vector<bool> tappable_;
    std::function<void(const Json&)> onTap_;
    int hovered_ = -1;
};

// Children laid out left to right, wrapping into rows.
class ConnectorWrapRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSpacing = 8;
    explicit ConnectorWrapRow(QWidget* parent = nullptr);
    void addWidget(QWidget* widget);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int arrange(int width, bool apply) const;
    QList<QWidget*> items_;
};

}  // namespace orvane
