/*
 * Builds and paints the rail: the account avatar and its menu, the company switcher, the add
 * button, the section buttons and the connection state. State comes in through provider watches,
 * and ApplicationRail passes width, current section, unread counts and realtime state on to its
 * child widgets. A click goes the other way: it writes desktopSectionProvider, and the highlight
 * moves when the watch on that provider calls applySection. The child widgets must exist before
 * the watches are registered, because the callbacks use them directly. Menu entries and coroutines
 * hold QPointers, as they can outlive the widget that started them.
 */
#include "shell/application_rail.h"

#include "features/company/presentation/company_switcher.h"

#include "app/composition/sync_providers.h"
#include "core/theme/app_icons.h"
#include "core/theme/app_theme.h"
#include "core/utils/async.h"
#include "core/widgets/app_avatar.h"
#include "core/widgets/app_avatar_theme.h"
#include "core/widgets/app_icon.h"
#include "core/widgets/app_plain_text.h"
#include "features/providers/state_providers.h"
#include "shell/conversation_list_model.h"
#include "shell/shell_widgets.h"

#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace orvane {

namespace {

constexpr int kExpandedButtonHeight = 40;
constexpr int kCompactBox = 40;
constexpr int kExpandedIconBox = 28;
constexpr int kBarWidth = 3;
constexpr int kBarExpanded = 28;
constexpr int kBarCompact = 22;
// Sizes the icon and also places the badge, which sits on the icon's top right corner, so a change
// here moves both.
constexpr qreal kRailIconSize = 20;
constexpr int kAvatarSize = 40;
// Fixed colours, not taken from the theme, so the state looks the same in light and dark.
const QColor kOnline(0x24, 0xA1, 0x48);
const QColor kReconnecting(0xF1, 0xC2, 0x1B);

// The tooltip of a counted button: the label, or the label with the full count.
QString countedTooltip(const QString& label, qint64 count) {
    // A count of 5 turns "消息" into "消息（5）"; zero or a negative count leaves the plain label.
    return count > 0 ? label + QStringLiteral("（") + QString::number(count) + QStringLiteral("）") : label;
}

}  // namespace

// ---- rail button ----

RailButton::RailButton(char32_t icon, QString label, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), icon_(icon), label_(std::move(label)), tooltip_(label_), onTap_(std::move(onTap)) {
    // tooltip_ is copied from the member label_, since the parameter has been moved from by then.
    // This relies on label_ being declared before tooltip_ in the class.
    setCursor(Qt::PointingHandCursor);
    // ApplicationRail replaces this name on its section buttons; the add button keeps the one
    // built from its label.
    setObjectName(QStringLiteral("railButton_") + label_);
    applyTooltip();
}

// 120x40 when expanded and 40x44 when compact. Any change of expanded_ must be followed by
// updateGeometry() so that the layout asks again.
QSize RailButton::sizeHint() const {
    return expanded_ ? QSize(120, kExpandedButtonHeight) : QSize(kCompactBox, kCompactBox + 4);
}

// The flag is set before applyTooltip(), which reads it to decide whether a tooltip is wanted.
void RailButton::setExpanded(bool expanded) {
    if (expanded == expanded_) return;
    expanded_ = expanded;
    applyTooltip();
    updateGeometry();
    update();
}

void RailButton::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

// The tooltip text is stored even while the button is expanded and shows none, so it is ready once
// the rail turns compact.
void RailButton::setBadge(qint64 count, const QString& tooltip) {
    badge_ = count;
    tooltip_ = tooltip;
    applyTooltip();
    update();
}

QString RailButton::badgeText() const { return unreadBadgeText(badge_); }

// An expanded button already paints its label, so its tooltip is emptied, and Qt shows nothing for
// an empty one.
void RailButton::applyTooltip() { setToolTip(expanded_ ? QString() : tooltip_); }

// Acts on release, and only inside the button, so a press can be called off by dragging out before
// letting go. Other mouse buttons and an empty onTap_ do nothing.
void RailButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_) onTap_();
}

void RailButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    update();
}

void RailButton::leaveEvent(QEvent*) {
    hovered_ = false;
    update();
}

// Paints back to front: tint, selection bar, label, icon, badge. The badge comes last because it
// overlaps the icon.
void RailButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::of(this);
    const AppColors& c = theme.colors();
    const QRectF inner = QRectF(rect()).adjusted(6, 2, -6, -2);
    if (selected_ || hovered_) {
        QColor tint = selected_ ? c.primary : c.onSurface;
        // Alpha is out of 255. Selection wins over hover and gets a stronger tint on dark themes
        // (50 against 28); hover alone uses 18.
        tint.setAlpha(selected_ ? (theme.isDark() ? 50 : 28) : 18);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(inner, 8, 8);
    }
    if (selected_) {
        // The bar is centred on the button's height: at 40 high the expanded bar of 28 starts at y
        // 6, at 44 high the compact bar of 22 starts at y 11.
        const int bar = expanded_ ? kBarExpanded : kBarCompact;
        painter.fillRect(QRectF(0, (height() - bar) / 2.0, kBarWidth, bar), c.primary);
    }
    const QColor ink = selected_ ? c.primary : c.onSurfaceVariant;
    QRectF iconBox;
    if (expanded_) {
        // With inner.left() at 6 the icon box spans x 12 to 40, so the label starts at 48. In a
        // button 200 wide, inner ends at 194 and the text box is 194 - 40 - 12 = 142 wide, ending
        // at 190, 4 pixels before the tint's edge.
        iconBox = QRectF(inner.left() + 6, (height() - kExpandedIconBox) / 2.0, kExpandedIconBox, kExpandedIconBox);
        QFont font = theme.font(AppTextRole::BodyMedium);
        font.setWeight(selected_ ? QFont::DemiBold : QFont::Normal);
        painter.setFont(font);
        painter.setPen(selected_ ? c.primary : c.onSurface);
        const QRectF textBox(iconBox.right() + 8, 0, inner.right() - iconBox.right() - 12, height());
        // The label is shortened with the metrics of the font just set, as the selected weight is
        // wider than the normal one.
        painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                         elidedShownLine(QFontMetrics(font), label_, Qt::ElideRight, int(textBox.width())));
    } else {
        iconBox = QRectF((width() - kCompactBox) / 2.0, (height() - kCompactBox) / 2.0, kCompactBox, kCompactBox);
    }
    AppIcon::paint(painter, iconBox, icon_, kRailIconSize, ink);
    const QString badge = badgeText();
    if (!badge.isEmpty()) {
        QFont font = theme.font(AppTextRole::LabelSmall);
        font.setPointSizeF(10);
        font.setBold(true);
        // One character gets at least 16, which with the height of 16 and radius 8 makes a circle.
        // Longer text gets at least 20, or its own width plus 8: text 18 wide gives a pill of 26.
        const int w = qMax(badge.size() > 1 ? 20 : 16, QFontMetrics(font).horizontalAdvance(badge) + 8);
        // The pill is centred on the icon's top right corner. In a 40x44 compact button the icon
        // centre is (20, 22), the corner (30, 12), and a 16 wide pill covers x 22 to 38 and y 4 to
        // 20.
        const QPointF corner(iconBox.center().x() + kRailIconSize / 2, iconBox.center().y() - kRailIconSize / 2);
        const QRectF pill(corner.x() - w / 2.0, corner.y() - 8, w, 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(theme.colors().error);
        painter.drawRoundedRect(pill, 8, 8);
        painter.setPen(Qt::white);
        painter.setFont(font);
        painter.drawText(pill, Qt::AlignCenter, badge);
    }
}

// ---- connection status ----

ConnectionStatus::ConnectionStatus(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("connectionStatus"));
    // Goes through the setter although online_ is already false, because the setter also sets the
    // tooltip.
    setOnline(false);
}

QString ConnectionStatus::labelText() const { return online_ ? QStringLiteral("在线") : QStringLiteral("重连"); }

void ConnectionStatus::setOnline(bool online) {
    online_ = online;
    setToolTip(online ? QStringLiteral("已连接") : QStringLiteral("网络连接已断开，正在重试…"));
    update();
}

void ConnectionStatus::setExpanded(bool expanded) {
    expanded_ = expanded;
    updateGeometry();
    update();
}

QSize ConnectionStatus::sizeHint() const { return expanded_ ? QSize(120, 28) : QSize(kCompactBox, kCompactBox); }

// The dot and the text share one colour. Expanded puts them side by side, compact stacks them in
// the 40x40 box.
void ConnectionStatus::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppTheme& theme = AppTheme::of(this);
    const QColor colour = online_ ? kOnline : kReconnecting;
    QFont font = theme.font(AppTextRole::BodySmall);
    painter.setFont(font);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    if (expanded_) {
        // The dot spans x 18 to 26 and the text starts at 32, which leaves a gap of 6.
        painter.drawEllipse(QRectF(18, height() / 2.0 - 4, 8, 8));
        painter.setPen(colour);
        painter.drawText(QRectF(32, 0, width() - 32, height()), Qt::AlignLeft | Qt::AlignVCenter, labelText());
    } else {
        const qreal x = width() / 2.0;
        // The dot covers y 8 to 16 and the text starts at 18, in a smaller font so that it fits
        // the narrow column.
        painter.drawEllipse(QRectF(x - 4, 8, 8, 8));
        font.setPointSizeF(8);
        painter.setFont(font);
        painter.setPen(colour);
        painter.drawText(QRectF(0, 18, width(), height() - 18), Qt::AlignHCenter | Qt::AlignTop, labelText());
    }
}

// ---- account menu ----

AccountMenuAnchor::AccountMenuAnchor(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container) {
    setObjectName(QStringLiteral("accountMenuAnchor"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    // Starts without a name or picture; refresh() fills them in from the profile and the session.
    avatar_ = new AppAvatar(QString(), QString(), kAvatarSize, AppTheme::of(parent).colors().primary, false,
                            [this] { toggleMenu(); }, this);
    followThemeColor(avatar_, &AppColors::primary);
    avatar_->setCursor(Qt::PointingHandCursor);
    layout_->addWidget(avatar_, 0, Qt::AlignHCenter);
    subscriptions_.push_back(container_.watch(currentUserProfileProvider, this, [this](const auto&) { refresh(); }));
    subscriptions_.push_back(container_.watch(accountDevicesProvider, this, [this](const auto&) { refresh(); }));
}

// The margin of 12 and the left alignment apply to the expanded form only; the compact form
// centres the avatar in the full width.
void AccountMenuAnchor::setExpanded(bool expanded) {
    expanded_ = expanded;
    layout_->setContentsMargins(expanded ? 12 : 0, 0, expanded ? 12 : 0, 0);
    layout_->setAlignment(avatar_, expanded ? Qt::AlignLeft : Qt::AlignHCenter);
}

// Falls back to "我的" in three cases: the profile has not loaded, it loaded without a value, or its
// display name is empty. The two checks on `loaded` tell the first two apart from a usable
// profile.
QString AccountMenuAnchor::nameText() const {
    const auto profile = container_.read(currentUserProfileProvider);
    if (const auto* loaded = profile.valueOrNull(); loaded && *loaded) {
        const QString name = (*loaded)->displayName();
        if (!name.isEmpty()) return name;
    }
    return QStringLiteral("我的");
}

// The fallback name is the same for everyone, so the user id stands in for it when there is a
// session. Without a session the fallback stays.
QString AccountMenuAnchor::avatarName() const {
    const QString name = nameText();
    const AuthState auth = container_.read(authControllerProvider);
    return name == QStringLiteral("我的") && auth.session ? auth.session->userId() : name;
}

QString AccountMenuAnchor::devicesText() const {
    const auto devices = container_.read(accountDevicesProvider);
    if (const auto* list = devices.valueOrNull())
        return QStringLiteral("已在") + QString::number(list->size()) + QStringLiteral("台设备上登录");
    return QStringLiteral("登录设备");
}

// avatarUrl starts empty and is set in every case, so a profile that goes away also clears the
// earlier picture.
void AccountMenuAnchor::refresh() {
    guarded(QStringLiteral("account menu"), [this] {
        const auto profile = container_.read(currentUserProfileProvider);
        QString avatarUrl;
        if (const auto* loaded = profile.valueOrNull(); loaded && *loaded) avatarUrl = (*loaded)->avatarUrl;
        avatar_->setName(avatarName());
        avatar_->setImageUrl(avatarUrl);
        avatar_->setToolTip(plainToolTip(nameText()));
    });
}

// A click on the avatar closes an open menu; otherwise a new menu is built from the current
// provider values. An open menu therefore keeps the texts it was built with.
void AccountMenuAnchor::toggleMenu() {
    if (menu_ && menu_->isVisible()) {
        menu_->close();
        return;
    }
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("accountMenu"));
    // Closing deletes the menu, which resets the QPointer menu_ to null. Code that uses menu_ must
    // check it first.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setMinimumWidth(280);
    menu->setMaximumSize(300, 520);
    QString subtitle;
    QString avatarUrl;
    // Kept in a local: the loaded profile lives inside the value that `read` returns.
    const auto profile = container_.read(currentUserProfileProvider);
    if (const auto* loaded = profile.valueOrNull(); loaded && *loaded) {
        // The signature is the second line of the header; one that is empty or only spaces gives
        // way to the username.
        subtitle = (*loaded)->signature.trimmed();
        if (subtitle.isEmpty()) subtitle = (*loaded)->username;
        avatarUrl = (*loaded)->avatarUrl;
    }
    // The entries hold a QPointer and not `this`, and check it before they act, in case the anchor
    // has been destroyed.
    QPointer<AccountMenuAnchor> self(this);
    // Returns one handler per page, each with its own copy of the page, so nothing refers to this
    // function's locals after it returns.
    auto page = [self](ProfilePage p) {
        return [self, p] {
            if (self) self->openProfile(int(p));
        };
    };
    addMenuProfileRow(menu, nameText(), subtitle, avatarName(), avatarUrl, page(ProfilePage::account),
                      QStringLiteral("accountMenuHeader"));
    menu->addSeparator();
    addMenuRow(menu, AppIcons::kMonitorSmartphone, devicesText(), {}, page(ProfilePage::devices));
    addMenuRow(menu, AppIcons::kPalette, QStringLiteral("外观"), {}, page(ProfilePage::appearance));
    addMenuRow(menu, AppIcons::kCircleHelp, QStringLiteral("帮助与反馈"), {}, page(ProfilePage::feedback));
    addMenuRow(menu, AppIcons::kShieldCheck, QStringLiteral("设置与隐私"), {}, page(ProfilePage::notifications));
    menu->addSeparator();
    addMenuRow(menu, AppIcons::kRepeat, QStringLiteral("切换账号"), {}, [self] {
        if (self) self->confirmAndSignOut(true);
    });
    addMenuRow(menu, AppIcons::kLogOut, QStringLiteral("退出登录"), {}, [self] {
        if (self) self->confirmAndSignOut(false);
    }, true);
    menu->addSeparator();
    addMenuRow(menu, AppIcons::kInfo, QStringLiteral("关于"), {}, page(ProfilePage::about));
    menu_ = menu;
    // popup() returns at once and does not wait for a choice, so menu_ is set before it and the
    // entries run later from the event loop.
    menu->popup(avatar_->mapToGlobal(QPoint(0, avatar_->height() + 8)));
}

// The page is written before the section, so whatever reacts to the section change already reads
// the new page.
void AccountMenuAnchor::openProfile(int page) {
    if (menu_) menu_->close();
    container_.set(profilePageProvider, ProfilePage(page));
    container_.set(desktopSectionProvider, DesktopSection::profile);
}

void AccountMenuAnchor::confirmAndSignOut(bool switching) {
    if (menu_) menu_->close();
    QPointer<AccountMenuAnchor> self(this);
    // The lambda captures nothing and takes its values as parameters, which are copied into the
    // coroutine frame. Captures would live in the lambda object, which is gone when this function
    // returns while the question is still open.
    auto run = [](QPointer<AccountMenuAnchor> self, bool switching) -> QCoro::Task<void> {
        const QString title = switching ? QStringLiteral("切换账号") : QStringLiteral("退出登录");
        const QString text = switching ? QStringLiteral("将退出当前账号并返回登录页，以便登录其他账号。")
                                       : QStringLiteral("确定退出当前账号？");
        const QString confirm = switching ? QStringLiteral("继续") : QStringLiteral("退出");
        // Signing out ends the session and what it holds on screen: Enter must not do it.
        const bool yes = co_await askConfirmation(self, title, text, confirm, true);
        // The anchor may be destroyed while the question is open, so `self` is checked again
        // before container_ is reached through it.
        if (!yes || !self) co_return;
        ProviderContainer& container = self->container_;
        // The selected conversation is cleared before the logout, so it does not stay selected
        // while the session ends.
        container.set(selectedConversationProvider, std::optional<Conversation>{});
        // The holder stays in a local of the coroutine, so it is kept for as long as logout() is
        // awaited.
        auto holder = container.holder(authControllerProvider);
        if (AuthController* controller = holder->controller()) co_await controller->logout();
    };
    fireAndForget(run(self, switching), QStringLiteral("account menu sign-out"));
}

// ---- rail ----

ApplicationRail::ApplicationRail(ProviderContainer& container, std::vector<ShellSection> sections, Callbacks callbacks,
                                 QWidget* parent)
    : QWidget(parent), container_(container), sections_(std::move(sections)), callbacks_(std::move(callbacks)) {
    setObjectName(QStringLiteral("applicationRail"));
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 14, 0, 12);
    layout->setSpacing(4);
    account_ = new AccountMenuAnchor(container_, this);
    layout->addWidget(account_);
    switcher_ = new CompanySwitcherAnchor(container_, false, this);
    layout->addWidget(switcher_);
    layout->addSpacing(8);
    add_ = new RailButton(AppIcons::kPlus, QStringLiteral("添加"), [this] { showAddMenu(); }, this);
    layout->addWidget(add_);
    // Creates the button and records it in buttons_, which button(), applyWidth() and
    // applySection() go through. A section button made without it would miss width and selection
    // changes.
    auto addButton = [this](DesktopSection section, char32_t icon, const QString& name) {
        auto* button = new RailButton(icon, name, [this, section] { selectSection(section); }, this);
        button->setObjectName(QStringLiteral("rail_") + desktopSectionName(section));
        buttons_.emplace_back(section, button);
        return button;
    };
    // The chats are the shell's own section and come first.
    layout->addWidget(addButton(DesktopSection::chats, AppIcons::kMessageCircle, QStringLiteral("消息")));
    // sections_ is walked twice: entries without `foot` go above the stretch, the others below the
    // connection status. Each entry thus gets exactly one button, and both groups keep their given
    // order.
    for (const ShellSection& section : sections_) {
        if (!section.foot) layout->addWidget(addButton(section.id, section.icon, section.name));
    }
    layout->addStretch(1);
    status_ = new ConnectionStatus(this);
    layout->addWidget(status_);
    for (const ShellSection& section : sections_) {
        if (section.foot) layout->addWidget(addButton(section.id, section.icon, section.name));
    }

    // Registered after all child widgets are in place, because these callbacks use account_,
    // status_ and buttons_ without a null check.
    subscriptions_.push_back(container_.watch(railWidthProvider, this, [this](double width) { applyWidth(width); }));
    subscriptions_.push_back(
        container_.watch(desktopSectionProvider, this, [this](DesktopSection section) { applySection(section); }));
    subscriptions_.push_back(container_.watch(chatUnreadBadgeProvider, this, [this](qint64 count) {
        button(DesktopSection::chats)->setBadge(count, countedTooltip(QStringLiteral("消息"), count));
    }));
    for (const ShellSection& section : sections_) {
        if (!section.badge) continue;
        // Cannot be null, as the two loops above made a button for each section. The button is
        // also handed over as the context, and the callback copies the name so that it does not
        // refer to the loop variable.
        RailButton* counted = button(section.id);
        subscriptions_.push_back(section.badge(container_, counted, [counted, name = section.name](qint64 count) {
            counted->setBadge(count, countedTooltip(name, count));
        }));
    }
    subscriptions_.push_back(container_.watch(realtimeStateProvider, this, [this](const AsyncValue<RealtimeState>& s) {
        // Before a first value arrives there is nothing to compare, which counts as not connected,
        // like any state other than `connected`.
        status_->setOnline(s.valueOrNull() && *s.valueOrNull() == RealtimeState::connected);
    }));
}

// Returns the first match, so if `sections` also listed the chats, the lookup would still find the
// button added first.
RailButton* ApplicationRail::button(DesktopSection section) const {
    for (const auto& [s, b] : buttons_) {
        if (s == section) return b;
    }
    return nullptr;
}

// The unrounded width decides the form: 100 is expanded and 72 compact, while 99.6 is set to 100
// pixels and stays compact. The form is passed to each child, since none of them works it out from
// its own width.
void ApplicationRail::applyWidth(double width) {
    setFixedWidth(qRound(width));
    expanded_ = width >= kExpandedFrom;
    account_->setExpanded(expanded_);
    switcher_->setExpanded(expanded_);
    add_->setExpanded(expanded_);
    for (const auto& [s, b] : buttons_) b->setExpanded(expanded_);
    status_->setExpanded(expanded_);
}

// Sets the state on each button, so the former selection is cleared in the same pass. A section
// without a button leaves none selected.
void ApplicationRail::applySection(DesktopSection section) {
    for (const auto& [s, b] : buttons_) b->setSelected(s == section);
}

// The section's own hook runs before the switch, also when the section is already current. The
// highlight is not touched here but follows from the provider watch.
void ApplicationRail::selectSection(DesktopSection section) {
    for (const ShellSection& entry : sections_) {
        if (entry.id == section && entry.onSelect) entry.onSelect(container_);
    }
    container_.set(desktopSectionProvider, section);
}

// Builds a new menu on each call. It deletes itself on closing, so the returned pointer is valid
// only until then.
QMenu* ApplicationRail::showAddMenu() {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("addMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<ApplicationRail> self(this);
    const struct {
        const char* value;
        char32_t icon;
        const char* title;
        const char* subtitle;
    } kEntries[] = {{"friend", AppIcons::kUserPlus, "添加好友", "通过账号/昵称搜索"},
                    {"myQr", AppIcons::kQrCode, "我的二维码", "分享二维码名片"},
                    {"company", AppIcons::kBuilding, "搜索公司", "发现并加入公司"},
                    {"joinGroup", AppIcons::kUsers, "加入群聊", "搜索群聊加入"},
                    {"scan", AppIcons::kScanLine, "扫描二维码", "从图片文件识别"}};
    for (const auto& entry : kEntries) {
        // The value is plain ASCII, while title and subtitle hold Chinese text and have to be
        // decoded as UTF-8. The value is also the end of the entry's object name, as in
        // "addMenu_scan".
        const QString value = QString::fromLatin1(entry.value);
        addMenuRow(menu, entry.icon, QString::fromUtf8(entry.title), QString::fromUtf8(entry.subtitle),
                   [self, value] {
                       if (self) self->chooseAddEntry(value);
                   },
                   false, QStringLiteral("addMenu_") + value);
    }
    menu->popup(window()->mapToGlobal(kAddMenuPosition));
    return menu;
}

// Does nothing while the add button is not visible, which includes any hidden parent. "friend"
// switches to the contacts section, hook included; the other values run a callback if one was
// given, and an unknown value is ignored.
void ApplicationRail::chooseAddEntry(const QString& value) {
    if (!add_->isVisible()) return;
    if (value == QLatin1String("friend")) {
        selectSection(DesktopSection::contacts);
    } else if (value == QLatin1String("myQr")) {
        if (callbacks_.onMyQrCode) callbacks_.onMyQrCode();
    } else if (value == QLatin1String("company")) {
        if (callbacks_.onDiscoverCompany) callbacks_.onDiscoverCompany();
    } else if (value == QLatin1String("joinGroup")) {
        if (callbacks_.onJoinGroup) callbacks_.onJoinGroup();
    } else if (value == QLatin1String("scan")) {
        if (callbacks_.onScan) callbacks_.onScan();
    }
}

}  // namespace orvane

#include "moc_application_rail.cpp"
