#include <QApplication>
#include <QDeadlineTimer>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>

#include "support/offline_endpoints.h"
#include "support/test_application.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Keep every test away from the real user's settings and data.
    QStandardPaths::setTestModeEnabled(true);
    testing_support::useOfflineEndpoints();
    int status = 0;
    {
        testing_support::TestApplication app(argc, argv);
        QApplication::setOrganizationName(QStringLiteral("OrvaneTest"));
        QApplication::setApplicationName(QStringLiteral("OrvaneTest"));
        ::testing::InitGoogleTest(&argc, argv);
        status = RUN_ALL_TESTS();
    }
    // A thread still running once the application object is gone races the static
    // destructors (a network manager's HTTP thread woken by a closing socket, say): the
    // program crashes at exit now and then. Everything the code under test starts has to
    // end with the application. A thread Qt has just stopped can take a moment to leave;
    // idle pool workers ("Thread (pooled)", Qt's painting pool among them) end on their own.
    QStringList left;
    QDeadlineTimer leaving(testing_support::scaledMs(2000));
    do {
        left = testing_support::otherThreadNames();
        left.removeAll(QStringLiteral("Thread (pooled)"));
        if (left.isEmpty()) break;
        QThread::msleep(10);
    } while (!leaving.hasExpired());
    if (!left.isEmpty()) {
        std::fprintf(stderr, "threads still running after the application object: %s\n",
                     qPrintable(left.join(QStringLiteral(", "))));
        return status != 0 ? status : 1;
    }
    return status;
}
