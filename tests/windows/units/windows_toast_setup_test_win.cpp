#include "core/notifications/windows_toast_setup.h"

#include <gtest/gtest.h>

namespace {

// Wine registers no toast manager, so only the failed set-up can be seen here; it must be
// a plain false, not a crash or a hang.
TEST(WindowsToastSetup, ReportsFailureWhenTheToastManagerIsMissing) {
    EXPECT_FALSE(windows_toast_setup::setUp(L"ziz.OrvaneIM.Test"));
    EXPECT_FALSE(windows_toast_setup::setUp(L""));
}

}  // namespace
