/*
 * Describes the sections of the desktop shell as data: identity, icon, label and callbacks.
 * Nothing is built here; the shell calls an entry's callback with a container and a parent to get
 * the workspace. Entries with a count also carry a callback that watches a provider and reports
 * numbers through `show`.
 */
#include "app/desktop_sections.h"

#include "features/providers/state_providers.h"
#include "app/composition/sync_providers.h"
#include "core/theme/app_icons.h"
#include "features/account/presentation/profile_workspace.h"
#include "features/company/presentation/company_workspace.h"
#include "features/contacts/presentation/contacts_workspace.h"
#include "features/favorites/presentation/favorites_workspace.h"
#include "features/notices/presentation/notifications_workspace.h"
#include "features/workflow/presentation/workflow_workspace.h"

namespace orvane {

namespace {

// The count of a loaded to-do list: a plain list, or the list under "list", "records" or "items".
int todoCount(const AsyncValue<Json>& list) {
    // Null while there is no loaded value, so a list still loading or failed without data counts
    // as 0.
    const Json* value = list.valueOrNull();
    if (!value) return 0;
    if (value->is_array()) return int(value->size());
    // The keys are tried in this order and the first one holding an array wins. For {"total": 12,
    // "records": [a, b, c]} the result is 3, the length of the array, not 12. With {"list": null,
    // "items": [a]} the null is passed over and the result is 1.
    for (const char* key : {"list", "records", "items"}) {
        // contains() must come before the lookup, as operator[] on a const object may not be used
        // with a missing key.
        if (value->is_object() && value->contains(key) && (*value)[key].is_array()) return int((*value)[key].size());
    }
    // Other shapes, such as a bare number or an object without these arrays, count as 0.
    return 0;
}

}  // namespace

// Builds a new list on each call. The outer callbacks capture nothing and get the container as an
// argument, so the list does not depend on how long a container lives.
std::vector<ShellSection> desktopSections() {
    std::vector<ShellSection> sections;
    // Fields are given by position. The {} after the label means no count callback, the one after
    // the workspace callback no action for the button; a field added in between would shift what
    // follows.
    sections.push_back({DesktopSection::contacts, AppIcons::kUsers, QStringLiteral("通讯录"), {},
                        [](ProviderContainer& container, QWidget* parent) -> QWidget* {
                            return new ContactsWorkspace(container, parent);
                        },
                        {}});
    sections.push_back({DesktopSection::company, AppIcons::kBuilding, QStringLiteral("公司"), {},
                        [](ProviderContainer& container, QWidget* parent) -> QWidget* {
                            return new CompanyWorkspace(container, parent);
                        },
                        {}, false, true});
    sections.push_back({DesktopSection::notifications, AppIcons::kBell, QStringLiteral("通知"),
                        [](ProviderContainer& container, QObject* owner, std::function<void(qint64)> show) {
                            // The subscription is returned, so the caller decides how long the
                            // count is followed. `show` is copied into the inner callback because
                            // that runs after this one has returned.
                            return container.watch(noticeUnreadBadgeProvider, owner,
                                                   [show](int count) { show(count); });
                        },
                        [](ProviderContainer& container, QWidget* parent) -> QWidget* {
                            return new NotificationsWorkspace(container, parent);
                        },
                        {}});
    sections.push_back({DesktopSection::favorites, AppIcons::kStar, QStringLiteral("收藏"), {},
                        [](ProviderContainer& container, QWidget* parent) -> QWidget* {
                            return new FavoritesWorkspace(container, parent);
                        },
                        {}});
    sections.push_back({DesktopSection::workflow, AppIcons::kClipboardCheck, QStringLiteral("待办"),
                        [](ProviderContainer& container, QObject* owner, std::function<void(qint64)> show) {
                            return container.watch(workflowListProvider(QStringLiteral("todo")), owner,
                                                   [show](const AsyncValue<Json>& list) { show(todoCount(list)); });
                        },
                        [](ProviderContainer& container, QWidget* parent) -> QWidget* {
                            return new WorkflowWorkspace(container, parent);
                        },
                        {}, false, true});
    // The profile sits at the rail's foot; its button opens the account page.
    sections.push_back({DesktopSection::profile, AppIcons::kUser, QStringLiteral("我的"), {},
                        [](ProviderContainer& container, QWidget* parent) -> QWidget* {
                            return new ProfileWorkspace(container, parent);
                        },
                        [](ProviderContainer& container) { container.set(profilePageProvider, ProfilePage::account); },
                        true});
    // The order of the push_back calls is the order handed to the shell.
    return sections;
}

}  // namespace orvane
