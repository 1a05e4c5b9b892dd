// The favourites section with 2,000 favourites: the first paint of the whole screen, and one
// keystroke in its search field (recount, refilter, repaint), each beside a bare QListView of
// the same rows' summaries doing the same, in interleaved rounds (goal: under 50 ms and at
// most 2×).
#include "app/composition/app_container.h"
#include "features/favorites/presentation/favorites_workspace.h"
#include "features/providers/state_providers.h"

#include "interleaved_ratio.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>

#include <cstdio>

using namespace orvane;

namespace {

constexpr int kFavorites = 2000;
const QSize kScreenSize(1100, 720);
const QSize kListSize(864, 668);

QList<MessageFavorite> favorites() {
    static const QList<MessageFavorite> list = [] {
        const char* kinds[] = {"text", "image", "file", "link", "video", "audio", "location", "html", "workflow_card"};
        QList<MessageFavorite> out;
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < kFavorites; ++i) {
            MessageFavorite f;
            f.id = QString::number(i);
            f.messageId = QStringLiteral("m%1").arg(i);
            f.messageType = i % 3 == 0 ? 2 : 1;
            f.groupName = QStringLiteral("产品研发部");
            f.targetNickname = QStringLiteral("李娜");
            f.senderNickname = QStringLiteral("王强");
            f.messageKind = QString::fromLatin1(kinds[i % 9]);
            f.messageTypeLabel = QStringLiteral("文本");
            f.messageSummary = QStringLiteral("第 %1 条：明天上午十点产品评审会，记得带上原型和竞品分析").arg(i);
            f.remark = i % 7 == 0 ? QStringLiteral("重要") : QString();
            f.createdAt = now.addSecs(-qint64(i) * 3600);
            out.append(f);
        }
        return out;
    }();
    return list;
}

QStringList summaries(const QString& query = {}) {
    QStringList rows;
    for (const MessageFavorite& f : favorites())
        if (query.isEmpty() || f.searchText().contains(query)) rows << f.messageSummary;
    return rows;
}

std::unique_ptr<ProviderContainer> containerWithFavorites() {
    return makeAppContainer(
        {}, {favoritesProvider.overrideWithValue(
                AsyncValue<MessageFavoritePage>::data(MessageFavoritePage{favorites(), kFavorites}))});
}

double timeFirstPaint() {
    auto container = containerWithFavorites();
    const double start = bench_support::threadCpuMicros();
    double spent = 0;
    {
        FavoritesWorkspace screen(*container);
        screen.resize(kScreenSize);
        QImage image = screen.grab().toImage();
        spent = bench_support::threadCpuMicros() - start;
        (void)image;
    }
    container->dispose();
    return spent;
}

double timeBareFirstPaint() {
    const double start = bench_support::threadCpuMicros();
    QStringListModel model;
    QListView view;
    view.setModel(&model);
    view.resize(kListSize);
    model.setStringList(summaries());
    QImage image = view.grab().toImage();
    (void)image;
    return bench_support::threadCpuMicros() - start;
}

double timeKeystroke() {
    auto container = containerWithFavorites();
    double spent = 0;
    {
        FavoritesWorkspace screen(*container);
        screen.resize(kScreenSize);
        screen.grab();
        const double start = bench_support::threadCpuMicros();
        screen.searchField()->setText(QStringLiteral("评审"));
        QImage image = screen.grab().toImage();
        spent = bench_support::threadCpuMicros() - start;
        (void)image;
    }
    container->dispose();
    return spent;
}

double timeBareKeystroke() {
    QStringListModel model;
    QListView view;
    view.setModel(&model);
    view.resize(kListSize);
    model.setStringList(summaries());
    view.grab();
    const double start = bench_support::threadCpuMicros();
    model.setStringList(summaries(QStringLiteral("评审")));
    QImage image = view.grab().toImage();
    (void)image;
    return bench_support::threadCpuMicros() - start;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench_support::printRatio("2000 favourites, first paint / bare list",
                              bench_support::interleavedTimedRatio(11, timeFirstPaint, timeBareFirstPaint));
    bench_support::printRatio("2000 favourites, one keystroke / bare list",
                              bench_support::interleavedTimedRatio(11, timeKeystroke, timeBareKeystroke));
    std::printf("goal: under 50000 us and at most 2x the bare list\n");
    return 0;
}
