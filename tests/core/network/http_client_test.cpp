/*
 * Exercises HttpClient over real sockets against a local responder, whose handler decides the
 * reply and whose request list shows what was really sent. Calls expected to fail mostly go
 * through failure(), which hands back the transport exception for inspection. Where a call must be
 * watched while it runs, startTask() keeps its outcome and waitUntil() polls for it. The cases
 * cover encoding, redirects, time-outs, size and depth limits, file transfers and cancellation.
 */
#include "core/network/http_client.h"
#include "local_http_responder.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orvane;
using testing_support::await;
using testing_support::LocalHttpResponder;

namespace {

HttpRequest get(const QString& url) {
    HttpRequest request;
    request.url = url;
    return request;
}

// Runs a task that should fail and returns the exception by value as the base type, which still
// gives kind, status and body. Exceptions of other types pass through to the test.
template <typename T>
HttpClientException failure(QCoro::Task<T>&& task) {
    try {
        await(std::move(task));
    } catch (const HttpClientException& e) {
        return e;
    }
    // ADD_FAILURE is used because the fatal macros cannot stand in a function that returns a
    // value. The Unknown failure returned next lets the caller's checks go on.
    ADD_FAILURE() << "no transport failure";
    return HttpClientException(HttpClientException::Kind::Unknown, {}, {});
}

// Strips one header on every hop, like the credential interceptor does for foreign hosts.
struct StripOnOtherPath : HttpInterceptor {
    void onRequest(HttpRequest& request) override {
        // The test sets the header as "Authorization"; removal by the lower-case name works
        // because header names are matched without regard to case.
        if (request.url.contains(QLatin1String("/other"))) request.headers.remove("authorization");
    }
};

}  // namespace

TEST(HttpClient, JsonBodyHeadersAndResponse) {
    LocalHttpResponder server;
    server.setHandler([](const auto&) { return LocalHttpResponder::envelope({{"x", 1}}); });
    HttpClient client;
    HttpRequest request = get(server.url(QStringLiteral("/a?q=1")));
    request.method = "POST";
    request.json = Json{{"b", 2}, {"a", 1}};
    request.headers.set("X-Platform", "pc");
    const HttpResponse response = await(client.send(request));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ((*response.jsonObject())["data"]["x"], 1);
    ASSERT_EQ(server.requests.size(), 1);
    EXPECT_EQ(server.requests[0].target, "/a?q=1");
    // "b" stays ahead of "a": the body keeps insertion order and is not sorted by key.
    EXPECT_EQ(server.requests[0].body, R"({"b":2,"a":1})");
    EXPECT_EQ(server.requests[0].header("content-type"), "application/json");
    EXPECT_EQ(server.requests[0].header("x-platform"), "pc");
}

TEST(HttpClient, NonObjectBodyIsATypeMismatch) {
    LocalHttpResponder server;
    server.setHandler([](const auto&) { return LocalHttpResponder::json(200, Json::array({1})); });
    HttpClient client;
    const HttpResponse response = await(client.send(get(server.url(QStringLiteral("/")))));
    // The reply `[1]` is valid JSON, so send() succeeds and the mismatch shows when an object is
    // asked for.
    EXPECT_THROW(response.jsonObject(), HttpClientException);
}

TEST(HttpClient, StatusFailureCarriesResponseAndBody) {
    LocalHttpResponder server;
    server.setHandler([](const auto&) { return LocalHttpResponder::json(500, {{"msg", "boom"}}); });
    HttpClient client;
    try {
        await(client.send(get(server.url(QStringLiteral("/x")))));
        FAIL();
    } catch (const HttpStatusException& e) {
        EXPECT_EQ(e.statusCode(), 500);
        EXPECT_EQ((*e.body())["msg"], "boom");
        EXPECT_EQ(e.kind(), HttpClientException::Kind::BadResponse);
        EXPECT_TRUE(e.text().contains(QStringLiteral("status code of 500")));
    }
}

TEST(HttpClient, RedirectsRunInterceptorsPerHopAndAreLimited) {
    LocalHttpResponder server;
    int hops = 0;
    server.setHandler([&](const LocalHttpResponder::Request& r) {
        if (r.path() == "/start") return LocalHttpResponder::redirect(303, "/other/file");
        // The address changes with each hop (n=1, n=2 and so on), so the chain has to be ended by
        // counting, not by spotting a repeated URL.
        if (r.path() == "/loop") return LocalHttpResponder::redirect(302, "/loop?n=" + QByteArray::number(++hops));
        return LocalHttpResponder::envelope(nullptr);
    });
    HttpClient client;
    client.addInterceptor(std::make_shared<StripOnOtherPath>());
    HttpRequest request = get(server.url(QStringLiteral("/start")));
    request.method = "POST";
    request.json = Json::object();
    request.headers.set("Authorization", "Bearer t");
    await(client.send(request));
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_TRUE(server.requests[0].hasHeader("Authorization"));
    EXPECT_EQ(server.requests[1].method, "GET");  // 303 turns into GET without body
    // Both hops are on the same server, where the client itself would keep the header; its absence
    // shows that the interceptor ran again for the second hop.
    EXPECT_FALSE(server.requests[1].hasHeader("Authorization"));

    server.requests.clear();
    EXPECT_EQ(failure(client.send(get(server.url(QStringLiteral("/loop"))))).statusCode(), 302);
    // The first request plus the permitted number of followed redirects. The redirect after that
    // is not followed and surfaces as a failure with its own status, 302.
    EXPECT_EQ(server.requests.size(), HttpClient::kMaxRedirects + 1);
}

TEST(HttpClient, InactivityTimeoutEndsASilentRequestButNotAMovingOne) {
    LocalHttpResponder server;
    server.setHandler([](const LocalHttpResponder::Request& r) {
        LocalHttpResponder::Reply reply;
        if (r.path() == "/silent") {
            reply.hold = true;
        } else {
            reply.body = QByteArray(4000, 'x');
            reply.dripChunks = 8;
            reply.dripIntervalMs = 80;  // 640 ms in all, never 200 ms without bytes
        }
        return reply;
    });
    HttpClient client;
    // 250 ms lies between the 80 ms gap and the 640 ms total, so the dripping reply gets through
    // only if arriving bytes restart the timer.
    client.setInactivityTimeoutMs(250);
    EXPECT_EQ(failure(client.send(get(server.url(QStringLiteral("/silent"))))).kind(),
              HttpClientException::Kind::ReceiveTimeout);
    EXPECT_EQ(await(client.send(get(server.url(QStringLiteral("/drip"))))).body.size(), 4000);
}

TEST(HttpClient, ConnectionRefusedIsAConnectionError) {
    quint16 port;
    {
        // Takes a port and gives it up at the end of the scope, which leaves an address where
        // nothing listens.
        LocalHttpResponder gone;
        port = gone.port();
    }
    HttpClient client;
    const auto error = failure(client.send(get(QStringLiteral("http://127.0.0.1:%1/").arg(port))));
    EXPECT_EQ(error.kind(), HttpClientException::Kind::ConnectionError);
    EXPECT_FALSE(error.hasResponse());
}

TEST(HttpClient, DownloadAppearsOnlyWhenComplete) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("out.bin"));
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    LocalHttpResponder server;
    server.setHandler([](const LocalHttpResponder::Request& r) {
        if (r.path() == "/missing") return LocalHttpResponder::json(404, {{"code", 404}});
        LocalHttpResponder::Reply reply;
        reply.body = QByteArray("new content");
        return reply;
    });
    HttpClient client;
    HttpRequest request = get(server.url(QStringLiteral("/missing")));
    request.saveToPath = target;
    EXPECT_EQ(failure(client.send(request)).statusCode(), 404);
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "old");  // a failed transfer leaves the old file alone
    kept.close();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);  // and no temp file behind

    // The same request is reused, so saveToPath still points at the existing file, which this time
    // must be replaced.
    request.url = server.url(QStringLiteral("/file"));
    // The content went to the file, so the response holds no body in memory.
    EXPECT_TRUE(await(client.send(request)).body.isEmpty());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "new content");
}

TEST(HttpClient, MultipartStreamsTheFileAndEscapesNames) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.txt"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("hello");
    }
    LocalHttpResponder server;
    server.setHandler([](const auto&) { return LocalHttpResponder::envelope(nullptr); });
    HttpClient client;
    HttpRequest request = get(server.url(QStringLiteral("/up")));
    request.method = "POST";
    request.multipart = MultipartBody{{{QStringLiteral("displayName"), QStringLiteral("报告.txt")}},
                                      {{QStringLiteral("file"), path, QStringLiteral("a\"\r\nb.txt"),
                                        QStringLiteral("text/plain")}}};
    await(client.send(request));
    const QByteArray body = server.requests.value(0).body;
    EXPECT_TRUE(server.requests[0].header("Content-Type").startsWith("multipart/form-data"));
    // A field's value is sent as plain UTF-8; the percent escapes below concern the file name in
    // the part's header.
    EXPECT_TRUE(body.contains(QByteArray(QByteArray("name=\"displayName\"\r\n\r\n") + QStringLiteral("报告.txt").toUtf8())));
    // Unescaped, the quote would end the parameter and the line break would start a new header
    // line. The name a"\r\nb.txt therefore becomes a%22%0D%0Ab.txt.
    EXPECT_TRUE(body.contains("filename=\"a%22%0D%0Ab.txt\""));
    EXPECT_TRUE(body.contains("hello"));

    // A missing source is a local failure and is thrown as FileSystemError, not as a transport
    // exception.
    request.multipart->files[0].filePath = dir.filePath(QStringLiteral("none"));
    EXPECT_THROW(await(client.send(request)), FileSystemError);
}

TEST(HttpClient, RedirectsNeverCarryBodyOrCredentialsToAnotherOrigin) {
    LocalHttpResponder server;
    // Listens on a port of its own, which is enough to make it another origin.
    LocalHttpResponder other;
    const QByteArray otherUrl = other.url(QStringLiteral("/landing")).toUtf8();
    server.setHandler([&](const LocalHttpResponder::Request& r) {
        // The path names the status to send: "/307" gives 307, while "/landing" does not parse,
        // gives 0 and gets a normal answer.
        const int status = QByteArray(r.path()).mid(1).toInt();
        if (status >= 300)
            return LocalHttpResponder::redirect(status, r.target.endsWith("?here") ? "/landing" : otherUrl);
        return LocalHttpResponder::envelope(nullptr);
    });
    other.setHandler([](const auto&) { return LocalHttpResponder::envelope(nullptr); });
    // `followed` tells whether the redirect may be taken; if it is false, send() must fail and
    // landedMethod is not looked at.
    struct Case {
        const char* path;
        QByteArray method;
        bool withBody;
        bool followed;
        QByteArray landedMethod;
    } cases[] = {
        {"/307", "POST", true, false, {}},  // would re-send the body elsewhere
        {"/308", "PUT", true, false, {}},
        {"/307", "DELETE", false, false, {}},  // would repeat the verb elsewhere
        {"/307", "GET", false, true, "GET"},
        {"/308", "GET", false, true, "GET"},
        {"/302", "POST", true, true, "GET"},        // turned into a GET without body
        {"/307?here", "POST", true, true, "POST"},  // same origin: body kept
    };
    HttpClient client;
    for (const Case& c : cases) {
        server.requests.clear();
        other.requests.clear();
        HttpRequest request = get(server.url(QString::fromLatin1(c.path)));
        request.method = c.method;
        if (c.withBody) request.json = Json{{"secret", 1}};
        request.headers.set("Authorization", "Bearer t");
        request.headers.set("Cookie", "s=1");
        // The outcome is stored rather than thrown, so refused and followed redirects share one
        // check.
        const auto pending = testing_support::startTask(client.send(request));
        ASSERT_TRUE(testing_support::waitUntil([&] { return pending->done; })) << c.path;
        EXPECT_EQ(pending->failure == nullptr, c.followed) << c.path << " " << c.method.constData();
        const bool sameOrigin = QByteArray(c.path).endsWith("?here");
        const auto& landed = sameOrigin ? server.requests : other.requests;
        if (!c.followed) {
            EXPECT_TRUE(other.requests.isEmpty()) << c.path;
            continue;
        }
        // On the same origin the server sees the original request and the landing, two in all; the
        // other server sees just the landing.
        ASSERT_EQ(landed.size(), sameOrigin ? 2 : 1) << c.path;
        EXPECT_EQ(landed.last().method, c.landedMethod) << c.path;
        // The one same-origin case posts a body and must keep it. The requests that reach the
        // other server are GETs and must arrive empty.
        EXPECT_EQ(landed.last().body.isEmpty(), !sameOrigin) << c.path;
        EXPECT_EQ(landed.last().hasHeader("Authorization"), sameOrigin) << c.path;
        EXPECT_EQ(landed.last().hasHeader("Cookie"), sameOrigin) << c.path;
    }
}

TEST(HttpClient, DeadlineEndsAnAnswerThatKeepsDribbling) {
    LocalHttpResponder server;
    server.setHandler([](const auto&) {
        LocalHttpResponder::Reply reply;
        reply.endless = true;
        reply.dripIntervalMs = 20;  // bytes keep moving: the inactivity time-out never fires
        return reply;
    });
    HttpClient client;
    // The deadline covers the whole exchange, so unlike the inactivity timer it is not put off by
    // arriving bytes.
    client.setRequestDeadlineMs(300);
    const auto pending = testing_support::startTask(client.send(get(server.url(QStringLiteral("/slow")))));
    ASSERT_TRUE(testing_support::waitUntil([&] { return pending->done; }, 60'000));
    try {
        std::rethrow_exception(pending->failure);
    } catch (const HttpClientException& e) {
        EXPECT_EQ(e.kind(), HttpClientException::Kind::ReceiveTimeout);
        // The kind is the same as for an inactivity time-out; the wording tells which of the two
        // limits ended the call.
        EXPECT_TRUE(e.message().contains(QStringLiteral("did not complete within")))
            << e.message().toStdString();
    } catch (...) {
        ADD_FAILURE() << "no transport failure";
    }
}

TEST(HttpClient, BodiesLargerThanTheirCapFail) {
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("big.bin"));
    LocalHttpResponder server;
    server.setHandler([](const LocalHttpResponder::Request& r) {
        LocalHttpResponder::Reply reply;
        reply.body = QByteArray(r.path() == "/small" ? 900 : 3000, 'x');
        // Without Content-Length the cap holds while the body arrives.
        reply.unannounced = r.path() == "/unannounced";
        return reply;
    });
    HttpClient client;
    // The first cap is for bodies kept in memory, the second for downloads to a file. 900 bytes
    // pass under 1000, while 3000 exceed both.
    client.setMaxBodyBytes(1000, 2000);
    EXPECT_EQ(await(client.send(get(server.url(QStringLiteral("/small"))))).body.size(), 900);
    // "/big" announces its length up front; "/unannounced" can be caught only by counting what
    // arrives.
    for (const char* path : {"/big", "/unannounced"}) {
        const auto inMemory = failure(client.send(get(server.url(QString::fromLatin1(path)))));
        EXPECT_TRUE(inMemory.message().contains(QStringLiteral("larger than 1000 bytes")))
            << path << inMemory.message().toStdString();
    }

    HttpRequest download = get(server.url(QStringLiteral("/big")));
    download.saveToPath = target;
    EXPECT_TRUE(failure(client.send(download)).message().contains(QStringLiteral("larger than 2000 bytes")));
    EXPECT_FALSE(QFile::exists(target));
    client.setMaxBodyBytes(1000, 4000);  // a file may be larger than a body kept in memory
    // 3000 bytes now fit under the file cap of 4000, although they are still above the 1000 for
    // memory.
    await(client.send(download));
    EXPECT_EQ(QFile(target).size(), 3000);
}

TEST(HttpClient, DeeplyNestedJsonIsRefusedBeforeAnyoneReadsIt) {
    // Deep enough that a parser calling itself once per level could run out of stack.
    const int depth = 1'000'000;
    const QByteArray nested = QByteArray(depth, '[') + QByteArray(depth, ']');
    LocalHttpResponder server;
    server.setHandler([&](const LocalHttpResponder::Request& r) {
        LocalHttpResponder::Reply reply;
        reply.status = r.path() == "/error" ? 500 : 200;
        reply.body = R"({"code":200,"data":)" + nested + "}";
        return reply;
    });
    HttpClient client;
    // send() succeeds on a 200 with this body; the depth is reported when jsonObject() is called.
    const HttpResponse response = await(client.send(get(server.url(QStringLiteral("/ok")))));
    try {
        response.jsonObject();
        ADD_FAILURE() << "accepted";
    } catch (const HttpClientException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("deeper than 256"))) << e.message().toStdString();
    }
    const HttpClientException error = failure(client.send(get(server.url(QStringLiteral("/error")))));
    EXPECT_EQ(error.statusCode(), 500);
    // The status failure keeps its 500 and simply has no parsed body, so the nesting does not hide
    // the real error.
    EXPECT_FALSE(error.body().has_value());
    // Nesting up to the bound is read.
    const QByteArray shallow = QByteArray(255, '[') + QByteArray(255, ']');
    // 255 arrays inside the outer object make 256 levels, exactly the bound.
    server.setHandler([&](const auto&) {
        LocalHttpResponder::Reply reply;
        reply.body = R"({"data":)" + shallow + "}";
        return reply;
    });
    EXPECT_TRUE(await(client.send(get(server.url(QStringLiteral("/ok"))))).jsonObject().has_value());
}

TEST(HttpClient, ClosingEndsWaitingCallsAsCancelledAndRefusesNewOnes) {
    LocalHttpResponder server;
    server.setHandler([](const auto&) {
        LocalHttpResponder::Reply reply;
        reply.hold = true;
        return reply;
    });
    auto client = std::make_unique<HttpClient>();
    const auto pending = testing_support::startTask(client->send(get(server.url(QStringLiteral("/held")))));
    // Waits until the request has reached the server, so the client is destroyed with a call truly
    // in flight.
    ASSERT_TRUE(testing_support::waitUntil([&] { return server.requests.size() == 1; }));
    ASSERT_FALSE(pending->done);
    client.reset();
    // Ended by the destruction itself, not later: a waiter left behind would never resume.
    ASSERT_TRUE(pending->done);
    ASSERT_TRUE(pending->failure);
    try {
        std::rethrow_exception(pending->failure);
    } catch (const HttpClientException& e) {
        EXPECT_EQ(e.kind(), HttpClientException::Kind::Cancelled);
    } catch (...) {
        ADD_FAILURE() << "no transport failure";
    }

    HttpClient closed;
    // cancelAll() also closes the client: a send() that starts afterwards fails as cancelled.
    closed.cancelAll();
    EXPECT_EQ(failure(closed.send(get(server.url(QStringLiteral("/later"))))).kind(),
              HttpClientException::Kind::Cancelled);
    // Gives a request that had slipped out the chance to arrive before the count is taken; the
    // single one is the held call from above.
    testing_support::drainEvents();
    EXPECT_EQ(server.requests.size(), 1) << "a closed client sent a request";
}
