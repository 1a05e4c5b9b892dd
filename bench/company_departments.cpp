// The departments view with 1,000 departments five levels deep: the first paint and one
// selection change, beside a bare QTreeView over the same rows with a plain detail pane
// (name, leader, counts) that follows the selection, in interleaved rounds of the same run
// (goal: at most 2×). Runs offscreen; the repository answers at once.

#include "app/composition/app_container.h"
#include "core/platform/preferences_store.h"
#include "features/company/data/company_repository.h"
#include "features/company/presentation/company_department_tree_pane.h"
#include "features/providers/app_providers.h"
#include "features/providers/controller_holders.h"
#include "features/providers/state_providers.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include "interleaved_ratio.h"

#include <cstdio>
#include <functional>
#include <memory>

using namespace orvane;

namespace {

constexpr int kRoots = 8;
constexpr int kDepth = 5;
constexpr int kDepartments = 1000;
const QSize kPaneSize(1100, 760);

void drain() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

// 1,000 departments: eight roots, each a chain of five levels with siblings filled in
// breadth-first until the count is reached.
QList<CompanyDepartmentRecord> departmentTree() {
    int made = 0;
    // A std::function is used because the lambda has to call itself. The counter is captured by
    // reference, so ids run from 1 without gaps in depth-first order: root 1 has first child 2,
    // whose first child is 3, and the second root is 122.
    std::function<CompanyDepartmentRecord(const QString&, int, int)> node = [&](const QString& parent, int level,
                                                                                int fan) {
        CompanyDepartmentRecord d;
        d.id = QString::number(++made);
        d.name = QStringLiteral("部门%1").arg(made);
        d.parentId = parent;
        d.level = level;
        d.status = 1;
        // The two counts only vary the rows and are not sums over the tree: department 40 gets 40
        // % 7 = 5 direct members and 40 % 40 = 0 in total.
        d.memberCount = made % 7;
        d.totalMemberCount = made % 40;
        // Every department whose number divides by three has no leader, so the empty case is
        // painted too.
        d.leaderNickname = made % 3 ? QStringLiteral("负责人%1").arg(made) : QString();
        // Levels run from 0 to 4, so a node at level 4 gets no children.
        if (level + 1 < kDepth)
            for (int i = 0; i < fan && made < kDepartments; ++i) d.children << node(d.id, level + 1, fan);
        return d;
    };
    QList<CompanyDepartmentRecord> roots;
    // Fan 3 at each of five levels gives 121 per root; eight roots then about 970, the rest as roots.
    for (int r = 0; r < kRoots && made < kDepartments; ++r) roots << node(QString(), 0, 3);
    while (made < kDepartments) roots << node(QString(), 0, 0);
    return roots;
}

// Answers from memory without suspending, whatever company id is asked for. The base class gets a
// null pointer, so a further fetch that a pane comes to need should be overridden here as well.
class ReadyRepository : public CompanyRepository {
public:
    ReadyRepository() : CompanyRepository(nullptr), tree_(departmentTree()) {}
    QCoro::Task<QList<CompanyDepartmentRecord>> fetchDepartments(QString) override {
        // The tree is built once in the constructor; copying a QList shares its data, so an answer
        // does not rebuild 1,000 records.
        QList<CompanyDepartmentRecord> copy = tree_;
        co_return copy;
    }
    QCoro::Task<QList<DepartmentMemberRecord>> fetchDepartmentMembers(QString) override {
        co_return QList<DepartmentMemberRecord>{};
    }

private:
    QList<CompanyDepartmentRecord> tree_;
};

std::unique_ptr<ProviderContainer> makeContainer() {
    // Static, so the folder lasts until the process ends. A local one would be deleted on return,
    // while the container still uses a store whose file lies in it. All containers share this one
    // preferences file.
    static QTemporaryDir dir;
    AppFixedValues values;
    values.preferences = std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("prefs.ini")));
    // Signed in as the company's boss, so every row carries its full menu.
    const CompanyRoleAccess boss(QStringLiteral("c1"), QStringLiteral("星河科技"), true, {}, QStringLiteral("COMPANY"), {});
    return makeAppContainer(
        values, {companyRepositoryProvider.overrideWithValue(
                     std::static_pointer_cast<CompanyRepository>(std::make_shared<ReadyRepository>())),
                 authControllerProvider.overrideWithValue(std::make_shared<AuthControllerHolder>(
                     AuthState::signedIn(AuthSession("token", "refresh", "100", "device", "pc", 0, {boss}))))});
}

void BM_DepartmentsPaneFirstPaint(benchmark::State& state) {
    auto container = makeContainer();
    // This first load runs before the loop, outside the measured time. The key must be the company
    // id that the panes are given.
    container->read(companyDepartmentsProvider(QStringLiteral("c1")));
    drain();
    for (auto _ : state) {
        CompanyDepartmentsPane pane(*container, QStringLiteral("c1"));
        pane.resize(kPaneSize);
        drain();
        benchmark::DoNotOptimize(pane.grab());
    }
    state.counters["rows"] = double(kDepartments);
    container->dispose();
}
BENCHMARK(BM_DepartmentsPaneFirstPaint)->Unit(benchmark::kMillisecond);

void BM_DepartmentsPaneSelectionChange(benchmark::State& state) {
    auto container = makeContainer();
    auto pane = std::make_unique<CompanyDepartmentsPane>(*container, QStringLiteral("c1"));
    pane->resize(kPaneSize);
    drain();
    pane->grab();
    const QList<CompanyDepartmentRecord> flat = pane->flattened();
    size_t step = 0;
    for (auto _ : state) {
        // 37 shares no factor with 1,000, so over 1,000 rows the steps 0, 37, 74 and so on reach
        // every row before one repeats, and step 28 lands on 1036 % 1000 = 36. The list must not
        // be empty, or the remainder divides by zero.
        pane->select(flat[(step++ * 37) % flat.size()].id);
        benchmark::DoNotOptimize(pane->grab());
    }
    // The pane was built on the container, so it goes first; draining then handles events its
    // teardown left behind, and only after that is the container disposed.
    pane.reset();
    drain();
    container->dispose();
}
BENCHMARK(BM_DepartmentsPaneSelectionChange)->Unit(benchmark::kMillisecond);

// Copies the records into model items, depth first. The name and total share the display text as
// two lines, while the leader and direct count travel in user roles, where show() picks them up.
// appendRow gives the item to its parent, so nothing is freed here.
void fill(QStandardItem* parent, const QList<CompanyDepartmentRecord>& nodes) {
    for (const CompanyDepartmentRecord& d : nodes) {
        auto* item = new QStandardItem(d.name + QStringLiteral("\n") + QString::number(d.totalMemberCount));
        item->setData(d.leaderNickname, Qt::UserRole);
        item->setData(QString::number(d.memberCount), Qt::UserRole + 1);
        parent->appendRow(item);
        fill(item, d.children);
    }
}

// A bare tree with a detail pane beside it that shows the chosen department.
class BareDepartments : public QWidget {
public:
    explicit BareDepartments(const QList<CompanyDepartmentRecord>& tree) {
        fill(model_.invisibleRootItem(), tree);
        auto* layout = new QHBoxLayout(this);
        view_ = new QTreeView(this);
        view_->setModel(&model_);
        layout->addWidget(view_, 1);
        auto* detail = new QWidget(this);
        auto* form = new QFormLayout(detail);
        form->addRow(QStringLiteral("部门"), name_ = new QLabel(detail));
        form->addRow(QStringLiteral("负责人"), leader_ = new QLabel(detail));
        form->addRow(QStringLiteral("直属成员"), members_ = new QLabel(detail));
        layout->addWidget(detail, 1);
        // The selection model comes into being with setModel, so this connection has to follow it.
        // Using the detail widget as context ends the connection when that widget is destroyed.
        QObject::connect(view_->selectionModel(), &QItemSelectionModel::currentChanged, detail,
                         [this](const QModelIndex& current) { show(current); });
        view_->expandAll();
        // Collects the rows parent first, the order in which departmentTree() numbers them, so
        // select(37) shows department 38.
        const std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int r = 0; r < model_.rowCount(parent); ++r) {
                const QModelIndex index = model_.index(r, 0, parent);
                all_ << index;
                walk(index);
            }
        };
        walk({});
        view_->setCurrentIndex(all_.first());
    }
    void select(int n) { view_->setCurrentIndex(all_[n % all_.size()]); }

private:
    void show(const QModelIndex& index) {
        // Takes the text before the line break that fill() put between name and total.
        name_->setText(index.data().toString().section(u'\n', 0, 0));
        leader_->setText(index.data(Qt::UserRole).toString());
        members_->setText(index.data(Qt::UserRole + 1).toString());
    }

    QStandardItemModel model_;
    QTreeView* view_;
    QLabel* name_;
    QLabel* leader_;
    QLabel* members_;
    QList<QModelIndex> all_;
};

void BM_BareTreeFirstPaint(benchmark::State& state) {
    const QList<CompanyDepartmentRecord> tree = departmentTree();
    for (auto _ : state) {
        // Each round fills a new model from the finished tree, so copying 1,000 rows into items is
        // part of the baseline while generating them is not.
        BareDepartments bare(tree);
        bare.resize(kPaneSize);
        benchmark::DoNotOptimize(bare.grab());
    }
}
BENCHMARK(BM_BareTreeFirstPaint)->Unit(benchmark::kMillisecond);

void BM_BareTreeSelectionChange(benchmark::State& state) {
    BareDepartments bare(departmentTree());
    bare.resize(kPaneSize);
    bare.grab();
    int step = 0;
    for (auto _ : state) {
        bare.select(step++ * 37);
        benchmark::DoNotOptimize(bare.grab());
    }
}
BENCHMARK(BM_BareTreeSelectionChange)->Unit(benchmark::kMillisecond);

template <typename Paint>
double timed(Paint paint) {
    const double start = bench_support::threadCpuMicros();
    paint();
    return bench_support::threadCpuMicros() - start;
}

void printRatios(ProviderContainer& container) {
    // Loads the departments before any round starts, so this first fetch is not charged to the
    // pane.
    container.read(companyDepartmentsProvider(QStringLiteral("c1")));
    drain();
    const QList<CompanyDepartmentRecord> tree = departmentTree();
    bench_support::printRatio("1000 departments, first paint / bare",
                              bench_support::interleavedTimedRatio(
                                  11,
                                  [&] {
                                      return timed([&] {
                                          CompanyDepartmentsPane pane(container, QStringLiteral("c1"));
                                          pane.resize(kPaneSize);
                                          drain();
                                          pane.grab();
                                      });
                                  },
                                  [&] {
                                      return timed([&] {
                                          BareDepartments bare(tree);
                                          bare.resize(kPaneSize);
                                          drain();
                                          bare.grab();
                                      });
                                  }));
    // From here one widget per side is kept for all rounds, laid out and painted once beforehand,
    // so a round costs a selection change and a repaint.
    CompanyDepartmentsPane pane(container, QStringLiteral("c1"));
    pane.resize(kPaneSize);
    drain();
    pane.grab();
    const QList<CompanyDepartmentRecord> flat = pane.flattened();
    BareDepartments bare(tree);
    bare.resize(kPaneSize);
    bare.grab();
    // Separate counters give each side the same sequence of positions, however the rounds are
    // interleaved.
    int paneStep = 0, bareStep = 0;
    bench_support::printRatio("1000 departments, selection change / bare",
                              bench_support::interleavedTimedRatio(
                                  11,
                                  [&] {
                                      return timed([&] {
                                          pane.select(flat[(paneStep++ * 37) % flat.size()].id);
                                          pane.grab();
                                      });
                                  },
                                  [&] {
                                      return timed([&] {
                                          bare.select(bareStep++ * 37);
                                          bare.grab();
                                      });
                                  }));
}

}  // namespace

int main(int argc, char** argv) {
    // The platform has to be chosen before QApplication is built; a value set by the caller wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    {
        auto container = makeContainer();
        // The pane inside is a local of printRatios, so it is gone before the events are drained
        // and the container is disposed.
        printRatios(*container);
        drain();
        container->dispose();
    }
    std::printf("goal: each ratio at most 2\n");
    return 0;
}
