/*
 * Gives each test its own running server, a network client and a clock that moves only when the
 * test changes it. send() turns one HTTP exchange into a plain Answer value, and login() and
 * refresh() build on it. The data folder variant adds a temporary folder, in which the state of a
 * server can be read back, damaged or handed to a second server. A test has to call
 * useDataFolder() on the first server before it uses stateFile() or restart().
 */
#pragma once

// The development server on its own, spoken to with a plain QNetworkAccessManager.
#include "devserver/dev_server.h"
#include "support/test_support.h"

#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace devserver_testing {

using devserver::DevServer;
using devserver::Json;
using testing_support::waitUntil;

struct Answer {
    int status = 0;  // 0: no HTTP answer at all
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QByteArray location;
    QByteArray contentType;

    // Parses anew on each call and throws when the body is not JSON, for example the empty one of
    // a dropped connection; check status first there.
    Json json() const { return Json::parse(body.toStdString()); }
};

class DevServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.setClock([this] { return nowMs_; });
        ASSERT_TRUE(server_.start(0));
    }

    Answer send(const QByteArray& verb, const QString& path, const QByteArray& body = {},
                const QString& token = {}, QHttpMultiPart* multipart = nullptr) {
        QNetworkRequest request(QUrl(path.startsWith(QLatin1String("http")) ? path : server_.origin() + path));
        // Redirects are not followed, so a test sees the 302 itself and its Location.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (!body.isEmpty()) request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (!token.isEmpty()) request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        // A multipart form wins over verb and body: it goes out as a POST.
        QNetworkReply* reply = multipart ? network_.post(request, multipart)
                                         : network_.sendCustomRequest(request, verb, body);
        // The form must live until the upload is done; as a child of the reply it is deleted
        // together with it.
        if (multipart) multipart->setParent(reply);
        EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }));
        Answer answer;
        answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        answer.error = reply->error();
        answer.body = reply->readAll();
        answer.location = reply->rawHeader("Location");
        answer.contentType = reply->rawHeader("Content-Type");
        reply->deleteLater();
        return answer;
    }

    Json login(const char* username = "demo", const char* password = "demo123") {
        const Json body{{"username", username}, {"password", password}, {"deviceId", "dev-1"}, {"platform", "pc"}};
        return send("POST", "/im/auth/login", QByteArray::fromStdString(body.dump())).json();
    }

    Answer refresh(const std::string& refreshToken, const std::string& deviceId = "dev-1") {
        const Json body{{"refreshToken", refreshToken}, {"deviceId", deviceId}, {"platform", "pc"}};
        return send("POST", "/im/auth/refresh", QByteArray::fromStdString(body.dump()));
    }

    static QString text(const Json& value) { return QString::fromStdString(value.get<std::string>()); }

    // Declared before server_, so it outlives the server whose clock reads it.
    qint64 nowMs_ = 1'700'000'000'000;
    DevServer server_;
    QNetworkAccessManager network_;
};

class DevServerDataFolderTest : public DevServerTest {
protected:
    // A server on the same clock and folder, as if started again.
    std::unique_ptr<DevServer> restart(DevServer::DataFolder expected) {
        // Stopping comes first, because the folder passes from one server to the next. The new
        // server has its own origin, so requests to it need a full address.
        server_.stop();
        auto again = std::make_unique<DevServer>();
        again->setClock([this] { return nowMs_; });
        EXPECT_EQ(again->useDataFolder(folder_.path()), expected);
        EXPECT_TRUE(again->start(0));
        return again;
    }
    QByteArray stateFile() const {
        QFile file(server_.stateFilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void writeStateFile(const QByteArray& bytes) const {
        QFile file(server_.stateFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static Json withoutSaveTime(Json state) {
        state.erase("savedAt");
        return state;
    }

    QTemporaryDir folder_;
};

}  // namespace devserver_testing
