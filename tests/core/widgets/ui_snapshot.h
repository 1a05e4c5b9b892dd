#pragma once

#include "core/theme/app_theme.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace ui_test {

// Folder for rendered PNGs: $ORVANE_UI_SNAPSHOT_DIR when set (to keep them for a person to look
// at), else a folder of this test process that goes with it, so runs side by side never share
// files.
inline QString snapshotDir() {
    const QString chosen = qEnvironmentVariable("ORVANE_UI_SNAPSHOT_DIR");
    if (!chosen.isEmpty()) {
        QDir().mkpath(chosen);
        return chosen;
    }
    static QTemporaryDir own;
    return own.path();
}

// A page in one theme variant holding `content`, shown offscreen and laid out.
struct ThemedHost {
    std::unique_ptr<QWidget> window;
    QVBoxLayout* layout = nullptr;

    explicit ThemedHost(const AppTheme& theme, QSize size = QSize(360, 200)) : window(std::make_unique<QWidget>()) {
        theme.applyTo(window.get());
        window->setAutoFillBackground(true);
        window->resize(size);
        layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(16, 16, 16, 16);
        layout->setSpacing(12);
    }

    void add(QWidget* widget, Qt::Alignment alignment = {}) { layout->addWidget(widget, 0, alignment); }

    void show() {
        window->show();
        window->ensurePolished();
        window->layout()->activate();
    }

    QImage grab() const { return window->grab().toImage(); }

    // Saves the rendering as <name>-<light|dark>.png; returns the path.
    QString save(const QString& name, const AppTheme& theme) const {
        const QString path = snapshotDir() + QLatin1Char('/') + name + (theme.isDark() ? "-dark.png" : "-light.png");
        grab().save(path);
        return path;
    }
};

// How many pixels of two ARGB32 images of one size differ by more than 48 in a channel
// (alpha counted when `withAlpha`).
inline qint64 pixelsOff(const QImage& actual, const QImage& other, bool withAlpha) {
    qint64 off = 0;
    for (int y = 0; y < actual.height(); ++y) {
        const QRgb* a = reinterpret_cast<const QRgb*>(actual.constScanLine(y));
        const QRgb* o = reinterpret_cast<const QRgb*>(other.constScanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            int delta = std::max({qAbs(qRed(a[x]) - qRed(o[x])), qAbs(qGreen(a[x]) - qGreen(o[x])),
                                  qAbs(qBlue(a[x]) - qBlue(o[x]))});
            if (withAlpha) delta = std::max(delta, qAbs(qAlpha(a[x]) - qAlpha(o[x])));
            if (delta > 48) ++off;
        }
    }
    return off;
}

// Whether `actual` looks like the committed reference image at `referencePath`. Renderings
// differ in a few pixels (the text cursor's blink, anti-aliasing): up to `tolerance` of the
// pixels may be off by more than 48 in a channel. A mismatch keeps the rendering in the
// temporary folder and names it. ORVANE_UPDATE_SNAPSHOTS=1 writes the reference instead, for a
// person to look at and commit.
inline ::testing::AssertionResult matchesReference(const QImage& rendered, const QString& referencePath,
                                                   double tolerance = 0.0005) {
    const QImage actual = rendered.convertToFormat(QImage::Format_ARGB32);
    if (qEnvironmentVariable("ORVANE_UPDATE_SNAPSHOTS") == QLatin1String("1")) {
        QDir().mkpath(QFileInfo(referencePath).absolutePath());
        if (!actual.save(referencePath)) return ::testing::AssertionFailure() << "cannot write " << qPrintable(referencePath);
        return ::testing::AssertionSuccess();
    }
    // Kept after the test ends, outside the build tree, under a name of this process.
    const QString keptPath = QDir(QDir::tempPath())
                                 .filePath(QStringLiteral("orvane-ui-%1-%2")
                                               .arg(QCoreApplication::applicationPid())
                                               .arg(QFileInfo(referencePath).fileName()));
    const QImage reference = QImage(referencePath).convertToFormat(QImage::Format_ARGB32);
    if (reference.isNull()) return ::testing::AssertionFailure() << "no reference image " << qPrintable(referencePath);
    if (reference.size() != actual.size()) {
        actual.save(keptPath);
        return ::testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height() << " instead of "
                                             << reference.width() << "x" << reference.height() << "; rendering kept at "
                                             << qPrintable(keptPath);
    }
    const qint64 off = pixelsOff(actual, reference, true);
    const qint64 allowed = qint64(tolerance * actual.width() * actual.height());
    if (off > allowed) {
        actual.save(keptPath);
        return ::testing::AssertionFailure() << off << " pixels differ (at most " << allowed
                                             << " may); rendering kept at " << qPrintable(keptPath);
    }
    return ::testing::AssertionSuccess();
}

// The colour of one pixel of a widget as rendered (logical coordinates).
inline QColor pixelOf(QWidget* widget, QPoint point) {
    const QImage image = widget->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    return image.pixelColor(QPoint(qRound(point.x() * ratio), qRound(point.y() * ratio)));
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 3) {
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance &&
           qAbs(a.blue() - b.blue()) <= tolerance;
}

// Whether a screen renders as `expected` (the same screen built fresh, or before a change):
// at most `tolerance` of the pixels may be off by more than 48 in a channel. A mismatch keeps
// both renderings in the snapshot folder as <name>-actual.png and <name>-expected.png.
inline ::testing::AssertionResult sameRendering(const QImage& actualImage, const QImage& expectedImage,
                                                const QString& name, double tolerance = 0.0002) {
    const QImage actual = actualImage.convertToFormat(QImage::Format_ARGB32);
    const QImage expected = expectedImage.convertToFormat(QImage::Format_ARGB32);
    const auto keep = [&] {
        actual.save(snapshotDir() + QLatin1Char('/') + name + QStringLiteral("-actual.png"));
        expected.save(snapshotDir() + QLatin1Char('/') + name + QStringLiteral("-expected.png"));
    };
    if (actual.size() != expected.size()) {
        keep();
        return ::testing::AssertionFailure() << qPrintable(name) << ": size " << actual.width() << "x"
                                             << actual.height() << " instead of " << expected.width() << "x"
                                             << expected.height();
    }
    const qint64 off = pixelsOff(actual, expected, false);
    const qint64 allowed = qint64(tolerance * actual.width() * actual.height());
    if (off > allowed) {
        keep();
        return ::testing::AssertionFailure() << qPrintable(name) << ": " << off << " pixels differ (at most "
                                             << allowed << " may); both kept in " << qPrintable(snapshotDir());
    }
    return ::testing::AssertionSuccess();
}

// Switches the application's theme inside one test, as the appearance setting does in the
// running client; the palette, style sheet and variant in force before come back after it.
class ApplicationThemeScope {
public:
    ApplicationThemeScope()
        : palette_(QApplication::palette()), sheet_(qApp->styleSheet()), dark_(qApp->property("orvaneThemeDark")) {}
    ~ApplicationThemeScope() {
        qApp->setStyleSheet(sheet_);
        QApplication::setPalette(palette_);
        qApp->setProperty("orvaneThemeDark", dark_);
    }
    ApplicationThemeScope(const ApplicationThemeScope&) = delete;
    ApplicationThemeScope& operator=(const ApplicationThemeScope&) = delete;

    void apply(const AppTheme& theme) {
        theme.applyTo(*qApp);
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }

private:
    QPalette palette_;
    QString sheet_;
    QVariant dark_;
};

// Share (0..1) of the pixels of `widget`'s rendering, within `area` when given (logical
// coordinates), whose lightness is under 100: text and accents aside, a dark body is
// nearly all dark and a light one nearly none.
inline double darkShare(QWidget* widget, QRect area = {}) {
    QImage image = widget->grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    if (!area.isEmpty()) {
        image = image.copy(QRect(qRound(area.x() * ratio), qRound(area.y() * ratio), qRound(area.width() * ratio),
                                 qRound(area.height() * ratio)));
    }
    qint64 dark = 0;
    const qint64 all = qint64(image.width()) * image.height();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).lightness() < 100) ++dark;
        }
    }
    return all ? double(dark) / double(all) : 0.0;
}

// Checks that `widget` renders dark (at least `share` of it) or light (at most 1 - `share`).
inline ::testing::AssertionResult rendersInVariant(QWidget* widget, bool dark, double share = 0.85,
                                                   QRect area = {}) {
    const double measured = darkShare(widget, area);
    if (dark ? measured >= share : measured <= 1.0 - share) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << qPrintable(widget->objectName()) << " is " << measured * 100
                                         << "% dark in the " << (dark ? "dark" : "light") << " variant";
}

}  // namespace ui_test
