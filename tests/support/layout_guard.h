#pragma once

// Reads a laid-out screen the way a person looks at it and names what they could not read:
// a text field, label or button too low for one line of its font, a one-line label whose text
// runs past its own edge, a button whose text does not stand out from its fill, a visible
// child cut off by the edge of the window or of the pane that holds it, and a page that
// scrolls although the screen did not say it does.

#include "core/theme/app_theme.h"
#include "core/widgets/ui_snapshot.h"
#include "support/test_support.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextEdit>
#include <QWidget>

#include <QTextDocument>

#include <algorithm>
#include <functional>
#include <map>
#include <typeinfo>

#include <gtest/gtest.h>

namespace layout_guard {

struct Options {
    // Scroll areas (by object name) the screen is meant to scroll in vertically.
    QStringList scrolls;
    // Widgets (by object name) left out with everything inside them: drawn by another check.
    QStringList skip;
};

// The two window sizes every screen is read at: the smallest window and the default one.
inline const QList<QSize>& windowSizes() {
    static const QList<QSize> sizes{QSize(920, 640), QSize(1180, 760)};
    return sizes;
}

namespace detail {

inline QString nameOf(const QWidget* w) {
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty()) name += QLatin1Char('#') + w->objectName();
    if (const auto* label = qobject_cast<const QLabel*>(w); label && !label->text().isEmpty())
        name += QStringLiteral(" \"%1\"").arg(label->text().left(24));
    if (const auto* button = qobject_cast<const QAbstractButton*>(w); button && !button->text().isEmpty())
        name += QStringLiteral(" \"%1\"").arg(button->text().left(24));
    if (const auto* edit = qobject_cast<const QLineEdit*>(w))
        name +=
            QStringLiteral(" \"%1\"").arg(edit->text().isEmpty() ? edit->placeholderText() : edit->text());
    return name;
}

// Qt's own parts (a field's clear button, a scroll area's corners) and the rows an item view
// paints are not the screen's layout.
inline bool isInternal(const QWidget* w) {
    return w->objectName().startsWith(QLatin1String("qt_")) || qobject_cast<const QScrollBar*>(w) ||
           (w->parentWidget() && qobject_cast<const QLineEdit*>(w->parentWidget())) ||
           (w->parentWidget() && qobject_cast<const QComboBox*>(w->parentWidget()));
}

inline bool skipped(const QWidget* w, QWidget* root, const Options& options) {
    for (const QWidget* p = w; p && p != root; p = p->parentWidget()) {
        if (!p->objectName().isEmpty() && options.skip.contains(p->objectName())) return true;
        if (p != w && qobject_cast<const QComboBox*>(p)) return true;
        // Rows of an item view are painted by its delegate; index widgets are the view's own.
        if (p->parentWidget() && qobject_cast<const QAbstractItemView*>(p->parentWidget()) &&
            p->parentWidget() != w && static_cast<QAbstractScrollArea*>(p->parentWidget())->viewport() == p)
            return true;
    }
    return false;
}

// The height a line edit leaves for its text once the style's border and padding and the
// field's text margins are taken off; the edit clips its text to this rectangle.
inline int lineEditTextHeight(QLineEdit* edit) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth =
        edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    const QRect r = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    return r.height() - edit->textMargins().top() - edit->textMargins().bottom();
}

// How many pixels of `area` differ clearly from its most common colour: a button's text.
inline int inkPixels(const QImage& shot, QRect area) {
    const QImage crop = shot.copy(area).convertToFormat(QImage::Format_ARGB32);
    std::map<QRgb, int> counts;
    for (int y = 0; y < crop.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(crop.constScanLine(y));
        for (int x = 0; x < crop.width(); ++x) ++counts[line[x]];
    }
    QRgb fill = 0;
    int most = -1;
    for (const auto& [colour, n] : counts)
        if (n > most) most = n, fill = colour;
    int ink = 0;
    for (int y = 0; y < crop.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(crop.constScanLine(y));
        for (int x = 0; x < crop.width(); ++x) {
            const int delta =
                std::max({qAbs(qRed(line[x]) - qRed(fill)), qAbs(qGreen(line[x]) - qGreen(fill)),
                          qAbs(qBlue(line[x]) - qBlue(fill))});
            ink += delta > 40 ? 1 : 0;
        }
    }
    return ink;
}

}  // namespace detail

// Every fault of `root` as laid out now; empty when a person can read all of it.
inline QStringList faults(QWidget* root, const Options& options = {}) {
    QStringList found;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || w->isWindow() || detail::isInternal(w) ||
            detail::skipped(w, root, options))
            continue;
        const QRect inRoot(w->mapTo(root, QPoint(0, 0)), w->size());
        if (inRoot.isEmpty()) continue;

        // Too low for a line of its font.
        const int line = w->fontMetrics().height();
        int room = -1;
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            room = detail::lineEditTextHeight(edit);
        } else if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) {
            room = label->contentsRect().height() - 2 * label->margin();
        } else if (auto* button = qobject_cast<QAbstractButton*>(w); button && !button->text().isEmpty()) {
            room = button->contentsRect().height();
        } else if (auto* text = qobject_cast<QTextEdit*>(w)) {
            room = text->viewport()->height();
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
            room = plain->viewport()->height();
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            room = combo->height() - 2;
        }
        if (room >= 0 && room < line)
            found << QStringLiteral("%1 leaves %2 px for a %3 px line")
                         .arg(detail::nameOf(w))
                         .arg(room)
                         .arg(line);

        // A plain one-line label narrower than its text: the text is cut through a character at
        // the label's edge. Labels of their own class draw a shortened form themselves.
        if (auto* label = qobject_cast<QLabel*>(w);
            label && typeid(*label) == typeid(QLabel) && !label->wordWrap() && !label->text().isEmpty() &&
            label->textFormat() != Qt::RichText && label->textFormat() != Qt::MarkdownText &&
            !(label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()))) {
            const int width = label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent());
            int widest = 0;
            for (const QString& part : label->text().split(QLatin1Char('\n')))
                widest = std::max(widest, label->fontMetrics().horizontalAdvance(part));
            if (widest > width + 1)
                found << QStringLiteral("%1 cuts its text (%2 px in %3)").arg(detail::nameOf(w)).arg(widest).arg(width);
        }

        // A button's text drawn in its fill's colour.
        if (auto* button = qobject_cast<QAbstractButton*>(w);
            button && !button->text().isEmpty() && button->icon().isNull() && inRoot.height() >= line) {
            // The button's own rendering, over its palette's background where it draws none.
            const QImage own = button->grab().toImage();
            if (detail::inkPixels(own, own.rect()) < 12)
                found << QStringLiteral("%1 shows no text on its fill").arg(detail::nameOf(w));
        }

        // Cut off by the window or by a pane that holds it. Inside a scroll area only the
        // scrolled page counts: what lies beyond the viewport is reached by scrolling.
        constexpr int kFar = 1 << 20;
        QRect clip(-kFar, -kFar, 2 * kFar, 2 * kFar);
        bool scrolled = false;
        for (QWidget* p = w->parentWidget(); p && p != root; p = p->parentWidget()) {
            auto* area = p->parentWidget() ? qobject_cast<QAbstractScrollArea*>(p->parentWidget()) : nullptr;
            if (area && area->viewport() == p) {
                scrolled = true;
                break;
            }
            clip &= QRect(p->mapTo(root, QPoint(0, 0)), p->size());
        }
        if (!scrolled) clip &= root->rect();
        if (!clip.adjusted(-1, -1, 1, 1).contains(inRoot)) {
            found << QStringLiteral("%1 at (%2,%3 %4x%5) reaches past (%6,%7 %8x%9)")
                         .arg(detail::nameOf(w))
                         .arg(inRoot.x())
                         .arg(inRoot.y())
                         .arg(inRoot.width())
                         .arg(inRoot.height())
                         .arg(clip.x())
                         .arg(clip.y())
                         .arg(clip.width())
                         .arg(clip.height());
        }

        // A page that scrolls sideways hides a part; one that scrolls down must say so.
        if (auto* scroll = qobject_cast<QScrollArea*>(w); scroll && scroll->widget()) {
            const QWidget* page = scroll->widget();
            const QSize view = scroll->viewport()->size();
            if (page->width() > view.width() + 1)
                found << QStringLiteral("%1 scrolls sideways (%2 in %3)")
                             .arg(detail::nameOf(w))
                             .arg(page->width())
                             .arg(view.width());
            if (page->height() > view.height() + 1 && !options.scrolls.contains(w->objectName()))
                found << QStringLiteral("%1 scrolls (%2 in %3) without the screen saying so")
                             .arg(detail::nameOf(w))
                             .arg(page->height())
                             .arg(view.height());
        }
    }
    return found;
}

// A screen's rendering together with where each of its visible widgets lies in it, kept so that
// a later rendering can be compared with it after the screen itself went.
struct Look {
    QImage shot;
    // Visible widgets by depth (a child after its parent): rectangle in the shot and name.
    std::vector<std::pair<QRect, QString>> parts;
};

// The screen is drawn without the pointer's hover and without keyboard focus: both belong to
// one window at a time, so two builds shown side by side would differ in them.
inline Look lookOf(QWidget* screen) {
    if (QWidget* focus = QApplication::focusWidget(); focus && screen->isAncestorOf(focus)) focus->clearFocus();
    screen->setAttribute(Qt::WA_UnderMouse, false);
    for (QWidget* w : screen->findChildren<QWidget*>()) w->setAttribute(Qt::WA_UnderMouse, false);
    Look look;
    look.shot = screen->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    look.shot.setDevicePixelRatio(1);
    std::function<void(QWidget*)> walk = [&](QWidget* w) {
        for (QObject* child : w->children()) {
            auto* c = qobject_cast<QWidget*>(child);
            if (!c || c->isWindow() || !c->isVisibleTo(screen) || detail::isInternal(c)) continue;
            look.parts.emplace_back(QRect(c->mapTo(screen, QPoint(0, 0)), c->size()), detail::nameOf(c));
            walk(c);
        }
    };
    look.parts.emplace_back(screen->rect(), detail::nameOf(screen));
    walk(screen);
    return look;
}

// What of `switched` (a screen built in one theme and then switched to another) is not drawn as
// `fresh` (the same screen built in the theme it was switched to): each widget that draws more
// than a few pixels in other colours than the fresh build, with one such pixel's two colours.
// Empty when the switch left nothing of the old theme.
inline QStringList themeLeftovers(const Look& switched, const Look& fresh) {
    if (switched.shot.size() != fresh.shot.size())
        return {QStringLiteral("the screens differ in size: %1x%2 and %3x%4")
                    .arg(switched.shot.width())
                    .arg(switched.shot.height())
                    .arg(fresh.shot.width())
                    .arg(fresh.shot.height())};
    constexpr int kDelta = 40;     // per channel: another colour, not a shade of antialiasing
    constexpr int kFewPixels = 6;  // a caret or one antialiased corner
    struct Count {
        int pixels = 0;
        QRgb was = 0, fresh = 0;
    };
    std::map<int, Count> byPart;
    for (int y = 0; y < switched.shot.height(); ++y) {
        const QRgb* a = reinterpret_cast<const QRgb*>(switched.shot.constScanLine(y));
        const QRgb* b = reinterpret_cast<const QRgb*>(fresh.shot.constScanLine(y));
        for (int x = 0; x < switched.shot.width(); ++x) {
            const int delta = std::max({qAbs(qRed(a[x]) - qRed(b[x])), qAbs(qGreen(a[x]) - qGreen(b[x])),
                                        qAbs(qBlue(a[x]) - qBlue(b[x]))});
            if (delta <= kDelta) continue;
            int part = 0;
            for (int i = int(switched.parts.size()) - 1; i >= 0; --i) {
                if (switched.parts[size_t(i)].first.contains(x, y)) {
                    part = i;
                    break;
                }
            }
            Count& count = byPart[part];
            if (count.pixels++ == 0) count.was = a[x], count.fresh = b[x];
        }
    }
    QStringList found;
    for (const auto& [part, count] : byPart) {
        if (count.pixels <= kFewPixels) continue;
        found << QStringLiteral("%1 draws %2 px unlike a fresh build (%3 where it has %4)")
                     .arg(switched.parts[size_t(part)].second)
                     .arg(count.pixels)
                     .arg(QColor(count.was).name(), QColor(count.fresh).name());
    }
    return found;
}

// Lays `window` out at each window size in both themes, as the running client switches them,
// and reads it; `prepare` (may be empty) runs after each change (open the view under test).
// Screenshots go to the snapshot folder as <name>-<w>x<h>-<light|dark>.png.
inline ::testing::AssertionResult readableEverywhere(QWidget* window, const QString& name,
                                                     const Options& options = {},
                                                     const std::function<void()>& prepare = {},
                                                     const QList<QSize>& sizes = windowSizes()) {
#ifdef ORVANE_UI_SNAPSHOT_DIR
    if (qEnvironmentVariableIsEmpty("ORVANE_UI_SNAPSHOT_DIR"))
        qputenv("ORVANE_UI_SNAPSHOT_DIR", ORVANE_UI_SNAPSHOT_DIR);
#endif
    QStringList all;
    ui_test::ApplicationThemeScope application;
    for (const AppTheme* theme : {&AppTheme::light(), &AppTheme::dark()}) {
        application.apply(*theme);
        for (const QSize& size : sizes.isEmpty() ? QList<QSize>{window->size()} : sizes) {
            window->resize(size);
            if (!window->isVisible()) window->show();
            testing_support::drainEvents(3);
            if (prepare) prepare();
            testing_support::drainEvents(3);
            const QString tag = QStringLiteral("%1-%2x%3-%4")
                                    .arg(name)
                                    .arg(size.width())
                                    .arg(size.height())
                                    .arg(theme->isDark() ? "dark" : "light");
            window->grab().save(ui_test::snapshotDir() + QLatin1Char('/') + tag + QStringLiteral(".png"));
            for (const QString& fault : faults(window, options)) all << tag + QStringLiteral(": ") + fault;
        }
    }
    if (all.isEmpty()) return ::testing::AssertionSuccess();
    all.removeDuplicates();
    return ::testing::AssertionFailure() << qPrintable(all.join(QLatin1Char('\n')));
}

}  // namespace layout_guard
