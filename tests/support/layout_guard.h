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
#include <QThread>
#include <QWidget>

#include <QTextDocument>

#include "support/test_application.h"

#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPointer>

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

// A label or button holding more than this many characters lays them out whole (reported by
// fullTextFaults; the checks here leave such a text unmeasured).
inline constexpr int kLongestLaidOutText = 20'000;

namespace detail {

inline QString nameOf(const QWidget* w) {
    // A text's start, on one line: enough to find the widget, short for a long text.
    const auto quoted = [](const QString& text) {
        return QStringLiteral(" \"%1\"").arg(text.left(24).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    };
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty()) name += QLatin1Char('#') + w->objectName();
    if (const auto* label = qobject_cast<const QLabel*>(w); label && !label->text().isEmpty())
        name += quoted(label->text());
    if (const auto* button = qobject_cast<const QAbstractButton*>(w); button && !button->text().isEmpty())
        name += quoted(button->text());
    if (const auto* edit = qobject_cast<const QLineEdit*>(w))
        name += quoted(edit->text().isEmpty() ? edit->placeholderText() : edit->text());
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
            label->text().size() <= kLongestLaidOutText &&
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
            button && !button->text().isEmpty() && button->text().size() <= kLongestLaidOutText &&
            button->icon().isNull() && inRoot.height() >= line) {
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


// ---- screens over hostile data ----------------------------------------------------------
// A server may send any text at any length. These read a screen built from such texts: no
// event of the loop may take long, a text is bounded before it is laid out, a text shown in
// full is readable to its end, and a screen at rest draws nothing.

// Every event the loop delivers while it lives that took longer than `boundMs`, named by the
// event, its receiver and the widget inside it that took longest.
class LongEvents {
public:
    explicit LongEvents(int boundMs) : boundNs_(qint64(boundMs) * 1'000'000) {
        testing_support::TestApplication::setObserver([this](const testing_support::TestApplication::Delivered& d) {
            if (d.outer.elapsedNs <= boundNs_) return;
            QString text = QStringLiteral("an event took %1 ms (%2 to %3%4)")
                               .arg(d.outer.elapsedNs / 1'000'000)
                               .arg(int(d.outer.type))
                               .arg(QString::fromLatin1(d.outer.receiverClass),
                                    d.outer.receiverName.isEmpty() ? QString() : QLatin1Char('#') + d.outer.receiverName);
            if (d.longestInner.type != QEvent::None)
                text += QStringLiteral(", %1 ms of it in %2%3 (event %4)")
                            .arg(d.longestInner.elapsedNs / 1'000'000)
                            .arg(QString::fromLatin1(d.longestInner.receiverClass),
                                 d.longestInner.receiverName.isEmpty() ? QString()
                                                                        : QLatin1Char('#') + d.longestInner.receiverName)
                            .arg(int(d.longestInner.type));
            found_ << text;
        });
    }
    ~LongEvents() { testing_support::TestApplication::setObserver({}); }
    LongEvents(const LongEvents&) = delete;
    LongEvents& operator=(const LongEvents&) = delete;
    // What was found since the last take.
    QStringList take() { return std::exchange(found_, {}); }

private:
    qint64 boundNs_;
    QStringList found_;
};

namespace detail {

// A widget a person watches move: a loading indicator, or the field holding the caret.
inline bool movesAtRest(const QWidget* w) {
    if (w->inherits("AppProgressSpinner") || w->inherits("orvane::AppProgressSpinner")) return true;
    const QWidget* focus = QApplication::focusWidget();
    return focus && (w == focus || focus->isAncestorOf(w)) &&
           (qobject_cast<const QLineEdit*>(focus) || qobject_cast<const QTextEdit*>(focus) ||
            qobject_cast<const QPlainTextEdit*>(focus) || focus->inherits("QAbstractSpinBox"));
}

class PaintWatch : public QObject {
public:
    QStringList painted;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(watched);
        if (movesAtRest(w)) return false;
        // A parent repainted under a moving child's area only.
        const QRect area(w->mapToGlobal(static_cast<QPaintEvent*>(event)->rect().topLeft()),
                         static_cast<QPaintEvent*>(event)->rect().size());
        for (QWidget* child : w->findChildren<QWidget*>()) {
            if (child->isVisible() && movesAtRest(child) &&
                QRect(child->mapToGlobal(QPoint(0, 0)), child->size()).contains(area))
                return false;
        }
        const QString name = nameOf(w);
        if (!painted.contains(name)) painted << name;
        return false;
    }
};

}  // namespace detail

// What of the application repaints while nothing happens for `ms`: each widget painted, by
// name. Loading indicators and the caret of the focused field are left out.
// Paints asked for before (a slow one still catching up) may first run for up to `catchUpMs`,
// until a quarter of a second passes without one.
inline QStringList repaintsAtRest(int ms = 1000, int catchUpMs = 5000) {
    const auto watchFor = [](int forMs) {
        detail::PaintWatch watch;
        qApp->installEventFilter(&watch);
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < forMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        qApp->removeEventFilter(&watch);
        return watch.painted;
    };
    QElapsedTimer catchingUp;
    catchingUp.start();
    while (catchingUp.elapsed() < catchUpMs && !watchFor(250).isEmpty()) {
    }
    return watchFor(ms);
}

// Texts of `root` that a person cannot read to their end, or that cost a layout of their
// whole length. `fragment` marks a long server text, `end` its last characters: a place that
// shows one as selectable text (a text to read, not a line's summary) holds `end`, or the
// window offers the rest (a visible button "展开…", "全文", "更多").
inline QStringList fullTextFaults(QWidget* root, const QString& fragment, const QString& end) {
    QStringList found;
    bool offersRest = false;
    for (auto* button : root->findChildren<QAbstractButton*>()) {
        const QString text = button->text();
        if (button->isVisibleTo(root) &&
            (text.contains(QStringLiteral("展开")) || text.contains(QStringLiteral("全文")) ||
             text.contains(QStringLiteral("更多"))))
            offersRest = true;
    }
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(root) || detail::isInternal(w)) continue;
        QString text;
        bool selectable = false;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            text = label->text();
            selectable = label->textInteractionFlags() & Qt::TextSelectableByMouse;
            if (text.size() > kLongestLaidOutText) {
                found << QStringLiteral("%1 lays out %2 characters").arg(detail::nameOf(w)).arg(text.size());
                continue;
            }
            // A wrapped label lower than its text, where no scrolling reaches the rest.
            if (label->wordWrap() && !text.isEmpty()) {
                const int needed = label->heightForWidth(label->width());
                if (needed > label->height() + label->fontMetrics().height())
                    found << QStringLiteral("%1 clips its text (%2 px in %3)")
                                 .arg(detail::nameOf(w))
                                 .arg(needed)
                                 .arg(label->height());
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            if (button->text().size() > kLongestLaidOutText)
                found << QStringLiteral("%1 lays out %2 characters").arg(detail::nameOf(w)).arg(button->text().size());
            continue;
        } else if (auto* edit = qobject_cast<QTextEdit*>(w); edit && edit->isReadOnly()) {
            text = edit->toPlainText();
            selectable = true;
        } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w); plain && plain->isReadOnly()) {
            text = plain->toPlainText();
            selectable = true;
        }
        if (selectable && text.contains(fragment) && !text.contains(end) && !offersRest)
            found << QStringLiteral("%1 shows %2 characters of a long text, without its end or a way to the rest")
                         .arg(detail::nameOf(w))
                         .arg(text.size());
    }
    return found;
}

}  // namespace layout_guard
