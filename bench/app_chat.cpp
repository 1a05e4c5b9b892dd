// The app chat and the app market at size: the merge and order of 5,000 history entries with
// 5,000 live ones beside a plain merge of the same messages (one copy per id, sorted by
// time), both run with TZ as the process found it, and the market
// with 500 apps (first paint, and the switch to the enabled apps) beside a bare QListView of
// the same names, in interleaved rounds (goal: at most 2×).
#include "features/account/presentation/plugins_pane.h"
#include "features/apps/presentation/app_chat_session.h"

#include "interleaved_ratio.h"

#include <QApplication>
#include <QHash>
#include <QListView>
#include <QStringListModel>

#include <algorithm>
#include <cstdio>

using namespace orvane;

namespace {

// Two fixed message lists and a fixed catalogue are generated once and kept in function-local
// statics. The chat half runs mergeAppChatSessionMessages and a hand-written merge over the same
// two lists. The market half feeds a PluginsPane through an environment whose fetches finish
// without waiting, and times painting and filtering against a QListView filled from the same
// catalogue. Each timing function builds its own widgets and returns thread CPU microseconds; main
// hands them in pairs to the ratio helpers and prints the results.
constexpr int kHistory = 5000;
constexpr int kApps = 500;
const QSize kScreenSize(1000, 700);

// Everything but the text depends on the index alone, so the same index in history and live gives
// two copies with one id and one time. Message 1 lands at 7 - 9 = -2 seconds, two seconds before
// message 0, so ordering by time alone puts that answer ahead of its question.
ChatMessage makeMessage(int i, bool live) {
    ChatMessageFields f;
    const QString id = QString::number(1700000000000LL + i);
    f.localId = id;
    f.serverId = id;
    f.isMine = i % 2 == 0;
    // Every tenth answer carries a stamp a little before its question.
    f.sentAt = QDateTime(QDate(2026, 3, 1), QTime(9, 0)).addSecs(i * 7 - (i % 10 == 1 ? 9 : 0));
    f.surfaceSessionId = QStringLiteral("s-1");
    f.msgType = QStringLiteral("text");
    f.contentText = live ? QStringLiteral("live %1").arg(i) : QStringLiteral("history %1").arg(i);
    f.syncState = MessageSyncState::Sent;
    return ChatMessage(std::move(f));
}

const QList<ChatMessage>& history() {
    static const QList<ChatMessage> list = [] {
        QList<ChatMessage> out;
        for (int i = 0; i < kHistory; ++i) out.append(makeMessage(i, false));
        return out;
    }();
    return list;
}

// Half the live messages are copies of history entries, half are new.
const QList<ChatMessage>& live() {
    // Indexes run from 2,500 to 7,499: those up to 4,999 repeat history ids and the rest are new,
    // so one copy per id leaves 7,500 messages.
    static const QList<ChatMessage> list = [] {
        QList<ChatMessage> out;
        for (int i = 0; i < kHistory; ++i) out.append(makeMessage(kHistory / 2 + i, true));
        return out;
    }();
    return list;
}

QList<AppCatalogItem> catalog() {
    static const QList<AppCatalogItem> list = [] {
        const char* relations[] = {"none", "pending", "enabled", "rejected", "disabled"};
        QList<AppCatalogItem> out;
        for (int i = 0; i < kApps; ++i) {
            AppCatalogItem a;
            a.pluginId = QStringLiteral("plugin.%1").arg(i);
            a.name = QStringLiteral("业务应用 %1").arg(i);
            a.summary = QStringLiteral("第 %1 个应用：客户、审批与报表的连接器").arg(i);
            a.relation = QString::fromLatin1(relations[i % 5]);
            // Only index 2 of the five relations gets an installation id, so 100 of the 500 apps
            // (2, 7, 12 and so on) count as installed. installed() and names() test this id, not
            // the relation text.
            a.installationId = i % 5 == 2 ? QStringLiteral("inst-%1").arg(i) : QString();
            a.canApply = true;
            out.append(a);
        }
        return out;
    }();
    return list;
}

QList<AppInstalledItem> installed() {
    QList<AppInstalledItem> out;
    for (const AppCatalogItem& a : catalog()) {
        if (a.installationId.isEmpty()) continue;
        AppInstalledItem item;
        item.installationId = a.installationId;
        item.pluginId = a.pluginId;
        item.name = a.name;
        item.summary = a.summary;
        out.append(item);
    }
    return out;
}

// Never suspends, so the task is finished when the caller receives it and no waiting enters the
// measurement.
QCoro::Task<QList<AppCatalogItem>> catalogNow() { co_return catalog(); }
QCoro::Task<QList<AppInstalledItem>> installedNow() { co_return installed(); }

PluginsPane::Environment environment() {
    PluginsPane::Environment env;
    env.companyId = [] { return QStringLiteral("c1"); };
    env.fetchCatalog = [](QString) { return catalogNow(); };
    env.fetchInstalled = [](QString) { return installedNow(); };
    return env;
}

QStringList names(bool onlyInstalled) {
    QStringList out;
    for (const AppCatalogItem& a : catalog()) {
        if (!onlyInstalled || !a.installationId.isEmpty()) out << a.name;
    }
    return out;
}

// Repeated passes let events posted during one pass be handled in a later one.
void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// The return value is computed before the locals are destroyed, so teardown is not counted. grab()
// renders the pane without showing it.
double timeMarketFirstPaint() {
    const double start = bench_support::threadCpuMicros();
    PluginsPane pane(environment());
    pane.resize(kScreenSize);
    settle();
    QImage image = pane.grab().toImage();
    (void)image;
    return bench_support::threadCpuMicros() - start;
}

double timeBareFirstPaint() {
    const double start = bench_support::threadCpuMicros();
    QStringListModel model;
    QListView view;
    view.setModel(&model);
    view.resize(kScreenSize);
    model.setStringList(names(false));
    QImage image = view.grab().toImage();
    (void)image;
    return bench_support::threadCpuMicros() - start;
}

double timeMarketFilter() {
    PluginsPane pane(environment());
    pane.resize(kScreenSize);
    settle();
    // The first full paint happens before the clock starts, which leaves only the switch and its
    // repaint to be timed.
    pane.grab();
    const double start = bench_support::threadCpuMicros();
    pane.setSegment(PluginsPane::Segment::Installed);
    settle();
    QImage image = pane.grab().toImage();
    (void)image;
    return bench_support::threadCpuMicros() - start;
}

double timeBareFilter() {
    QStringListModel model;
    QListView view;
    view.setModel(&model);
    view.resize(kScreenSize);
    model.setStringList(names(false));
    view.grab();
    const double start = bench_support::threadCpuMicros();
    // Replacing the list cuts 500 rows to the same 100 apps that installed() gives the pane.
    model.setStringList(names(true));
    QImage image = view.grab().toImage();
    (void)image;
    return bench_support::threadCpuMicros() - start;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while the application object is built, so the default must be
    // set before that. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Filling both statics here keeps their construction out of the first timed round.
    history();
    live();
    bench_support::printRatio(
        "5000+5000 messages, merge+sort+repair / plain",
        bench_support::interleavedRatio(
            11, 3, [] { (void)mergeAppChatSessionMessages(history(), live()); },
            [] {
                // One copy per id (the live one wins), then ordered by time.
                QList<ChatMessage> all;
                all.reserve(history().size() + live().size());
                QHash<QString, qsizetype> at;
                at.reserve(history().size() + live().size());
                for (const QList<ChatMessage>* list : {&history(), &live()}) {
                    for (const ChatMessage& m : *list) {
                        const auto found = at.constFind(m.localId());
                        if (found != at.constEnd()) {
                            // The live list is walked second, so its copy overwrites the history
                            // one in place and the positions stored in the hash stay right.
                            all[*found] = m;
                        } else {
                            at.insert(m.localId(), all.size());
                            all.append(m);
                        }
                    }
                }
                // Sorting moves the entries, so the positions in the hash no longer hold from here
                // on.
                std::stable_sort(all.begin(), all.end(), [](const ChatMessage& a, const ChatMessage& b) {
                    return a.sentAt() < b.sentAt();
                });
                (void)all;
            }));
    bench_support::printRatio("500 apps, market first paint / bare list",
                              bench_support::interleavedTimedRatio(11, timeMarketFirstPaint, timeBareFirstPaint));
    bench_support::printRatio("500 apps, switch to enabled / bare list",
                              bench_support::interleavedTimedRatio(11, timeMarketFilter, timeBareFilter));
    std::printf("goal: each ratio at most 2 (TZ %s)\n",
                qEnvironmentVariableIsSet("TZ") ? qgetenv("TZ").constData() : "unset");
    return 0;
}
