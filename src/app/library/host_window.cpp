#include "app/library/host_window.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace {
constexpr int kMaxWindowExtent = 16777215;  // QWIDGETSIZE_MAX
}  // namespace

QSize hostOuterSize(const QSize& client, qreal ratio, const QMargins& frame) {
    // Qt scales a logical size to the physical one by rounding each side; so does this.
    return QSize(qRound(client.width() * ratio) + frame.left() + frame.right(),
                 qRound(client.height() * ratio) + frame.top() + frame.bottom());
}

// A window larger than the work area keeps its title bar, and so the means to move it, on
// the work area: its top-left is never above or left of the area's.
QPoint hostCentredPosition(const QRect& area, const QSize& outer) {
    const QPoint centred =
        area.topLeft() + QPoint((area.width() - outer.width()) / 2, (area.height() - outer.height()) / 2);
    return QPoint(std::max(centred.x(), area.left()), std::max(centred.y(), area.top()));
}

namespace {
QRect rectOf(const int* r) { return QRect(QPoint(r[0], r[1]), QPoint(r[2] - 1, r[3] - 1)); }
}  // namespace

HostWindowManager::HostWindowManager(QWidget* content, QWindow* host, HostWindowControl control)
    : QtDesktopWindowManager(content), content_(content), host_(host), control_(control) {}

bool HostWindowManager::readState(OrvaneHostWindowState& state) const {
    state = OrvaneHostWindowState{};
    return control_.available() && control_.state(control_.window, &state) != 0;
}

void HostWindowManager::act(int action, int x, int y) {
    if (control_.available()) control_.action(control_.window, action, x, y);
}

bool HostWindowManager::isFullScreen() const {
    OrvaneHostWindowState state;
    return readState(state) && state.full_screen;
}

void HostWindowManager::setFullScreen(bool on) {
    act(on ? ORVANE_WINDOW_ENTER_FULL_SCREEN : ORVANE_WINDOW_LEAVE_FULL_SCREEN);
}

bool HostWindowManager::isMaximized() const {
    OrvaneHostWindowState state;
    return readState(state) && state.maximized;
}

void HostWindowManager::maximize() {
    if (maximizable_) act(ORVANE_WINDOW_MAXIMIZE);
}

void HostWindowManager::unmaximize() {
    if (isMaximized()) act(ORVANE_WINDOW_RESTORE);
}

bool HostWindowManager::isMinimized() const {
    OrvaneHostWindowState state;
    return readState(state) && state.minimized;
}

void HostWindowManager::minimize() {
    act(ORVANE_WINDOW_MINIMIZE);
}

void HostWindowManager::restore() {
    if (isMinimized()) act(ORVANE_WINDOW_RESTORE);
    show();
}

bool HostWindowManager::isVisible() const {
    if (firstShowPending_) return showWanted_;
    OrvaneHostWindowState state;
    return readState(state) && state.visible;
}

bool HostWindowManager::isFocused() const {
    return host_ && host_->isActive();
}

QSize HostWindowManager::size() const {
    OrvaneHostWindowState state;
    if (host_ && readState(state) && !state.minimized) {
        const QSize client = rectOf(state.client).size();
        const qreal ratio = host_->devicePixelRatio();
        return QSize(qRound(client.width() / ratio), qRound(client.height() / ratio));
    }
    return host_ ? host_->size() : QSize();
}

// The size is recorded and the limits follow it before the window is resized: the host's
// window checks a resize against its limits while it is being resized.
void HostWindowManager::setSize(const QSize& size) {
    if (!host_ || !size.isValid()) return;
    askedSize_ = size;
    applyLimits();
    toNormalPlacement();
    const QSize outer = physicalOuter(size);
    act(ORVANE_WINDOW_RESIZE, outer.width(), outer.height());
}

// Centred by the window's outer rectangle, in its normal placement (an iconic window's is
// its icon's).
void HostWindowManager::center() {
    if (!host_) return;
    toNormalPlacement();
    OrvaneHostWindowState state;
    if (!readState(state)) return;
    const QPoint at = hostCentredPosition(rectOf(state.work_area), rectOf(state.outer).size());
    act(ORVANE_WINDOW_MOVE, at.x(), at.y());
}

// A window mode sizes and centres the normal window. A minimised or full-screen window has no
// frame to measure, and the frame it had may have changed with the sizing border since: the
// window is brought back first, so that the size asked of the host is measured on the real
// frame. A window minimised from maximised comes back maximised, hence the rounds.
void HostWindowManager::toNormalPlacement() {
    OrvaneHostWindowState state;
    for (int round = 0; round < 3 && readState(state); ++round) {
        if (state.full_screen) {
            act(ORVANE_WINDOW_LEAVE_FULL_SCREEN);
        } else if (state.minimized || state.maximized) {
            act(ORVANE_WINDOW_RESTORE);
        } else {
            return;
        }
    }
}

void HostWindowManager::setMinimumSize(const QSize& size) {
    minimumSize_ = size;
    applyLimits();
}

void HostWindowManager::setTitle(const QString& title) {
    if (host_) host_->setTitle(title);
}

QString HostWindowManager::title() const {
    return host_ ? host_->title() : QString();
}

// The host's window shows whether it can be resized or maximised (its sizing border and its
// maximise button): Qt cannot change either on a window it does not own.
void HostWindowManager::setResizable(bool on) {
    resizable_ = on;
    applyLimits();
    act(ORVANE_WINDOW_SET_RESIZABLE, on ? 1 : 0);
}

void HostWindowManager::setMaximizable(bool on) {
    maximizable_ = on;
    act(ORVANE_WINDOW_SET_MAXIMIZABLE, on ? 1 : 0);
}

QSize HostWindowManager::fixedSize() const {
    return askedSize_.isValid() ? askedSize_ : host_ ? host_->size() : QSize();
}

// A window that cannot be resized keeps its size: its smallest and largest sizes are the one
// asked for, so neither the frame nor a double click on the title can change it, whichever
// of size and resizability was set first.
void HostWindowManager::applyLimits() {
    if (!host_) return;
    if (resizable_) {
        host_->setMinimumSize(minimumSize_.isValid() ? minimumSize_ : QSize(0, 0));
        host_->setMaximumSize(QSize(kMaxWindowExtent, kMaxWindowExtent));
    } else {
        const QSize fixed = fixedSize();
        host_->setMinimumSize(fixed);
        host_->setMaximumSize(fixed);
    }
}

void HostWindowManager::show() {
    if (firstShowPending_) {
        showWanted_ = true;
        return;
    }
    act(ORVANE_WINDOW_SHOW);
}

void HostWindowManager::hide() {
    showWanted_ = false;
    if (!firstShowPending_) act(ORVANE_WINDOW_HIDE);
}

// Qt for Windows makes a window active, and so its keys reach it, only by focusing its own
// native window: the content's, inside the host's window. Before the first show the host's
// activation on showing does that.
void HostWindowManager::focus() {
    if (firstShowPending_) return;
    if (host_) host_->raise();
    if (content_ && content_->windowHandle()) content_->windowHandle()->requestActivate();
}

void HostWindowManager::destroy() {
    setPreventClose(false);
    act(ORVANE_WINDOW_DESTROY);
}

void HostWindowManager::firstShownByHost() {
    if (!firstShowPending_) return;
    firstShowPending_ = false;
    // The host showed its window; Qt's view of the foreign window learns of it here.
    if (host_ && !host_->isVisible()) host_->setVisible(true);
}

// The frame in physical pixels, the real window's (kept from the last time it had a frame: a
// minimised or full-screen window has none to read).
QMargins HostWindowManager::physicalFrame() const {
    OrvaneHostWindowState state;
    if (readState(state)) {
        const QRect outer = rectOf(state.outer), client = rectOf(state.client);
        if (!state.minimized && !state.full_screen && outer.contains(client) && !client.isEmpty()) {
            lastFrame_ = QMargins(client.left() - outer.left(), client.top() - outer.top(),
                                  outer.right() - client.right(), outer.bottom() - client.bottom());
        }
    }
    return lastFrame_;
}

QSize HostWindowManager::physicalOuter(const QSize& client) const {
    return hostOuterSize(client, host_->devicePixelRatio(), physicalFrame());
}

QSize HostWindowManager::minimumTrackSize() const {
    if (!host_) return {};
    const QSize least = resizable_ ? minimumSize_ : fixedSize();
    return least.isValid() && !least.isEmpty() ? physicalOuter(least) : QSize();
}

QSize HostWindowManager::maximumTrackSize() const {
    if (!host_ || resizable_) return {};
    return physicalOuter(fixedSize());
}

void applyHostTrackLimits(const HostWindowManager& manager, HostMinMaxInfo& info) {
    const QSize least = manager.minimumTrackSize();
    if (least.isValid()) {
        info.minTrackSize[0] = least.width();
        info.minTrackSize[1] = least.height();
    }
    const QSize most = manager.maximumTrackSize();
    if (most.isValid()) {
        info.maxTrackSize[0] = most.width();
        info.maxTrackSize[1] = most.height();
    }
}

bool hostRefusesMessage(const HostWindowManager& manager, unsigned int message, std::uintptr_t wparam) {
    constexpr unsigned int kSysCommand = 0x0112, kCaptionDoubleClick = 0x00A3;
    constexpr std::uintptr_t kMaximize = 0xF030, kCaption = 2;
    if (manager.isMaximizable()) return false;
    return (message == kSysCommand && (wparam & 0xFFF0) == kMaximize) ||
           (message == kCaptionDoubleClick && wparam == kCaption);
}

ForeignHostWindow::ForeignHostWindow(WId host, HostWindowControl control) {
    if (!control.available()) return;
    host_.reset(QWindow::fromWinId(host));
    if (!host_) return;
    content_ = std::make_unique<QWidget>();
    content_->setWindowFlag(Qt::FramelessWindowHint);
    content_->winId();  // a native window of its own, made a child of the host's
    content_->windowHandle()->setParent(host_.get());
    content_->setGeometry(QRect(QPoint(0, 0), host_->geometry().size()));
    content_->windowHandle()->installEventFilter(this);
    content_->installEventFilter(this);  // a widget's repaint request goes to the widget
    content_->show();
    ownedManager_ = std::make_unique<HostWindowManager>(content_.get(), host_.get(), control);
    manager_ = ownedManager_.get();
}

ForeignHostWindow::~ForeignHostWindow() {
    content_.reset();
    host_.reset();  // the wrapper only: the host's window stays the host's
}

std::unique_ptr<HostWindowManager> ForeignHostWindow::takeManager() {
    return std::move(ownedManager_);
}

void ForeignHostWindow::setNextFrameCallback(OrvaneFrameCallbackFn callback, void* context) {
    callback_ = callback;
    context_ = context;
}

// The host asks for a frame once it has shown its window (unseen until the frame is there):
// the first show was the host's, and the frames that follow are drawn into the shown window.
void ForeignHostWindow::forceRedraw() {
    hostShown_ = true;
    if (manager_) manager_->firstShownByHost();
    if (content_) content_->update();
}

// Qt paints the content and hands the frame to the window while it handles the window's
// expose or update request, or the widget's own update request (what a repaint of an already
// exposed window posts); the frame is reported once that is done.
bool ForeignHostWindow::eventFilter(QObject* watched, QEvent* event) {
    const bool drawing =
        content_ && ((watched == content_->windowHandle() &&
                      (event->type() == QEvent::Expose || event->type() == QEvent::UpdateRequest)) ||
                     (watched == content_.get() && event->type() == QEvent::UpdateRequest));
    if (drawing && content_->windowHandle()->isExposed() && hostShown_ && callback_ && !frameQueued_) {
        frameQueued_ = true;
        QTimer::singleShot(0, this, [this] { frameDrawn(); });
    }
    return false;
}

void ForeignHostWindow::frameDrawn() {
    frameQueued_ = false;
    if (const OrvaneFrameCallbackFn callback = std::exchange(callback_, nullptr)) {
        callback(std::exchange(context_, nullptr));
    }
}

void reloadSystemFontList(const QString& fontFile) {
    const int id = QFontDatabase::addApplicationFont(fontFile);
    if (id >= 0) QFontDatabase::removeApplicationFont(id);
    if (QApplication::instance()) QApplication::setFont(QApplication::font());
}
