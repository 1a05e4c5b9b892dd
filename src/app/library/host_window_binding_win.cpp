#include "app/library/host_window_binding.h"

// The Win32 host has no QApplication and hands over its top-level window as an HWND: the
// library makes the application, fills the host's window with a native child widget of its
// own and sees the window's messages through the host's hook.

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <string>
#include <utility>
#include <vector>

namespace {

constexpr unsigned int kWmSize = 0x0005;
constexpr unsigned int kWmClose = 0x0010;

// The host's window is the top level: showing, hiding, the title and the window states go
// to it; the content widget only fills its client area.
class HostWindowManager : public QtDesktopWindowManager {
public:
    HostWindowManager(QWidget* content, QWindow* host) : QtDesktopWindowManager(content), host_(host) {}

    bool isVisible() const override { return host_ && host_->isVisible(); }
    void show() override {
        if (host_) host_->show();
    }
    void hide() override {
        if (host_) host_->hide();
    }
    bool isMinimized() const override { return host_ && (host_->windowStates() & Qt::WindowMinimized); }
    void minimize() override {
        if (host_) host_->showMinimized();
    }
    void restore() override {
        if (host_) host_->showNormal();
    }
    void focus() override {
        if (host_) host_->requestActivate();
    }
    void setTitle(const QString& title) override {
        if (host_) host_->setTitle(title);
    }
    QString title() const override { return host_ ? host_->title() : QString(); }

private:
    QPointer<QWindow> host_;
};

// Hears the content's next paint, a frame drawn, and tells the host once the loop is back,
// after the paint reached the window.
class FrameWatch : public QObject {
public:
    void callAfterNextPaint(OrvaneFrameCallbackFn callback, void* context) {
        callback_ = callback;
        context_ = context;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && callback_) {
            const auto callback = std::exchange(callback_, nullptr);
            void* const context = std::exchange(context_, nullptr);
            QTimer::singleShot(0, this, [callback, context] { callback(context); });
        }
        return false;
    }

private:
    OrvaneFrameCallbackFn callback_ = nullptr;
    void* context_ = nullptr;
};

struct Bound {
    // QApplication keeps a reference to its argument count and the argument texts.
    int argc = 0;
    std::vector<std::string> texts;
    std::vector<char*> argv;
    std::unique_ptr<QApplication> application;
    std::unique_ptr<QWindow> host;
    std::unique_ptr<QWidget> content;
    std::unique_ptr<FrameWatch> frames;
    QPointer<QtDesktopWindowManager> manager;
};

Bound& bound() {
    static Bound state;
    return state;
}

void makeApplication(int argc, const char* const* argv) {
    Bound& state = bound();
    state.texts.assign(argv, argv + argc);
    for (std::string& text : state.texts) state.argv.push_back(text.data());
    state.argv.push_back(nullptr);
    state.argc = argc;
    state.application = std::make_unique<QApplication>(state.argc, state.argv.data());
}

int handleHostWindowMessage(void*, unsigned int message, uintptr_t, intptr_t lparam, intptr_t* result) {
    Bound& state = bound();
    if (message == kWmSize && state.content) {
        const QSize pixels(int(lparam & 0xFFFF), int((lparam >> 16) & 0xFFFF));
        state.content->setGeometry(QRect(QPoint(0, 0), pixels / state.content->devicePixelRatioF()));
        return 0;  // the host goes on with its own handling
    }
    // Closing to the tray: the window stays and the application hears of the request.
    if (message == kWmClose && state.manager && state.manager->isPreventClose()) {
        Q_EMIT state.manager->closeRequested();
        *result = 0;
        return 1;
    }
    return 0;
}

void setNextFrameCallback(OrvaneFrameCallbackFn callback, void* context) {
    if (FrameWatch* frames = bound().frames.get()) frames->callAfterNextPaint(callback, context);
}

void forceRedraw() {
    QWidget* content = bound().content.get();
    if (!content) return;
    // Inside the host's window while it is still hidden the content is never exposed, so Qt
    // paints nothing on screen: drawing it off screen lays out, polishes and paints every
    // widget once, and the window then opens on that frame.
    if (content->windowHandle() && content->windowHandle()->isExposed()) {
        content->update();
    } else {
        content->grab();
    }
}

// Qt reads the system's font list once and offers no public way to read it again; every
// window hears of an application font change, so text is measured and laid out anew.
void reloadSystemFonts() {
    if (QApplication::instance()) QApplication::setFont(QApplication::font());
}

}  // namespace

QStringList hostEntryArguments(int argc, const char* const* argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromUtf8(argv[i]);  // the host converts to UTF-8
    return arguments;
}

HostWindowBinding bindHostWindow(const OrvaneHostApi& host, int argc, const char* const* argv) {
    if (!QCoreApplication::instance()) makeApplication(argc, argv);
    Bound& state = bound();
    state.host.reset(QWindow::fromWinId(WId(reinterpret_cast<quintptr>(host.main_window))));
    if (!state.host) return {};
    state.content = std::make_unique<QWidget>();
    state.content->setWindowFlag(Qt::FramelessWindowHint);
    state.content->winId();  // a native window of its own, made a child of the host's
    state.content->windowHandle()->setParent(state.host.get());
    state.content->setGeometry(QRect(QPoint(0, 0), state.host->geometry().size()));
    state.frames = std::make_unique<FrameWatch>();
    state.content->installEventFilter(state.frames.get());
    state.content->show();
    auto manager = std::make_unique<HostWindowManager>(state.content.get(), state.host.get());
    state.manager = manager.get();
    return {state.content.get(), std::move(manager)};
}

OrvaneWindowMessageFn hostWindowMessageHook() { return &handleHostWindowMessage; }

HostFrameHooks hostFrameHooks() { return {&setNextFrameCallback, &forceRedraw, &reloadSystemFonts}; }

void releaseHostWindow() {
    Bound& state = bound();
    state.content.reset();
    state.frames.reset();
    state.host.reset();  // the wrapper only: the host's window stays the host's
    state.application.reset();
}
