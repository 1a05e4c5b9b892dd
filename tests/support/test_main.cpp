#include <QApplication>
#include <QStandardPaths>

#include "support/offline_endpoints.h"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Keep every test away from the real user's settings and data.
    QStandardPaths::setTestModeEnabled(true);
    testing_support::useOfflineEndpoints();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("OrvaneTest"));
    QApplication::setApplicationName(QStringLiteral("OrvaneTest"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
