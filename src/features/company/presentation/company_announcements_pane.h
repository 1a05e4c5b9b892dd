#pragma once

// The announcements of a company: search, pinned rows, a row opening below the table with
// its content (which marks it read, once), a menu per row for pinning and deleting as the
// user's rights allow, publishing, and the broadcast of a private message to every other
// member. Dialogs keep what was typed when their request fails; deletions ask first.

#include "core/state/provider_container.h"
#include "domain/company/company_admin_models.h"
#include "features/company/presentation/company_org_rules.h"
#include "features/company/presentation/company_pane_kit.h"

#include <QDialog>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <QCoro/QCoroTask>

#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class AppFullText;
class QPushButton;

namespace orvane {

class CompanyTable;

// "发布公司公告": title, content and "置顶公告"; "发布" waits for both texts and sends while
// the dialog stays open.
class CompanyPublishAnnouncementDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTitleMax = 100;
    static constexpr int kContentMax = 5000;
    using Submit = std::function<QCoro::Task<void>(QString title, QString content, bool pinned)>;
    CompanyPublishAnnouncementDialog(Submit submit, QWidget* parent = nullptr);
    QLineEdit* titleField() const { return title_; }
    QPlainTextEdit* contentField() const { return content_; }
    QCheckBox* pinnedBox() const { return pinned_; }
    QPushButton* publishButton() const { return ok_; }
    QString errorText() const;

private:
    Submit submit_;
    QLineEdit* title_;
    QPlainTextEdit* content_;
    QCheckBox* pinned_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* ok_;
};

// "全员群发": the message to every other member; "发送" waits for a text and sends while the
// dialog stays open; the result comes back through `result`.
class CompanyBroadcastDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTextMax = 2000;
    using Submit = std::function<QCoro::Task<CompanyBroadcastResult>(QString text)>;
    CompanyBroadcastDialog(Submit submit, QWidget* parent = nullptr);
    QPlainTextEdit* textField() const { return text_; }
    QPushButton* sendButton() const { return ok_; }
    QString errorText() const;
    const CompanyBroadcastResult& result() const { return result_; }

private:
    static QCoro::Task<void> broadcastInto(Submit run, QString text, QPointer<CompanyBroadcastDialog> self);

    Submit submit_;
    CompanyBroadcastResult result_;
    QPlainTextEdit* text_;
    QLabel* error_;
    QPushButton* cancel_;
    QPushButton* ok_;
};

// The broadcast flow: the dialog, the request, then the result in a bar on `context`.
QCoro::Task<void> runCompanyBroadcast(QWidget* context, ProviderContainer& container, QString companyId);

struct CompanyAnnouncementRights {
    bool mayPublish = false;    // ANNOUNCEMENT_PUBLISH
    bool mayBroadcast = false;  // GROUP_BROADCAST
    bool mayManage = false;     // ANNOUNCEMENT_DELETE or ANNOUNCEMENT_PUBLISH
};
CompanyAnnouncementRights companyAnnouncementRights(const std::optional<CompanyRoleAccess>& access);

class CompanyAnnouncementsPane : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 52;

    CompanyAnnouncementsPane(ProviderContainer& container, QString companyId, QWidget* parent = nullptr);

    std::function<QCoro::Task<bool>(QWidget*, QString, bool, QString, QString)> confirm;

    void setQuery(const QString& text);
    void toggleRow(int row);
    QList<CompanyMenuEntry> menuEntries(const CompanyAnnouncement& a) const;
    QCoro::Task<void> runMenu(CompanyAnnouncement announcement, QString value);
    QCoro::Task<void> publish();
    QCoro::Task<void> broadcast();

    // What a user sees.
    QPushButton* publishButton() const { return publish_; }
    QPushButton* broadcastButton() const { return broadcast_; }
    QLineEdit* searchField() const;
    CompanyTable* table() const { return table_; }
    CompanyStateArea* area() const { return area_; }
    const QList<CompanyAnnouncement>& shown() const { return shown_; }
    QString expandedId() const { return expanded_; }
    QString expandedText() const;

private:
    void redraw();
    void openMenu(int row);
    QCoro::Task<void> markRead(QString id);

    ProviderContainer& container_;
    QString companyId_;
    QString query_;
    CompanyAnnouncementRights rights_;
    AsyncValue<QList<CompanyAnnouncement>> list_;
    QList<CompanyAnnouncement> shown_;
    QString expanded_;
    QSet<QString> readSent_;
    QSet<QString> busy_;
    bool publishing_ = false;
    bool broadcasting_ = false;
    PaneToolbar* toolbar_;
    QPushButton* broadcast_;
    QPushButton* publish_;
    CompanyStateArea* area_;
    CompanyTable* table_;
    AppFullText* content_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvane
