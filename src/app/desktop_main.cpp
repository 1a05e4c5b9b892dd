/*
 * Takes the application from process start to a visible window, and later down again. start()
 * launches run(), which awaits bootstrap() and logs what it throws. bootstrap() prepares the
 * window in the background and puts a DesktopBootstrapView into the host window; once that view
 * has its services, its content factory builds a CompositionRoot holding the provider container
 * and the root view. Window readiness travels through one process-wide future, which has to be
 * replaced before the view exists. The coroutines use members after suspending, so the DesktopMain
 * must outlive them.
 */
#include "app/desktop_main.h"

#include "app/composition/app_container.h"
#include "app/desktop_bootstrap.h"
#include "app/desktop_root_view.h"
#include "app/error_hooks.h"
#include "core/errors/app_errors.h"
#include "core/deeplink/url_scheme_registration.h"
#include "core/platform/app_identity.h"
#include "core/platform/launch_at_startup.h"
#include "core/platform/scratch_folder.h"
#include "core/platform/desktop_window_manager.h"
#include "features/company/presentation/my_company_invites_dialog.h"
#include "features/providers/share_opener.h"
#include "features/share/presentation/share_link_dialog.h"
#include "core/platform/startup_log.h"
#include "core/utils/async.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPromise>
#include <QVBoxLayout>

#include <cstdio>

namespace {

constexpr int kFirstWindowWidth = 450;
constexpr int kFirstWindowHeight = 720;
constexpr int kFirstWindowMinWidth = 430;
constexpr int kFirstWindowMinHeight = 680;
// Quitting waits this long at most for the store to close and the services to end.
constexpr std::chrono::milliseconds kShutdownLimit{10000};

// Returns a reference so that bootstrap() can swap in a pending future. Copies taken before the
// swap stay completed, because they belong to the old promise.
QFuture<void>& initialWindowReady() {
    // The initial value is an already finished promise, so a root view created without bootstrap()
    // does not wait for a window that nobody prepares.
    static QFuture<void> ready = [] {
        QPromise<void> done;
        done.start();
        done.finish();
        return done.future();
    }();
    return ready;
}

// Shows the window with the first-window options; without them when preparing fails.
QCoro::Task<void> prepareInitialWindow(DesktopWindowManager* manager) {
    DesktopWindowOptions options;
    options.size = QSize(kFirstWindowWidth, kFirstWindowHeight);
    options.center = true;
    options.minimumSize = QSize(kFirstWindowMinWidth, kFirstWindowMinHeight);
    options.backgroundColor = QColor(0, 0, 0, 0);
    options.title = QStringLiteral("ziz");
    bool prepared = false;
    try {
        // The callback captures the pointer by value; the manager has to stay alive until the wait
        // ends.
        co_await manager->waitUntilReadyToShow(options, [manager] {
            manager->show();
            manager->focus();
        });
        prepared = true;
    } catch (...) {
    }
    // When the wait throws, the window would otherwise stay hidden with the start or failure
    // screen inside it, so it is shown here without relying on the options.
    if (!prepared) {
        manager->show();
        manager->focus();
    }
}

// The composition root with the root view inside; the container goes after the views.
class CompositionRoot : public QWidget {
public:
    CompositionRoot(DesktopDependencies& deps, DesktopWindowManager* window, QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("desktopRootView"));
        orvane::AppFixedValues values;
        values.database = deps.database;
        values.preferences = deps.preferences;
        // An absent service is passed on as null rather than stopping the composition; the same
        // holds for deep links below.
        values.notifications = deps.notifications ? deps.notifications->service() : nullptr;
        values.deepLinks = deps.deepLinks ? deps.deepLinks->service() : nullptr;
        orvane::GroupShareOpener groupShare;
        groupShare.open = [](orvane::ProviderContainer& container, QWidget* context, QString groupId) {
            return orvane::showShareLinkDialogFor(container, context, orvane::ShareOpener::groupQrCode,
                                                  std::move(groupId));
        };
        orvane::CompanyInvitesOpener companyInvites;
        companyInvites.open = [](orvane::ProviderContainer& container, QWidget* context) {
            return orvane::showMyCompanyInvitesDialog(context, container);
        };
        // The container has to exist before the root view, which keeps a reference to it. The two
        // overrides supply dialogs from here, so the code that opens them goes through a provider.
        container_ = orvane::makeAppContainer(values, {orvane::groupShareOpenerProvider.overrideWithValue(groupShare),
                                                       orvane::companyInvitesOpenerProvider.overrideWithValue(companyInvites)});
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        root_ = new RevovuZerizDesktopApp(*container_, window, &desktopInitialWindowReady, this);
        layout->addWidget(root_);
    }
    ~CompositionRoot() override {
        // Deleted by hand because Qt would delete this child only in the QWidget destructor, after
        // container_ is already destroyed. The views then still find a live container while they
        // end their subscriptions.
        delete root_;
        container_->dispose();
    }

private:
    std::unique_ptr<orvane::ProviderContainer> container_;
    RevovuZerizDesktopApp* root_ = nullptr;
};

}  // namespace

// Hands out a copy of the current future; the root view receives this function itself, not a
// future, and can therefore ask at the time it needs the answer.
QFuture<void> desktopInitialWindowReady() { return initialWindowReady(); }

DesktopMain::DesktopMain(QStringList arguments, Platform platform)
    : arguments_(std::move(arguments)), platform_(std::move(platform)) {}

DesktopMain::~DesktopMain() {
    // bootstrap_ is a QPointer: if the host window was destroyed first and took the view with it,
    // the pointer is null and nothing is deleted twice.
    if (bootstrap_) delete bootstrap_;
}

DesktopBootstrapView* DesktopMain::bootstrapView() const { return bootstrap_; }

void DesktopMain::shutDown() {
    // Does nothing when the entry failed before a view was made. The result is dropped, so
    // quitting goes on after the limit of 10 seconds even if something is still open.
    if (bootstrap_) bootstrap_->shutDown(kShutdownLimit);
}

void DesktopMain::start() {
    // The guard: whatever escapes the entry is printed and logged with where it came from;
    // the process goes on.
    orvane::detail::runDetached<void>(run(), QStringLiteral("desktop entry"));
}

QCoro::Task<void> DesktopMain::run() {
    installDesktopApiErrorHandlers();
    StartupLog::ensureInitialized();
    StartupLog::write(QStringLiteral("desktop entry started"));
    std::exception_ptr failure;
    try {
        co_await bootstrap();
    } catch (...) {
        failure = std::current_exception();
    }
    // The exception is kept as a pointer and reported after the handler has ended. It goes to
    // stderr as well as to the log, and is not rethrown, so start() sees a normal end.
    if (failure) {
        const QString text = errorText(failure);
        std::fprintf(stderr, "[desktop entry] unhandled error: %s\n", text.toUtf8().constData());
        StartupLog::write(QStringLiteral("unhandled desktop entry error: ") + text + QStringLiteral("\nin desktop entry"));
    }
}

QCoro::Task<void> DesktopMain::bootstrap() {
    co_await AppIdentity::loadVersion();
    StartupLog::write(QStringLiteral("app identity version loaded"));
    // Pasted images, recordings and diagnostics a crashed run left behind.
    orvane::ScratchFolder::removeLeftovers();

    DesktopWindowManager* manager = platform_.windowManager;
    // Thrown before any view exists: run() logs it and bootstrapView() stays null.
    if (!manager) throw StateError(QStringLiteral("no window manager"));
    co_await manager->ensureInitialized();
    StartupLog::write(QStringLiteral("window manager initialized"));

    // Only configures the entry: the stored setting is reconciled with it when the general
    // settings are first read.
    static std::unique_ptr<LaunchAtStartup> launchAtStartup = LaunchAtStartup::createPlatform();
    // Passed by reference, hence the static above: the object lives until the process ends, well
    // past this coroutine.
    setupLaunchAtStartup(*launchAtStartup);

    // Not awaited, so the view does not wait for the registration, and a failure there does not
    // stop the entry.
    orvane::fireAndForget(ensureWindowsDevProtocolRegistration(QCoreApplication::applicationFilePath()),
                          QStringLiteral("url scheme registration"));

    QPromise<void> prepared;
    prepared.start();
    // Must come before the view is created; from here on, whoever asks for readiness gets a
    // pending future.
    initialWindowReady() = prepared.future();
    // The lambda takes parameters instead of captures because parameters are moved into the
    // coroutine frame, while captures would die with the temporary lambda at the end of this
    // statement. If the coroutine ends by an exception, destroying the unfinished promise cancels
    // the future, so waiters are not left pending.
    orvane::fireAndForget(
        [](DesktopWindowManager* m, QPromise<void> done) -> QCoro::Task<void> {
            co_await prepareInitialWindow(m);
            done.finish();
        }(manager, std::move(prepared)),
        QStringLiteral("prepare first window"));
    StartupLog::write(QStringLiteral("first window prepare scheduled"));

    // The view keeps this callable and runs it after bootstrap() may have returned, so the manager
    // is captured by value.
    auto contentFactory = [manager](DesktopDependencies& deps, QWidget* parent) -> QWidget* {
        return new CompositionRoot(deps, manager, parent);
    };
    auto* view = new DesktopBootstrapView(arguments_, platform_.factories, contentFactory, platform_.window);
    bootstrap_ = view;
    if (platform_.window) {
        auto* layout = platform_.window->layout();
        // A layout the host already set is reused, since a widget can have only one. Without a
        // host window the view has no parent, becomes a window of its own and is deleted by the
        // destructor.
        if (!layout) {
            layout = new QVBoxLayout(platform_.window);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        layout->addWidget(view);
    }
    view->show();
    StartupLog::write(QStringLiteral("root view started"));
}
