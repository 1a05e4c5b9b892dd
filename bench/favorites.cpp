// The favourites section with 2,000 favourites: the first paint of the whole screen, and one
// keystroke in its search field (refilter, repaint), each beside a bare QListView of the same
// rows (source, local time and summary on one line) doing the same with plain code, in
// interleaved rounds, TZ unset (goal: under 50 ms and at most 2×). The bare list is what a
// plain, well-written list does: rows of one height, texts worked out for the rows it paints.
#include "app/composition/app_container.h"
#include "features/favorites/presentation/favorite_list.h"
#include "features/favorites/presentation/favorites_workspace.h"
#include "features/providers/state_providers.h"

#include "interleaved_ratio.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QHash>
#include <QLineEdit>
#include <QListView>

#include <cstdio>

using namespace orvane;

namespace {

constexpr int kFavorites = 2000;
const QSize kScreenSize(1100, 720);
const QSize kListSize(864, 668);

const QList<MessageFavorite>& favorites() {
    static const QList<MessageFavorite> list = [] {
        const char* kinds[] = {"text", "image", "file", "link", "video", "audio", "location", "html", "workflow_card"};
        QList<MessageFavorite> out;
        // In UTC, as the server's "Z" times read: the screen shows them in local time.
        const QDateTime now = QDateTime::currentDateTimeUtc();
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

// The rows a bare list shows for a query, found the plain way: each searched field tested for
// the query in any case (the fields the screen searches, not the screen's own filter).
QList<const MessageFavorite*> shownRows(const QString& query = {}) {
    QList<const MessageFavorite*> rows;
    for (const MessageFavorite& f : favorites()) {
        if (!query.isEmpty()) {
            const QString& title = f.messageType == 2 ? f.groupName : f.targetNickname;
            bool hit = false;
            for (const QString* field : {&title, &f.senderNickname, &f.messageSummary, &f.messageTypeLabel, &f.remark})
                hit = hit || field->contains(query, Qt::CaseInsensitive);
            if (!hit) continue;
        }
        rows << &f;
    }
    return rows;
}

// A row's line, made when the view asks for it: where it came from, when (in local time) and
// what it says.
class BareFavoritesModel : public QAbstractListModel {
public:
    void setRows(QList<const MessageFavorite*> rows) {
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_.size()) return {};
        const MessageFavorite& f = *rows_[index.row()];
        const QString& source = f.messageType == 2 ? f.groupName : f.targetNickname;
        const QString time =
            f.createdAt ? f.createdAt->toLocalTime().toString(QStringLiteral("M月d日 HH:mm")) : QString();
        return QString(source + QStringLiteral("  ·  ") + f.senderNickname + QStringLiteral("  ") + time +
                       QStringLiteral("  ") + f.messageSummary);
    }

private:
    QList<const MessageFavorite*> rows_;
};

// What the screen's sidebar shows beside the list, counted the plain way: favourites of each
// kind and those of the last seven days.
int plainCounts() {
    const qint64 since = QDateTime::currentMSecsSinceEpoch() - 7LL * 24 * 3600 * 1000;
    QHash<QString, int> kinds;
    int recent = 0;
    for (const MessageFavorite& f : favorites()) {
        ++kinds[f.messageKind];
        if (f.createdAt && f.createdAt->toMSecsSinceEpoch() > since) ++recent;
    }
    return recent + int(kinds.size());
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
    BareFavoritesModel model;
    QListView view;
    view.setUniformItemSizes(true);
    view.setModel(&model);
    view.resize(kListSize);
    model.setRows(shownRows());
    const int counts = plainCounts();
    QImage image = view.grab().toImage();
    (void)image;
    (void)counts;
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
    BareFavoritesModel model;
    QListView view;
    view.setUniformItemSizes(true);
    view.setModel(&model);
    view.resize(kListSize);
    model.setRows(shownRows());
    view.grab();
    const double start = bench_support::threadCpuMicros();
    model.setRows(shownRows(QStringLiteral("评审")));
    QImage image = view.grab().toImage();
    (void)image;
    return bench_support::threadCpuMicros() - start;
}

// The bare list must show as many rows as the screen for each query.
void checkBareRows() {
    auto container = containerWithFavorites();
    {
        FavoritesWorkspace screen(*container);
        screen.resize(kScreenSize);
        for (const QString& query :
             {QString(), QStringLiteral("评审"), QStringLiteral("重要"), QStringLiteral("第 7")}) {
            screen.searchField()->setText(query);
            if (screen.list()->model()->rowCount() != shownRows(query).size())
                std::fprintf(stderr, "the bare list differs from the screen for \"%s\"\n", qPrintable(query));
        }
    }
    container->dispose();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The goal holds with TZ unset, as on most desktops: local times then cost a look at
    // /etc/localtime each.
    qunsetenv("TZ");
    QApplication app(argc, argv);
    checkBareRows();
    bench_support::printRatio("2000 favourites, first paint / bare list",
                              bench_support::interleavedTimedRatio(11, timeFirstPaint, timeBareFirstPaint));
    bench_support::printRatio("2000 favourites, one keystroke / bare list",
                              bench_support::interleavedTimedRatio(11, timeKeystroke, timeBareKeystroke));
    std::printf("goal: first paint under 50000 us, each ratio at most 2 (TZ unset)\n");
    return 0;
}
