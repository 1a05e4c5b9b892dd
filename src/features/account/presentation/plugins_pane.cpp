/*
 * Shows the current company's app market as a list with two tabs and a detail panel, and lets the
 * user apply for an app, bind an account to it or open its chat. Company, catalogue, application,
 * binding and chat requests go through the callbacks in env_, which defaultEnvironment ties to the
 * container. load() fills the lists, the selection and the loading and error flags; refresh()
 * derives the visible page, the rows and the detail from them, so a change to that state has to be
 * followed by refresh(). The actions are coroutines that look again whether the pane still exists
 * after waiting, and a generation counter keeps an older load from overwriting a newer one.
 */
#include "features/account/presentation/plugins_pane.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/theme/app_theme_binding.h"
#include "core/utils/async.h"
#include "core/widgets/app_plain_text.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_form_submit.h"
#include "core/widgets/app_image_loader.h"
#include "core/widgets/app_primary_button.h"
#include "core/widgets/app_text_prompt.h"
#include "core/widgets/app_progress_spinner.h"
#include "core/widgets/app_transient_bar.h"
#include "features/account/presentation/settings_kit.h"
#include "features/chat/data/chat_repository.h"
#include "features/company/data/company_repository.h"
#include "features/providers/app_providers.h"
#include "features/providers/controller_holders.h"
#include "features/providers/desktop_section.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QUrl>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Used twice with the same words: as the standing note under a pending app's detail and as the
// notice right after an application was sent.
const QString kPendingNote = QStringLiteral("开通申请已提交，请等待运营审核");
// Bounds in pixels for the list side; the detail takes the width that the list may not use.
constexpr int kListMinimumWidth = 240;
constexpr int kListMaximumWidth = 320;
constexpr int kDetailNameLines = 2;
constexpr int kTagMaxWidth = 160;
constexpr qsizetype kMaxTags = 8;

// Relations are compared trimmed and in lower case, so " Enabled " and "enabled" get the same tone
// and note.
QString normalized(const QString& relation) { return relation.trimmed().toLower(); }

// The system's own apps keep their own colours.
QColor builtInTileColor(const QString& pluginId) {
    if (pluginId == QLatin1String("orvane.crm")) return QColor(0xFF0F62FE);
    if (pluginId == QLatin1String("orvane.workflow")) return QColor(0xFF7C3AED);
    if (pluginId == QLatin1String("orvane.assistant")) return QColor(0xFF059669);
    // An invalid colour means "no fixed colour"; appMarketTileColor tests for it with isValid()
    // and then picks from its palette.
    return {};
}

// Holds no co_await, so it is a plain function that hands on the task of runAppTextPrompt. The
// remark is optional, which is why no emptyText is set here, unlike in promptCodeDialog.
QCoro::Task<bool> promptRemarkDialog(QWidget* parent, QString title, PluginsPane::Environment::Submit apply) {
    AppTextPrompt prompt;
    prompt.title = title;
    prompt.placeholder = QStringLiteral("申请备注（可选）");
    prompt.confirmLabel = QStringLiteral("提交");
    prompt.multiline = true;
    prompt.describe = [](std::exception_ptr failure) { return appFormErrorText(failure, QStringLiteral("申请失败")); };
    return runAppTextPrompt(parent, std::move(prompt), std::move(apply));
}

// The counterpart for the binding code. It sets emptyText because a code is required, and passes
// the failure text through withoutRefusalCode before it is shown.
QCoro::Task<bool> promptCodeDialog(QWidget* parent, QString appName, PluginsPane::Environment::Submit redeem) {
    AppTextPrompt prompt;
    prompt.title = QStringLiteral("绑定") + appName;
    prompt.hint = QStringLiteral("请先在") + appName +
                  QStringLiteral("「个人中心 → 绑定 IM」生成一次性授权码，再粘贴到下方完成绑定。");
    prompt.placeholder = QStringLiteral("授权码，如 ABCD-1234");
    prompt.confirmLabel = QStringLiteral("绑定");
    prompt.emptyText = QStringLiteral("请输入") + appName + QStringLiteral("授权码");
    prompt.describe = [](std::exception_ptr failure) {
        return withoutRefusalCode(appFormErrorText(failure, QStringLiteral("绑定失败")));
    };
    return runAppTextPrompt(parent, std::move(prompt), std::move(redeem));
}

// The model is held through a QPointer and the URL by value, because the coroutine can outlive
// both the model and the caller's string. If loading throws, done is never called and the model
// keeps the placeholder it stored beforehand.
QCoro::Task<void> loadMarketIcon(QPointer<AppMarketListModel> model, QString url,
                                 std::function<void(AppMarketListModel&, const QImage&)> done) {
    // Decoded for the detail's 64-unit tile, which the list's smaller one shares.
    const QImage image = co_await AppImageLoader::instance().load(url, AppAvatar::decodeWidthFor(64));
    // The list may have been destroyed while the picture was loading; then the result is dropped.
    if (model) done(*model, image);
}

// The picture cut to the tile's rounded square.
QPixmap roundedIcon(const QImage& image, int side, qreal dpr) {
    // The pixmap is sized in device pixels and painted in logical ones: side 64 at a ratio of 1.5
    // gives 96 by 96 pixels, while the painter still works in 0 to 64. Without the ratio the
    // picture would be drawn into a corner of the pixmap.
    QPixmap out(QSize(side, side) * dpr);
    out.setDevicePixelRatio(dpr);
    // A new pixmap has undefined contents, and the corners outside the rounded square are not
    // painted over.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    // The radius scales with the side, 10 at 64, which matches the border-radius of the letter
    // tile in rebuildDetail.
    AppAvatar::paintCover(painter, QRectF(0, 0, side, side), image, side * 10.0 / 64);
    return out;
}

// Takes its arguments by value since they must live in the coroutine frame across the wait; the
// container is a bare pointer and has to outlive the call.
QCoro::Task<void> openAppChatThroughShell(ProviderContainer* container, Conversation stub, SelectedAppChat selected) {
    const auto chat = container->read(chatRepositoryProvider);
    auto opening = chat->openOrCreateConversation(stub);
    // The shell is switched only after the conversation was opened. If this throws, the three
    // providers below keep their values and the user stays in the market, where enter() reports
    // the failure.
    co_await std::move(opening);
    container->set(desktopSectionProvider, DesktopSection::chats);
    container->set(selectedConversationProvider, std::optional<Conversation>(stub));
    container->set(selectedAppChatProvider, std::optional<SelectedAppChat>(selected));
}

// The shared pointer sits in the coroutine frame, so the repository stays alive until the request
// has ended even if the provider lets go of it. The caller learns of success or an exception,
// nothing else.
QCoro::Task<void> redeemThrough(std::shared_ptr<CompanyRepository> company, QString code, QString installationId) {
    co_await company->redeemAppUserBinding(std::move(code), std::move(installationId));
}

// Same shape as redeemThrough: it keeps the repository alive for the length of the request and
// reports failure by exception, which the prompt needs in order to show it.
QCoro::Task<void> applyThrough(std::shared_ptr<CompanyRepository> company, QString companyId, QString pluginId,
                               QString remark) {
    co_await company->applyAppInstall(std::move(companyId), std::move(pluginId), std::move(remark));
}

}  // namespace

// Relations not named here, the empty one included, end up Muted. For example " Rejected " is
// normalized to "rejected" and yields Danger.
AppMarketTone appMarketRelationTone(const QString& relation) {
    const QString r = normalized(relation);
    if (r == QLatin1String("pending")) return AppMarketTone::Warning;
    if (r == QLatin1String("enabled")) return AppMarketTone::Success;
    if (r == QLatin1String("disabled") || r == QLatin1String("rejected")) return AppMarketTone::Danger;
    return AppMarketTone::Muted;
}

AppMarketToneColors appMarketToneColors(AppMarketTone tone) {
    switch (tone) {
    case AppMarketTone::Warning: return {QColor(0xFFA16207), QColor(0xFFFFF8E8)};
    case AppMarketTone::Success: return {QColor(0xFF24A148), QColor(0xFFE8F8EF)};
    case AppMarketTone::Danger: return {QColor(0xFFDA1E28), QColor(0xFFFFF1F1)};
    // Muted leaves the switch and shares the return below with values outside the enum, which
    // could arise because the row delegate casts an int back to a tone.
    case AppMarketTone::Muted: break;
    }
    return {QColor(0xFF525252), QColor(0xFFF4F4F4)};
}

// An empty result means that no note is shown: rebuildDetail then adds no label. A rejected app
// gets none, though its badge has the same tone as a disabled one.
QString appMarketRelationNote(const QString& relation) {
    const QString r = normalized(relation);
    if (r == QLatin1String("pending")) return kPendingNote;
    if (r == QLatin1String("disabled")) return QStringLiteral("该应用已被停用，暂时无法进入");
    return {};
}

// Built-in apps keep their fixed colour; others get one derived from the plugin id, or from the
// name when the id is empty, so the same app has the same colour in the list and in the detail.
QColor appMarketTileColor(const QString& pluginId, const QString& name) {
    const QColor builtIn = builtInTileColor(pluginId.trimmed());
    if (builtIn.isValid()) return builtIn;
    static const QRgb palette[] = {0xFF2563EB, 0xFF0D9488, 0xFFD97706, 0xFF0891B2, 0xFFDB2777, 0xFF4F46E5};
    const QString key = pluginId.isEmpty() ? name : pluginId;
    qint64 h = 0;
    // Reducing modulo 2^31 at each step keeps h non-negative and far from overflowing 64 bits, so
    // h % 6 is a valid index. For "ab": 97, then 97 * 31 + 98 = 3105, and 3105 % 6 = 3 picks the
    // fourth colour. An empty key leaves 0 and picks the first.
    for (const QChar c : key) h = (h * 31 + c.unicode()) % (qint64(1) << 31);
    return QColor::fromRgba(palette[h % 6]);
}

QStringList appMarketTags(const QString& tags) {
    // Accepts the ASCII and the full-width comma; static, so the pattern is compiled once.
    static const QRegularExpression separators(QStringLiteral("[,，]"));
    QStringList out;
    for (const QString& part : tags.split(separators)) {
        const QString tag = part.trimmed();
        // Drops the blanks that splitting leaves: "a, ,b，c" gives a, b, c, and an empty string
        // gives an empty list. Order and duplicates are kept.
        if (!tag.isEmpty()) out.append(tag);
    }
    return out;
}

// Lets an installed app go through the same list and detail code as a catalogue entry. Fields not
// set here keep their defaults, so the detail uses its fallbacks for them, such as the summary in
// place of a description.
AppCatalogItem appMarketEntryFromInstalled(const AppInstalledItem& installed) {
    AppCatalogItem entry;
    entry.pluginId = installed.pluginId;
    entry.name = installed.name;
    entry.summary = installed.summary;
    entry.iconUrl = installed.iconUrl;
    entry.capabilities = installed.capabilities;
    entry.installationId = installed.installationId;
    // Installed means enabled, and canApply is off, so the action is resolved for an app the
    // company already has.
    entry.relation = QStringLiteral("enabled");
    entry.canApply = false;
    return entry;
}

// ---- list ----

void AppMarketListModel::setEntries(QList<AppCatalogItem> entries, bool installed) {
    // Both the rows and the installed flag change what data() returns, so both are set inside the
    // reset. The icon cache is left alone: pictures already loaded survive a change of tab or
    // company.
    beginResetModel();
    entries_ = std::move(entries);
    installed_ = installed;
    endResetModel();
}

// The list is flat, so a valid parent, meaning a row, has no children.
int AppMarketListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(entries_.size()); }

QVariant AppMarketListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= entries_.size()) return {};
    const AppCatalogItem& e = entries_[index.row()];
    // In the installed list the badge and its tone follow from the list itself, whatever relation
    // the entry carries.
    const QString relation = installed_ ? QStringLiteral("enabled") : e.relation;
    switch (role) {
    case Qt::DisplayRole:
    case NameRole: return e.name;
    case SummaryRole: return e.summary.isEmpty() ? QStringLiteral("暂无简介") : e.summary;
    case BadgeRole: return appMarketRelationBadge(relation);
    // The tone travels as an int inside the QVariant; the delegate casts it back.
    case ToneRole: return int(appMarketRelationTone(relation));
    case PluginIdRole: return e.pluginId;
    case TileColorRole: return appMarketTileColor(e.pluginId, e.name);
    case LetterRole: return appMarketIconLetter(e.name);
    // data() is const but icon() fills the cache and may start a download, hence the cast.
    // Pictures are thus fetched when a row is first painted, not when the rows are set.
    case IconRole: return const_cast<AppMarketListModel*>(this)->icon(e.iconUrl);
    default: return {};
    }
}

// Returns the cached picture, or a null image while there is none, in which case callers draw the
// letter tile. The trimmed URL is the cache key and also what iconLoaded carries, so receivers
// must trim before comparing.
QImage AppMarketListModel::icon(const QString& url) {
    const QString key = url.trimmed();
    const QUrl parsed(key);
    const QString scheme = parsed.scheme().toLower();
    // Only http and https URLs with a host are loaded; others, such as a relative path, give a
    // null image without being cached.
    if (key.isEmpty() || (scheme != u"http" && scheme != u"https") || parsed.host().isEmpty()) return {};
    const auto it = icons_.constFind(key);
    if (it != icons_.constEnd()) return *it;
    // The null placeholder goes in before the load starts. Without it each repaint during the
    // download would start another one. It also stays after a failed load, so this model does not
    // ask for that URL again.
    icons_.insert(key, QImage());
    fireAndForget(loadMarketIcon(QPointer<AppMarketListModel>(this), key,
                                 [key](AppMarketListModel& model, const QImage& image) {
                                     model.icons_.insert(key, image);
                                     // A null result is stored but not announced, since the letter
                                     // tile already on screen remains right.
                                     if (!image.isNull()) emit model.iconLoaded(key);
                                 }),
                  QStringLiteral("app market icon"));
    return {};
}

// The height is the same for each row, which setUniformItemSizes in buildScreen relies on.
QSize AppMarketRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kRowHeight};
}

// Draws from the outside in: the tile on the left, the badge on the right, then the name and
// summary in what is left between them. The badge has to be measured first, as its width limits
// the text.
void AppMarketRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
    const AppColors& colors = AppTheme::of(option.widget).colors();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect r = option.rect;
    // An empty selected id means no selection. Without that test, an entry lacking a plugin id
    // would be highlighted whenever nothing is selected.
    const bool selected = !selectedPluginId_.isEmpty() && index.data(AppMarketListModel::PluginIdRole).toString() ==
                                                              selectedPluginId_;
    if (selected) {
        painter->fillRect(r, AppTheme::of(option.widget).isDark() ? withAlpha(QColor(0xFF0F62FE), 0.25)
                                                                  : QColor(0xFFE8F1FF));
        painter->fillRect(QRect(r.left(), r.top(), 3, r.height()), QColor(0xFF0F62FE));
    } else if (option.state & QStyle::State_MouseOver) {
        painter->fillRect(r, colors.surfaceContainerHighest);
    }
    const QRect tile(r.left() + 14, r.top() + (r.height() - 40) / 2, 40, 40);
    QPainterPath path;
    path.addRoundedRect(tile, 10, 10);
    const QImage icon = index.data(AppMarketListModel::IconRole).value<QImage>();
    if (!icon.isNull()) {
        // The clip to the rounded tile needs its own save and restore; left in place it would cut
        // away the badge and the texts drawn afterwards.
        painter->save();
        painter->setClipPath(path);
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        painter->drawImage(tile, icon);
        painter->restore();
    } else {
        painter->fillPath(path, index.data(AppMarketListModel::TileColorRole).value<QColor>());
        QFont letterFont = option.font;
        letterFont.setBold(true);
        letterFont.setPixelSize(16);
        painter->setFont(letterFont);
        painter->setPen(Qt::white);
        painter->drawText(tile, Qt::AlignCenter, index.data(AppMarketListModel::LetterRole).toString());
    }

    const QString badge = index.data(AppMarketListModel::BadgeRole).toString();
    const AppMarketToneColors tone = appMarketToneColors(AppMarketTone(index.data(AppMarketListModel::ToneRole).toInt()));
    QFont badgeFont = option.font;
    badgeFont.setPixelSize(11);
    const QFontMetrics badgeMetrics(badgeFont);
    // Six pixels of padding on each side of the badge text.
    const int badgeWidth = badgeMetrics.horizontalAdvance(badge) + 12;
    const QRect badgeRect(r.right() - 12 - badgeWidth, r.top() + (r.height() - 20) / 2, badgeWidth, 20);
    QPainterPath badgePath;
    badgePath.addRoundedRect(badgeRect, 4, 4);
    painter->fillPath(badgePath, tone.background);
    painter->setFont(badgeFont);
    painter->setPen(tone.text);
    painter->drawText(badgeRect, Qt::AlignCenter, badge);

    const int textLeft = tile.right() + 12;
    // QRect::right() is left + width - 1. In a row from 0 with width 320, the tile's right() is 53
    // and textLeft 65; a badge text 30 wide makes a badge of 42 starting at 265, which leaves 265
    // - 8 - 65 = 192 for the text.
    const int textWidth = badgeRect.left() - 8 - textLeft;
    QFont nameFont = option.font;
    nameFont.setBold(true);
    painter->setFont(nameFont);
    painter->setPen(colors.onSurface);
    const QFontMetrics nameMetrics(nameFont);
    painter->drawText(QRect(textLeft, r.top() + 12, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                      elidedShownLine(nameMetrics, index.data(AppMarketListModel::NameRole).toString(),
                                      Qt::ElideRight, textWidth));
    QFont summaryFont = option.font;
    summaryFont.setPixelSize(12);
    painter->setFont(summaryFont);
    painter->setPen(colors.onSurfaceVariant);
    const QFontMetrics summaryMetrics(summaryFont);
    painter->drawText(QRect(textLeft, r.top() + 34, textWidth, 18), Qt::AlignLeft | Qt::AlignVCenter,
                      elidedShownLine(summaryMetrics, index.data(AppMarketListModel::SummaryRole).toString(),
                                      Qt::ElideRight, textWidth));
    painter->restore();
}

// ---- pane ----

PluginsPane::Environment PluginsPane::defaultEnvironment(ProviderContainer& container) {
    // The callbacks capture the container by pointer, so it must outlive the pane. Repositories
    // are read at each call instead of once, so a replaced provider value is picked up by the next
    // request.
    ProviderContainer* c = &container;
    Environment env;
    // No selected company is turned into an empty string, which the rest of the pane treats as "no
    // company".
    env.companyId = [c] { return c->read(selectedCompanyIdProvider).value_or(QString()).trimmed(); };
    env.fetchCatalog = [c](QString companyId) {
        return c->read(companyRepositoryProvider)->fetchAppCatalog(std::move(companyId));
    };
    env.fetchInstalled = [c](QString companyId) {
        return c->read(companyRepositoryProvider)->fetchInstalledApps(std::move(companyId));
    };
    env.apply = [c](QString companyId, QString pluginId, QString remark) {
        return applyThrough(c->read(companyRepositoryProvider), std::move(companyId), std::move(pluginId),
                            std::move(remark));
    };
    env.fetchEntry = [c](QString installationId) {
        return c->read(companyRepositoryProvider)->fetchAppInstallationEntry(std::move(installationId));
    };
    env.redeem = [c](QString code, QString installationId) {
        return redeemThrough(c->read(companyRepositoryProvider), std::move(code), std::move(installationId));
    };
    env.openAppChat = [c](Conversation stub, SelectedAppChat selected) {
        return openAppChatThroughShell(c, std::move(stub), std::move(selected));
    };
    env.promptRemark = promptRemarkDialog;
    env.promptCode = promptCodeDialog;
    return env;
}

PluginsPane::PluginsPane(ProviderContainer& container, QWidget* parent)
    : PluginsPane(defaultEnvironment(container), parent) {
    // By now the delegated constructor has built the screen and recorded the company. A
    // notification that leaves the trimmed id as it was is ignored by reloadForCompany, so
    // watching causes no second load on its own.
    companySubscription_ = container.watch(selectedCompanyIdProvider, this, [this](const std::optional<QString>&) {
        reloadForCompany();
    });
    // Keeps the selected company in line with the user's companies while the pane shows.
    syncSubscription_ = container.watch(selectedCompanySyncProvider, this, [](const auto&) {});
}

// The working constructor, also usable with callbacks of the caller's own. Missing prompts are
// replaced by the real dialogs and a missing companyId counts as no company; the other callbacks
// are called without a check and must be set before they are needed.
PluginsPane::PluginsPane(Environment environment, QWidget* parent) : QWidget(parent), env_(std::move(environment)) {
    setObjectName(QStringLiteral("pluginsPane"));
    if (!env_.promptRemark) env_.promptRemark = promptRemarkDialog;
    if (!env_.promptCode) env_.promptCode = promptCodeDialog;
    buildScreen();
    // Has to come before refresh(): bodyName() reads it, and an empty value would show the request
    // to pick a company first.
    lastCompanyId_ = env_.companyId ? env_.companyId() : QString();
    refresh();
    QPointer<PluginsPane> self(this);
    // The first load waits for the event loop, so it starts after the constructors have returned
    // and not on a half-built pane.
    QMetaObject::invokeMethod(
        this, [self] { if (self) fireAndForget(self->load(), QStringLiteral("app market load")); },
        Qt::QueuedConnection);
}

void PluginsPane::reloadForCompany() {
    const QString id = env_.companyId ? env_.companyId() : QString();
    // Compares with the id that load() recorded last, so a notification repeating the same company
    // does not fetch again.
    if (id == lastCompanyId_) return;
    lastCompanyId_ = id;
    fireAndForget(load(), QStringLiteral("app market load"));
}

// Creates the widgets once; refresh() later only switches between them and fills them. It must run
// before the first refresh(), which uses these pointers unchecked.
void PluginsPane::buildScreen() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    frame_ = new PaneFrame(QStringLiteral("应用市场"), this);
    outer->addWidget(frame_);
    auto* content = new QWidget(frame_);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 8, 16, 16);
    column->setSpacing(10);

    auto* segment = new QFrame(content);
    segment->setObjectName(QStringLiteral("appMarketSegment"));
    setThemedStyleSheet(segment, [](const AppTheme& t) {
        return QStringLiteral("#appMarketSegment{background:%1;border-radius:8px;}")
            .arg(t.colors().surfaceContainerHighest.name());
    });
    auto* segmentRow = new QHBoxLayout(segment);
    segmentRow->setContentsMargins(3, 3, 3, 3);
    segmentRow->setSpacing(2);
    catalogTab_ = new QPushButton(QStringLiteral("应用市场"), segment);
    installedTab_ = new QPushButton(QStringLiteral("已启用"), segment);
    for (QPushButton* tab : {catalogTab_, installedTab_}) {
        tab->setCursor(Qt::PointingHandCursor);
        tab->setFlat(true);
        segmentRow->addWidget(tab);
    }
    connect(catalogTab_, &QPushButton::clicked, this, [this] { setSegment(Segment::Catalog); });
    connect(installedTab_, &QPushButton::clicked, this, [this] { setSegment(Segment::Installed); });
    column->addWidget(segment, 0, Qt::AlignLeft);

    // Holds four pages, of which refresh() shows one according to bodyName(): the centred text,
    // the spinner, the error with its retry button, and the list with the detail.
    body_ = new QStackedWidget(content);
    centre_ = plainLabel({}, body_);
    centre_->setObjectName(QStringLiteral("appMarketCentre"));
    centre_->setAlignment(Qt::AlignCenter);
    body_->addWidget(centre_);
    spinnerPage_ = new QWidget(body_);
    auto* spinnerLayout = new QVBoxLayout(spinnerPage_);
    spinnerLayout->addWidget(new AppProgressSpinner(32, 2, std::nullopt, spinnerPage_), 0, Qt::AlignCenter);
    body_->addWidget(spinnerPage_);
    errorPage_ = new QWidget(body_);
    auto* errorLayout = new QVBoxLayout(errorPage_);
    errorLayout->addStretch(1);
    errorLabel_ = plainLabel({}, errorPage_);
    errorLabel_->setObjectName(QStringLiteral("appMarketError"));
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLayout->addWidget(errorLabel_);
    auto* retry = new QPushButton(QStringLiteral("重试"), errorPage_);
    retry->setObjectName(QStringLiteral("appMarketRetry"));
    retry->setFlat(true);
    // Retry runs the ordinary load, so it uses the company and the tab current at the click, not
    // those of the failed attempt.
    connect(retry, &QPushButton::clicked, this, [this] { fireAndForget(load(), QStringLiteral("app market load")); });
    errorLayout->addWidget(retry, 0, Qt::AlignCenter);
    errorLayout->addStretch(1);
    body_->addWidget(errorPage_);

    listsPage_ = new QWidget(body_);
    auto* row = new QHBoxLayout(listsPage_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    listStack_ = new QStackedWidget(listsPage_);
    // The list gives way to the detail in a narrow window, so its action stays in view.
    listStack_->setMinimumWidth(kListMinimumWidth);
    listStack_->setMaximumWidth(kListMaximumWidth);
    listStack_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    list_ = new QListView(listStack_);
    list_->setObjectName(QStringLiteral("appMarketList"));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setMouseTracking(true);
    list_->setUniformItemSizes(true);
    // Rows are as wide as the list, which narrows with the window.
    list_->setResizeMode(QListView::Adjust);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The highlight is drawn by the delegate from its own plugin id, not from Qt's selection,
    // which a model reset would clear.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
    // The list is the parent of both because a view does not take ownership of its model or
    // delegate.
    model_ = new AppMarketListModel(list_);
    delegate_ = new AppMarketRowDelegate(list_);
    list_->setModel(model_);
    connect(model_, &AppMarketListModel::iconLoaded, this, [this](const QString& url) {
        list_->viewport()->update();
        // The detail is rebuilt only when the arriving picture belongs to the app it shows. The
        // signal carries the trimmed URL, so the entry's is trimmed too.
        if (selected_ && selected_->iconUrl.trimmed() == url) rebuildDetail();
    });
    list_->setItemDelegate(delegate_);
    // The row number is enough: refresh() fills the model in the order of catalog_ or installed_,
    // and selectRow indexes the same lists.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { selectRow(index.row()); });
    listStack_->addWidget(list_);
    emptyList_ = plainLabel({}, listStack_);
    emptyList_->setAlignment(Qt::AlignCenter);
    listStack_->addWidget(emptyList_);
    // The shares are 2 to 3, within the list's bounds. With 1000 pixels to divide the list would
    // get 400, is held at 320 and leaves 680 to the detail; with 600 it gets 240, its minimum.
    row->addWidget(listStack_, 2);
    auto* divider = new QFrame(listsPage_);
    divider->setFixedWidth(1);
    setThemedStyleSheet(divider, [](const AppTheme& t) { return QStringLiteral("background:%1;").arg(t.colors().divider.name()); });
    row->addWidget(divider);
    detailScroll_ = new QScrollArea(listsPage_);
    detailScroll_->setObjectName(QStringLiteral("appMarketDetailScroll"));
    detailScroll_->setFrameShape(QFrame::NoFrame);
    detailScroll_->setWidgetResizable(true);
    detailScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    row->addWidget(detailScroll_, 3);
    body_->addWidget(listsPage_);
    column->addWidget(body_, 1);
    frame_->setBody(content);
}

// Picks the page by precedence: no company, then an error, then the spinner, then the lists. The
// order matters, since several of these can hold at once.
QString PluginsPane::bodyName() const {
    if (lastCompanyId_.isEmpty()) return QStringLiteral("company");
    // Each tab stands on its own load: a failed one is never shown as an empty list.
    if (error_) return QStringLiteral("error");
    const bool loaded = segment_ == Segment::Catalog ? catalogLoaded_ : installedLoaded_;
    // The spinner appears only while the current tab has nothing loaded for this company. A reload
    // over existing rows leaves them visible until the answer comes.
    if (loading_ && !loaded) return QStringLiteral("spinner");
    return QStringLiteral("lists");
}

// Brings all widgets in line with the current state. It starts no request, so it can be called
// after any change; the icons it needs may still begin loading.
void PluginsPane::refresh() {
    const auto styleTab = [](QPushButton* tab, bool current) {
        setThemedStyleSheet(tab, [current](const AppTheme& t) {
            const AppColors& colors = t.colors();
            return current ? QStringLiteral("QPushButton{background:%1;color:%2;font-weight:600;border:none;"
                                            "border-radius:6px;padding:5px 14px;}")
                                 .arg(colors.surface.name(), colors.onSurface.name())
                           : QStringLiteral("QPushButton{background:transparent;color:%1;border:none;"
                                            "padding:5px 14px;}")
                                 .arg(colors.onSurfaceVariant.name());
        });
    };
    styleTab(catalogTab_, segment_ == Segment::Catalog);
    styleTab(installedTab_, segment_ == Segment::Installed);

    const QString name = bodyName();
    if (name == QLatin1String("company")) {
        centre_->setText(QStringLiteral("请先选择企业身份后再查看应用市场"));
        body_->setCurrentWidget(centre_);
    } else if (name == QLatin1String("spinner")) {
        body_->setCurrentWidget(spinnerPage_);
    } else if (name == QLatin1String("error")) {
        errorLabel_->setText(error_.value_or(QString()));
        body_->setCurrentWidget(errorPage_);
    } else {
        QList<AppCatalogItem> rows;
        if (segment_ == Segment::Catalog) {
            rows = catalog_;
        } else {
            for (const AppInstalledItem& app : installed_) rows.append(appMarketEntryFromInstalled(app));
        }
        // Rows that did not change are not set again, as a model reset makes the view discard its
        // state and lay out anew.
        if (rows != model_->entries()) model_->setEntries(rows, segment_ == Segment::Installed);
        delegate_->setSelectedPluginId(selected_ ? selected_->pluginId : QString());
        // The selected id lives in the delegate, so no model signal announces its change and the
        // repaint has to be asked for.
        list_->viewport()->update();
        if (rows.isEmpty()) {
            emptyList_->setText(segment_ == Segment::Catalog ? QStringLiteral("暂无上架应用")
                                                             : QStringLiteral("暂无已启用应用"));
            listStack_->setCurrentWidget(emptyList_);
        } else {
            listStack_->setCurrentWidget(list_);
        }
        body_->setCurrentWidget(listsPage_);
    }
    // Done whichever page is shown, so that the detail and its button follow the selection and
    // busy_.
    rebuildDetail();
}

// Returns the texts of the detail's labels that are not empty. For an elided label it takes the
// full text, not the shortened form on screen.
QStringList PluginsPane::detailTexts() const {
    QStringList out;
    if (!detail_) return out;
    for (QLabel* label : detail_->findChildren<QLabel*>()) {
        const auto* elided = qobject_cast<AppElidedLabel*>(label);
        const QString text = elided ? elided->fullText() : label->text();
        if (!text.isEmpty()) out.append(text);
    }
    return out;
}

bool PluginsPane::event(QEvent* event) {
    const bool result = QWidget::event(event);
    // A theme switch reaches the pane as a style or palette change; the detail bakes its colours.
    const QEvent::Type type = event->type();
    // Events can arrive before buildScreen() has created the scroll area, hence the null test.
    // Comparing with detailDark_ skips style changes that leave light or dark as it was, for
    // instance those caused by the pane's own style sheets.
    if ((type == QEvent::StyleChange || type == QEvent::PaletteChange) && detailScroll_ &&
        AppTheme::isDarkFor(this) != detailDark_) {
        // Later: the switch is still walking the widgets, the old detail among them.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Tested again because several calls may be queued, or a refresh may have come
                // first. rebuildDetail() updates detailDark_, so the first one to run makes the
                // rest do nothing.
                if (AppTheme::isDarkFor(this) != detailDark_) rebuildDetail();
            },
            Qt::QueuedConnection);
    }
    return result;
}

// Builds a fresh panel for the selection and swaps it in at the end, instead of updating the old
// one. Pointers into the panel, cta_ included, are therefore valid only until the next call.
void PluginsPane::rebuildDetail() {
    detailDark_ = AppTheme::isDarkFor(this);
    const AppColors& colors = AppTheme::of(this).colors();
    auto* detail = new QWidget;
    detail->setObjectName(QStringLiteral("appMarketDetail"));
    detail->setAttribute(Qt::WA_StyledBackground, true);
    detail->setStyleSheet(QStringLiteral("#appMarketDetail{background:%1;}").arg(colors.surface.name()));
    auto* column = new QVBoxLayout(detail);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(12);
    // Cleared first: without a selection no button is created, and the old pointer would refer to
    // one that is deleted with the previous panel.
    cta_ = nullptr;
    if (!selected_) {
        auto* none = plainLabel(QStringLiteral("选择左侧应用查看详情"), detail);
        none->setAlignment(Qt::AlignCenter);
        column->addStretch(1);
        column->addWidget(none);
        column->addStretch(1);
    } else {
        // A reference into selected_, so the selection must not change while the panel is being
        // built.
        const AppCatalogItem& e = *selected_;
        auto* head = new QHBoxLayout;
        auto* tile = new QLabel(detail);
        tile->setObjectName(QStringLiteral("appMarketDetailIcon"));
        tile->setFixedSize(64, 64);
        tile->setAlignment(Qt::AlignCenter);
        // Asking also starts the download if the picture is not cached yet; iconLoaded then leads
        // back here, and the letter gives way to the picture.
        const QImage icon = model_ ? model_->icon(e.iconUrl) : QImage();
        if (!icon.isNull()) {
            tile->setPixmap(roundedIcon(icon, 64, devicePixelRatioF()));
        } else {
            tile->setText(appMarketIconLetter(e.name));
            tile->setStyleSheet(QStringLiteral("background:%1;color:white;border-radius:10px;font-weight:bold;"
                                               "font-size:26px;")
                                    .arg(appMarketTileColor(e.pluginId, e.name).name()));
        }
        head->addWidget(tile, 0, Qt::AlignTop);
        auto* titles = new QVBoxLayout;
        // The catalogue's texts are the developer's: names get their lines, the rest its block.
        auto* name = new AppElidedLabel(e.name, detail, kDetailNameLines);
        name->setObjectName(QStringLiteral("appMarketName"));
        name->setFont(AppTheme::of(this).font(AppTextRole::TitleLarge));
        titles->addWidget(name);
        auto* developer =
            new AppElidedLabel(e.developerName.isEmpty() ? QStringLiteral("ziz") : e.developerName, detail);
        developer->setObjectName(QStringLiteral("appMarketDeveloper"));
        developer->setStyleSheet(QStringLiteral("color:%1;").arg(colors.onSurfaceVariant.name()));
        titles->addWidget(developer);
        const AppMarketToneColors tone = appMarketToneColors(appMarketRelationTone(e.relation));
        auto* badge = plainLabel(appMarketRelationBadge(e.relation), detail);
        badge->setObjectName(QStringLiteral("appMarketBadge"));
        badge->setStyleSheet(QStringLiteral("background:%1;color:%2;border-radius:4px;padding:2px 6px;")
                                 .arg(tone.background.name(), tone.text.name()));
        titles->addWidget(badge, 0, Qt::AlignLeft);
        head->addLayout(titles, 1);
        column->addLayout(head);
        if (!e.summary.isEmpty()) {
            auto* summary = plainLabel(shownBlock(e.summary), detail);
            summary->setWordWrap(true);
            column->addWidget(summary);
        }
        auto* card = new QFrame(detail);
        card->setObjectName(QStringLiteral("appMarketInfo"));
        card->setStyleSheet(QStringLiteral("#appMarketInfo{border:1px solid %1;border-radius:8px;}")
                                .arg(colors.outlineVariant.name()));
        auto* cardColumn = new QVBoxLayout(card);
        // The sections are gathered first because some are optional, and the loop below needs to
        // know which one is last.
        QList<std::pair<QString, QWidget*>> rows;
        const auto textRow = [&](const QString& text) {
            auto* label = plainLabel(shownBlock(text), card);
            label->setWordWrap(true);
            return static_cast<QWidget*>(label);
        };
        // The description is preferred, then the summary, then a fixed text, so this section is
        // never empty.
        QString intro = e.description.isEmpty() ? e.summary : e.description;
        if (intro.isEmpty()) intro = QStringLiteral("暂无简介");
        rows.append({QStringLiteral("应用简介"), textRow(intro)});
        const QString capabilities = appMarketCapabilityText(e.capabilities);
        if (!capabilities.isEmpty()) rows.append({QStringLiteral("主要功能"), textRow(capabilities)});
        // A chip is a widget: only the first few of the developer's tags get one.
        const QStringList tags = appMarketTags(e.tags.left(kShownBlockChars)).mid(0, kMaxTags);
        if (!tags.isEmpty()) {
            auto* chips = new QWidget(card);
            auto* chipRow = new QHBoxLayout(chips);
            chipRow->setContentsMargins(0, 0, 0, 0);
            for (const QString& tag : tags) {
                auto* chip = plainLabel({}, chips);
                // The label is created empty because the shortening needs the label's own font
                // metrics.
                chip->setText(elidedShownLine(chip->fontMetrics(), tag, Qt::ElideRight, kTagMaxWidth));
                chip->setObjectName(QStringLiteral("appMarketTag"));
                chip->setStyleSheet(QStringLiteral("background:#E8F1FF;color:#0F62FE;border-radius:4px;padding:2px 6px;"));
                chipRow->addWidget(chip);
            }
            chipRow->addStretch(1);
            rows.append({QStringLiteral("标签"), chips});
        }
        rows.append({QStringLiteral("权限说明"),
                     textRow(QStringLiteral("开通后该公司全员可见。业务数据与操作权限由应用连接器校验，IM 不审批业务系统内部权限。"))});
        for (int i = 0; i < rows.size(); ++i) {
            auto* heading = new QHBoxLayout;
            auto* accent = new QFrame(card);
            accent->setFixedSize(3, 14);
            accent->setStyleSheet(QStringLiteral("background:%1;").arg(colors.primary.name()));
            heading->addWidget(accent);
            auto* label = plainLabel(rows[i].first, card);
            QFont bold = label->font();
            bold.setBold(true);
            label->setFont(bold);
            heading->addWidget(label, 1);
            cardColumn->addLayout(heading);
            cardColumn->addWidget(rows[i].second);
            // Lines go between sections, not after the last: three sections get two lines.
            if (i + 1 < rows.size()) {
                auto* line = new QFrame(card);
                line->setFixedHeight(1);
                line->setStyleSheet(QStringLiteral("background:%1;").arg(colors.divider.name()));
                cardColumn->addWidget(line);
            }
        }
        column->addWidget(card);
        const QString note = appMarketRelationNote(e.relation);
        if (!note.isEmpty()) {
            auto* noteLabel = plainLabel(note, detail);
            noteLabel->setObjectName(QStringLiteral("appMarketNote"));
            noteLabel->setFont(AppTheme::of(this).font(AppTextRole::BodySmall));
            noteLabel->setStyleSheet(QStringLiteral("color:%1;").arg(colors.onSurfaceVariant.name()));
            column->addWidget(noteLabel);
        }
        // Here the result decides the button's text, icon and enabled state. onCta() resolves it
        // again when the click is carried out, as the selection may have changed by then.
        const AppMarketCta cta = resolveAppMarketCta(e.canApply, e.installationId, e.relation);
        QPointer<PluginsPane> self(this);
        // Started after the click: the action redraws this panel, the button included.
        const auto start = [self] {
            QMetaObject::invokeMethod(
                self.data(),
                [self] {
                    if (self) fireAndForget(self->onCta(), QStringLiteral("app market action"));
                },
                Qt::QueuedConnection);
        };
        cta_ = new AppPrimaryButton(
            cta.label, start,
            cta.kind == AppMarketCtaKind::Enter ? AppIcons::kLogIn : AppIcons::kPuzzle, 200, detail);
        cta_->setObjectName(QStringLiteral("appMarketCta"));
        // busy_ disables the button while an application is under way; apply() calls refresh()
        // after each change of the flag so that this takes effect.
        cta_->setEnabled(cta.enabled && !busy_);
        column->addWidget(cta_, 0, Qt::AlignLeft);
        column->addStretch(1);
    }
    // The panel was created without a parent; the scroll area takes ownership of it here.
    detailScroll_->setWidget(detail);  // deletes the previous one
    detail_ = detail;
}

// Shows the text briefly and also appends it to notices_, which keeps the messages in order after
// the bar has gone.
void PluginsPane::notify(const QString& text, bool isError) {
    notices_.append(text);
    const AppColors& colors = AppTheme::of(this).colors();
    showTransientBar(this, text, isError ? colors.error : colors.notice);
}

// Clears the selection, since it belonged to the other tab. Lists already held are shown at once
// and then fetched again. After that load the catalogue selects its first app, while the installed
// tab leaves the detail empty until a row is clicked.
void PluginsPane::setSegment(Segment segment) {
    if (segment == segment_) return;
    segment_ = segment;
    selected_.reset();
    refresh();
    fireAndForget(load(), QStringLiteral("app market load"));
}

void PluginsPane::selectEntry(const AppCatalogItem& entry) {
    // A copy, so the detail keeps its entry when a load replaces the lists.
    selected_ = entry;
    refresh();
}

// Rows outside the list are ignored. For an installed app the catalogue entry with the same plugin
// id is preferred, because it can carry what the installed item lacks; only an app no longer in
// the catalogue is shown from its installed data.
void PluginsPane::selectRow(int row) {
    if (segment_ == Segment::Catalog) {
        if (row >= 0 && row < catalog_.size()) selectEntry(catalog_[row]);
        return;
    }
    if (row < 0 || row >= installed_.size()) return;
    const AppInstalledItem& app = installed_[row];
    for (const AppCatalogItem& e : catalog_) {
        if (e.pluginId == app.pluginId) {
            selectEntry(e);
            return;
        }
    }
    selectEntry(appMarketEntryFromInstalled(app));
}

// Fetches the current tab's data for the current company and applies it in one step. Lists of the
// same company stay up during the wait, failures become error_, and nothing is thrown to callers,
// who mostly start it without waiting.
QCoro::Task<void> PluginsPane::load() {
    QPointer<PluginsPane> self(this);
    const QString companyId = env_.companyId ? env_.companyId() : QString();
    lastCompanyId_ = companyId;
    // Only the newest load applies its answer.
    const quint64 generation = ++loadGeneration_;
    // Without a company everything is emptied and no request is made. The generation was already
    // raised above, so answers still on their way for the former company are dropped.
    if (companyId.isEmpty()) {
        catalog_.clear();
        installed_.clear();
        selected_.reset();
        catalogLoaded_ = installedLoaded_ = false;
        loadedCompanyId_.clear();
        loading_ = false;
        error_.reset();
        refresh();
        co_return;
    }
    if (companyId != loadedCompanyId_) {
        // Another company's apps and selection never show under this one, loaded or not.
        catalog_.clear();
        installed_.clear();
        selected_.reset();
        catalogLoaded_ = installedLoaded_ = false;
        loadedCompanyId_ = companyId;
    }
    // Set before refresh() so that a retry replaces the error page with the spinner, or with the
    // rows already loaded.
    loading_ = true;
    error_.reset();
    refresh();
    // Remembers the tab this request is for, as segment_ can change during the wait.
    const Segment segment = segment_;
    try {
        if (segment == Segment::Installed) {
            // Both requests are started before either is awaited, so they overlap instead of
            // running one after the other. The catalogue is needed on this tab too, since
            // selectRow() looks up the fuller entry there.
            auto installedTask = env_.fetchInstalled(companyId);
            auto catalogTask = env_.fetchCatalog(companyId);
            QList<AppInstalledItem> installed = co_await std::move(installedTask);
            QList<AppCatalogItem> catalog = co_await std::move(catalogTask);
            // Checked before any member is touched. If load 1 is waiting and a change of tab
            // starts load 2, the answer to 1 finds 1 != 2 and leaves, without clearing loading_,
            // which now belongs to load 2.
            if (!self || generation != loadGeneration_) co_return;
            installed_ = std::move(installed);
            catalog_ = std::move(catalog);
            installedLoaded_ = catalogLoaded_ = true;
            // The selection is looked up again by plugin id so that its relation and button
            // reflect the new data: first in the catalogue, then among the installed apps. If it
            // is in neither, the detail becomes empty.
            if (selected_ && !selected_->pluginId.isEmpty()) {
                const QString id = selected_->pluginId;
                selected_.reset();
                for (const AppCatalogItem& e : catalog_) {
                    if (e.pluginId == id) {
                        selected_ = e;
                        break;
                    }
                }
                if (!selected_) {
                    for (const AppInstalledItem& app : installed_) {
                        if (app.pluginId == id) {
                            selected_ = appMarketEntryFromInstalled(app);
                            break;
                        }
                    }
                }
            }
        } else {
            auto catalogTask = env_.fetchCatalog(companyId);
            QList<AppCatalogItem> catalog = co_await std::move(catalogTask);
            if (!self || generation != loadGeneration_) co_return;
            catalog_ = std::move(catalog);
            catalogLoaded_ = true;
            std::optional<AppCatalogItem> next;
            if (selected_ && !selected_->pluginId.isEmpty()) {
                for (const AppCatalogItem& e : catalog_) {
                    if (e.pluginId == selected_->pluginId) {
                        next = e;
                        break;
                    }
                }
            }
            // The catalogue opens with its first app when nothing was selected or the selected one
            // has gone; an empty catalogue leaves no selection.
            if (!next && !catalog_.isEmpty()) next = catalog_.first();
            selected_ = next;
        }
        loading_ = false;
    } catch (...) {
        // A failure of an outdated load is dropped like its answer would be, so it cannot put an
        // error page over newer data.
        if (!self || generation != loadGeneration_) co_return;
        loading_ = false;
        error_ = formatDesktopApiError(std::current_exception(), QStringLiteral("加载失败"));
    }
    refresh();
}

// Carries out the button's action. It runs after the click through the event loop, so it checks
// the selection and the action again instead of relying on what the button showed.
QCoro::Task<void> PluginsPane::onCta() {
    if (!selected_) co_return;
    // A copy, because a load or a click on another row can replace selected_ while the action
    // waits.
    const AppCatalogItem entry = *selected_;
    const AppMarketCta cta = resolveAppMarketCta(entry.canApply, entry.installationId, entry.relation);
    if (!cta.enabled) co_return;
    if (cta.kind == AppMarketCtaKind::Enter) {
        co_await enter(entry);
    } else if (cta.kind == AppMarketCtaKind::Apply) {
        co_await apply(entry);
    }
}

// Asks for a remark and sends the application from inside the dialog. The company is read once at
// the start, so changing it while the dialog is open does not redirect the application.
QCoro::Task<void> PluginsPane::apply(AppCatalogItem entry) {
    QPointer<PluginsPane> self(this);
    const QString companyId = env_.companyId ? env_.companyId() : QString();
    if (companyId.isEmpty() || busy_) co_return;
    const AppMarketCta cta = resolveAppMarketCta(entry.canApply, entry.installationId, entry.relation);
    // Busy while the dialog is open: the action is not offered twice.
    busy_ = true;
    refresh();
    // The callback and ids are copied into submit, which therefore never touches the pane, even if
    // that is destroyed while the dialog is open.
    const auto request = env_.apply;
    const QString pluginId = entry.pluginId;
    Environment::Submit submit = [request, companyId, pluginId](QString remark) {
        return request(companyId, pluginId, std::move(remark));
    };
    const bool applied = co_await env_.promptRemark(this, cta.label, std::move(submit));
    if (!self) co_return;
    // Released whether the application was sent or the dialog cancelled, so the button works
    // again.
    busy_ = false;
    refresh();
    if (applied) {
        // The application waits for review; the app is not enabled yet.
        notify(kPendingNote, false);
        // Fetches the lists anew so that the app's relation comes from the server instead of being
        // set here.
        co_await load();
    }
}

// Opens the app's chat in steps: fetch the installation, bind the account if that is required,
// check for the assistant, then open the conversation. Failures along the way end in a notice, and
// the pane stays usable.
QCoro::Task<void> PluginsPane::enter(AppCatalogItem entry) {
    QPointer<PluginsPane> self(this);
    // A second click while the first is under way would open the chat twice.
    if (entering_) co_return;
    const QString installationId = entry.installationId.trimmed();
    // Tested before entering_ is set, so this early return has no flag to release.
    if (installationId.isEmpty()) {
        notify(QStringLiteral("安装实例不可用"), true);
        co_return;
    }
    entering_ = true;
    try {
        auto fetching = env_.fetchEntry(installationId);
        const AppInstallationEntry installation = co_await std::move(fetching);
        if (!self) co_return;
        bool go = true;
        if (installation.bindRequired) {
            // The name for the binding dialog falls back from the app's name to its id and then to
            // a general term, so the dialog's sentences never lack one.
            QString appName = installation.openAppName.trimmed();
            if (appName.isEmpty()) appName = installation.openAppId.trimmed();
            if (appName.isEmpty()) appName = QStringLiteral("开放应用");
            go = co_await ensureBinding(installationId, appName);
            if (!self) co_return;
        }
        const QString botUserId = installation.botUserId.trimmed();
        // The notice depends on go, so a user who cancelled the binding is not also told that the
        // assistant is not ready.
        if (go && botUserId.isEmpty()) {
            notify(QStringLiteral("应用助手尚未就绪，请稍后重试"), true);
            go = false;
        }
        if (go) {
            QString title = entry.name.trimmed();
            if (title.isEmpty()) title = installation.openAppName;
            const Conversation stub = Conversation::appChatStub(botUserId, title);
            // The selection carries the stub's local key beside the installation and assistant
            // ids, so it refers to the same conversation that is opened here.
            auto opening = env_.openAppChat(stub, SelectedAppChat{installationId, botUserId, stub.localKey()});
            co_await std::move(opening);
        }
    } catch (...) {
        // Also catches what fetching or opening threw; the message is shown only if the pane still
        // exists.
        if (self) notify(formatDesktopApiError(std::current_exception(), QStringLiteral("无法进入应用")), true);
    }
    // Reached after success, cancellation and failure alike. The returns above that skip it happen
    // only when the pane is gone, so the flag cannot stay set on a living one.
    if (self) entering_ = false;
}

// True only if the code was accepted and the pane still exists. The caller must test its own
// pointer again on false, since that can mean either a cancelled dialog or a destroyed pane.
QCoro::Task<bool> PluginsPane::ensureBinding(QString installationId, QString appName) {
    QPointer<PluginsPane> self(this);
    const auto request = env_.redeem;
    Environment::Submit submit = [request, installationId](QString code) {
        // The code is trimmed because it is pasted from elsewhere. As in apply(), the callback is
        // a copy that does not depend on the pane.
        return request(code.trimmed(), installationId);
    };
    const bool bound = co_await env_.promptCode(this, appName, std::move(submit));
    if (!self || !bound) co_return false;
    notify(appName + QStringLiteral(" 绑定成功"), false);
    co_return true;
}

}  // namespace orvane

#include "moc_plugins_pane.cpp"
