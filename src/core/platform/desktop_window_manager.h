#pragma once

#include <QColor>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QScreen;

// The top-left of a window frame of `frame` size centred on the available part of `screen`
// (the primary screen when it is null); none without any screen.
std::optional<QPoint> centredFramePosition(QScreen* screen, const QSize& frame);

// Options applied to the window before it is first shown, in this order: size, centre,
// minimum size, background colour, title.
struct DesktopWindowOptions {
    std::optional<QSize> size;
    bool center = false;
    std::optional<QSize> minimumSize;
    std::optional<QColor> backgroundColor;
    std::optional<QString> title;
};

// Window management of the main window: what start-up, the window modes, tray handling
// and toasts need of the platform.
class DesktopWindowManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~DesktopWindowManager() override = default;

    virtual QCoro::Task<void> ensureInitialized() = 0;
    // Leaves full screen, unmaximises and restores, applies the options, then calls `ready`.
    virtual QCoro::Task<void> waitUntilReadyToShow(DesktopWindowOptions options, std::function<void()> ready) = 0;

    virtual bool isFullScreen() const = 0;
    virtual void setFullScreen(bool on) = 0;
    virtual bool isMaximized() const = 0;
    virtual void maximize() = 0;
    virtual void unmaximize() = 0;
    virtual bool isMinimized() const = 0;
    virtual void minimize() = 0;
    virtual void restore() = 0;
    virtual bool isVisible() const = 0;
    virtual bool isFocused() const = 0;
    virtual QSize size() const = 0;
    virtual QSize minimumSize() const = 0;
    virtual void setSize(const QSize& size) = 0;
    virtual void center() = 0;
    virtual void setMinimumSize(const QSize& size) = 0;
    virtual void setBackgroundColor(const QColor& color) = 0;
    virtual void setTitle(const QString& title) = 0;
    virtual QString title() const = 0;
    virtual void setResizable(bool on) = 0;
    virtual bool isResizable() const = 0;
    virtual void setMaximizable(bool on) = 0;
    virtual bool isMaximizable() const = 0;
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void focus() = 0;
    virtual void destroy() = 0;
    // While on, a close request only emits closeRequested.
    virtual void setPreventClose(bool on) = 0;
    virtual bool isPreventClose() const = 0;

Q_SIGNALS:
    void focusGained();
    void focusLost();
    void closeRequested();
    void minimized();
    void restored();
};

// Window management over a top-level QWidget.
class QtDesktopWindowManager : public DesktopWindowManager {
    Q_OBJECT
public:
    explicit QtDesktopWindowManager(QWidget* window, QObject* parent = nullptr);
    QWidget* window() const { return window_; }

    QCoro::Task<void> ensureInitialized() override;
    QCoro::Task<void> waitUntilReadyToShow(DesktopWindowOptions options, std::function<void()> ready) override;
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
    QSize minimumSize() const override;
    void setSize(const QSize& size) override;
    void center() override;
    void setMinimumSize(const QSize& size) override;
    void setBackgroundColor(const QColor& color) override;
    void setTitle(const QString& title) override;
    QString title() const override;
    void setResizable(bool on) override;
    bool isResizable() const override { return resizable_; }
    void setMaximizable(bool on) override;
    bool isMaximizable() const override { return maximizable_; }
    void show() override;
    void hide() override;
    void focus() override;
    void destroy() override;
    void setPreventClose(bool on) override { preventClose_ = on; }
    bool isPreventClose() const override { return preventClose_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyResizePolicy();
    QPointer<QWidget> window_;
    bool resizable_ = true;
    bool maximizable_ = true;
    bool preventClose_ = false;
};

// The process's window manager; set by the entry, read by platform services.
DesktopWindowManager* desktopWindowManager();
void setDesktopWindowManager(DesktopWindowManager* manager);
