// The workflow list pane with 1,000 approvals: the first paint of the table with the detail
// beside it, and one keystroke of the search (refilter, repaint), each beside a bare QListView
// of the same rows (title, type, applicant, time, status) with a plain detail of the shown
// approval beside it doing the same, in interleaved rounds (goal: under 50 ms and at most 2×).
// The bare list is what a plain, well-written list does: rows of one height (as the pane's),
// texts worked out for the rows it paints.
#include "app/composition/app_container.h"
#include "core/errors/api_error_text.h"
#include "core/platform/preferences_store.h"
#include "features/providers/state_providers.h"
#include "features/workflow/data/workflow_repository.h"
#include "features/workflow/presentation/workflow_list_pane.h"

#include "interleaved_ratio.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <cstdlib>

using namespace orvane;

namespace {

constexpr int kInstances = 1000;
const QSize kPaneSize(1180, 700);
const QSize kListSize(560, 664);

// Made once and never changed, so the pointers into it that shownRows hands out stay valid for the
// whole run. Templates and people are both taken by i % 5, so each person has one type: 李娜 has the
// 200 报销 rows.
const QList<WorkflowInstance>& instances() {
    static const QList<WorkflowInstance> list = [] {
        const char* templates[] = {"请假", "报销", "出差", "加班", "采购"};
        const char* people[] = {"张三", "李娜", "王强", "赵敏", "陈晨"};
        QList<WorkflowInstance> out;
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < kInstances; ++i) {
            WorkflowInstance w;
            w.id = QString::number(i);
            w.number = QStringLiteral("WF2026%1").arg(i, 5, 10, QLatin1Char('0'));
            w.templateName = QString::fromUtf8(templates[i % 5]);
            // The first arg call fills %1 and %2 together and leaves %3 for the second. For i = 6
            // the title is 李娜的报销申请 第6号.
            w.title = QStringLiteral("%1的%2申请 第%3号").arg(QString::fromUtf8(people[i % 5]), w.templateName).arg(i);
            w.initiatorName = QString::fromUtf8(people[i % 5]);
            w.status = QStringLiteral("PENDING");
            w.canApprove = i % 2 == 0;
            w.currentNodeName = QStringLiteral("主管审批");
            w.createdAt = now.addSecs(-qint64(i) * 600);
            w.formData = {{QStringLiteral("days"), QStringLiteral("天数"), QStringLiteral("2")}};
            out.append(w);
        }
        return out;
    }();
    return list;
}

// Answers the list from memory, so loading it touches no server. It ignores both arguments and
// gives the base a null client, so the pane's loading has to go through fetchMine.
class ListRepository : public WorkflowRepository {
public:
    ListRepository() : WorkflowRepository(nullptr) {}
    QCoro::Task<QList<WorkflowInstance>> fetchMine(QString, std::optional<QString>) override {
        QList<WorkflowInstance> copy = instances();
        co_return copy;
    }
};

// The rows a bare list shows for a query, found the plain way: each searched field tested for
// the query in any case (the same fields the pane searches, not the pane's own filter).
QList<const WorkflowInstance*> shownRows(const QString& query = {}) {
    // Blanks around the query do not count, and a query of blanks alone shows all rows.
    const QString needle = query.trimmed();
    QList<const WorkflowInstance*> rows;
    for (const WorkflowInstance& w : instances()) {
        if (!needle.isEmpty()) {
            bool hit = false;
            for (const QString* field : {&w.title, &w.templateName, &w.initiatorName, &w.number, &w.currentNodeName})
                hit = hit || field->contains(needle, Qt::CaseInsensitive);
            if (!hit) continue;
        }
        rows << &w;
    }
    return rows;
}

QString plainTime(const WorkflowInstance& w) {
    return w.createdAt ? w.createdAt->toLocalTime().toString(QStringLiteral("MM-dd HH:mm")) : QString();
}

// A row's line, made when the view asks for it.
class BareRowsModel : public QAbstractListModel {
public:
    void setRows(QList<const WorkflowInstance*> rows) {
        beginResetModel();
        // The swap has to lie between the two reset calls, which make an attached view drop what
        // it knows of the old rows.
        rows_ = std::move(rows);
        endResetModel();
    }
    const WorkflowInstance* first() const { return rows_.value(0); }
    int rowCount(const QModelIndex& parent = {}) const override {
        // A flat list has no children: Qt asks with a valid parent for the rows beneath an item,
        // and the answer must be 0.
        return parent.isValid() ? 0 : int(rows_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rows_.size()) return {};
        const WorkflowInstance& w = *rows_[index.row()];
        // Nothing is kept from one call to the next, so a reset costs no text work for rows the
        // view does not ask about.
        return QStringList{w.title, w.templateName, w.initiatorName, plainTime(w), w.status}.join(u'\t');
    }

private:
    QList<const WorkflowInstance*> rows_;
};

// The bare list with a plain detail of its first row beside it: title, status, applicant,
// number and time, current step, the form's values and the approver's two buttons.
class BareWorkflowList : public QWidget {
public:
    BareWorkflowList() {
        auto* layout = new QHBoxLayout(this);
        view_ = new QListView(this);
        // The view measures one row and uses its height for the rest; without this it would need
        // the size of all 1,000 rows to lay them out.
        view_->setUniformItemSizes(true);
        view_->setModel(&model_);
        view_->setFixedWidth(kListSize.width());
        layout->addWidget(view_);
        auto* detail = new QWidget(this);
        auto* column = new QVBoxLayout(detail);
        // Each pointer in the list is the address of a member, so creating the label also fills
        // the member that showRows writes to.
        for (QLabel** label : {&title_, &status_, &initiator_, &meta_, &node_})
            column->addWidget(*label = new QLabel(detail));
        column->addWidget(new QLabel(QStringLiteral("申请内容"), detail));
        column->addLayout(form_ = new QFormLayout);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(reject_ = new QPushButton(QStringLiteral("驳回"), detail));
        buttons->addWidget(approve_ = new QPushButton(QStringLiteral("同意"), detail));
        column->addLayout(buttons);
        column->addStretch(1);
        layout->addWidget(detail, 1);
        resize(kPaneSize);
    }
    void showRows(const QString& query = {}) {
        model_.setRows(shownRows(query));
        const WorkflowInstance* w = model_.first();
        // With no matching row the detail keeps the texts it had.
        if (!w) return;
        title_->setText(w->title);
        status_->setText(w->status);
        initiator_->setText(w->initiatorName);
        meta_->setText(w->number + QStringLiteral("  ·  ") + plainTime(*w));
        node_->setText(QStringLiteral("当前节点：") + w->currentNodeName);
        while (form_->rowCount() > 0) form_->removeRow(0);
        // removeRow deletes the widgets of the row it takes out, so the fields are made again for
        // the new approval.
        for (const WorkflowFormValue& value : w->formData)
            form_->addRow(value.label, new QLabel(value.value));
        reject_->setVisible(w->canApprove);
        approve_->setVisible(w->canApprove);
    }

private:
    // The view does not own the model. model_ goes before the child widgets do, and Qt's views let
    // go of a model that is destroyed.
    BareRowsModel model_;
    QListView* view_;
    QLabel *title_, *status_, *initiator_, *meta_, *node_;
    QFormLayout* form_;
    QPushButton *reject_, *approve_;
};

std::unique_ptr<ProviderContainer> loadedContainer() {
    static QTemporaryDir dir;
    AppFixedValues values;
    values.preferences = std::make_shared<PreferencesStore>(dir.filePath(QStringLiteral("bench.ini")));
    auto container = makeAppContainer(
        values, {workflowRepositoryProvider.overrideWithValue(std::static_pointer_cast<WorkflowRepository>(
                           std::make_shared<ListRepository>())),
                 authControllerProvider.overrideWithValue(std::make_shared<AuthControllerHolder>(AuthState::signedIn(
                     AuthSession("token", "refresh", "100", "device", "pc", 0, {}))))});
    bool loaded = false;
    // An error also ends the loading, so the loop below stops for it too. The flag stays set once
    // it has been set.
    auto sub = container->watch(workflowListProvider(QStringLiteral("todo")), nullptr,
                                [&](const AsyncValue<Json>& v) { loaded = loaded || !v.isLoading(); });
    while (!loaded) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Without rows the figures would compare an empty pane with a full bare list, so the run ends
    // here.
    if (container->read(workflowListProvider(QStringLiteral("todo"))).hasError()) {
        std::fprintf(stderr, "the list did not load: %s\n",
                     qPrintable(formatDesktopApiError(container->read(workflowListProvider(QStringLiteral("todo"))).error())));
        std::exit(1);
    }
    return container;
}

double timeFirstPaint() {
    auto container = loadedContainer();
    WorkflowWorkspaceState state;
    double spent = 0;
    {
        // Loading is over when the clock starts. It counts the CPU time of this thread, so waiting
        // adds nothing; what is measured is building the pane, laying it out and painting it into
        // an image.
        const double start = bench_support::threadCpuMicros();
        WorkflowListArea area(*container, QStringLiteral("todo"), state, {});
        area.resize(kPaneSize);
        QImage image = area.grab().toImage();
        // Read inside the block, so tearing down the pane is not counted. The block's end destroys
        // the pane, which was built on the container, before the container is disposed.
        spent = bench_support::threadCpuMicros() - start;
        (void)image;
    }
    container->dispose();
    return spent;
}

double timeBareFirstPaint() {
    const double start = bench_support::threadCpuMicros();
    BareWorkflowList bare;
    bare.showRows();
    QImage image = bare.grab().toImage();
    (void)image;
    // The return value is worked out before bare is destroyed, so teardown is left out here as
    // well.
    return bench_support::threadCpuMicros() - start;
}

double timeKeystroke() {
    auto container = loadedContainer();
    WorkflowWorkspaceState state;
    double spent = 0;
    {
        WorkflowListArea area(*container, QStringLiteral("todo"), state, {});
        area.resize(kPaneSize);
        // The first paint is done before the clock starts, so only the filtering and repaint after
        // the keystroke are timed.
        area.grab();
        const double start = bench_support::threadCpuMicros();
        // The pane takes the query from state when redrawn, so setting it here stands for typing.
        // The bare list gets the same query, which leaves 200 of its 1,000 rows.
        state.listSearch = QStringLiteral("李娜");
        area.redraw();
        QImage image = area.grab().toImage();
        spent = bench_support::threadCpuMicros() - start;
        (void)image;
    }
    container->dispose();
    return spent;
}

double timeBareKeystroke() {
    BareWorkflowList bare;
    bare.showRows();
    bare.grab();
    const double start = bench_support::threadCpuMicros();
    bare.showRows(QStringLiteral("李娜"));
    QImage image = bare.grab().toImage();
    (void)image;
    return bench_support::threadCpuMicros() - start;
}

// The bare list must show as many approvals as the pane for each query.
void checkBareRows() {
    auto container = loadedContainer();
    WorkflowWorkspaceState state;
    {
        WorkflowListArea area(*container, QStringLiteral("todo"), state, {});
        for (const QString& query :
             {QString(), QStringLiteral("李娜"), QStringLiteral("WF202600012"), QStringLiteral("报销")}) {
            state.listSearch = query;
            area.redraw();
            // Only the number of rows is compared. The bare list has 1,000, 200, 1 and 200 rows
            // for the four queries, and a difference is reported while the run goes on.
            if (area.model()->rowCount() != shownRows(query).size())
                std::fprintf(stderr, "the bare list differs from the pane for \"%s\"\n", qPrintable(query));
        }
    }
    container->dispose();
}

}  // namespace

int main(int argc, char** argv) {
    // Qt reads the variable when the application object is made, so it is set before that; a
    // platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // This also builds the shared instances, so their making falls in no timed round.
    checkBareRows();
    bench_support::printRatio("1000 approvals, first paint / bare list",
                              bench_support::interleavedTimedRatio(11, timeFirstPaint, timeBareFirstPaint));
    bench_support::printRatio("1000 approvals, one keystroke / bare list",
                              bench_support::interleavedTimedRatio(11, timeKeystroke, timeBareKeystroke));
    // The timers report microseconds, so the 50 ms goal is printed as 50000.
    std::printf("goal: under 50000 us and a ratio of at most 2\n");
    return 0;
}
