/*
 * Lays out the profile section: a navigation column with the user's summary and one entry per
 * page, beside an area that holds a single pane. A click on an entry writes the page to
 * profilePageProvider, and the watch on that provider marks the entry and swaps the pane, so a
 * page set from elsewhere takes the same path. The summary is filled again whenever the profile or
 * the sign-in state changes. The page table, the entries and the selection marks are all indexed
 * by the ProfilePage value, so their order has to agree.
 */
#include "features/account/presentation/profile_workspace.h"

#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_avatar_preview.h"
#include "core/widgets/app_avatar_theme.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "features/account/presentation/about_upgrade_pane.h"
#include "features/account/presentation/account_panes.h"
#include "features/account/presentation/feedback_pane.h"
#include "features/account/presentation/plugins_pane.h"
#include "features/account/presentation/preference_panes.h"
#include "features/account/presentation/settings_kit.h"
#include "features/account/presentation/settings_panes.h"
#include "features/providers/desktop_section.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <iterator>

namespace orvane {

namespace {

constexpr int kSummaryAvatar = 44;
constexpr int kEntryHeight = 40;
// Stands in for the display name as long as no profile is loaded.
const QString kFallbackName = QStringLiteral("ziz用户");

struct PageEntry {
    ProfilePage page;
    char32_t icon;
    const char* label;
};
// Entries must stand in the order of the ProfilePage values, because pageLabel() uses the value as
// an index here and entry() and showPage() use it on the list built from this table. A page out of
// place would get another page's label and highlight.
constexpr PageEntry kPages[] = {
    {ProfilePage::account, AppIcons::kUser, "个人信息"},
    {ProfilePage::security, AppIcons::kShieldCheck, "账号与安全"},
    {ProfilePage::devices, AppIcons::kMonitorSmartphone, "登录设备"},
    {ProfilePage::notifications, AppIcons::kBell, "通知与隐私"},
    {ProfilePage::appearance, AppIcons::kPalette, "外观"},
    {ProfilePage::feedback, AppIcons::kCircleHelp, "帮助与反馈"},
    {ProfilePage::storage, AppIcons::kHardDrive, "存储"},
    {ProfilePage::general, AppIcons::kSettings, "通用"},
    {ProfilePage::shortcuts, AppIcons::kKeyboard, "快捷键"},
    {ProfilePage::plugins, AppIcons::kPuzzle, "应用市场"},
    {ProfilePage::about, AppIcons::kInfo, "关于"},
};

// A page whose pane comes later: its name and a short note, centred.
QWidget* placeholderPane(ProfilePage page, QWidget* parent) {
    auto* frame = new PaneFrame(ProfileWorkspace::pageLabel(page), parent);
    frame->setObjectName(QStringLiteral("profilePlaceholder"));
    auto* body = new QWidget(frame);
    auto* column = new QVBoxLayout(body);
    QLabel* note = plainLabel(QStringLiteral("此功能即将上线，敬请期待"), body);
    note->setObjectName(QStringLiteral("placeholderNote"));
    setThemedTextColor(note, &AppColors::onSurfaceVariant);
    column->addWidget(note, 0, Qt::AlignCenter);
    frame->setBody(body);
    return frame;
}

}  // namespace

// The cast to an unsigned type lets one comparison cover both ends. With eleven entries, 0 to 10
// give a label; 11 or a negative value, which becomes huge, gives an empty string.
QString ProfileWorkspace::pageLabel(ProfilePage page) {
    const auto index = std::size_t(page);
    return index < std::size(kPages) ? QString::fromUtf8(kPages[index].label) : QString();
}

// Creates the pane as a child of `parent`. The switch has no default label, so a compiler that
// checks enum switches can point out a page without a case.
QWidget* makeProfilePane(ProviderContainer& container, ProfilePage page, QWidget* parent,
                         std::function<void(ProfilePage)> select) {
    switch (page) {
    case ProfilePage::account: return new ProfileEditorPane(container, parent);
    case ProfilePage::security: return new AccountSecurityPane(container, parent);
    case ProfilePage::devices: return new DeviceManagementPane(container, parent);
    case ProfilePage::notifications: return new NotificationSettingsPane(container, parent);
    case ProfilePage::appearance: return new AppearancePane(container, parent);
    case ProfilePage::feedback: return new FeedbackPane(container, parent);
    case ProfilePage::storage: return new AccountStoragePane(container, parent);
    case ProfilePage::general: return new GeneralSettingsPane(container, parent);
    case ProfilePage::shortcuts: return new ShortcutSettingsPane(container, parent);
    case ProfilePage::about:
        // Captures `select` by copy, since the parameter is gone by the time the pane calls back.
        // It may be empty, hence the test.
        return new AboutUpgradePane(container, [select] {
            if (select) select(ProfilePage::feedback);
        }, parent);
    case ProfilePage::plugins: return new PluginsPane(container, parent);
    }
    // Reached only for a value that has no case above.
    return placeholderPane(page, parent);
}

// ---- navigation entry ----

ProfileNavEntry::ProfileNavEntry(char32_t icon, const QString& label, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), label_(label), onTap_(std::move(onTap)) {
    setObjectName(QStringLiteral("profileNavEntry"));
    setFixedHeight(kEntryHeight);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 4, 12, 4);
    row->setSpacing(10);
    auto* tile = new QLabel(this);
    tile->setFixedSize(26, 26);
    setThemedStyleSheet(tile, [](const AppTheme& theme) {
        return QStringLiteral("background: %1; border-radius: 6px;")
            .arg(withAlpha(theme.colors().primary, 0.10).name(QColor::HexArgb));
    });
    auto* tileLayout = new QHBoxLayout(tile);
    tileLayout->setContentsMargins(0, 0, 0, 0);
    // The colour given here is only a start; setSelected() sets it again for the current state.
    tileLayout->addWidget(new AppIcon(icon, 15, AppTheme::of(parent).colors().onSurfaceVariant, tile), 0, Qt::AlignCenter);
    row->addWidget(tile);
    text_ = plainLabel(label, this);
    text_->setObjectName(QStringLiteral("navLabel"));
    row->addWidget(text_, 1);
    // Has to come after the label and the icon exist, because the colouring works on text_ and
    // looks the icon up among the children.
    setSelected(false);
}

// The theme callback reads selected_ when it runs instead of capturing the argument, so a later
// theme change colours the entry by its current state. update() is needed as well, since
// paintEvent() draws the background and the bar.
void ProfileNavEntry::setSelected(bool selected) {
    selected_ = selected;
    // The label and the glyph take the selection's colours of the theme in force, again after
    // a theme change.
    followTheme(this, QByteArrayLiteral("selection"), [this](const AppTheme& theme) {
        const AppColors& colors = theme.colors();
        text_->setStyleSheet(QStringLiteral("color: %1; font-weight: %2; background: transparent;")
                                 .arg(selected_ ? colors.primary.name() : colors.onSurface.name(),
                                      selected_ ? QStringLiteral("600") : QStringLiteral("400")));
        if (auto* icon = findChild<AppIcon*>()) icon->setColor(selected_ ? colors.primary : colors.onSurfaceVariant);
    });
    update();
}

// Selection wins over hover, so a selected entry looks the same under the pointer. The bar at the
// left edge is 3 px wide and leaves 6 px free above and below: with the 40 px entry height it is
// 28 px tall.
void ProfileNavEntry::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const AppColors& colors = AppTheme::of(this).colors();
    if (selected_) {
        painter.fillRect(rect(), withAlpha(colors.primary, 0.10));
        painter.fillRect(QRect(0, 6, 3, height() - 12), colors.primary);
    } else if (hovered_) {
        painter.fillRect(rect(), colors.surfaceContainerHighest);
    }
}

// Acts on release, and only inside the entry, so dragging off it before letting go cancels the
// click.
void ProfileNavEntry::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) tap();
}

// paintEvent() reads hovered_, so both the enter and the leave handler have to ask for a repaint.
void ProfileNavEntry::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void ProfileNavEntry::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

// ---- workspace ----

ProfileWorkspace::ProfileWorkspace(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
    setObjectName(QStringLiteral("profileWorkspace"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const AppColors& colors = AppTheme::of(parent).colors();

    auto* navigation = new QWidget(this);
    navigation->setObjectName(QStringLiteral("profileNavigation"));
    navigation->setFixedWidth(kNavigationWidth);
    auto* column = new QVBoxLayout(navigation);
    column->setContentsMargins(0, 16, 0, 8);
    column->setSpacing(0);
    auto* summary = new QWidget(navigation);
    summary->setObjectName(QStringLiteral("profileSummary"));
    auto* summaryRow = new QHBoxLayout(summary);
    summaryRow->setContentsMargins(16, 0, 12, 12);
    avatar_ = new AppAvatar(kFallbackName, QString(), kSummaryAvatar, colors.primary, false,
                            [this] {
                                // The profile is read at the moment of the click, so the preview
                                // uses the current picture. There may be no value yet, or a value
                                // that holds no user; both cases, and a blank URL, open nothing.
                                const auto profile = container_.read(currentUserProfileProvider);
                                const auto* loaded = profile.valueOrNull();
                                const QString url = loaded && *loaded ? (*loaded)->avatarUrl.trimmed() : QString();
                                if (!url.isEmpty()) fireAndForget(showAvatarPreview(this, url), QStringLiteral("avatar preview"));
                            },
                            summary);
    followThemeColor(avatar_, &AppColors::primary);
    summaryRow->addWidget(avatar_);
    auto* names = new QVBoxLayout();
    names->setSpacing(2);
    // Long names are cut with "…" to the column, the whole name in the tooltip.
    name_ = new AppElidedLabel(kFallbackName, summary);
    name_->setObjectName(QStringLiteral("summaryName"));
    name_->setStyleSheet(QStringLiteral("font-weight: 600; font-size: 15px;"));
    // With the Ignored policy the text's own width does not count in the layout, so a long name
    // cannot claim more room than the column has left.
    name_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    username_ = new AppElidedLabel({}, summary);
    username_->setObjectName(QStringLiteral("summaryUsername"));
    setThemedTextColor(username_, &AppColors::onSurfaceVariant, QStringLiteral("font-size: 12px;"));
    username_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    names->addWidget(name_);
    names->addWidget(username_);
    summaryRow->addLayout(names, 1);
    column->addWidget(summary);

    auto* scroll = new QScrollArea(navigation);
    makeTransparentScroll(scroll);
    auto* list = new QWidget(scroll);
    auto* entries = new QVBoxLayout(list);
    entries->setContentsMargins(8, 0, 8, 0);
    entries->setSpacing(2);
    for (const PageEntry& page : kPages) {
        // The heading goes in just before the storage entry, so every page from storage to the end
        // of kPages appears under it. Moving that entry in the table moves the heading along.
        if (page.page == ProfilePage::storage) {
            entries->addSpacing(12);
            QLabel* heading = plainLabel(QStringLiteral("设置"), list);
            heading->setObjectName(QStringLiteral("settingsHeading"));
            heading->setContentsMargins(14, 0, 0, 4);
            setThemedTextColor(heading, &AppColors::onSurfaceVariant, QStringLiteral("font-size: 12px;"));
            entries->addWidget(heading);
        }
        const ProfilePage target = page.page;
        auto* entry = new ProfileNavEntry(page.icon, QString::fromUtf8(page.label), [this, target] { selectPage(target); },
                                          list);
        // Filled in table order, which is what lets a page value serve as the index into entries_.
        entries_.push_back(entry);
        entries->addWidget(entry);
    }
    // Takes up the spare height so the entries stay together at the top.
    entries->addStretch(1);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    row->addWidget(navigation);
    // The divider is turned into a vertical line here: the width is fixed at 1 px and any limit on
    // its height is lifted, so the row can stretch it from top to bottom.
    auto* line = paneDivider(this);
    line->setFixedWidth(1);
    line->setMaximumHeight(QWIDGETSIZE_MAX);
    row->addWidget(line);

    paneArea_ = new QWidget(this);
    paneArea_->setObjectName(QStringLiteral("profilePaneArea"));
    auto* area = new QVBoxLayout(paneArea_);
    area->setContentsMargins(0, 0, 0, 0);
    row->addWidget(paneArea_, 1);

    // The watches are set up last because their callbacks use entries_, paneArea_ and the summary
    // widgets, which must exist by then. The sign-in state is watched too, since refreshSummary()
    // falls back on the signed-in user's id for the avatar.
    subscriptions_.push_back(container_.watch(profilePageProvider, this, [this](ProfilePage page) { showPage(page); }));
    subscriptions_.push_back(container_.watch(currentUserProfileProvider, this, [this](const auto&) { refreshSummary(); }));
    subscriptions_.push_back(container_.watch(authControllerProvider, this, [this](const auto&) { refreshSummary(); }));
}

void ProfileWorkspace::paintEvent(QPaintEvent*) {
    // The theme in use now, so a switch of theme repaints the whole section in the new colours.
    QPainter painter(this);
    const AppColors& colors = AppTheme::of(this).colors();
    painter.fillRect(QRect(0, 0, kNavigationWidth, height()), colors.surface);
    painter.fillRect(QRect(kNavigationWidth, 0, width() - kNavigationWidth, height()), colors.background);
}

ProfileNavEntry* ProfileWorkspace::entry(ProfilePage page) const { return entries_.at(size_t(page)); }

QString ProfileWorkspace::summaryName() const { return name_->fullText(); }
QString ProfileWorkspace::shownSummaryName() const { return name_->text(); }

// Does not build the pane itself; the provider watch does that through showPage(). The provider is
// written only when the page differs, but the refresh runs each time, so clicking the entry of the
// open page still asks for its data again.
void ProfileWorkspace::selectPage(ProfilePage page) {
    if (container_.read(profilePageProvider) != page) container_.set(profilePageProvider, page);
    refreshProfileSubmodule(container_, profilePageName(page));
}

// Marks the entries before the early return, so the highlight is right even when the pane stays.
void ProfileWorkspace::showPage(ProfilePage page) {
    for (size_t i = 0; i < entries_.size(); ++i) entries_[i]->setSelected(ProfilePage(i) == page);
    // Testing pane_ as well matters on the first call: shownPage_ may already equal the page while
    // no pane has been built.
    if (shownPage_ == page && pane_) return;
    shownPage_ = page;
    // The old pane may be the one that asked for the change: the about pane's feedback callback
    // leads through selectPage() and the provider to this point. Deleting it directly could
    // destroy an object whose handler is still running, so it is hidden, detached from the area
    // and left for the event loop to delete.
    if (pane_) {
        pane_->hide();
        pane_->setParent(nullptr);
        pane_->deleteLater();
    }
    // A pane that asks for another page goes through selectPage(), so the provider and the
    // highlight follow as they do for a click.
    pane_ = makeProfilePane(container_, page, paneArea_, [this](ProfilePage next) { selectPage(next); });
    paneArea_->layout()->addWidget(pane_);
    pane_->show();
}

// Reads everything afresh, so it does not matter which of the two watches called it. Without a
// profile the fallback name is shown, and the username and picture are cleared, so nothing of a
// previous user stays behind.
void ProfileWorkspace::refreshSummary() {
    const auto profile = container_.read(currentUserProfileProvider);
    const auto* loaded = profile.valueOrNull();
    // Points into `profile`, so it is valid only as long as that local lives.
    const UserProfile* user = loaded && *loaded ? &**loaded : nullptr;
    const QString display = user ? user->displayName() : kFallbackName;
    const QString userId = signedInUserId(container_);
    name_->setFullText(display);
    username_->setFullText(user ? user->username : QString());
    // A loaded profile can have an empty display name. The name label is then empty, but the
    // avatar gets the user id instead.
    avatar_->setName(display.isEmpty() ? userId : display);
    avatar_->setImageUrl(user ? user->avatarUrl : QString());
}

}  // namespace orvane

#include "moc_profile_workspace.cpp"
