#include "app/library/host_window.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace {
constexpr int kMaxWindowExtent = 16777215;  // QWIDGETSIZE_MAX
}  // namespace

HostWindowManager::HostWindowManager(QWidget* content, QWindow* host)
    : QtDesktopWindowManager(content), content_(content), host_(host) {}

bool HostWindowManager::isFullScreen() const {
    return host_ && (host_->windowStates() & Qt::WindowFullScreen);
}

void HostWindowManager::setFullScreen(bool on) {
    if (!host_) return;
    const Qt::WindowStates states = host_->windowStates();
    host_->setWindowStates(on ? (states | Qt::WindowFullScreen) & ~Qt::WindowMinimized
                              : states & ~Qt::WindowFullScreen);
}

bool HostWindowManager::isMaximized() const {
    return host_ && (host_->windowStates() & Qt::WindowMaximized);
}

void HostWindowManager::maximize() {
    if (!host_ || !maximizable_) return;
    host_->setWindowStates((host_->windowStates() | Qt::WindowMaximized) & ~Qt::WindowMinimized);
}

void HostWindowManager::unmaximize() {
    if (host_ && isMaximized()) host_->setWindowStates(host_->windowStates() & ~Qt::WindowMaximized);
}

bool HostWindowManager::isMinimized() const {
    return host_ && (host_->windowStates() & Qt::WindowMinimized);
}

void HostWindowManager::minimize() {
    if (host_) host_->setWindowStates(host_->windowStates() | Qt::WindowMinimized);
}

void HostWindowManager::restore() {
    if (!host_) return;
    if (isMinimized()) host_->setWindowStates(host_->windowStates() & ~Qt::WindowMinimized);
    show();
}

bool HostWindowManager::isVisible() const {
    if (firstShowPending_) return showWanted_;
    return host_ && host_->isVisible();
}

bool HostWindowManager::isFocused() const {
    return host_ && host_->isActive();
}

QSize HostWindowManager::size() const {
    return host_ ? host_->size() : QSize();
}

void HostWindowManager::setSize(const QSize& size) {
    if (!host_) return;
    host_->resize(size);
    applyLimits();
}

void HostWindowManager::center() {
    if (!host_) return;
    if (const auto at = centredFramePosition(host_->screen(), host_->frameGeometry().size()))
        host_->setFramePosition(*at);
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

void HostWindowManager::setResizable(bool on) {
    resizable_ = on;
    applyLimits();
}

void HostWindowManager::setMaximizable(bool on) {
    maximizable_ = on;
    if (host_) host_->setFlag(Qt::WindowMaximizeButtonHint, on);
}

// A window that cannot be resized keeps its size: its smallest and largest sizes are the one
// it has, so neither the frame nor a double click on the title can change it.
void HostWindowManager::applyLimits() {
    if (!host_) return;
    if (resizable_) {
        host_->setMinimumSize(minimumSize_.isValid() ? minimumSize_ : QSize(0, 0));
        host_->setMaximumSize(QSize(kMaxWindowExtent, kMaxWindowExtent));
    } else {
        const QSize current = host_->size();
        host_->setMinimumSize(current);
        host_->setMaximumSize(current);
    }
}

void HostWindowManager::show() {
    if (firstShowPending_) {
        showWanted_ = true;
        return;
    }
    if (host_) host_->show();
}

void HostWindowManager::hide() {
    showWanted_ = false;
    if (host_ && !firstShowPending_) host_->hide();
}

// Qt for Windows makes a window active, and so its keys reach it, only by focusing its own
// native window: the content's, inside the host's window. Before the first show the host's
// activation on showing does that.
void HostWindowManager::focus() {
    if (firstShowPending_) return;
    if (host_) host_->raise();
    if (content_ && content_->windowHandle()) content_->windowHandle()->requestActivate();
}

void HostWindowManager::firstShownByHost() {
    if (!firstShowPending_) return;
    firstShowPending_ = false;
    // The host showed its window; Qt's view of the foreign window learns of it here.
    if (host_ && !host_->isVisible()) host_->setVisible(true);
}

QSize HostWindowManager::physicalOuter(const QSize& client) const {
    const QMargins frame = host_->frameMargins();
    const qreal ratio = host_->devicePixelRatio();
    return QSize(int(std::ceil((client.width() + frame.left() + frame.right()) * ratio)),
                 int(std::ceil((client.height() + frame.top() + frame.bottom()) * ratio)));
}

QSize HostWindowManager::minimumTrackSize() const {
    if (!host_) return {};
    const QSize least = resizable_ ? minimumSize_ : host_->size();
    return least.isValid() && !least.isEmpty() ? physicalOuter(least) : QSize();
}

QSize HostWindowManager::maximumTrackSize() const {
    if (!host_ || resizable_) return {};
    return physicalOuter(host_->size());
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

ForeignHostWindow::ForeignHostWindow(WId host) : host_(QWindow::fromWinId(host)) {
    if (!host_) return;
    content_ = std::make_unique<QWidget>();
    content_->setWindowFlag(Qt::FramelessWindowHint);
    content_->winId();  // a native window of its own, made a child of the host's
    content_->windowHandle()->setParent(host_.get());
    content_->setGeometry(QRect(QPoint(0, 0), host_->geometry().size()));
    content_->windowHandle()->installEventFilter(this);
    content_->installEventFilter(this);  // a widget's repaint request goes to the widget
    content_->show();
    ownedManager_ = std::make_unique<HostWindowManager>(content_.get(), host_.get());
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
