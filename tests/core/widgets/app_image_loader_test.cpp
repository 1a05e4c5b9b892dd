#include "core/widgets/app_image_loader.h"

#include "core/network/local_http_responder.h"
#include "support/test_support.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testing_support::LocalHttpResponder;

QByteArray pngBytes() {
    QFile file(QStringLiteral(":/test/image_loader_dot.png"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The loader as the application runs it: the real fetcher, an empty cache.
class ImageLoaderTest : public ::testing::Test {
protected:
    void SetUp() override { AppImageLoader::instance().setFetcher({}); }
    void TearDown() override { AppImageLoader::instance().setFetcher({}); }
    static QImage load(const QString& url) {
        return testing_support::await(AppImageLoader::instance().load(url, 0));
    }
};

// Server-given local paths are never read, in any spelling; resources of the application
// and http are.
TEST_F(ImageLoaderTest, ReadsHttpAndOwnResourcesButNoLocalPath) {
    ASSERT_FALSE(pngBytes().isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("avatar.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pngBytes());
    file.close();

    const QStringList localSpellings = {QUrl::fromLocalFile(path).toString(), path,
                                        QStringLiteral("file:") + path, QStringLiteral("FILE://") + path,
                                        QStringLiteral("ftp://127.0.0.1/a.png")};
    for (const QString& url : localSpellings) EXPECT_TRUE(load(url).isNull()) << url.toStdString();

    EXPECT_EQ(load(QStringLiteral("qrc:/test/image_loader_dot.png")).size(), QSize(6, 4));
    EXPECT_EQ(load(QStringLiteral(":/test/image_loader_dot.png")).size(), QSize(6, 4));

    LocalHttpResponder server;
    server.setHandler([](const LocalHttpResponder::Request& request) {
        LocalHttpResponder::Reply reply;
        if (request.path() == "/a.png") {
            reply.headers = {{"Content-Type", "image/png"}};
            reply.body = pngBytes();
        } else {
            reply.status = 404;
        }
        return reply;
    });
    EXPECT_EQ(load(server.url(QStringLiteral("/a.png"))).size(), QSize(6, 4));
    EXPECT_TRUE(load(server.url(QStringLiteral("/missing.png"))).isNull());
}

// The decode width is an upper bound: a narrower picture keeps its own size (a small picture
// in a wide bubble is shown at its size, not blown up), a wider one is scaled down.
TEST_F(ImageLoaderTest, DecodesToAtMostTheDecodeWidth) {
    const QByteArray bytes = pngBytes();  // 6 × 4
    ASSERT_FALSE(bytes.isEmpty());
    EXPECT_EQ(AppImageLoader::decode(bytes, 640).size(), QSize(6, 4));
    EXPECT_EQ(AppImageLoader::decode(bytes, 6).size(), QSize(6, 4));
    EXPECT_EQ(AppImageLoader::decode(bytes, 3).size(), QSize(3, 2));
    EXPECT_EQ(AppImageLoader::decode(bytes, 0).size(), QSize(6, 4));
}

}  // namespace
