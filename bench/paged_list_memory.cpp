// The memory one hostile page costs: a loopback server answers every favourites page with
// 550,000 records (about 42 MB), and the client loads the favourites as the screen does
// (FavoritesRepository over ImApiClient). Prints the process's peak resident size above its
// idle size for that load (goal: under 150 MB), beside the baseline that reads the same answer
// into a whole JSON tree before keeping a page of it (what every page load did before the list
// was bounded while read), and the requests each made.
//
// Linux only: the peak is VmHWM of /proc/self/status, reset through /proc/self/clear_refs.
#include "features/favorites/data/favorites_repository.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

using namespace orvane;

namespace {

constexpr int kRecords = 550'000;

std::string favouritesAnswer() {
    std::string list;
    list.reserve(size_t(kRecords) * 80);
    for (int i = 0; i < kRecords; ++i) {
        if (i) list += ',';
        list += R"({"id":)" + std::to_string(100000 + i) +
                R"(,"msgType":"text","content":"{\"text\":\"h\"}","targetNickname":"w"})";
    }
    return R"({"code":200,"message":"ok","data":{"total":)" + std::to_string(kRecords) + R"(,"list":[)" + list +
           "]}}";
}

// A loopback HTTP server on its own thread that answers every request with `body`, sent
// straight from the one copy, so the server adds nothing to the peak of a load.
class LoopbackServer {
public:
    explicit LoopbackServer(const std::string& body) : body_(body) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int yes = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 16);
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~LoopbackServer() {
        stopping_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    int port() const { return port_; }
    int requests() const { return requests_; }

private:
    void serve() {
        while (!stopping_) {
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0) return;
            std::string request;
            char chunk[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                const ssize_t got = ::recv(client, chunk, sizeof chunk, 0);
                if (got <= 0) break;
                request.append(chunk, size_t(got));
            }
            ++requests_;
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                     std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n";
            sendAll(client, head.data(), head.size());
            sendAll(client, body_.data(), body_.size());
            ::close(client);
        }
    }
    static void sendAll(int socket, const char* data, size_t size) {
        while (size > 0) {
            const ssize_t sent = ::send(socket, data, size, MSG_NOSIGNAL);
            if (sent <= 0) return;
            data += sent;
            size -= size_t(sent);
        }
    }

    const std::string& body_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

qint64 statusKb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key)) return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void resetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

template <typename T>
T run(QCoro::Task<T>&& task) {
    std::optional<T> result;
    std::exception_ptr failure;
    QEventLoop loop;
    auto done = [&]() -> QCoro::Task<void> {
        try {
            result = co_await std::move(task);
        } catch (...) {
            failure = std::current_exception();
        }
        loop.quit();
    };
    auto running = done();
    if (!result && !failure) loop.exec();
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

struct Measure {
    double peakAboveIdleMb = 0;
    double seconds = 0;
};

template <typename F>
Measure measure(F&& load) {
    QCoreApplication::processEvents();
    resetPeak();
    const qint64 idle = statusKb("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    load();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const qint64 peak = statusKb("VmHWM:");
    return {double(peak - idle) / 1024.0, seconds};
}

}  // namespace

// One measured load in a process of its own (forked once the answer exists), so that what one
// load freed but the allocator kept does not hide the next one's peak.
template <typename F>
void inChild(F&& work) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        work();
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

int main(int argc, char** argv) {
    const std::string body = favouritesAnswer();
    std::printf("answer: %d favourites, %.1f MB\n", kRecords, double(body.size()) / (1 << 20));

    for (const bool bounded : {false, true}) {
        inChild([&] {
            QCoreApplication app(argc, argv);
            QLoggingCategory::setFilterRules(QStringLiteral("im.*.warning=false"));
            LoopbackServer server(body);
            auto api = std::make_shared<ImApiClient>(QStringLiteral("http://127.0.0.1:%1/im").arg(server.port()));
            FavoritesRepository repository(api);
            // Warm the client up (connections, first allocations) on a small answer.
            {
                const std::string small = R"({"code":200,"data":{"list":[],"total":0}})";
                LoopbackServer warm(small);
                ImApiClient warmApi(QStringLiteral("http://127.0.0.1:%1/im").arg(warm.port()));
                (void)run(warmApi.fetchFavorites(1));
            }
            if (!bounded) {
                // Baseline: the answer read whole into a tree, then a page of it kept.
                qsizetype kept = 0;
                const Measure whole = measure([&] {
                    ApiRequest request = ApiRequest::get(QStringLiteral("/favorite/page"));
                    request.param(QStringLiteral("page"), qint64(1)).param(QStringLiteral("pageSize"), qint64(100));
                    const HttpResponse response = run(api->fetchRaw(std::move(request)));
                    const ResponseBody tree = response.jsonObject();
                    kept = requirePage(tree, decodeJsonObject, 100).list.size();
                });
                std::printf("baseline, whole tree then a page: peak %.1f MB above idle, %.2f s, %d request(s), "
                            "%lld kept\n",
                            whole.peakAboveIdleMb, whole.seconds, server.requests(), qlonglong(kept));
                return;
            }
            MessageFavoritePage loaded;
            const Measure load = measure([&] { loaded = run(repository.fetch()); });
            std::printf("favourites load: peak %.1f MB above idle (goal < 150), %.2f s, %d request(s), %lld kept, "
                        "%lld left out\n",
                        load.peakAboveIdleMb, load.seconds, server.requests(), qlonglong(loaded.items.size()),
                        qlonglong(loaded.leftOut));
        });
    }
    return 0;
}
