#pragma once

#include "features/providers/desktop_section.h"
#include "core/state/provider_container.h"
#include "shell/shell_section.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
#include <QMenu>
class QVBoxLayout;
class AppAvatar;

namespace orvane {

class CompanySwitcherAnchor;

// One section button: icon, label (expanded) or tooltip (compact), selection bar, badge.
class RailButton : public QWidget {
    Q_OBJECT
public:
    RailButton(char32_t icon, QString label, std::function<void()> onTap, QWidget* parent = nullptr);

    void setExpanded(bool expanded);
    void setSelected(bool selected);
    // The badge count and the compact tooltip text.
    void setBadge(qint64 count, const QString& tooltip);

    const QString& label() const { return label_; }
    bool isExpanded() const { return expanded_; }
    bool isSelected() const { return selected_; }
    qint64 badgeCount() const { return badge_; }
    // What the badge shows ("" when hidden).
    QString badgeText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void applyTooltip();

    char32_t icon_;
    QString label_;
    QString tooltip_;
    std::function<void()> onTap_;
    bool expanded_ = false;
    bool selected_ = false;
    bool hovered_ = false;
    qint64 badge_ = 0;
};

// The realtime state: "在线" only while connected, "重连" otherwise and before any state.
class ConnectionStatus : public QWidget {
    Q_OBJECT
public:
    explicit ConnectionStatus(QWidget* parent = nullptr);
    void setOnline(bool online);
    void setExpanded(bool expanded);
    bool isOnline() const { return online_; }
    QString labelText() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool online_ = false;
    bool expanded_ = false;
};

// The signed-in user's avatar at the top of the rail and its menu: the profile pages,
// switching account and logging out.
class AccountMenuAnchor : public QWidget {
    Q_OBJECT
public:
    AccountMenuAnchor(ProviderContainer& container, QWidget* parent = nullptr);
    void setExpanded(bool expanded);
    // The name the tooltip and menu header show: the profile's display name, else "我的".
    QString nameText() const;
    // The devices row: "已在N台设备上登录" once the device list has loaded, else "登录设备".
    QString devicesText() const;
    void toggleMenu();
    QMenu* menu() const { return menu_; }

private:
    void refresh();
    // The name behind the avatar's initial: the name text, or the user id instead of "我的".
    QString avatarName() const;
    void openProfile(int page);
    void confirmAndSignOut(bool switching);

    ProviderContainer& container_;
    AppAvatar* avatar_;
    QVBoxLayout* layout_;
    QPointer<QMenu> menu_;
    bool expanded_ = false;
    std::vector<Subscription> subscriptions_;
};

// The left column of the shell.
class ApplicationRail : public QWidget {
    Q_OBJECT
public:
    static constexpr double kExpandedFrom = 100;
    // The add menu opens here, in window coordinates, whatever the rail's form.
    static constexpr QPoint kAddMenuPosition{80, 200};

    struct Callbacks {
        std::function<void()> onMyQrCode;
        std::function<void()> onDiscoverCompany;
        std::function<void()> onJoinGroup;
        std::function<void()> onScan;
    };

    // The buttons: the chats, then `sections` in their order.
    ApplicationRail(ProviderContainer& container, std::vector<ShellSection> sections, Callbacks callbacks,
                    QWidget* parent = nullptr);

    bool isExpanded() const { return expanded_; }
    // The section's button; none for a section the rail does not list.
    RailButton* button(DesktopSection section) const;
    RailButton* profileButton() const { return button(DesktopSection::profile); }
    RailButton* addButton() const { return add_; }
    ConnectionStatus* connectionStatus() const { return status_; }
    AccountMenuAnchor* accountMenu() const { return account_; }
    CompanySwitcherAnchor* companySwitcher() const { return switcher_; }
    // Opens the add menu at its fixed place; the entries' values are "friend", "myQr",
    // "company", "joinGroup" and "scan".
    QMenu* showAddMenu();
    void chooseAddEntry(const QString& value);

private:
    void applyWidth(double width);
    void applySection(DesktopSection section);
    void selectSection(DesktopSection section);

    ProviderContainer& container_;
    std::vector<ShellSection> sections_;
    Callbacks callbacks_;
    AccountMenuAnchor* account_;
    CompanySwitcherAnchor* switcher_;
    RailButton* add_;
    std::vector<std::pair<DesktopSection, RailButton*>> buttons_;
    ConnectionStatus* status_;
    bool expanded_ = false;
    std::vector<Subscription> subscriptions_;
};

}  // namespace orvane
