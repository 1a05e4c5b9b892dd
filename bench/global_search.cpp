// The global search: reading an answer of 30 users, 30 groups and 30 messages and painting
// the dialog's result list, beside a plain parse of the same bytes and a bare QListView over
// plain strings made from the parsed answer (the same rows: a heading per section, a line
// per hit, the tail), in interleaved rounds (goal: at most 2×); and how many requests five
// quickly typed characters send (goal: at most two).
#include "app/composition/app_container.h"
#include "core/serialization/api_result.h"
#include "core/utils/clock.h"
#include "features/providers/state_providers.h"
#include "features/search/presentation/search_results_list.h"
#include "features/search/presentation/search_workspace.h"

#include "interleaved_ratio.h"

#include <QApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>

#include <benchmark/benchmark.h>

#include <string>

using namespace orvane;

namespace {

constexpr int kHitsPerSection = 30;
constexpr int kTypingGapMs = 90;
const QSize kListSize(780, 528);

const std::string& answerBytes() {
    static const std::string bytes = [] {
        Json users = Json::array(), groups = Json::array(), messages = Json::array();
        for (int i = 0; i < kHitsPerSection; ++i) {
            const std::string n = std::to_string(i);
            users.push_back({{"userId", 13000 + i}, {"nickname", "周同事" + n}, {"username", "zhou" + n}, {"avatar", ""}});
            groups.push_back({{"groupId", 31000 + i},
                              {"groupName", "周会纪要同步 " + n},
                              {"groupAvatar", ""},
                              {"memberCount", 3 + i},
                              {"memberAvatars", Json::array()}});
            messages.push_back({{"messageType", i % 2},
                                {"messageId", 60000 + i},
                                {"senderId", "1300" + n},
                                {"senderNickname", "周同事" + n},
                                {"friendId", i % 2 ? "" : "1300" + n},
                                {"groupId", i % 2 ? std::to_string(31000 + i) : ""},
                                {"groupName", i % 2 ? "周会纪要同步 " + n : ""},
                                {"content", "[{\"type\":\"text\",\"value\":\"本周的周报请大家周五中午前提交\"}]"},
                                {"contentText", "本周的周报请大家周五中午前提交，第 " + n + " 条"},
                                {"sendTime", "2024-03-01T09:30:00"}});
        }
        const Json data{{"keyword", "周"}, {"users", users}, {"groups", groups}, {"messages", messages}};
        return Json{{"code", 200}, {"message", "ok"}, {"data", data}}.dump();
    }();
    return bytes;
}

GlobalSearchResult readAnswer() {
    const ResponseBody body = Json::parse(answerBytes());
    return requireObject(body, &GlobalSearchResult::fromJson);
}

// The rows the dialog shows, read from the parsed answer the plain way: each section's
// heading, then a line per hit (a user's name and user name, a group's name and size, a
// message's sender or group, text and time), then the tail.
QStringList plainRows(const Json& answer) {
    const auto text = [](const Json& object, const char* key) {
        const auto found = object.find(key);
        return found != object.end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                           : QString();
    };
    const Json& data = answer["data"];
    QStringList rows;
    const Json& users = data["users"];
    if (!users.empty()) rows << QStringLiteral("联系人");
    for (const Json& u : users) rows << text(u, "nickname") + QLatin1Char('\t') + text(u, "username");
    const Json& groups = data["groups"];
    if (!groups.empty()) rows << QStringLiteral("群聊");
    for (const Json& g : groups)
        rows << text(g, "groupName") + QLatin1Char('\t') + QString::number(g.value("memberCount", 0)) +
                    QStringLiteral(" 位成员");
    const Json& messages = data["messages"];
    if (!messages.empty()) rows << QStringLiteral("聊天记录");
    for (const Json& m : messages) {
        const QString group = text(m, "groupName");
        const QDateTime sent = QDateTime::fromString(text(m, "sendTime"), Qt::ISODate);
        rows << (group.isEmpty() ? text(m, "senderNickname") : group) + QLatin1Char('\t') +
                    text(m, "contentText") + QLatin1Char('\t') + sent.toString(QStringLiteral("MM-dd HH:mm"));
    }
    if (!rows.isEmpty()) rows << QString();
    return rows;
}

void decodeAndPaint() {
    GlobalSearchResultsModel model;
    GlobalSearchResultsView view(&model);
    view.resize(kListSize);
    model.setResult(readAnswer(), {});
    benchmark::DoNotOptimize(view.grab());
}

void parseAndBareList() {
    const Json answer = Json::parse(answerBytes());
    QStringListModel model;
    QListView view;
    view.setUniformItemSizes(true);
    view.setModel(&model);
    view.resize(kListSize);
    model.setStringList(plainRows(answer));
    benchmark::DoNotOptimize(view.grab());
}

void BM_SearchAnswerDecodeAndPaint(benchmark::State& state) {
    for (auto _ : state) decodeAndPaint();
}
void BM_PlainParseAndBareList(benchmark::State& state) {
    for (auto _ : state) parseAndBareList();
}
BENCHMARK(BM_SearchAnswerDecodeAndPaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainParseAndBareList)->Unit(benchmark::kMicrosecond);

class CountingSearch : public SearchRepository {
public:
    CountingSearch() : SearchRepository(nullptr) {}
    QCoro::Task<GlobalSearchResult> searchAll(QString) override {
        ++requests;
        co_return GlobalSearchResult{};
    }
    int requests = 0;
};

// Five characters, one every kTypingGapMs, then a pause.
int requestsForFiveQuickCharacters() {
    auto search = std::make_shared<CountingSearch>();
    auto clock = std::make_shared<ManualClock>();
    auto container = makeAppContainer(
        {}, {searchRepositoryProvider.overrideWithValue(std::static_pointer_cast<SearchRepository>(search))});
    {
        SearchWorkspace workspace(*container, {}, clock);
        QString text;
        for (const QChar c : QStringLiteral("周报互评组")) {
            text += c;
            workspace.field()->setText(text);
            clock->advance(kTypingGapMs);
        }
        clock->advance(SearchWorkspace::kDebounceMs);
        QCoreApplication::processEvents();
    }
    container->dispose();
    return search->requests;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    {
        // The bare list must show as many rows as the dialog's list.
        GlobalSearchResultsModel model;
        model.setResult(readAnswer(), {});
        if (model.rowCount() != plainRows(Json::parse(answerBytes())).size())
            std::fprintf(stderr, "the bare list differs from the dialog's list\n");
    }
    bench_support::printRatio("30+30+30 hits decoded and painted / parse and bare list",
                              bench_support::interleavedRatio(21, 10, decodeAndPaint, parseAndBareList));
    std::printf("requests for five characters typed %d ms apart: %d\n", kTypingGapMs,
                requestsForFiveQuickCharacters());
    std::printf("goal: the ratio at most 2; at most 2 requests\n");
    return 0;
}
