#pragma once

// How readable a part of a screen is: the contrast ratio (1 to 21, relative luminance as for
// web text) between the part's background, taken as its most frequent colour, and the pixel
// that stands out most from it (the text's or the box's ink; anti-aliased edges only lower it).
// Text wants 4.5 and more, a control's outline 3 and more.

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace ink_contrast {

inline double luminance(QRgb rgb) {
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

inline double ratio(QRgb a, QRgb b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Reading {
    QRgb background = 0;
    QRgb ink = 0;
    double contrast = 1;
};

inline QHash<QRgb, int> colourCounts(const QImage& pixels, QRect area) {
    area &= pixels.rect();
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[pixels.pixel(x, y) | 0xFF000000u];
    return counts;
}

// Reads `area` of an image (the whole image when empty), against the most frequent colour of
// `backgroundArea` (of `area` when empty).
inline Reading read(const QImage& image, QRect area = {}, QRect backgroundArea = {}) {
    const QImage pixels = image.convertToFormat(QImage::Format_RGB32);
    if (area.isEmpty()) area = pixels.rect();
    if (backgroundArea.isEmpty()) backgroundArea = area;
    const QHash<QRgb, int> counts = colourCounts(pixels, area);
    const QHash<QRgb, int> around = colourCounts(pixels, backgroundArea);
    Reading r;
    int most = 0;
    for (auto it = around.cbegin(); it != around.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            r.background = it.key();
        }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double c = ratio(it.key(), r.background);
        if (c > r.contrast) {
            r.contrast = c;
            r.ink = it.key();
        }
    }
    return r;
}

// Reads `part` as drawn inside its window (a child's own grab has no parent background), or
// `area` of it (part coordinates) when given; the background is the part's own.
inline Reading readPart(QWidget* part, QRect area = {}) {
    QWidget* top = part->window();
    const QImage shot = top->grab().toImage();
    const qreal scale = shot.devicePixelRatio();
    const auto inShot = [&](QRect r) {
        const QRect inTop(part->mapTo(top, r.topLeft()), r.size());
        return QRect(QPoint(qRound(inTop.x() * scale), qRound(inTop.y() * scale)),
                     QSize(qRound(inTop.width() * scale), qRound(inTop.height() * scale)));
    };
    return read(shot, inShot(area.isEmpty() ? part->rect() : area), inShot(part->rect()));
}

inline QString describe(const Reading& r) {
    return QStringLiteral("%1 on %2: %3")
        .arg(QColor(r.ink).name(), QColor(r.background).name())
        .arg(r.contrast, 0, 'f', 2);
}

}  // namespace ink_contrast
