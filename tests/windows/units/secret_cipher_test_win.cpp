#include "core/security/secret_cipher.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowsSecretCipher, ProtectedValuesOpenAgainAndAreNotPlainText) {
    const secret_cipher::Context context{"", "auth.password"};
    for (const std::string& plain : {std::string("hunter2"), std::string(), std::string("密码\0tail", 11),
                                    std::string(4096, 'x')}) {
        std::string blob;
        ASSERT_TRUE(secret_cipher::protect(context, plain, blob));
        if (!plain.empty()) {
            EXPECT_EQ(blob.find(plain), std::string::npos);
        }
        std::string opened;
        ASSERT_TRUE(secret_cipher::unprotect(context, blob, opened));
        EXPECT_EQ(opened, plain);
    }
}

// Blobs are written without extra entropy, so values that installed clients stored still
// open; a blob therefore opens under any name (the Linux form binds the name in).
TEST(WindowsSecretCipher, BlobsAreNotBoundToTheirName) {
    std::string blob;
    ASSERT_TRUE(secret_cipher::protect({"", "auth.password"}, "hunter2", blob));
    std::string opened;
    ASSERT_TRUE(secret_cipher::unprotect({"", "other"}, blob, opened));
    EXPECT_EQ(opened, "hunter2");
}

TEST(WindowsSecretCipher, ForeignBytesDoNotOpen) {
    std::string opened = "untouched";
    for (const std::string& blob : {std::string(), std::string("QUJD"), std::string(200, '\x01')}) {
        EXPECT_FALSE(secret_cipher::unprotect({}, blob, opened));
    }
}

}  // namespace
