#pragma once

#include "app/startup_services.h"

#include <QFuture>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

class BinaryMessenger;
class DesktopBootstrapView;
class DesktopWindowManager;

// Completes when the first window has been prepared; starts out completed.
QFuture<void> desktopInitialWindowReady();

// The application's entry: hooks, log, version, window management, start at login,
// URL-scheme registration, the first window and the bootstrap view, in that order.
class DesktopMain {
public:
    struct Platform {
        QWidget* window = nullptr;                  // the host's main window
        BinaryMessenger* messenger = nullptr;       // channels to the host
        DesktopWindowManager* windowManager = nullptr;
        StartupServiceFactories factories;          // how the start-up services are made
    };

    DesktopMain(QStringList arguments, Platform platform);
    ~DesktopMain();

    // Runs the entry; errors that escape it are written to the start-up log.
    void start();
    // Quitting, after the application's loop has returned: disposes the start-up services
    // and waits (bounded) until the database is closed.
    void shutDown();
    DesktopBootstrapView* bootstrapView() const;

private:
    QCoro::Task<void> run();
    QCoro::Task<void> bootstrap();

    QStringList arguments_;
    Platform platform_;
    QPointer<DesktopBootstrapView> bootstrap_;
};
