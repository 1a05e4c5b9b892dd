/*
 * Drives one top-level widget through Qt: its size, window states, flags, focus and closing, and
 * turns the widget's events into signals. The constructor installs an event filter on the widget,
 * and from then on its close, activation and state-change events pass through eventFilter first.
 * The widget is held by a weak pointer, so once it is gone window queries give false or empty
 * values, window commands have no effect and the two start-up coroutines throw. The flags kept by
 * setResizable, setMaximizable and setPreventClose decide how later resizing, maximising and
 * closing behave.
 */
#include "core/platform/desktop_window_manager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QWindowStateChangeEvent>

namespace {
// The weak pointer makes the slot read null once the manager is destroyed, so callers must expect
// null both before it is set and after.
QPointer<DesktopWindowManager>& managerSlot() {
    static QPointer<DesktopWindowManager> manager;
    return manager;
}
constexpr int kMaxWindowExtent = 16777215;  // QWIDGETSIZE_MAX
}  // namespace

DesktopWindowManager* desktopWindowManager() { return managerSlot(); }
void setDesktopWindowManager(DesktopWindowManager* manager) { managerSlot() = manager; }

QtDesktopWindowManager::QtDesktopWindowManager(QWidget* window, QObject* parent)
    : DesktopWindowManager(parent), window_(window) {
    if (window_) window_->installEventFilter(this);
}

QCoro::Task<void> QtDesktopWindowManager::ensureInitialized() {
    // The co_return below makes this a coroutine, so the exception is kept in the task and reaches
    // whoever awaits it.
    if (!window_) throw std::runtime_error("window manager has no window");
    co_return;
}

QCoro::Task<void> QtDesktopWindowManager::waitUntilReadyToShow(DesktopWindowOptions options,
                                                                std::function<void()> ready) {
    if (!window_) throw std::runtime_error("window manager has no window");
    // Full screen, maximised and minimised are left first, since the size and position set below
    // belong to the normal window.
    if (isFullScreen()) setFullScreen(false);
    if (isMaximized()) unmaximize();
    if (isMinimized()) restore();
    if (options.size) setSize(*options.size);
    // Centring follows the resize because it measures the frame as it is at that moment.
    if (options.center) center();
    if (options.minimumSize) setMinimumSize(*options.minimumSize);
    if (options.backgroundColor) setBackgroundColor(*options.backgroundColor);
    if (options.title) setTitle(*options.title);
    if (ready) ready();
    co_return;
}

bool QtDesktopWindowManager::isFullScreen() const { return window_ && window_->isFullScreen(); }
// Turning it off acts only on a full-screen window; showNormal would otherwise drop a maximised
// state or show a hidden window.
void QtDesktopWindowManager::setFullScreen(bool on) {
    if (!window_) return;
    if (on) {
        window_->showFullScreen();
    } else if (window_->isFullScreen()) {
        window_->showNormal();
    }
}
bool QtDesktopWindowManager::isMaximized() const { return window_ && window_->isMaximized(); }
void QtDesktopWindowManager::maximize() {
    if (window_ && maximizable_) window_->showMaximized();
}
void QtDesktopWindowManager::unmaximize() {
    if (window_ && window_->isMaximized()) window_->showNormal();
}
bool QtDesktopWindowManager::isMinimized() const { return window_ && window_->isMinimized(); }
void QtDesktopWindowManager::minimize() {
    if (window_) window_->showMinimized();
}
void QtDesktopWindowManager::restore() {
    if (!window_) return;
    // Clears only the minimised bit, so a window that was maximised before it was minimised comes
    // back maximised.
    if (window_->isMinimized()) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    if (!window_->isVisible()) window_->show();
}
bool QtDesktopWindowManager::isVisible() const { return window_ && window_->isVisible(); }
bool QtDesktopWindowManager::isFocused() const { return window_ && window_->isActiveWindow(); }
QSize QtDesktopWindowManager::size() const { return window_ ? window_->size() : QSize(); }
QSize QtDesktopWindowManager::minimumSize() const { return window_ ? window_->minimumSize() : QSize(); }

void QtDesktopWindowManager::setSize(const QSize& size) {
    if (!window_) return;
    if (resizable_) {
        window_->resize(size);
    } else {
        // With resizing off the maximum is locked to the old size and would clamp a plain resize;
        // setFixedSize moves both limits to the new size.
        window_->setFixedSize(size);
    }
}

std::optional<QPoint> centredFramePosition(QScreen* screen, const QSize& frame) {
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return std::nullopt;
    const QRect area = screen->availableGeometry();
    // Half the spare space goes on each side: a 1280x720 frame in a 1920x1040 area starting at (0,
    // 0) lands at (320, 160).
    return area.topLeft() + QPoint((area.width() - frame.width()) / 2, (area.height() - frame.height()) / 2);
}

void QtDesktopWindowManager::center() {
    if (!window_) return;
    // Measures the frame with its title bar and borders, because move places the frame and not the
    // client area.
    if (const auto at = centredFramePosition(window_->screen(), window_->frameGeometry().size())) window_->move(*at);
}

void QtDesktopWindowManager::setMinimumSize(const QSize& size) {
    if (window_) window_->setMinimumSize(size);
}

void QtDesktopWindowManager::setBackgroundColor(const QColor& color) {
    if (!window_) return;
    // A see-through window background means "the content paints everything": the theme's
    // palette does that. Making the native window translucent would show black wherever no
    // compositor blends it.
    if (color.alpha() < 255) {
        window_->setAutoFillBackground(false);
        return;
    }
    QPalette palette = window_->palette();
    palette.setColor(QPalette::Window, color);
    window_->setPalette(palette);
    window_->setAutoFillBackground(true);
}

void QtDesktopWindowManager::setTitle(const QString& title) {
    if (window_) window_->setWindowTitle(title);
}
QString QtDesktopWindowManager::title() const { return window_ ? window_->windowTitle() : QString(); }

void QtDesktopWindowManager::setResizable(bool on) {
    resizable_ = on;
    applyResizePolicy();
}

void QtDesktopWindowManager::setMaximizable(bool on) {
    maximizable_ = on;
    applyResizePolicy();
}

void QtDesktopWindowManager::applyResizePolicy() {
    if (!window_) return;
    const QSize current = window_->size();
    if (resizable_) {
        // Lifts the limit that an earlier call with resizing off left at the window's size of that
        // time.
        window_->setMaximumSize(kMaxWindowExtent, kMaxWindowExtent);
    } else {
        window_->setMinimumSize(current.boundedTo(window_->minimumSize()));
        window_->setMaximumSize(current);
    }
    Qt::WindowFlags flags = window_->windowFlags();
    flags.setFlag(Qt::WindowMaximizeButtonHint, maximizable_);
    // A call that changes only the resizing ends here, so the native flags are not applied again
    // for nothing.
    if (flags == window_->windowFlags()) return;
    QWindow* handle = window_->windowHandle();
    if (!handle || !window_->isVisible()) {
        // The widget route is fine here: it hides the window, and this one is not showing or has
        // no native window yet.
        window_->setWindowFlags(flags);
        return;
    }
    // A shown window's flags go to its native window directly. Through the widget they would
    // hide and show it again: Qt's widgets then count the window inactive, while the window
    // system keeps it focused and so never activates it anew (no caret, no focus frame).
    window_->overrideWindowFlags(flags);
    // overrideWindowFlags changes only the widget's own record, so the native window has to be
    // given the same flags.
    handle->setFlags(flags);
}

void QtDesktopWindowManager::show() {
    if (window_) window_->show();
}
void QtDesktopWindowManager::hide() {
    if (window_) window_->hide();
}
void QtDesktopWindowManager::focus() {
    if (!window_) return;
    window_->raise();
    window_->activateWindow();
}
void QtDesktopWindowManager::destroy() {
    if (!window_) return;
    // Cleared before close, or eventFilter would swallow the event and only emit closeRequested.
    preventClose_ = false;
    window_->close();
    // The host's message loop ends with its window. Qt ends it only when a visible window
    // closes, and neither a window hidden to the tray nor one already closing does: end it
    // here (quit does nothing while the application's loop is not running).
    QCoreApplication::quit();
}

bool QtDesktopWindowManager::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
        case QEvent::Close:
            if (preventClose_) {
                // An ignored close event leaves the window open, and returning true keeps the
                // widget's own close handling from running.
                event->ignore();
                Q_EMIT closeRequested();
                return true;
            }
            break;
        case QEvent::WindowActivate:
            Q_EMIT focusGained();
            break;
        case QEvent::WindowDeactivate:
            Q_EMIT focusLost();
            break;
        case QEvent::WindowStateChange: {
            auto* change = static_cast<QWindowStateChangeEvent*>(event);
            // The event carries the state before the change and the widget already has the new
            // one. Comparing the minimised bit of both means a change from maximised to full
            // screen emits neither signal.
            const bool wasMin = change->oldState() & Qt::WindowMinimized;
            const bool isMin = window_->windowState() & Qt::WindowMinimized;
            if (!wasMin && isMin) Q_EMIT minimized();
            if (wasMin && !isMin) Q_EMIT restored();
            break;
        }
        default:
            break;
        }
    }
    // Events other than a prevented close go on to the widget, so the signals above only observe
    // them.
    return QObject::eventFilter(watched, event);
}

#include "moc_desktop_window_manager.cpp"
