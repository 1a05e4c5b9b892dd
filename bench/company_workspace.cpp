// The company workspace's growing lists: the organisation address book with 5,000 members
// in 200 departments (first paint, one filter keystroke) and the members pane with 200 rows
// (first paint, one keystroke), each beside a bare QListView over the same rows as plain
// strings, found and filtered by plain code, in interleaved rounds of the same run (goal: at
// most 2×). The bare lists lay out one-line rows of one height, as a plain, well-written list
// does (the panes work their row heights out from the row's kind). Runs offscreen.

#include "app/composition/app_container.h"
#include "core/platform/preferences_store.h"
#include "features/company/presentation/company_info_panes.h"
#include "features/company/presentation/company_members_pane.h"
#include "features/company/presentation/company_pane_kit.h"
#include "features/providers/state_providers.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "interleaved_ratio.h"

#include <cstdio>
#include <memory>

using namespace orvane;

namespace {

// Fixed sample data feeds two sides that draw the same rows: the real panes, which get it through
// provider overrides in a container, and a bare list filled with strings by plainContacts or
// plainMembers. Each registered benchmark times one side alone, either building and painting from
// scratch or stepping one live widget through a cycle of keywords. After them, printRatios takes
// the layout from a real pane, reports on stderr any rows or names that differ between the sides,
// and times both in turn by thread CPU time. Panes hold on to the container, so they go before it
// is disposed.
constexpr int kDepartments = 200;
constexpr int kMembersPerDepartment = 25;
constexpr int kMemberRows = 200;
const QSize kPaneSize(900, 700);

// Five passes let work queued by one pass run in a later one. It is a fixed count and no wait: a
// timer that is not yet due stays pending.
void drain() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

CompanyContacts addressBook() {
    CompanyContacts book;
    book.companyId = QStringLiteral("c1");
    for (int l = 0; l < 6; ++l) {
        CompanyMember m;
        // The letter keeps the leaders' ids apart from the purely numeric ids of the department
        // members.
        m.userId = QStringLiteral("L%1").arg(l);
        m.nickname = QStringLiteral("领导%1").arg(l);
        m.jobTitle = QStringLiteral("副总裁");
        book.leaders << m;
    }
    for (int d = 0; d < kDepartments; ++d) {
        CompanyDepartment dep;
        dep.id = QString::number(d);
        dep.name = QStringLiteral("部门%1").arg(d);
        // Levels run 0, 1, 2 in turn, so of the 200 departments 134 are listed open and 66 (levels
        // of 2) show their heading only.
        dep.level = d % 3;
        for (int i = 0; i < kMembersPerDepartment; ++i) {
            CompanyMember m;
            // Ids stay unique as long as a department has at most 100 members: department 3 holds
            // 300 to 324. The names below use a running number instead, 0 to 4999, so that
            // department's first member is number 75.
            m.userId = QString::number(d * 100 + i);
            m.nickname = QStringLiteral("员工%1号").arg(d * kMembersPerDepartment + i);
            m.username = QStringLiteral("user%1").arg(d * kMembersPerDepartment + i);
            m.jobTitle = i % 2 ? QStringLiteral("工程师") : QStringLiteral("产品经理");
            dep.members << m;
        }
        book.departments << dep;
    }
    return book;
}

QList<CompanyMemberRecord> memberRows() {
    QList<CompanyMemberRecord> rows;
    for (int i = 0; i < kMemberRows; ++i) {
        CompanyMemberRecord m;
        m.userId = QString::number(i);
        m.nickname = QStringLiteral("员工%1号").arg(i);
        // Twenty department names over 200 rows give ten members each, so a query can hit a row by
        // its department and not by its name.
        m.departmentName = QStringLiteral("部门%1").arg(i % 20);
        m.jobTitle = QStringLiteral("工程师");
        m.employeeNo = QStringLiteral("E%1").arg(i, 4, 10, QLatin1Char('0'));
        // Rows 0, 10, 20 and so on carry a role; the other 180 leave it empty, which plainMembers
        // shows as a dash.
        m.roleName = i % 10 ? QString() : QStringLiteral("管理员");
        rows << m;
    }
    return rows;
}

// How the pane lays its lines out at the bench's size (read from a pane once).
struct BookLayout {
    // Both counts are the step of a loop in plainContacts, so they must be at least 1; a zero
    // would never advance.
    int membersPerLine = 1;
    int leadersPerLine = 1;
};

// The lines the address book shows for a keyword, worked out plainly: the summary, the
// leaders a few to a line, and each department (open at the first two levels) with its
// members one or two to a line; a member matches by name, user name or job title in any
// case, a department by its name (then with all its members) or by a member.
QStringList plainContacts(const CompanyContacts& book, const QString& keyword, const BookLayout& layout) {
    const auto matches = [&](const CompanyMember& m) {
        return keyword.isEmpty() || m.nickname.contains(keyword, Qt::CaseInsensitive) ||
               m.username.contains(keyword, Qt::CaseInsensitive) || m.jobTitle.contains(keyword, Qt::CaseInsensitive);
    };
    // The upper bound is clipped to the list, so the last line may be short: 25 members at two to
    // a line give 13 lines, the last with one name.
    const auto namesOf = [](const QList<CompanyMember>& members, qsizetype from, qsizetype count) {
        QStringList names;
        for (qsizetype i = from; i < std::min(members.size(), from + count); ++i) names << members[i].displayName();
        return names.join(QStringLiteral(" | "));
    };
    QStringList rows;
    // The count is the whole company's and does not shrink with the keyword; the leaders are not
    // part of it.
    rows << QStringLiteral("星河科技 · %1 人").arg(kDepartments * kMembersPerDepartment);
    QList<CompanyMember> leaders;
    for (const CompanyMember& m : book.leaders)
        if (matches(m)) leaders << m;
    if (!leaders.isEmpty()) {
        rows << QStringLiteral("公司领导");
        for (qsizetype i = 0; i < leaders.size(); i += layout.leadersPerLine)
            rows << namesOf(leaders, i, layout.leadersPerLine);
    }
    bool anyDepartment = false;
    for (const CompanyDepartment& d : book.departments) {
        QList<CompanyMember> shown;
        for (const CompanyMember& m : d.members)
            if (matches(m)) shown << m;
        const bool nameHits = !keyword.isEmpty() && d.name.contains(keyword, Qt::CaseInsensitive);
        if (shown.isEmpty() && !nameHits && !keyword.isEmpty()) continue;
        // Still empty here with a keyword means that only the department's name matched, so
        // everybody is listed. Matching members take precedence over the name: for "12",
        // department 121 (numbers 3025 to 3049) lists all 25, while department 12 (300 to 324)
        // lists just number 312.
        if (shown.isEmpty()) shown = d.members;
        anyDepartment = true;
        const bool open = d.level < 2;
        rows << (open ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) + d.name + QStringLiteral("  %1人").arg(shown.size());
        // A closed department keeps its heading and its count of shown members, but adds no member
        // lines.
        if (!open) continue;
        for (qsizetype i = 0; i < shown.size(); i += layout.membersPerLine)
            rows << namesOf(shown, i, layout.membersPerLine);
    }
    // A keyword that finds nobody gives no rows at all, not even the summary already added.
    // Without a keyword the summary stays.
    if (!keyword.isEmpty() && leaders.isEmpty() && !anyDepartment) return {};
    // With no keyword, two members and four leaders to a line, the sample book makes 1,946 rows:
    // the summary, the leaders' heading, 2 leader lines, 200 department headings and 134 × 13
    // member lines.
    return rows;
}

// The book is taken by value so that it lives in the coroutine's own frame and does not depend on
// the caller's copy. Nothing is awaited, so the task finishes without waiting for the loop.
QCoro::Task<CompanyContacts> readyContacts(CompanyContacts book) {
    co_return book;
}
QCoro::Task<QList<CompanyMemberRecord>> readyMembers(QList<CompanyMemberRecord> rows) {
    co_return rows;
}

std::unique_ptr<ProviderContainer> makeContainer() {
    // Static, so the directory outlives each container whose preferences file lies in it.
    // Containers made later use the same file.
    static QTemporaryDir dir;
    AppFixedValues values;
    values.preferences = std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs.ini")));
    const CompanyContacts book = addressBook();
    const QList<CompanyMemberRecord> rows = memberRows();
    // The overrides outlive this function, hence the captures by value; Qt's implicit sharing
    // keeps those copies cheap. The contacts and members overrides ignore the id asked for and
    // hand out the same data for any company.
    return makeAppContainer(
        values, {companyContactsProvider.overrideWith([book](ProviderRef&, const QString&) { return readyContacts(book); }),
                 companyMembersProvider.overrideWith([rows](ProviderRef&, const QString&) { return readyMembers(rows); }),
                 // The members pane asks for the user's rights: the owner's, so every action shows.
                 companyAccessProvider.overrideWith([](ProviderRef&, const QString& id) -> std::optional<CompanyRoleAccess> {
                     return CompanyRoleAccess(id, QStringLiteral("星河科技"), true, {}, QStringLiteral("SELF"), {});
                 })});
}

CompanySummary summary() {
    CompanySummary c;
    c.id = QStringLiteral("c1");
    c.name = QStringLiteral("星河科技");
    c.memberCount = kDepartments * kMembersPerDepartment;
    return c;
}

void BM_ContactsPaneFirstPaint(benchmark::State& state) {
    auto container = makeContainer();
    // Asking for the contacts and draining here starts their loading before the first timed round.
    container->read(companyContactsProvider(QStringLiteral("c1")));
    drain();
    for (auto _ : state) {
        // Building and destroying the pane both fall inside the timed round, as does the work it
        // leaves to the event loop, which drain runs. The pane is never shown: grab renders it
        // into a pixmap.
        CompanyContactsPane pane(*container, summary());
        pane.resize(kPaneSize);
        drain();
        benchmark::DoNotOptimize(pane.grab());
    }
    container->dispose();
}
BENCHMARK(BM_ContactsPaneFirstPaint)->Unit(benchmark::kMillisecond);

// One keystroke each round, typing and erasing: "" -> "1" -> "12" -> "1" -> "".
void BM_ContactsPaneFilterKeystroke(benchmark::State& state) {
    const QString keys[] = {QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("1"), QString()};
    auto container = makeContainer();
    auto pane = std::make_unique<CompanyContactsPane>(*container, summary());
    pane->resize(kPaneSize);
    drain();
    // The first paint happens outside the clock, so the rounds time only a filter change and the
    // repaint after it.
    pane->grab();
    size_t step = 0;
    for (auto _ : state) {
        // The cycle closes on the empty keyword, the state the pane starts in, so each step
        // changes the keyword, also from the fourth to the fifth.
        pane->setKeyword(keys[step++ % std::size(keys)]);
        benchmark::DoNotOptimize(pane->grab());
    }
    // The pane refers to the container, so it has to go first; a plain local would live until
    // after the dispose below.
    pane.reset();
    container->dispose();
}
BENCHMARK(BM_ContactsPaneFilterKeystroke)->Unit(benchmark::kMillisecond);

// A bare list of one-line rows, all of one height.
struct BareList {
    // Declared before the view, so it is destroyed after it and the view never outlives its model.
    QStringListModel model;
    QListView view;
    BareList() {
        // Lets the view take one row's size for all of them instead of measuring each of the
        // nearly two thousand.
        view.setUniformItemSizes(true);
        view.setModel(&model);
        view.resize(kPaneSize);
    }
};

// `rowsFor(keyword)` gives the bare list's rows for a keyword, worked out inside the clock.
template <typename Rows>
void bareFirstPaint(benchmark::State& state, Rows rowsFor) {
    for (auto _ : state) {
        // As on the pane's side, building, filling, painting and destroying the list all count.
        BareList bare;
        bare.model.setStringList(rowsFor(QString()));
        benchmark::DoNotOptimize(bare.view.grab());
    }
}

template <typename Rows>
void bareKeystroke(benchmark::State& state, Rows rowsFor) {
    // The same keys in the same order as in the pane benchmarks; the two sides compare only while
    // these lists agree.
    const QString keys[] = {QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("1"), QString()};
    BareList bare;
    bare.model.setStringList(rowsFor(QString()));
    bare.view.grab();
    size_t step = 0;
    for (auto _ : state) {
        bare.model.setStringList(rowsFor(keys[step++ % std::size(keys)]));
        benchmark::DoNotOptimize(bare.view.grab());
    }
}

void BM_BareContactsFirstPaint(benchmark::State& state) {
    const CompanyContacts book = addressBook();
    // Two members and four leaders to a line, written out by hand. They do not follow a change of
    // kPaneSize or of the pane's layout, unlike the layout printRatios reads from a pane.
    bareFirstPaint(state, [&](const QString& key) { return plainContacts(book, key, BookLayout{2, 4}); });
}
BENCHMARK(BM_BareContactsFirstPaint)->Unit(benchmark::kMillisecond);

void BM_BareContactsFilterKeystroke(benchmark::State& state) {
    const CompanyContacts book = addressBook();
    bareKeystroke(state, [&](const QString& key) { return plainContacts(book, key, BookLayout{2, 4}); });
}
BENCHMARK(BM_BareContactsFilterKeystroke)->Unit(benchmark::kMillisecond);

void BM_MembersPaneFirstPaint(benchmark::State& state) {
    auto container = makeContainer();
    container->read(companyMembersProvider(QStringLiteral("c1")));
    drain();
    for (auto _ : state) {
        CompanyMembersPane pane(*container, QStringLiteral("c1"));
        pane.resize(kPaneSize);
        drain();
        benchmark::DoNotOptimize(pane.grab());
    }
    container->dispose();
}
BENCHMARK(BM_MembersPaneFirstPaint)->Unit(benchmark::kMillisecond);

void BM_MembersPaneFilterKeystroke(benchmark::State& state) {
    const QString keys[] = {QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("1"), QString()};
    auto container = makeContainer();
    auto pane = std::make_unique<CompanyMembersPane>(*container, QStringLiteral("c1"));
    pane->resize(kPaneSize);
    drain();
    pane->grab();
    size_t step = 0;
    for (auto _ : state) {
        // The query goes in through the search field, the way typed text reaches the pane. Setting
        // a text the field already holds would signal no change, so neighbouring keys must differ.
        pane->searchField()->setText(keys[step++ % std::size(keys)]);
        benchmark::DoNotOptimize(pane->grab());
    }
    pane.reset();
    container->dispose();
}
BENCHMARK(BM_MembersPaneFilterKeystroke)->Unit(benchmark::kMillisecond);

// The members pane's rows for a query, found the plain way: a member matches by name,
// department, job title or staff number in any case; a row shows the name, the department
// and job, and the role.
QStringList plainMembers(const QList<CompanyMemberRecord>& members, const QString& query) {
    // A query of blanks alone counts as empty and keeps all members.
    const QString needle = query.trimmed();
    QStringList rows;
    for (const CompanyMemberRecord& m : members) {
        if (!needle.isEmpty()) {
            bool hit = false;
            // One field is enough, and the role is not searched. For "12", row 32 is kept although
            // its name and staff number lack it, because 32 % 20 puts it in department 12.
            for (const QString* field : {&m.nickname, &m.departmentName, &m.jobTitle, &m.employeeNo})
                hit = hit || field->contains(needle, Qt::CaseInsensitive);
            if (!hit) continue;
        }
        // The name must stay first and free of tabs: printRatios cuts each row at its first tab to
        // compare names with the pane's.
        rows << m.nickname + QLatin1Char('\t') + m.departmentName + QStringLiteral(" · ") + m.jobTitle +
                    QLatin1Char('\t') + (m.roleName.isEmpty() ? QStringLiteral("—") : m.roleName);
    }
    return rows;
}

void BM_BareMembersFirstPaint(benchmark::State& state) {
    const QList<CompanyMemberRecord> members = memberRows();
    bareFirstPaint(state, [&](const QString& key) { return plainMembers(members, key); });
}
BENCHMARK(BM_BareMembersFirstPaint)->Unit(benchmark::kMillisecond);

void BM_BareMembersFilterKeystroke(benchmark::State& state) {
    const QList<CompanyMemberRecord> members = memberRows();
    bareKeystroke(state, [&](const QString& key) { return plainMembers(members, key); });
}
BENCHMARK(BM_BareMembersFilterKeystroke)->Unit(benchmark::kMillisecond);

// ---- the interleaved ratios ----

const QString kKeys[] = {QStringLiteral("1"), QStringLiteral("12"), QStringLiteral("1"), QString()};

// Uses a throwaway pane to learn the layout, then compares its lines with plainContacts for each
// distinct keyword. A difference is only printed to stderr; the layout is returned and the ratios
// are measured all the same.
BookLayout bookLayout(ProviderContainer& container) {
    CompanyContactsPane pane(container, summary());
    pane.resize(kPaneSize);
    drain();
    const int area = pane.memberAreaWidth();
    // As the pane lays out: two members a line from its two-column width, leader cards of
    // 200 with gaps of 12.
    BookLayout layout;
    layout.membersPerLine = area >= CompanyContactsPane::kTwoColumnWidth ? 2 : 1;
    // n cards need n × 200 + (n − 1) × 12, which fits when n is at most (area + 12) / 212. An area
    // of 860 gives 872 / 212 = 4, and four cards take 836; a fifth would need 1,048. The lower
    // bound of 1 covers an area narrower than a card.
    layout.leadersPerLine = std::max(1, (area + 12) / (200 + 12));
    // The bare list must show the rows the pane shows.
    for (const QString& key : {QString(), QStringLiteral("1"), QStringLiteral("12")}) {
        pane.setKeyword(key);
        if (pane.lineTexts() != plainContacts(addressBook(), key, layout))
            std::fprintf(stderr, "the bare address book differs from the pane for \"%s\"\n", qPrintable(key));
    }
    return layout;
}

template <typename Paint>
double timed(Paint paint) {
    // The thread's CPU time leaves out waiting and the work of other threads. Widgets local to the
    // paint callable are destroyed before the second reading, so their teardown counts.
    const double start = bench_support::threadCpuMicros();
    paint();
    return bench_support::threadCpuMicros() - start;
}

void printRatios(ProviderContainer& container) {
    const CompanyContacts book = addressBook();
    const BookLayout layout = bookLayout(container);
    container.read(companyContactsProvider(QStringLiteral("c1")));
    container.read(companyMembersProvider(QStringLiteral("c1")));
    drain();
    bench_support::printRatio(
        "5000 contacts, first paint / bare list",
        bench_support::interleavedTimedRatio(
            11,
            [&] {
                return timed([&] {
                    CompanyContactsPane pane(container, summary());
                    pane.resize(kPaneSize);
                    drain();
                    pane.grab();
                });
            },
            [&] {
                return timed([&] {
                    BareList bare;
                    bare.model.setStringList(plainContacts(book, {}, layout));
                    bare.view.grab();
                });
            }));

    // From here one pane and one list live through all keystroke rounds, both painted once
    // beforehand, so building them is not timed.
    CompanyContactsPane pane(container, summary());
    pane.resize(kPaneSize);
    drain();
    pane.grab();
    BareList bare;
    bare.model.setStringList(plainContacts(book, {}, layout));
    bare.view.grab();
    // Each side has its own counter, so both walk the same key sequence whichever of them runs
    // first in a round.
    size_t paneStep = 0, bareStep = 0;
    bench_support::printRatio(
        "5000 contacts, one keystroke / bare list",
        bench_support::interleavedTimedRatio(
            11,
            [&] {
                return timed([&] {
                    pane.setKeyword(kKeys[paneStep++ % std::size(kKeys)]);
                    pane.grab();
                });
            },
            [&] {
                return timed([&] {
                    bare.model.setStringList(
                        plainContacts(book, kKeys[bareStep++ % std::size(kKeys)], layout));
                    bare.view.grab();
                });
            }));

    const QList<CompanyMemberRecord> members = memberRows();
    bench_support::printRatio(
        "200 members, first paint / bare list",
        bench_support::interleavedTimedRatio(
            11,
            [&] {
                return timed([&] {
                    CompanyMembersPane membersPane(container, QStringLiteral("c1"));
                    membersPane.resize(kPaneSize);
                    drain();
                    membersPane.grab();
                });
            },
            [&] {
                return timed([&] {
                    BareList bareMembers;
                    bareMembers.model.setStringList(plainMembers(members, {}));
                    bareMembers.view.grab();
                });
            }));

    CompanyMembersPane membersPane(container, QStringLiteral("c1"));
    membersPane.resize(kPaneSize);
    drain();
    membersPane.grab();
    // The bare list must show the members the pane shows.
    for (const QString& key : kKeys) {
        // The keys end with the empty one, so this check leaves the field cleared, and the grab
        // after the loop paints the full list before any timing.
        membersPane.searchField()->setText(key);
        QStringList names;
        for (const CompanyMemberRecord& m : membersPane.shownMembers()) names << m.nickname;
        QStringList bareNames = plainMembers(members, key);
        for (QString& row : bareNames) row = row.section(QLatin1Char('\t'), 0, 0);
        // Only the names and their order are compared here, not the department, job or role texts.
        if (names != bareNames)
            std::fprintf(stderr, "the bare members list differs from the pane for \"%s\"\n", qPrintable(key));
    }
    membersPane.grab();
    BareList bareMembers;
    bareMembers.model.setStringList(plainMembers(members, {}));
    bareMembers.view.grab();
    // Both sides start again at "1" from an unfiltered list. A count left at 11, say, would begin
    // with the empty key, which the field already holds, and time a keystroke that changes
    // nothing.
    paneStep = bareStep = 0;
    bench_support::printRatio(
        "200 members, one keystroke / bare list",
        bench_support::interleavedTimedRatio(
            11,
            [&] {
                return timed([&] {
                    membersPane.searchField()->setText(kKeys[paneStep++ % std::size(kKeys)]);
                    membersPane.grab();
                });
            },
            [&] {
                return timed([&] {
                    bareMembers.model.setStringList(
                        plainMembers(members, kKeys[bareStep++ % std::size(kKeys)]));
                    bareMembers.view.grab();
                });
            }));
}

}  // namespace

int main(int argc, char** argv) {
    // Has to be set before the QApplication is made, which picks its platform then. A platform
    // already named in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Comes before the benchmarks because they create widgets, which need a QApplication. It also
    // takes Qt's own options out of the arguments before the benchmark library reads them.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    {
        auto container = makeContainer();
        // The ratios run after the registered benchmarks whatever filter was given for those. All
        // panes made inside are gone when it returns, so the container can be drained and disposed
        // of.
        printRatios(*container);
        drain();
        container->dispose();
    }
    std::printf("goal: each ratio at most 2\n");
    // The exit code does not depend on the ratios or on the row checks; both have to be read from
    // the output.
    return 0;
}
