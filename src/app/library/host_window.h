#pragma once

// The application's side of a top-level window the host owns and hands over as a native
// handle (the Win32 host's): the window is wrapped as a foreign QWindow, the application
// draws into a native child widget that fills it, and the window manager acts on the host's
// window. Plain Qt, so it runs (and is tested) wherever Qt offers foreign windows.

#include "app/app_entry_api.h"
#include "core/platform/desktop_window_manager.h"

#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <QWindow>

#include <cstdint>
#include <memory>

// The host's own hold on its window (the Win32 host's entries). Qt for Windows neither shows,
// hides, sizes nor changes the state or the frame of a window it does not own beyond its own
// record, and does not see the host show the window itself (from the tray, a toast or a later
// start): visibility, states, size, position, the sizing border and maximise button, and the
// window's end go through the host and are read back from the real window. A host window is
// bound only where the host offers them.
struct HostWindowControl {
    void* window = nullptr;
    int (*state)(void* window, OrvaneHostWindowState* state) = nullptr;
    void (*action)(void* window, int action, int x, int y) = nullptr;
    bool available() const { return state && action; }
};

// The outer size, in physical pixels, of a window whose client area is `client` logical
// pixels at `ratio` inside a frame of `frame` physical pixels. The host's window is sized to
// it and its limits are answered with it, so a size asked for is always within its limits.
QSize hostOuterSize(const QSize& client, qreal ratio, const QMargins& frame);
// The top-left of an outer rectangle of `outer` size centred in `area` (physical pixels), kept
// on the area where the rectangle is larger than it.
QPoint hostCentredPosition(const QRect& area, const QSize& outer);

// The host's window is the top level: its size, position, limits, states, title and focus
// are the application window's; the content widget only fills its client area. Sizes are
// logical pixels, as everywhere in Qt; Qt converts them to the host's physical ones.
//
// The first show is left to the host, which shows its window unseen and reveals it on the
// application's first frame: until then show() only records that the window is wanted, so the
// window never opens empty.
class HostWindowManager : public QtDesktopWindowManager {
    Q_OBJECT
public:
    // `control` must be available: the manager acts on the host's window through it alone.
    HostWindowManager(QWidget* content, QWindow* host, HostWindowControl control);

    bool isFullScreen() const override;
    void setFullScreen(bool on) override;
    bool isMaximized() const override;
    void maximize() override;
    void unmaximize() override;
    bool isMinimized() const override;
    void minimize() override;
    void restore() override;
    bool isVisible() const override;
    bool isFocused() const override;
    QSize size() const override;
    QSize minimumSize() const override { return minimumSize_; }
    void setSize(const QSize& size) override;
    void center() override;
    void setMinimumSize(const QSize& size) override;
    void setTitle(const QString& title) override;
    QString title() const override;
    void setResizable(bool on) override;
    bool isResizable() const override { return resizable_; }
    void setMaximizable(bool on) override;
    bool isMaximizable() const override { return maximizable_; }
    void show() override;
    void hide() override;
    void focus() override;
    // Ends the host's window, whatever closing to the tray: the host's message loop, not
    // Qt's, runs the process, and it ends with the window.
    void destroy() override;

    // The host has shown its window: from now on show() and hide() act on it.
    void firstShownByHost();
    bool isFirstShowPending() const { return firstShowPending_; }
    // The smallest and largest outer size of the host's window in its physical pixels, frame
    // included (an empty largest: no limit); what the host's sizing messages are answered with.
    QSize minimumTrackSize() const;
    QSize maximumTrackSize() const;

private:
    void applyLimits();
    QSize physicalOuter(const QSize& client) const;
    // The size the window keeps while it is not resizable: the size last asked for.
    QSize fixedSize() const;
    bool readState(OrvaneHostWindowState& state) const;
    void act(int action, int x = 0, int y = 0);
    void toNormalPlacement();
    QMargins physicalFrame() const;

    QPointer<QWidget> content_;
    QPointer<QWindow> host_;
    HostWindowControl control_;
    QSize minimumSize_;
    QSize askedSize_;
    mutable QMargins lastFrame_;
    bool resizable_ = true;
    bool maximizable_ = true;
    bool firstShowPending_ = true;
    bool showWanted_ = false;
};

// The Win32 window message that asks a window for its sizing limits, and the layout of the
// record its lparam points to (MINMAXINFO: five points of two 32-bit values).
inline constexpr unsigned int kHostGetMinMaxInfo = 0x0024;
struct HostMinMaxInfo {
    std::int32_t reserved[2];
    std::int32_t maxSize[2];
    std::int32_t maxPosition[2];
    std::int32_t minTrackSize[2];
    std::int32_t maxTrackSize[2];
};
// Writes the manager's limits into the record the host's window was asked with.
void applyHostTrackLimits(const HostWindowManager& manager, HostMinMaxInfo& info);
// Whether the host's window must not act on a Win32 message: maximising a window that may not
// be maximised, from its system menu or button (WM_SYSCOMMAND) or a double click on its title
// (WM_NCLBUTTONDBLCLK). Qt cannot take the maximise button off a window it does not own.
bool hostRefusesMessage(const HostWindowManager& manager, unsigned int message, std::uintptr_t wparam);

// The host's window wrapped, the content made a native child filling it, and the frames of
// the content watched for the host's first show.
class ForeignHostWindow : public QObject {
public:
    // `host` is the native handle of the host's top-level window and `control` the host's own
    // hold on it; host() is null when the host offers no such hold or the platform cannot wrap
    // the window.
    ForeignHostWindow(WId host, HostWindowControl control);
    ~ForeignHostWindow() override;

    QWindow* host() const { return host_.get(); }
    QWidget* content() const { return content_.get(); }
    // The manager of the host's window; owned by the caller once taken.
    std::unique_ptr<HostWindowManager> takeManager();
    HostWindowManager* manager() const { return manager_; }

    // Calls `callback` once, after the next frame the content draws into the host's window
    // once the host has shown it (never for drawing off screen, nor before the host's show).
    void setNextFrameCallback(OrvaneFrameCallbackFn callback, void* context);
    // What the host asks for once it has shown its window: a frame. The first show was the
    // host's; the content is drawn again.
    void forceRedraw();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void frameDrawn();

    std::unique_ptr<QWindow> host_;
    std::unique_ptr<QWidget> content_;
    std::unique_ptr<HostWindowManager> ownedManager_;
    QPointer<HostWindowManager> manager_;
    OrvaneFrameCallbackFn callback_ = nullptr;
    void* context_ = nullptr;
    bool hostShown_ = false;
    bool frameQueued_ = false;
};

// Makes fonts installed since the start usable: Qt reads the system's font list once and
// offers no public call to read it again, but registering an application font (and dropping
// it) makes it forget the list and read it anew at the next use. `fontFile` is registered and dropped again for
// that (any font file Qt can read); every widget then hears of a font change and lays out
// its text again.
void reloadSystemFontList(const QString& fontFile);
