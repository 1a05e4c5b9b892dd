#pragma once

// Three read-only views of a company: the organisation address book (leaders and the
// department tree, filtered as the user types, painted as one list), nine statistics counts,
// and the audit log with its export to a CSV file.

#include "core/state/provider_container.h"
#include "domain/company/company_admin_models.h"
#include "domain/company/company_models.h"
#include "features/company/presentation/company_pane_kit.h"

#include <QAbstractListModel>
#include <QSet>
#include <QStyledItemDelegate>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <vector>

class QLabel;
class QListView;
class QPushButton;

namespace orvane {

class RowAvatarCache;

// ---- address book ----

// One painted line of the address book.
struct CompanyContactsLine {
    enum class Kind { Summary, Heading, Leaders, Department, Members };
    Kind kind = Kind::Summary;
    QString text;                       // Summary, Heading
    QList<CompanyMember> members;       // Leaders (one row of cards), Members (one or two)
    CompanyDepartment department;       // Department: name, level, count (members and children dropped)
    qint64 count = 0;
    bool expanded = false;
    int level = 0;
};

class CompanyContactsModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setLines(QList<CompanyContactsLine> lines);
    const QList<CompanyContactsLine>& lines() const { return lines_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<CompanyContactsLine> lines_;
};

class CompanyContactsPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTwoColumnWidth = 520;
    static constexpr int kInset = 16;

    CompanyContactsPane(ProviderContainer& container, CompanySummary company, QWidget* parent = nullptr);

    void setKeyword(const QString& text);
    QString keyword() const { return keyword_; }
    // The width the member rows share; two per line from kTwoColumnWidth.
    int memberAreaWidth() const;
    void toggleDepartment(const QString& id);
    // Where a member is drawn, in the list's viewport; empty when not shown.
    QRect memberRect(const QString& userId) const;
    // What a click at `point` of the viewport does: a department opens or closes, a person
    // opens the chat with them; false when nothing is there.
    bool clickAt(const QPoint& point);

    PaneToolbar* toolbar() const { return toolbar_; }
    CompanyStateArea* area() const { return area_; }
    QListView* view() const { return view_; }
    const QList<CompanyContactsLine>& lines() const { return model_->lines(); }
    // The members' pictures, loaded as their rows are drawn.
    RowAvatarCache* avatars() const { return avatars_; }
    // Each line as a user reads it, for tests ("张三 | 李四", "▾ 研发部  12人", ...).
    QStringList lineTexts() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void addDepartment(const CompanyDepartment& department, QList<CompanyContactsLine>& lines) const;
    int leadersPerRow() const;

    ProviderContainer& container_;
    CompanySummary company_;
    QString keyword_;
    AsyncValue<CompanyContacts> contacts_;
    QSet<QString> toggled_;  // departments whose expansion differs from their start
    bool built_ = false;
    bool twoColumns_ = false;
    int leadersPerRow_ = 1;
    PaneToolbar* toolbar_;
    CompanyStateArea* area_;
    QListView* view_;
    CompanyContactsModel* model_;
    RowAvatarCache* avatars_;
    std::vector<Subscription> subscriptions_;
};

class CompanyContactsDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CompanyContactsDelegate(CompanyContactsPane* pane);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The boxes of the people of a Leaders or Members line within its row rectangle.
    static QList<QRect> personRects(const CompanyContactsLine& line, const QRect& row, bool twoColumns);

private:
    CompanyContactsPane* pane_;
};

// ---- statistics ----

class CompanyStatisticsPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMetricMinHeight = 54;
    CompanyStatisticsPane(ProviderContainer& container, QString companyId, QWidget* parent = nullptr);
    // "label: value" per metric row, in order.
    QStringList metricTexts() const;
    CompanyStateArea* area() const { return area_; }

private:
    ProviderContainer& container_;
    QString companyId_;
    CompanyStateArea* area_;
    QWidget* list_;
    QStringList metrics_;
    std::vector<Subscription> subscriptions_;
};

// ---- audit log ----

// Where the export goes: the platform's save dialog (a path, or empty when cancelled) and
// the writing of the file. Tests replace both.
struct CompanyExportFile {
    std::function<QCoro::Task<QString>(QWidget* context, QString title, QString suggestedName)> choosePath;
    // Writes `text` as UTF-8 in place of any earlier content; throws when it cannot.
    std::function<void(const QString& path, const QString& text)> write;
    static CompanyExportFile platform();
};
// Writes through a QSaveFile, so a failed write leaves any earlier file as it was.
void writeCompanyTextFile(const QString& path, const QString& text);

class CompanyAuditModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    void setEntries(QList<CompanyAuditRecord> entries);
    const QList<CompanyAuditRecord>& entries() const { return entries_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QList<CompanyAuditRecord> entries_;
};

class CompanyAuditPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 60;
    CompanyAuditPane(ProviderContainer& container, QString companyId, QWidget* parent = nullptr);

    CompanyExportFile exportFile;
    QCoro::Task<void> exportLog();

    QPushButton* exportButton() const { return export_; }
    CompanyStateArea* area() const { return area_; }
    QListView* view() const { return view_; }
    // Title and subtitle (and ip) of each row as a user reads them.
    QStringList rowTexts() const;

private:
    ProviderContainer& container_;
    QString companyId_;
    bool exporting_ = false;
    QPushButton* export_;
    CompanyStateArea* area_;
    QListView* view_;
    CompanyAuditModel* model_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvane
