// AES-256-GCM with a random per-user key. The key lives in a file that only its owner may
// read (0600), next to the preferences; the blob is version byte, nonce, ciphertext, tag.

#include "core/security/secret_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace secret_cipher {

const char* const kProtectFailedMessage = "Could not protect local credentials";

namespace {

constexpr unsigned char kBlobVersion = 1;
constexpr size_t kKeyBytes = 32;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
constexpr mode_t kKeyFileMode = 0600;
constexpr mode_t kKeyDirMode = 0700;

// Wipes the key from memory when it goes out of scope.
struct KeyBuffer {
    unsigned char bytes[kKeyBytes] = {};
    ~KeyBuffer() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

bool readKey(const std::string& path, KeyBuffer& key) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && size_t(info.st_size) == kKeyBytes;
    // A key file that others may read is tightened rather than trusted as it is.
    if (ok && (info.st_mode & 077) != 0) ok = ::fchmod(fd, kKeyFileMode) == 0;
    if (ok) {
        size_t done = 0;
        while (done < kKeyBytes) {
            const ssize_t n = ::read(fd, key.bytes + done, kKeyBytes - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        ok = done == kKeyBytes;
    }
    ::close(fd);
    return ok;
}

bool makeParentDirs(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return true;
    const std::string dir = path.substr(0, slash);
    struct stat info {};
    if (::stat(dir.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    if (!makeParentDirs(dir)) return false;
    return ::mkdir(dir.c_str(), kKeyDirMode) == 0 || errno == EEXIST;
}

// Creates a fresh key file without a moment in which another user could read it: the key is
// written to a private temporary file (mkstemp makes it 0600) and then linked into place.
// When another process created the key first, its key wins.
bool createKey(const std::string& path, KeyBuffer& key) {
    if (!makeParentDirs(path)) return false;
    if (RAND_bytes(key.bytes, int(kKeyBytes)) != 1) return false;
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, kKeyFileMode) == 0 && ::write(fd, key.bytes, kKeyBytes) == ssize_t(kKeyBytes) &&
              ::fsync(fd) == 0;
    ::close(fd);
    if (ok) {
        if (::link(temp.c_str(), path.c_str()) != 0) {
            // Either a key appeared meanwhile (use it) or the file holds no valid key (replace it).
            ok = errno == EEXIST && (readKey(path, key) || ::rename(temp.c_str(), path.c_str()) == 0);
        }
    }
    ::unlink(temp.c_str());
    return ok;
}

}  // namespace

bool protect(const Context& context, const std::string& plain, std::string& blob) {
    KeyBuffer key;
    if (!readKey(context.keyFilePath, key) && !createKey(context.keyFilePath, key)) return false;

    unsigned char nonce[kNonceBytes];
    if (RAND_bytes(nonce, int(kNonceBytes)) != 1) return false;
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) return false;

    std::string out(1 + kNonceBytes + plain.size() + kTagBytes, '\0');
    out[0] = char(kBlobVersion);
    std::memcpy(out.data() + 1, nonce, kNonceBytes);
    auto* cipherText = reinterpret_cast<unsigned char*>(out.data() + 1 + kNonceBytes);
    int len = 0;
    int finalLen = 0;
    const bool ok =
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceBytes), nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                          reinterpret_cast<const unsigned char*>(context.associatedData.data()),
                          int(context.associatedData.size())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), cipherText, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                          int(plain.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), cipherText + len, &finalLen) == 1 &&
        size_t(len + finalLen) == plain.size() &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, int(kTagBytes), cipherText + plain.size()) == 1;
    if (!ok) return false;
    blob = std::move(out);
    return true;
}

bool unprotect(const Context& context, const std::string& blob, std::string& plain) {
    if (blob.size() < 1 + kNonceBytes + kTagBytes || static_cast<unsigned char>(blob[0]) != kBlobVersion) {
        return false;
    }
    KeyBuffer key;
    // Reading never creates a key: without one nothing stored can be opened anyway.
    if (!readKey(context.keyFilePath, key)) return false;

    const auto* nonce = reinterpret_cast<const unsigned char*>(blob.data() + 1);
    const auto* cipherText = nonce + kNonceBytes;
    const size_t cipherLen = blob.size() - 1 - kNonceBytes - kTagBytes;
    std::string tag(blob.end() - kTagBytes, blob.end());

    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) return false;
    std::string out(cipherLen, '\0');
    int len = 0;
    int finalLen = 0;
    const bool ok =
        EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, int(kNonceBytes), nullptr) == 1 &&
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes, nonce) == 1 &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len,
                          reinterpret_cast<const unsigned char*>(context.associatedData.data()),
                          int(context.associatedData.size())) == 1 &&
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, cipherText,
                          int(cipherLen)) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, int(kTagBytes), tag.data()) == 1 &&
        EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &finalLen) == 1;
    if (!ok) {
        OPENSSL_cleanse(out.data(), out.size());
        return false;
    }
    plain = std::move(out);
    return true;
}

}  // namespace secret_cipher
