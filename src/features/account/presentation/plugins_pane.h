#pragma once

// "应用市场": the catalog of apps the server offers the selected company and the apps already
// enabled there, a detail panel for the selected entry, applying for an app and entering an
// enabled one (binding the user's account in the app's own system when it asks, opening the
// bot's private chat and switching the shell to it as an app chat).

#include "domain/apps/app_models.h"
#include "domain/chat/conversation.h"
#include "core/state/provider_container.h"
#include "features/providers/state_providers.h"

#include <QAbstractListModel>
#include <QCoro/QCoroTask>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QListView;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class AppPrimaryButton;

namespace orvane {

class PaneFrame;
class ProviderContainer;

enum class AppMarketTone { Muted, Warning, Success, Danger };

struct AppMarketToneColors {
    QColor text;
    QColor background;
};

AppMarketTone appMarketRelationTone(const QString& relation);
AppMarketToneColors appMarketToneColors(AppMarketTone tone);
// The note under the detail card; "" when the relation has none.
QString appMarketRelationNote(const QString& relation);
// The tile colour of an app without a picture.
QColor appMarketTileColor(const QString& pluginId, const QString& name);
// The tags text split at "," and "，", trimmed, empty parts dropped.
QStringList appMarketTags(const QString& tags);
// A catalog entry for an installed app the catalog lacks.
AppCatalogItem appMarketEntryFromInstalled(const AppInstalledItem& installed);

// One painted row per app (icon tile, name, summary, badge).
class AppMarketListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        SummaryRole,
        BadgeRole,
        ToneRole,
        PluginIdRole,
        TileColorRole,
        LetterRole,
        // The app's picture once loaded (a QImage; null while loading or without one).
        IconRole
    };
    using QAbstractListModel::QAbstractListModel;
    // The picture of `url`, loaded once through the image loader (http and https only; the
    // letter tile stands for anything else); null while it loads or when it cannot be loaded.
    QImage icon(const QString& url);
    // `installed`: every row carries "已启用".
    void setEntries(QList<AppCatalogItem> entries, bool installed);
    const QList<AppCatalogItem>& entries() const { return entries_; }
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

signals:
    void iconLoaded(const QString& url);

private:
    QList<AppCatalogItem> entries_;
    bool installed_ = false;
    // Loaded or loading pictures by URL (a null image while loading or after a failure).
    QHash<QString, QImage> icons_;
};

class AppMarketRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 64;
    explicit AppMarketRowDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    void setSelectedPluginId(const QString& id) { selectedPluginId_ = id; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QString selectedPluginId_;
};

class PluginsPane : public QWidget {
    Q_OBJECT
public:
    enum class Segment { Catalog, Installed };

    // The requests and the shell hand-over; tests put their own.
    struct Environment {
        std::function<QString()> companyId;
        std::function<QCoro::Task<QList<AppCatalogItem>>(QString companyId)> fetchCatalog;
        std::function<QCoro::Task<QList<AppInstalledItem>>(QString companyId)> fetchInstalled;
        std::function<QCoro::Task<void>(QString companyId, QString pluginId, QString remark)> apply;
        std::function<QCoro::Task<AppInstallationEntry>(QString installationId)> fetchEntry;
        std::function<QCoro::Task<void>(QString code, QString installationId)> redeem;
        // Opens the bot's chat and switches the shell to it as an app chat.
        std::function<QCoro::Task<void>(Conversation stub, SelectedAppChat selected)> openAppChat;
        // The remark dialog and the binding dialog: each runs its request (`apply(remark)`,
        // `redeem(code)`) from inside and stays open until it succeeded; true then, false when
        // cancelled or gone.
        using Submit = std::function<QCoro::Task<void>(QString text)>;
        std::function<QCoro::Task<bool>(QWidget* parent, QString title, Submit apply)> promptRemark;
        std::function<QCoro::Task<bool>(QWidget* parent, QString appName, Submit redeem)> promptCode;
    };
    static Environment defaultEnvironment(ProviderContainer& container);

    explicit PluginsPane(ProviderContainer& container, QWidget* parent = nullptr);
    PluginsPane(Environment environment, QWidget* parent = nullptr);

    QCoro::Task<void> load();
    void setSegment(Segment segment);
    void selectEntry(const AppCatalogItem& entry);
    void selectRow(int row);
    QCoro::Task<void> onCta();

    // ---- what a user sees ----
    Segment segment() const { return segment_; }
    bool isLoading() const { return loading_; }
    bool isBusy() const { return busy_; }
    const std::optional<QString>& error() const { return error_; }
    const QList<AppCatalogItem>& catalog() const { return catalog_; }
    const QList<AppInstalledItem>& installed() const { return installed_; }
    const std::optional<AppCatalogItem>& selected() const { return selected_; }
    const QStringList& notices() const { return notices_; }
    // "company", "spinner", "error" or "lists".
    QString bodyName() const;
    QListView* list() const { return list_; }
    AppMarketListModel* model() const { return model_; }
    QLabel* emptyListLabel() const { return emptyList_; }
    QLabel* centreLabel() const { return centre_; }
    QWidget* detail() const { return detail_; }
    AppPrimaryButton* ctaButton() const { return cta_; }
    QPushButton* catalogTab() const { return catalogTab_; }
    QPushButton* installedTab() const { return installedTab_; }
    // The texts of the detail panel, top to bottom.
    QStringList detailTexts() const;

    void reloadForCompany();

protected:
    bool event(QEvent* event) override;

private:
    void buildScreen();
    void refresh();
    void rebuildDetail();
    void notify(const QString& text, bool error);
    QCoro::Task<void> apply(AppCatalogItem entry);
    QCoro::Task<void> enter(AppCatalogItem entry);
    QCoro::Task<bool> ensureBinding(QString installationId, QString appName);

    Environment env_;
    Segment segment_ = Segment::Catalog;
    bool loading_ = false;
    std::optional<QString> error_;
    QList<AppCatalogItem> catalog_;
    QList<AppInstalledItem> installed_;
    std::optional<AppCatalogItem> selected_;
    bool busy_ = false;
    bool entering_ = false;
    // The theme variant the detail was built in.
    bool detailDark_ = false;
    quint64 loadGeneration_ = 0;
    QString lastCompanyId_;
    // The company the lists below belong to, and which of them has answered for it.
    QString loadedCompanyId_;
    bool catalogLoaded_ = false;
    bool installedLoaded_ = false;
    QStringList notices_;
    Subscription companySubscription_;
    Subscription syncSubscription_;

    PaneFrame* frame_ = nullptr;
    QPushButton* catalogTab_ = nullptr;
    QPushButton* installedTab_ = nullptr;
    QStackedWidget* body_ = nullptr;
    QLabel* centre_ = nullptr;
    QWidget* spinnerPage_ = nullptr;
    QWidget* errorPage_ = nullptr;
    QLabel* errorLabel_ = nullptr;
    QWidget* listsPage_ = nullptr;
    QStackedWidget* listStack_ = nullptr;
    QListView* list_ = nullptr;
    QLabel* emptyList_ = nullptr;
    AppMarketListModel* model_ = nullptr;
    AppMarketRowDelegate* delegate_ = nullptr;
    QScrollArea* detailScroll_ = nullptr;
    QWidget* detail_ = nullptr;
    AppPrimaryButton* cta_ = nullptr;
};

}  // namespace orvane
