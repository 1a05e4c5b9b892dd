#pragma once

// The profile section: the signed-in user's summary and the eleven page entries on the left,
// the selected page's pane on the right. Every tap on an entry reloads that page's data.

#include "core/state/provider_container.h"
#include "features/providers/state_providers.h"

#include <QPointer>
#include <QWidget>

#include <functional>

#include <vector>

class AppAvatar;
class AppElidedLabel;
class QLabel;

namespace orvane {

class ProfileNavEntry;

class ProfileWorkspace : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNavigationWidth = 248;
    explicit ProfileWorkspace(ProviderContainer& container, QWidget* parent = nullptr);

    // Selecting a page in the navigation: sets the page when it differs, reloads its data always.
    void selectPage(ProfilePage page);
    QWidget* currentPane() const { return pane_; }
    ProfileNavEntry* entry(ProfilePage page) const;
    QString summaryName() const;
    // The name as drawn: cut with "…" when the column is too narrow.
    QString shownSummaryName() const;

    static QString pageLabel(ProfilePage page);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showPage(ProfilePage page);
    void refreshSummary();

    ProviderContainer& container_;
    QWidget* paneArea_;
    QPointer<QWidget> pane_;
    std::optional<ProfilePage> shownPage_;
    std::vector<ProfileNavEntry*> entries_;
    AppAvatar* avatar_;
    AppElidedLabel* name_;
    AppElidedLabel* username_;
    std::vector<Subscription> subscriptions_;
};

// One entry of the navigation: an icon in a tinted square and the label; the selected entry
// is highlighted with an accent bar at its left edge.
class ProfileNavEntry : public QWidget {
    Q_OBJECT
public:
    ProfileNavEntry(char32_t icon, const QString& label, std::function<void()> onTap, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QString label() const { return label_; }
    void tap() { onTap_(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString label_;
    std::function<void()> onTap_;
    QLabel* text_;
    bool selected_ = false;
    bool hovered_ = false;
};

// The pane shown for a page (the pages that come later show a placeholder); `select` moves
// the workspace to another page (the about pane's feedback link).
QWidget* makeProfilePane(ProviderContainer& container, ProfilePage page, QWidget* parent,
                         std::function<void(ProfilePage)> select = {});

}  // namespace orvane
