/*
 * Implements three settings panes (general, shortcuts, account and storage) and the dialog that
 * records a key combination. The first two watch a preferences provider and rebuild their whole
 * body when it changes, so what they show follows the provider and not the click. The storage pane
 * builds its rows once and updates the size row in place. User actions run as detached coroutines;
 * each holds a QPointer to its pane and tests it after an await before touching the pane again,
 * because the pane may be closed meanwhile. Busy flags cover the two longer actions, startup
 * registration and clearing.
 */
#include "features/account/presentation/settings_panes.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/utils/async.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_dialog_buttons.h"
#include "data/local/local_database.h"
#include "data/local/sqlite_connection.h"
#include "features/account/presentation/account_panes.h"
#include "features/account/presentation/settings_kit.h"
#include "features/providers/state_providers.h"
#include "features/share/presentation/open_share_dialog.h"
#include "features/share/presentation/share_link_dialog.h"

#include <QCoro/QCoroFuture>
#include <QDirIterator>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace orvane {

namespace {

constexpr int kPromptWidth = 320;
// Both the threshold for moving to the next unit and the divisor.
constexpr qint64 kUnit = 1024;

}  // namespace

// ---- general ----

GeneralSettingsPane::GeneralSettingsPane(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
    // The frame has to exist before the watch starts, since the rebuild that the watch triggers
    // puts its rows into frame_.
    frame_ = installPaneFrame(this, QStringLiteral("通用"), QStringLiteral("generalSettingsPane"));
    subscription_ = container_.watch(desktopGeneralPrefsProvider, this, [this](const auto&) { rebuild(); });
}

void GeneralSettingsPane::rebuild() {
    // The current state is read here instead of being taken from the callback, so rebuild needs no
    // argument.
    const DesktopGeneralPrefsState prefs = container_.read(desktopGeneralPrefsProvider);
    PaneRows rows(frame_);
    QWidget* body = rows.body();
    auto add = [&](QWidget* w) { rows.add(w); };
    add(sectionTitle(QStringLiteral("窗口"), body));
    // From here the member points at the new row, while the old one stays in the frame until
    // setBody at the end. Code that wants the switch must go through the member and not keep a
    // pointer across a rebuild.
    closeToTray_ = new SwitchRow(
        QStringLiteral("关闭窗口时最小化到托盘"), prefs.closeToTray,
        [this](bool value) {
            auto holder = container_.holder(desktopGeneralPrefsProvider);
            fireAndForget(holder->controller().setCloseToTray(value), QStringLiteral("close to tray"));
        },
        QStringLiteral("关闭后保持后台运行；关闭此项将直接退出"), body);
    add(closeToTray_);
    launchAtStartup_ = new SwitchRow(
        QStringLiteral("开机时自动启动"), prefs.launchAtStartup,
        [this](bool value) { fireAndForget(setLaunchAtStartup(value), QStringLiteral("launch at startup")); },
        QStringLiteral("登录电脑后自动打开，及时收到新消息"), body);
    // A rebuild can happen while setLaunchAtStartup is still waiting. The fresh switch would start
    // out enabled, so the busy state is carried over to it.
    launchAtStartup_->toggle()->setEnabled(!launchBusy_);
    add(launchAtStartup_);
    add(sectionTitle(QStringLiteral("通知与分享"), body));
    add(new SettingsActionRow(AppIcons::kBellRing, QStringLiteral("测试系统通知"), {}, nullptr,
                              [this] { fireAndForget(testNotification(), QStringLiteral("test toast")); }, false, body));
    add(new SettingsActionRow(AppIcons::kQrCode, QStringLiteral("分享我的名片"), {}, nullptr, [this] {
        fireAndForget(showShareLinkDialogFor(container_, this, ShareOpener::myCard), QStringLiteral("share card"));
    }, false, body));
    add(new SettingsActionRow(AppIcons::kUserPlus, QStringLiteral("邀请注册"), {}, nullptr, [this] {
        fireAndForget(showShareLinkDialogFor(container_, this, ShareOpener::registerInvite),
                      QStringLiteral("register invite"));
    }, false, body));
    add(new SettingsActionRow(AppIcons::kLink, QStringLiteral("打开分享码或链接"), {}, nullptr, [this] {
        fireAndForget(showOpenShareDialogFor(container_, this, QString()), QStringLiteral("open share"));
    }, false, body));
    // Installed last, so the frame goes from the old complete set of rows to the new one in a
    // single step.
    frame_->setBody(body);
}

QCoro::Task<void> GeneralSettingsPane::setLaunchAtStartup(bool value) {
    // Backs up the disabled switch: a second request while one is running is dropped, not queued.
    if (launchBusy_) co_return;
    launchBusy_ = true;
    if (launchAtStartup_) launchAtStartup_->toggle()->setEnabled(false);
    QPointer<GeneralSettingsPane> self(this);
    auto holder = container_.holder(desktopGeneralPrefsProvider);
    // The failure is kept instead of being reported inside the handler, so that one check of
    // `self` covers success and failure alike.
    std::optional<QString> failure;
    try {
        co_await holder->controller().setLaunchAtStartup(value);
    } catch (const std::exception& error) {
        failure = formatDesktopApiError(error, QStringLiteral("设置开机自启失败"));
    }
    // If the pane is gone, its members are too, launchBusy_ included, so nothing remains to be
    // reset.
    if (!self) co_return;
    launchBusy_ = false;
    // Goes through the member again because a rebuild during the wait may have put a different
    // switch there from the one disabled above.
    if (launchAtStartup_) launchAtStartup_->toggle()->setEnabled(true);
    if (failure) {
        showPaneFailure(this, *failure);
    } else {
        showPaneNotice(this, value ? QStringLiteral("已开启开机自启") : QStringLiteral("已关闭开机自启"));
    }
}

QCoro::Task<void> GeneralSettingsPane::testNotification() {
    QPointer<GeneralSettingsPane> self(this);
    auto service = container_.read(desktopNotificationServiceProvider);
    const bool shown = co_await service->showTest();
    // Needed before either bar, as both take the pane as their context.
    if (!self) co_return;
    if (shown) {
        showPaneNotice(this, QStringLiteral("测试通知已发送"));
    } else {
        // The service's own last error completes the message; if it has recorded none, the text
        // says that the notification service isn't initialized.
        showPaneFailure(this, QStringLiteral("系统通知发送失败：") +
                                  service->lastError().value_or(QStringLiteral("通知服务未初始化")));
    }
}

// ---- shortcut capture ----

const QString ShortcutCaptureDialog::kInitialPrompt = QStringLiteral("请按下新的快捷键组合（需包含 Ctrl / Shift / Alt）…");

ShortcutCaptureDialog::ShortcutCaptureDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("shortcutCaptureDialog"));
    setWindowTitle(QStringLiteral("设置快捷键"));
    auto* column = new QVBoxLayout(this);
    focusArea_ = new QWidget(this);
    focusArea_->setObjectName(QStringLiteral("captureArea"));
    // The area must accept focus to receive keys at all; the event filter installed next sees them
    // before the area does.
    focusArea_->setFocusPolicy(Qt::StrongFocus);
    focusArea_->installEventFilter(this);
    auto* areaLayout = new QVBoxLayout(focusArea_);
    prompt_ = plainLabel(kInitialPrompt, focusArea_);
    prompt_->setObjectName(QStringLiteral("capturePrompt"));
    // A fixed width with wrapping keeps the dialog from changing its width as the prompts replace
    // each other.
    prompt_->setFixedWidth(kPromptWidth);
    prompt_->setWordWrap(true);
    areaLayout->addWidget(prompt_);
    column->addWidget(focusArea_);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    // Without focus the button can't take keys from the capture area, so pressing Space or Enter
    // doesn't trigger it.
    cancel->setFocusPolicy(Qt::NoFocus);
    styleDialogCancel(cancel);
    // An empty result stands for "cancelled" throughout; Escape ends the same way.
    connect(cancel, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
    column->addWidget(cancel, 0, Qt::AlignRight);
    focusArea_->setFocus();
}

QString ShortcutCaptureDialog::prompt() const { return prompt_->text(); }

// Returns true on every path, so each key given to it counts as consumed, including those it
// ignores.
bool ShortcutCaptureDialog::handleKey(const QKeyEvent& event) {
    // Releases and auto-repeats carry no new choice, and keys arriving after the result is fixed
    // must not alter it.
    if (finished_ || event.type() != QEvent::KeyPress || event.isAutoRepeat()) return true;
    // Tested before a binding is made, so Escape cancels even with a modifier held and can't be
    // recorded as a shortcut.
    if (event.key() == Qt::Key_Escape) {
        finish(std::nullopt);
        return true;
    }
    const DesktopShortcutBinding binding = DesktopShortcutBinding::fromKeyEvent(event);
    // Pressing Ctrl and then K arrives as two events: Ctrl alone only changes the prompt, then K
    // with Ctrl held gives a binding with control() set, which is accepted unless it is reserved.
    // K by itself falls to the last branch and asks for a modifier.
    if (binding.isModifierOnly()) {
        prompt_->setText(QStringLiteral("请继续按下字母或功能键…"));
    } else if (binding.control() || binding.shift() || binding.alt()) {
        // A reserved combination leaves the dialog open, so another can be tried at once.
        if (binding.isReserved()) {
            prompt_->setText(QStringLiteral("该按键不可用作快捷键，请换一组"));
        } else {
            finish(binding);
        }
    } else {
        prompt_->setText(QStringLiteral("请配合 Ctrl / Shift / Alt 使用"));
    }
    return true;
}

bool ShortcutCaptureDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == focusArea_ && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease ||
                                  event->type() == QEvent::ShortcutOverride)) {
        // Qt sends ShortcutOverride before it matches shortcuts. Accepting it makes the
        // combination arrive as an ordinary key press, so one already in use in the window can be
        // recorded instead of running its action.
        if (event->type() == QEvent::ShortcutOverride) {
            event->accept();
            return true;
        }
        // Returning true stops the event here, so Tab is captured like other keys and doesn't move
        // the focus.
        return handleKey(*static_cast<QKeyEvent*>(event));
    }
    return QDialog::eventFilter(watched, event);
}

// Catches keys that reach the dialog itself. The base class isn't called, so its own handling of
// Enter and Escape doesn't run and handleKey alone decides when the dialog ends.
void ShortcutCaptureDialog::keyPressEvent(QKeyEvent* event) { handleKey(*event); }

void ShortcutCaptureDialog::finish(std::optional<DesktopShortcutBinding> result) {
    if (finished_) return;
    finished_ = true;
    // Stored before accept or reject, because these end the wait in capture(), which then reads
    // the result.
    result_ = result;
    // While the dialog isn't on screen there is nothing to close; the result is only recorded.
    if (isVisible()) {
        if (result) accept();
        else reject();
    }
}

// ---- shortcuts ----

ShortcutSettingsPane::ShortcutSettingsPane(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
    frame_ = installPaneFrame(this, QStringLiteral("快捷键"), QStringLiteral("shortcutSettingsPane"));
    subscription_ = container_.watch(desktopShortcutPrefsProvider, this, [this](const auto&) { rebuild(); });
}

SettingsActionRow* ShortcutSettingsPane::row(DesktopShortcutAction action) const {
    // Every action other than globalSearch gets the conversation row, so a new action needs its
    // own case here. The returned row lasts only until the next rebuild.
    return action == DesktopShortcutAction::globalSearch ? globalSearch_ : conversationSearch_;
}

void ShortcutSettingsPane::rebuild() {
    const DesktopShortcutPrefsState prefs = container_.read(desktopShortcutPrefsProvider);
    PaneRows rows(frame_);
    QWidget* body = rows.body();
    QLabel* note = plainLabel(QStringLiteral("以下快捷键在主窗口聚焦时全局生效（输入框内也可用），不注册系统级热键。"), body);
    note->setWordWrap(true);
    note->setContentsMargins(22, 12, 22, 8);
    rows.add(note);
    // The button is the row's trailing widget and the tap action is left empty, so only the button
    // reacts and the rest of the row shows no hover. The lambda captures locals by reference and
    // may be used only within this call; the click handler copies `action`.
    auto makeRow = [&](const QString& title, DesktopShortcutAction action) {
        auto* change = new QPushButton(QStringLiteral("修改"), body);
        change->setObjectName(QStringLiteral("changeShortcut"));
        change->setFlat(true);
        connect(change, &QPushButton::clicked, this,
                [this, action] { fireAndForget(capture(action), QStringLiteral("shortcut capture")); });
        auto* row = new SettingsActionRow(AppIcons::kKeyboard, title, prefs.binding(action).label(), change, {}, false,
                                          body);
        rows.add(row);
        return row;
    };
    globalSearch_ = makeRow(QStringLiteral("全局搜索"), DesktopShortcutAction::globalSearch);
    conversationSearch_ = makeRow(QStringLiteral("聚焦会话搜索"), DesktopShortcutAction::conversationSearch);
    reset_ = new QPushButton(QStringLiteral("恢复默认"), body);
    reset_->setObjectName(QStringLiteral("resetShortcuts"));
    reset_->setFlat(true);
    connect(reset_, &QPushButton::clicked, this, [this] {
        auto holder = container_.holder(desktopShortcutPrefsProvider);
        // Nothing is updated by hand here; the rows change when the watch reports the restored
        // bindings.
        fireAndForget(holder->controller().resetDefaults(), QStringLiteral("reset shortcuts"));
    });
    auto* resetRow = new QWidget(body);
    auto* resetLayout = new QHBoxLayout(resetRow);
    resetLayout->setContentsMargins(16, 8, 16, 8);
    resetLayout->addWidget(reset_);
    resetLayout->addStretch(1);
    rows.add(resetRow);
    frame_->setBody(body);
}

QCoro::Task<void> ShortcutSettingsPane::capture(DesktopShortcutAction action) {
    QPointer<ShortcutSettingsPane> self(this);
    std::optional<DesktopShortcutBinding> binding;
    if (captureOverride) {
        // Copied first, so the function object that started the coroutine stays alive during the
        // wait even if the pane, and its member with it, is destroyed.
        auto answer = captureOverride;
        binding = co_await answer();
    } else {
        // A child of the pane, so it may vanish along with it during the wait; hence the QPointer
        // and the test after the await.
        QPointer<ShortcutCaptureDialog> dialog = new ShortcutCaptureDialog(this);
        co_await awaitDialog(dialog);
        if (dialog) {
            binding = dialog->result();
            dialog->deleteLater();
        }
    }
    // No binding means the user cancelled. Testing `self` here also covers the use of container_
    // below.
    if (!binding || !self) co_return;
    auto holder = container_.holder(desktopShortcutPrefsProvider);
    // The controller answers with a text when it refuses the binding and with nothing when it
    // takes it. Success needs no message, since the watch redraws the row.
    const std::optional<QString> refusal = co_await holder->controller().setBinding(action, *binding);
    if (refusal && self) showPaneFailure(self, *refusal);
}

// ---- storage ----

QString formatStorageBytes(qint64 bytes) {
    // 1023 gives "1023 B", 1536 gives "1.5 KB" and 1610612736 gives "1.50 GB". Units are chosen
    // before rounding, so 1048575 bytes still count as KB and print as "1024.0 KB". GB is the last
    // unit, whatever the size.
    if (bytes < kUnit) return QString::number(bytes) + QStringLiteral(" B");
    const double k = double(bytes) / kUnit;
    if (k < kUnit) return QString::number(k, 'f', 1) + QStringLiteral(" KB");
    const double m = k / kUnit;
    if (m < kUnit) return QString::number(m, 'f', 1) + QStringLiteral(" MB");
    return QString::number(m / kUnit, 'f', 2) + QStringLiteral(" GB");
}

std::optional<qint64> directorySize(const QString& folder) {
    const QFileInfo root(folder);
    // A folder that doesn't exist holds nothing and counts as 0, whereas a path that is no folder
    // or can't be read has no known size and gives nullopt.
    if (!root.exists()) return 0;
    if (!root.isDir() || !root.isReadable()) return std::nullopt;
    qint64 total = 0;
    // Links are listed but never followed, and count nothing.
    QDirIterator it(folder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // isFile() follows links, so a link to a file would pass it; the link test is what leaves
        // it out. Folders are listed as well and skipped here, while the files inside them come up
        // on their own.
        if (info.isSymLink() || !info.isFile()) continue;
        const qint64 size = info.size();
        if (size > 0) total += size;
    }
    return total;
}

AccountStoragePane::Services AccountStoragePane::defaultServices(ProviderContainer& container) {
    Services services;
    auto database = container.read(localDatabaseProvider);
    // The size covers the whole folder around the database file, so anything else stored there is
    // included.
    services.dataFolder = QFileInfo(database->filePath()).absolutePath();
    services.clearAccount = [database](QString userId) { return database->clearAccount(std::move(userId)); };
    services.compact = [database]() {
        return database->withConnection([](SqliteConnection& db) {
            // The order matters. The first checkpoint moves the write-ahead log into the database
            // and empties it, VACUUM rewrites the file without its free pages, and in WAL mode
            // that rewrite goes through the log again, so the second checkpoint is needed before
            // the files shrink. VACUUM fails inside an open transaction, so none may be active on
            // this connection.
            db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
            db.exec("VACUUM");
            db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        });
    };
    // A plain pointer, so the container must outlive these services. The repository is looked up
    // when a sync runs, not when the services are made.
    ProviderContainer* root = &container;
    services.syncConversations = [root]() { return root->read(chatRepositoryProvider)->syncConversations(); };
    return services;
}

AccountStoragePane::AccountStoragePane(ProviderContainer& container, Services services, QWidget* parent)
    : QWidget(parent), container_(container), services_(std::move(services)) {
    frame_ = installPaneFrame(this, QStringLiteral("账号与存储"), QStringLiteral("accountStoragePane"));
    PaneRows rows(frame_);
    QWidget* body = rows.body();
    auto add = [&](QWidget* w) { rows.add(w); };
    add(sectionTitle(QStringLiteral("本地数据"), body));
    // Shows a placeholder until the first measurement is in; size_ is kept so that refreshSize can
    // replace the text without a rebuild.
    size_ = new SettingsActionRow(AppIcons::kHardDrive, QStringLiteral("本地缓存占用"), QStringLiteral("计算中…"), nullptr,
                                  {}, false, body);
    size_->setObjectName(QStringLiteral("storageSizeRow"));
    add(size_);
    add(new SettingsActionRow(AppIcons::kTrash, QStringLiteral("清除本地消息"),
                              QStringLiteral("仅清除本机 SQLite 缓存，不影响云端"), nullptr,
                              [this] { fireAndForget(clearLocalData(), QStringLiteral("clear local data")); }, false,
                              body));
    add(sectionTitle(QStringLiteral("账号"), body));
    add(new SettingsActionRow(AppIcons::kLogOut, QStringLiteral("退出登录"), {}, nullptr,
                              [this] { fireAndForget(logout(), QStringLiteral("storage logout")); }, true, body));
    frame_->setBody(body);
    // Started last because it writes to size_, which must exist by then.
    fireAndForget(refreshSize(), QStringLiteral("storage size"));
}

QString AccountStoragePane::sizeText() const { return size_->subtitle(); }

QCoro::Task<void> AccountStoragePane::refreshSize() {
    QPointer<AccountStoragePane> self(this);
    // A copy for the worker thread, which therefore never touches the pane and can finish after it
    // is gone.
    const QString folder = services_.dataFolder;
    // The walk runs off the UI thread; a failure of it reads "未知".
    auto walking = QtConcurrent::run([folder] { return directorySize(folder); });
    const std::optional<qint64> bytes = co_await walking;
    if (!self) co_return;
    // An empty folder name is tested separately: directorySize would report 0 for it as a missing
    // folder, and the row would read "0 B" instead of unknown.
    size_->setSubtitle(bytes && !folder.isEmpty() ? formatStorageBytes(*bytes) : QStringLiteral("未知"));
}

QCoro::Task<void> AccountStoragePane::clearLocalData() {
    if (clearing_) co_return;
    QPointer<AccountStoragePane> self(this);
    const bool yes = co_await confirmPaneAction(this, QStringLiteral("清除本地消息"),
                                                QStringLiteral("此操作只清除当前账号在本机的缓存，云端消息不受影响。"),
                                                QStringLiteral("清除"), true);
    // Read after the dialog closes, so it is the account signed in at that moment that gets
    // cleared. `self` is tested first because container_ belongs to the pane.
    const QString userId = self ? signedInUserId(container_) : QString();
    if (!yes || !self || userId.isEmpty()) co_return;
    clearing_ = true;
    frame_->showError({});
    // The open conversation is remembered and closed before its rows are deleted, so it isn't left
    // selected while they disappear.
    const std::optional<Conversation> open = container_.read(selectedConversationProvider);
    container_.set(selectedConversationProvider, std::optional<Conversation>{});
    // Copied because the work outlasts the pane: once the rows are deleted, the sync and the
    // compaction run to the end even if the user has left, and services_ would be gone by then.
    Services services = services_;
    std::optional<QString> failure;
    try {
        co_await services.clearAccount(userId);
    } catch (const std::exception& error) {
        failure = formatDesktopApiError(error, QStringLiteral("清除本地消息失败"));
    }
    // A failed delete ends here, so neither a sync nor a compaction follows it.
    if (failure) {
        if (!self) co_return;
        clearing_ = false;
        // Nothing was deleted: the conversation the user had open comes back.
        container_.set(selectedConversationProvider, open);
        frame_->showError(*failure);
        showPaneFailure(this, *failure);
        co_return;
    }
    try {
        co_await services.syncConversations();
    } catch (const std::exception&) {
        // The list comes back at the next sync; the local rows are gone all the same.
    }
    try {
        // Runs after the delete, which is what frees the pages it gives back.
        co_await services.compact();
    } catch (...) {
        // The rows are gone; only the file keeps its size until the next compaction.
        reportUncaughtError(std::current_exception(), QStringLiteral("compacting the local store"));
    }
    // The first test of the pane on the success path; it guards only what is shown, not the work
    // above.
    if (!self) co_return;
    // Awaited rather than detached, so the new size is on the row before the notice appears.
    // clearing_ stays set meanwhile and holds off another run.
    co_await refreshSize();
    if (!self) co_return;
    clearing_ = false;
    showPaneNotice(this, QStringLiteral("本地消息已清除"));
}

QCoro::Task<void> AccountStoragePane::logout() {
    QPointer<AccountStoragePane> self(this);
    const bool yes = co_await confirmPaneAction(this, QStringLiteral("退出登录"), QStringLiteral("确定退出当前账号？"),
                                                QStringLiteral("退出"), true);
    if (!yes || !self) co_return;
    // Taken as a local so that none of the steps below has to reach through the pane.
    ProviderContainer& container = container_;
    container.set(selectedConversationProvider, std::optional<Conversation>{});
    auto holder = container.holder(authControllerProvider);
    // Without a controller there is no session to end, and the cleared selection is the only
    // effect.
    if (AuthController* controller = holder->controller()) co_await controller->logout();
}

}  // namespace orvane

#include "moc_settings_panes.cpp"
