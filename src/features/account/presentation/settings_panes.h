#pragma once

// The machine-side settings panes: general (tray, start at login, a test toast, the share
// openers), shortcuts with their capture dialog, and storage (the data folder's size,
// clearing the local messages, signing out).

#include "core/platform/desktop_shortcuts.h"
#include "core/state/provider_container.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace orvane {

class PaneFrame;
class SettingsActionRow;
class SwitchRow;

class GeneralSettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit GeneralSettingsPane(ProviderContainer& container, QWidget* parent = nullptr);
    PaneFrame* frame() const { return frame_; }
    SwitchRow* closeToTrayRow() const { return closeToTray_; }
    SwitchRow* launchAtStartupRow() const { return launchAtStartup_; }
    QCoro::Task<void> setLaunchAtStartup(bool value);
    QCoro::Task<void> testNotification();

private:
    void rebuild();

    ProviderContainer& container_;
    PaneFrame* frame_;
    SwitchRow* closeToTray_ = nullptr;
    SwitchRow* launchAtStartup_ = nullptr;
    bool launchBusy_ = false;
    Subscription subscription_;
};

// "设置快捷键": reads one key combination. Escape cancels; a modifier alone, a key without
// Ctrl, Shift or Alt and a reserved key (Enter, keypad Enter, Tab, Shift+Tab, Backspace)
// change the prompt and keep it open. Every key press is taken.
class ShortcutCaptureDialog : public QDialog {
    Q_OBJECT
public:
    static const QString kInitialPrompt;
    explicit ShortcutCaptureDialog(QWidget* parent = nullptr);
    QString prompt() const;
    const std::optional<DesktopShortcutBinding>& result() const { return result_; }
    bool finished() const { return finished_; }
    // One key event as the dialog's focus area receives it; true when it was taken.
    bool handleKey(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void finish(std::optional<DesktopShortcutBinding> result);

    QLabel* prompt_;
    QWidget* focusArea_;
    std::optional<DesktopShortcutBinding> result_;
    bool finished_ = false;
};

class ShortcutSettingsPane : public QWidget {
    Q_OBJECT
public:
    explicit ShortcutSettingsPane(ProviderContainer& container, QWidget* parent = nullptr);
    PaneFrame* frame() const { return frame_; }
    SettingsActionRow* row(DesktopShortcutAction action) const;
    QPushButton* resetButton() const { return reset_; }
    // Opens the capture dialog for the action and stores what it returns. Tests hand in the
    // dialog's outcome through `captureOverride`.
    QCoro::Task<void> capture(DesktopShortcutAction action);
    std::function<QCoro::Task<std::optional<DesktopShortcutBinding>>()> captureOverride;

private:
    void rebuild();

    ProviderContainer& container_;
    PaneFrame* frame_;
    SettingsActionRow* globalSearch_ = nullptr;
    SettingsActionRow* conversationSearch_ = nullptr;
    QPushButton* reset_ = nullptr;
    Subscription subscription_;
};

// A byte count as a short text: "512 B", "1.5 KB", "1.0 MB", "1.00 GB".
QString formatStorageBytes(qint64 bytes);
// The bytes of the regular files below `folder`, without following links; 0 when the folder
// does not exist; none when the walk fails.
std::optional<qint64> directorySize(const QString& folder);

class AccountStoragePane : public QWidget {
    Q_OBJECT
public:
    // What the pane does to the local store; by default the container's store and chat engine.
    struct Services {
        QString dataFolder;  // the folder of the open local store
        std::function<QCoro::Task<void>(QString userId)> clearAccount;
        // Checkpoints the write-ahead log and compacts the file, so the freed pages leave the disk.
        std::function<QCoro::Task<void>()> compact;
        std::function<QCoro::Task<void>()> syncConversations;
    };
    static Services defaultServices(ProviderContainer& container);

    AccountStoragePane(ProviderContainer& container, Services services, QWidget* parent = nullptr);
    explicit AccountStoragePane(ProviderContainer& container, QWidget* parent = nullptr)
        : AccountStoragePane(container, defaultServices(container), parent) {}
    PaneFrame* frame() const { return frame_; }
    QString sizeText() const;
    QCoro::Task<void> refreshSize();
    QCoro::Task<void> clearLocalData();
    QCoro::Task<void> logout();

private:
    ProviderContainer& container_;
    Services services_;
    PaneFrame* frame_;
    SettingsActionRow* size_;
    bool clearing_ = false;
};

}  // namespace orvane
