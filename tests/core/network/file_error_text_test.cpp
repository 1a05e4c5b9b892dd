// A local file failure reaches a screen in Chinese: the system's English message never shows,
// a message already written for the user does.
#include "core/errors/api_error_text.h"
#include "core/network/http_client.h"

#include <gtest/gtest.h>

TEST(FileErrorText, TheSystemsEnglishIsReplacedAndAMessageForTheUserIsKept) {
    using orvane::FileSystemError;
    EXPECT_EQ(
        formatDesktopApiError(FileSystemError(QStringLiteral("Cannot open file, path = '/x' (denied)"))),
        QStringLiteral("本机文件读写失败，请检查磁盘空间和文件权限"));
    EXPECT_EQ(formatDesktopApiError(FileSystemError(QStringLiteral("无法写入诊断文件"))),
              QStringLiteral("无法写入诊断文件"));
}
