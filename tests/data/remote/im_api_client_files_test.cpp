/*
 * Exercises the file side of the client: resolving links, sending an upload as a multipart form
 * and reading its answer, and saving a download that may pass through redirects. Real files in
 * temporary directories and local responders let the tests check both the bytes on the wire and
 * what is left on disk. Where a second responder plays a foreign file host, the requests each one
 * recorded show how far the credentials travelled.
 */
#include "im_api_client_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace rest_test;
using testing_support::await;

TEST(ImApiClientUrls, ResolveRemoteUrl) {
    ImApiClient api(QStringLiteral("https://im.example.com/im"));
    EXPECT_EQ(api.resolveRemoteUrl(QString()), QString());
    // A leading slash resolves against the origin, not the base, so no /im is put in front.
    EXPECT_EQ(api.resolveRemoteUrl(QStringLiteral("/public/download/abc")),
              QStringLiteral("https://im.example.com/public/download/abc"));
    // Without a leading slash or a scheme the text is returned as it came.
    EXPECT_EQ(api.resolveRemoteUrl(QStringLiteral("files/a.png")), QStringLiteral("files/a.png"));
    EXPECT_EQ(api.resolveRemoteUrl(QStringLiteral("https://cdn.example.com/a")), QStringLiteral("https://cdn.example.com/a"));
    // By URL rules "//host/x" names another host. Here it is appended to the origin as a path, so
    // the host stays im.example.com.
    EXPECT_EQ(api.resolveRemoteUrl(QStringLiteral("//evil.example.com/x")),
              QStringLiteral("https://im.example.com//evil.example.com/x"));
    // Relative to /a/x/y, the last segment y is dropped and ".." removes x, which leaves /a/ in
    // front of b/c.
    EXPECT_EQ(api.resolveRedirectUrl(QStringLiteral("https://f.example.com/a/x/y"), QStringLiteral("../b/c")),
              QStringLiteral("https://f.example.com/a/b/c"));
    EXPECT_EQ(api.resolveRedirectUrl(QStringLiteral("https://f.example.com/a"), QStringLiteral("http://g/z")),
              QStringLiteral("http://g/z"));
}

TEST_F(ClientFixture, UploadSendsTheMultipartForm) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("图.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("PNGDATA");
    // Closing flushes the bytes to disk before the upload opens the file by its path.
    file.close();
    server.setHandler([](const Request&) {
        return LocalHttpResponder::envelope(
            {{"fileId", 7}, {"originalName", "图.png"}, {"downloadUrl", "/files/1"}});
    });
    api.setSession(session("tok"));
    const UploadedFile uploaded = await(api.uploadFile(path, QStringLiteral("chat-file")));
    EXPECT_EQ(uploaded.fileId, QStringLiteral("7"));
    EXPECT_EQ(uploaded.downloadUrl, QStringLiteral("/files/1"));
    // value(0) yields an empty request when none arrived, so the checks below fail instead of
    // reading past the end.
    const Request& r = server.requests.value(0);
    EXPECT_EQ(r.path(), "/im/file/upload");
    EXPECT_EQ(r.header("Authorization"), "Bearer tok");
    EXPECT_TRUE(r.body.contains(QByteArray(QByteArray("filename=\"") + QStringLiteral("图.png").toUtf8() + '"')));
    // The bytes "PNGDATA" carry no PNG signature, so the type can only come from the file name.
    EXPECT_TRUE(r.body.contains("Content-Type: image/png"));
    EXPECT_TRUE(r.body.contains("name=\"fileTag\"\r\n\r\nchat-file"));
    EXPECT_THROW(await(api.uploadFile(dir.filePath(QStringLiteral("none.bin")), QStringLiteral("x"))),
                 orvane::FileSystemError);
    // Still the one request from the first upload: the missing file was noticed before anything
    // was sent.
    EXPECT_EQ(server.requests.size(), 1);
}

// The answer is read inside the envelope's guarded step: a bad field is a response-format error.
TEST_F(ClientFixture, UnreadableUploadAnswerIsAResponseFormatError) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
    file.close();
    server.setHandler([](const Request&) { return LocalHttpResponder::envelope({{"fileSize", "big"}}); });
    const auto error = failureOf(api.uploadFile(path, QStringLiteral("chat-file")));
    EXPECT_THROW(std::rethrow_exception(error), ImApiException);
    const QString message = messageOf(error);
    EXPECT_TRUE(message.startsWith(QStringLiteral("服务器响应格式错误：")) && message.contains(QStringLiteral("fileSize")))
        << message.toStdString();
}

TEST_F(ClientFixture, DownloadFollowsRedirectsWithoutCredentialsAbroad) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.bin"));
    LocalHttpResponder files;
    files.setHandler([](const Request& r) {
        // The relative target resolves against /x/y on this host: y is dropped and ".." removes x,
        // giving /b/c.
        if (r.path() == "/x/y") return LocalHttpResponder::redirect(302, "../b/c");
        Reply body;
        body.body = "payload";
        return body;
    });
    server.setHandler([&](const Request&) { return LocalHttpResponder::redirect(302, files.url("/x/y").toUtf8()); });
    api.setSession(session("tok"));
    await(api.downloadFile(QStringLiteral("/im/file/1"), target));
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), "payload");
    EXPECT_EQ(server.requests.value(0).header("Authorization"), "Bearer tok");
    ASSERT_EQ(files.requests.size(), 2);
    EXPECT_EQ(files.requests[1].path(), "/b/c");
    // Both foreign hops are checked, the first redirect and the one within the foreign host.
    // Unlike a direct API call to another origin, a redirected download withholds the device id
    // and platform too.
    for (const auto& r : files.requests)
        for (const char* name : {"Authorization", "X-Device-Id", "X-Platform"}) EXPECT_FALSE(r.hasHeader(name)) << name;
}

TEST_F(ClientFixture, DownloadFailuresLeaveNoFile) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.bin"));
    server.setHandler([](const Request& r) {
        // Every answer points to a new path (/im/loop, /im/loopx, /im/loopxx), so no URL repeats
        // and only the limit on requests can end the chain.
        if (r.path().startsWith("/im/loop")) return LocalHttpResponder::redirect(302, r.path() + "x");
        if (r.path() == "/im/nolocation") return LocalHttpResponder::redirect(302, QByteArray());
        return LocalHttpResponder::json(404, {{"code", 404}});
    });
    for (const char* path : {"/im/loop", "/im/nolocation", "/im/missing"}) {
        // Cleared for each path so that the count below belongs to this download alone.
        server.requests.clear();
        const auto error = failureOf(api.downloadFile(QString::fromUtf8(path), target));
        EXPECT_EQ(messageOf(error), ImApiClient::kDownloadFailedText) << path;
        // The whole directory is checked, so a partial file under another name beside the target
        // would show as well.
        EXPECT_TRUE(QDir(dir.path()).isEmpty()) << path;
        if (QByteArray(path) == "/im/loop") {
            // The limit counts the first request too, not just the redirects after it.
            EXPECT_EQ(server.requests.size(), ImApiClient::kMaxDownloadRequests);
        }
    }
}
