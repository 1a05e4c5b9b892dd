// The global search: reading an answer of 30 users, 30 groups and 30 messages and painting
// the dialog's result list, beside a plain parse of the same bytes and a bare QListView over
// plain strings, in interleaved rounds (goal: at most 2×); and how many requests five quickly
// typed characters send (goal: at most two).
#include "app/composition/app_container.h"
#include "core/serialization/api_result.h"
#include "core/utils/clock.h"
#include "features/providers/state_providers.h"
#include "features/search/presentation/search_results_list.h"
#include "features/search/presentation/search_workspace.h"

#include "interleaved_ratio.h"

#include <QApplication>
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

QStringList plainRows() {
    QStringList rows;
    for (int i = 0; i < 3 * kHitsPerSection + 4; ++i) rows << QStringLiteral("周会纪要同步 %1").arg(i);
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
    benchmark::DoNotOptimize(Json::parse(answerBytes()));
    QStringListModel model;
    QListView view;
    view.setModel(&model);
    view.resize(kListSize);
    model.setStringList(plainRows());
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
    bench_support::printRatio("30+30+30 hits decoded and painted / parse and bare list",
                              bench_support::interleavedRatio(21, 10, decodeAndPaint, parseAndBareList));
    std::printf("requests for five characters typed %d ms apart: %d (goal: at most 2)\n", kTypingGapMs,
                requestsForFiveQuickCharacters());
    return 0;
}
