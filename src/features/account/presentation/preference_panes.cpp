/*
 * Builds two settings panes that follow a provider instead of keeping their own truth. In the
 * notification pane each provider value goes through the frame, which gets a callback that builds
 * fresh rows. A flipped switch is saved through the shared saver, and the provider is then
 * invalidated so the rows come from what was read back. In the appearance pane a click hands the
 * mode to the theme controller, and the radio buttons are checked from the provider's value.
 */
#include "features/account/presentation/preference_panes.h"

#include "core/errors/api_error_text.h"
#include "core/theme/app_icons.h"
#include "core/utils/async.h"
#include "core/widgets/app_icon.h"
#include "features/account/presentation/settings_kit.h"
#include "features/account/state/notification_settings_saver.h"
#include "features/providers/state_providers.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

namespace orvane {

namespace {

using Switch = AccountSettings::Switch;

// Holds the label as a plain UTF-8 pointer so the table can be constexpr; rows() decodes it with
// fromUtf8.
struct SwitchTitle {
    Switch which;
    const char* title;
};
// Table order is display order. The first six entries, indexes 0 to 5, are the notification
// switches, so adding or removing one there means changing kDividerAfter too.
constexpr SwitchTitle kRows[] = {
    {Switch::notifyMessage, "接收新消息通知"},     {Switch::notifyMessageSound, "消息提示音"},
    {Switch::notifyMessagePreview, "通知显示消息内容"}, {Switch::notifyGroup, "接收群消息通知"},
    {Switch::notifyGroupAt, "群聊 @我 单独提醒"},  {Switch::notifySilentNight, "夜间免打扰"},
    {Switch::friendVerifyRequired, "加好友需要验证"}, {Switch::searchableByPhone, "可通过手机号搜索"},
    {Switch::searchableByUserId, "可通过账号搜索"}, {Switch::showOnlineStatus, "展示在线状态"},
    {Switch::allowStrangerMsg, "允许陌生人消息"},
};
// The divider stands between the notification and the privacy switches.
constexpr int kDividerAfter = 6;

struct ThemeChoice {
    ThemeMode mode;
    char32_t icon;
    const char* label;
};
// AppearancePane adds one button per entry in this order and later pairs choices_[i] with
// kThemes[i], so both must keep the same order.
constexpr ThemeChoice kThemes[] = {
    {ThemeMode::System, AppIcons::kSunMoon, "跟随系统"},
    {ThemeMode::Light, AppIcons::kSun, "浅色"},
    {ThemeMode::Dark, AppIcons::kMoon, "深色"},
};

}  // namespace

NotificationSettingsPane::NotificationSettingsPane(ProviderContainer& container, QWidget* parent)
    : QWidget(parent), container_(container),
      saver_(std::make_shared<NotificationSettingsSaver>(container.read(accountRepositoryProvider))) {
    frame_ = installPaneFrame(this, QStringLiteral("通知与隐私"), QStringLiteral("notificationSettingsPane"));
    subscription_ = container_.watch(accountSettingsProvider, this, [this](const AsyncValue<AccountSettings>& value) {
        // A value can be present while a reload is still running. The saver is told that things
        // have settled only when the value is no longer loading.
        if (value.hasValue() && !value.isLoading()) saver_->settled();
        frame_->showAsync<AccountSettings>(
            value, [this](const AccountSettings& settings) { return rows(settings); },
            [this] { container_.invalidate(accountSettingsProvider); });
    });
}

QWidget* NotificationSettingsPane::rows(const AccountSettings& settings) {
    // This copy is the base that turn() hands to the saver; until it is set, turn() does nothing.
    shown_ = settings;
    PaneRows rows(frame_);
    QWidget* body = rows.body();
    int at = 0;
    for (const SwitchTitle& row : kRows) {
        // The index is compared before it is incremented: at the seventh row it is 6, so the
        // divider goes in just above friendVerifyRequired.
        if (at++ == kDividerAfter) rows.add(paneDivider(body));
        const Switch which = row.which;
        auto* line = new SwitchRow(QString::fromUtf8(row.title), settings.get(which),
                                   [this, which](bool value) { turn(which, value); }, {}, body);
        // Tags the line with its switch so that row() can find it again among the child widgets.
        line->setProperty("switchIndex", int(which));
        rows.add(line);
    }
    return body;
}

SwitchRow* NotificationSettingsPane::row(Switch which) const {
    for (SwitchRow* line : findChildren<SwitchRow*>())
        if (line->property("switchIndex").toInt() == int(which)) return line;
    return nullptr;
}

// Starts a save and returns at once. The coroutine may outlast the pane, so it holds the saver by
// shared pointer, the pane by QPointer and the settings as a copy. The provider is invalidated
// only when the saver has no save running, so of several quick flips the last to finish triggers
// the read-back.
void NotificationSettingsPane::turn(Switch which, bool value) {
    if (!shown_) return;
    QPointer<NotificationSettingsPane> self(this);
    auto saver = saver_;
    const AccountSettings shown = *shown_;
    ProviderContainer* container = &container_;
    fireAndForget(
        [self, saver, shown, which, value, container]() -> QCoro::Task<void> {
            std::optional<QString> failure;
            try {
                co_await saver->save(shown, which, value);
            } catch (const std::exception& error) {
                failure = paneActionError(error, QStringLiteral("保存设置失败"));
            }
            // The pane may have been destroyed during the save; its frame must not be touched
            // then.
            if (!self) co_return;
            self->frame_->showError(failure.value_or(QString()));
            // The switch moves once the settings were read back; after a failure the read-back
            // shows what the server kept of the saves before it.
            if (!saver->saving()) container->invalidate(accountSettingsProvider);
        },
        QStringLiteral("notification settings"));
}

AppearancePane::AppearancePane(ProviderContainer& container, QWidget* parent) : QWidget(parent), container_(container) {
    frame_ = installPaneFrame(this, QStringLiteral("外观"), QStringLiteral("appearancePane"));
    auto* body = new QWidget(frame_);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(22, 16, 22, 16);
    auto* group = new QButtonGroup(body);
    for (const ThemeChoice& theme : kThemes) {
        auto* row = new QHBoxLayout();
        row->addWidget(new AppIcon(theme.icon, 18, std::nullopt, body));
        auto* choice = new QRadioButton(QString::fromUtf8(theme.label), body);
        choice->setObjectName(QStringLiteral("theme_") + ThemeModeController::modeName(theme.mode));
        group->addButton(choice);
        const ThemeMode mode = theme.mode;
        // Uses clicked, which setChecked() does not emit, so the provider callback below can check
        // buttons without writing the mode back.
        connect(choice, &QRadioButton::clicked, this, [this, mode] {
            auto holder = container_.holder(themeModeProvider);
            fireAndForget(holder->controller().setMode(mode), QStringLiteral("theme mode"));
        });
        row->addWidget(choice, 1);
        column->addLayout(row);
        choices_.append(choice);
    }
    column->addStretch(1);
    frame_->setBody(body);
    subscription_ = container_.watch(themeModeProvider, this, [this](ThemeMode mode) {
        // The button group is exclusive, so checking one button unchecks the old one. Going from
        // Light to Dark, setChecked(false) on Light has no effect while it is the checked button;
        // setChecked(true) on Dark then clears it.
        for (int i = 0; i < choices_.size(); ++i) choices_[i]->setChecked(kThemes[i].mode == mode);
    });
}

// Gives null for an index outside the list.
QRadioButton* AppearancePane::choice(int index) const { return choices_.value(index); }

}  // namespace orvane

#include "moc_preference_panes.cpp"
