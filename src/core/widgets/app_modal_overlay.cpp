/*
 * Covers a window and holds back input meant for the widgets under it by filtering events of the
 * whole application. The constructor remembers the focus and installs the filters, showing takes
 * the focus, and release() undoes the blocking and returns the focus. The modal_ flag ties these
 * together: once cleared it is never set again, so an overlay serves for one use.
 */
#include "core/widgets/app_modal_overlay.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QShortcut>

namespace {
// How far along the focus chain Tab looks for a stop inside the overlay.
constexpr int kFocusChainLimit = 1000;
}  // namespace

AppModalOverlay::AppModalOverlay(QWidget* window) : QWidget(window), window_(window) {
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(window->rect());
    QWidget* focus = QApplication::focusWidget();
    if (focus && focus->window() == window) focusBefore_ = focus;
    // Two filters with different lifetimes: this one follows the window's size until the overlay
    // is deleted, even after release(), while the application-wide one blocks input and goes with
    // release().
    window->installEventFilter(this);
    qApp->installEventFilter(this);
}

AppModalOverlay::~AppModalOverlay() {
    // release() has already removed the filter when modal_ is false. Deleting without release()
    // does not hand the focus back.
    if (modal_) qApp->removeEventFilter(this);
}

bool AppModalOverlay::isActiveIn(const QWidget* window) {
    if (!window) return false;
    // Direct children suffice because the constructor makes the window the overlay's parent.
    for (const AppModalOverlay* overlay : window->findChildren<AppModalOverlay*>(Qt::FindDirectChildrenOnly)) {
        if (overlay->isModal() && overlay->isVisible()) return true;
    }
    return false;
}

void AppModalOverlay::release() {
    if (!modal_) return;
    modal_ = false;
    qApp->removeEventFilter(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The guarded pointer is null if that widget was destroyed meanwhile, and a hidden one is
    // passed over.
    if (focusBefore_ && focusBefore_->isVisible()) focusBefore_->setFocus(Qt::OtherFocusReason);
}

void AppModalOverlay::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    raise();
    if (modal_) setFocus(Qt::OtherFocusReason);
}

// Accepted, so a press on the bare overlay does not travel on to the window.
void AppModalOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }

bool AppModalOverlay::beneath(QObject* object) const {
    QWidget* widget = qobject_cast<QWidget*>(object);
    if (!widget) {
        // Shortcuts and actions count where the widget that holds them is.
        if (auto* shortcut = qobject_cast<QShortcut*>(object)) widget = qobject_cast<QWidget*>(shortcut->parent());
        else if (auto* action = qobject_cast<QAction*>(object)) widget = qobject_cast<QWidget*>(action->parent());
    }
    // The window itself counts as beneath; other top-level windows, such as dialogs, do not and
    // keep their input. An object that leads to no widget is let through.
    return widget && widget->window() == window_ && widget != this && !isAncestorOf(widget);
}

bool AppModalOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize) {
        setGeometry(window_->rect());
        return false;
    }
    if (!modal_) return false;
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::Wheel:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::ContextMenu:
            // Returning true swallows the event before its receiver sees it.
            return beneath(watched);
        default:
            return false;
    }
}

// Qt passes a child's Tab request up through its parents, so this also decides for widgets held by
// the overlay.
bool AppModalOverlay::focusNextPrevChild(bool next) {
    if (!modal_) return QWidget::focusNextPrevChild(next);
    QWidget* current = QApplication::focusWidget();
    QWidget* candidate = current ? current : this;
    for (int step = 0; step < kFocusChainLimit; ++step) {
        candidate = next ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        // Back at the start: nothing else can take the focus. With no focus widget this never
        // matches, and the step limit ends the walk.
        if (candidate == current) break;
        if ((candidate == this || isAncestorOf(candidate)) && candidate->isVisible() && candidate->isEnabled() &&
            (candidate->focusPolicy() & Qt::TabFocus)) {
            candidate->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    // Reported as handled even when no stop was found, so the focus stays put instead of moving
    // beneath.
    return true;
}

#include "moc_app_modal_overlay.cpp"
