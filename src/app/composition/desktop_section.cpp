#include "features/providers/desktop_section.h"

#include "features/providers/state_providers.h"
#include "core/utils/async.h"

namespace orvane {

QString desktopSectionName(DesktopSection section) { return QString(section.id); }

namespace {

template <typename Ref>
void workflowSubmodule(Ref& ref, const QString& view) {
    const std::optional<QString> selected = ref.read(selectedCompanyIdProvider);
    const bool hasCompany = selected && !selected->isEmpty();
    if (view == QLatin1String("todo") || view == QLatin1String("initiated")) {
        ref.invalidate(workflowListProvider(view));
    } else if (view == QLatin1String("launch") || view == QLatin1String("templates")) {
        if (!hasCompany) return;
        ref.invalidate(companyWorkflowTemplatesProvider(*selected));
        ref.invalidate(companyScopeWorkflowTemplatesProvider(*selected));
    } else if (view == QLatin1String("history")) {
        ref.invalidate(workflowBusinessHistoryProvider(hasCompany ? selected : std::nullopt));
    } else {
        ref.invalidate(workflowListProvider(QStringLiteral("todo")));
    }
}

template <typename Ref>
void allCompanyProviders(Ref& ref) {
    ref.invalidate(companiesProvider);
    ref.invalidate(companyDetailProvider);
    ref.invalidate(companyContactsProvider);
    ref.invalidate(companyMembersProvider);
    ref.invalidate(companyJoinRequestsProvider);
    ref.invalidate(companyRolesProvider);
    ref.invalidate(companyAnnouncementsProvider);
    ref.invalidate(companyStatisticsProvider);
    ref.invalidate(companyAuditLogProvider);
    ref.invalidate(companyDepartmentsProvider);
    ref.invalidate(companySubsidiariesProvider);
    ref.invalidate(companyInvitesProvider);
    ref.invalidate(companyMemberHistoryProvider);
    ref.invalidate(companyFieldConfigProvider);
    ref.invalidate(companyPermissionsProvider);
    ref.invalidate(myCompanyInvitesProvider);
    ref.invalidate(companyWorkflowTemplatesProvider);
}

template <typename Ref>
void companySubmodule(Ref& ref, const QString& id, const QString& view) {
    if (id.isEmpty()) return;
    const auto is = [&view](const char* name) { return view == QLatin1String(name); };
    if (is("overview")) {
        ref.invalidate(companyDetailProvider(id));
        ref.invalidate(companyStatisticsProvider(id));
    } else if (is("contacts")) {
        ref.invalidate(companyContactsProvider(id));
    } else if (is("members")) {
        ref.invalidate(companyMembersProvider(id));
    } else if (is("approvals")) {
        ref.invalidate(companyJoinRequestsProvider(id));
    } else if (is("departments")) {
        ref.invalidate(companyDepartmentsProvider(id));
    } else if (is("subsidiaries")) {
        ref.invalidate(companySubsidiariesProvider(id));
    } else if (is("invitations")) {
        ref.invalidate(companyInvitesProvider(id));
        ref.invalidate(myCompanyInvitesProvider);
    } else if (is("discover")) {
        // A search screen: nothing cached.
    } else if (is("roles")) {
        ref.invalidate(companyRolesProvider(id));
        ref.invalidate(companyPermissionsProvider);
    } else if (is("workflows")) {
        ref.invalidate(companyWorkflowTemplatesProvider(id));
    } else if (is("announcements")) {
        ref.invalidate(companyAnnouncementsProvider(id));
    } else if (is("history")) {
        ref.invalidate(companyMemberHistoryProvider(id));
    } else if (is("fields")) {
        ref.invalidate(companyFieldConfigProvider(id));
    } else if (is("statistics")) {
        ref.invalidate(companyStatisticsProvider(id));
    } else if (is("audit")) {
        ref.invalidate(companyAuditLogProvider(id));
    } else {
        ref.invalidate(companyDetailProvider(id));
    }
}

template <typename Ref>
void contactsSubmodule(Ref& ref, const QString& view) {
    if (view == QLatin1String("groups")) {
        ref.invalidate(groupsProvider);
    } else if (view == QLatin1String("requests")) {
        ref.invalidate(friendRequestsProvider);
    } else if (view == QLatin1String("sentRequests")) {
        ref.invalidate(sentFriendRequestsProvider);
    } else {
        ref.invalidate(friendsProvider);
    }
}

template <typename Ref>
void profileSubmodule(Ref& ref, const QString& page) {
    const auto is = [&page](const char* name) { return page == QLatin1String(name); };
    if (is("devices")) {
        ref.invalidate(accountDevicesProvider);
    } else if (is("notifications")) {
        ref.invalidate(accountSettingsProvider);
    } else if (is("feedback")) {
        ref.invalidate(myFeedbackProvider);
    } else if (is("about")) {
        ref.invalidate(accountAboutProvider);
    } else if (is("appearance") || is("storage") || is("general") || is("shortcuts") || is("plugins")) {
        // Local settings only.
    } else {
        ref.invalidate(currentUserProfileProvider);
    }
}

QCoro::Task<void> syncQuietly(std::shared_ptr<ChatRepository> chat) {
    try {
        co_await chat->syncConversations();
    } catch (...) {
    }
}

template <typename Ref>
void desktopSection(Ref& ref, DesktopSection section) {
    if (section != DesktopSection::chats) {
        // Messages that arrive while the user is elsewhere count as unread.
        ref.read(chatRepositoryProvider)->closeConversation();
    }
    // A section without cached server data has nothing to reload.
    if (section == DesktopSection::chats) {
        // An engine between sessions syncs the list itself when it starts; a sync that fails here
        // is the poll's to repeat, so neither is an error of the section switch.
        auto chat = ref.read(chatRepositoryProvider);
        if (chat->isStarted()) {
            fireAndForget(syncQuietly(std::move(chat)), QStringLiteral("syncConversations"));
        }
    } else if (section == DesktopSection::contacts) {
        ref.invalidate(friendsProvider);
        ref.invalidate(groupsProvider);
        ref.invalidate(friendRequestsProvider);
        ref.invalidate(sentFriendRequestsProvider);
    } else if (section == DesktopSection::company) {
        allCompanyProviders(ref);
    } else if (section == DesktopSection::notifications) {
        // A list the screen's first read is loading right now is not loaded a second time.
        ref.reloadSettled(interactionNoticesProvider);
        ref.invalidate(interactionUnreadCountProvider);
    } else if (section == DesktopSection::favorites) {
        ref.reloadSettled(favoritesProvider);
    } else if (section == DesktopSection::workflow) {
        for (const char* tab : {"launch", "todo", "initiated", "templates", "history"})
            workflowSubmodule(ref, QString::fromLatin1(tab));
    } else if (section == DesktopSection::profile) {
        ref.invalidate(currentUserProfileProvider);
        ref.invalidate(accountSettingsProvider);
        ref.invalidate(accountDevicesProvider);
        ref.invalidate(myFeedbackProvider);
    }
}

}  // namespace

#define ORVANE_SECTION_REFRESH(Ref)                                                                          \
    void refreshDesktopSection(Ref ref, DesktopSection section) { desktopSection(ref, section); }            \
    void refreshAllCompanyProviders(Ref ref) { allCompanyProviders(ref); }                                   \
    void refreshCompanySubmodule(Ref ref, const QString& companyId, const QString& view) {                   \
        companySubmodule(ref, companyId, view);                                                              \
    }                                                                                                        \
    void refreshWorkflowSubmodule(Ref ref, const QString& view) { workflowSubmodule(ref, view); }           \
    void refreshContactsSubmodule(Ref ref, const QString& view) { contactsSubmodule(ref, view); }           \
    void refreshProfileSubmodule(Ref ref, const QString& page) { profileSubmodule(ref, page); }
ORVANE_SECTION_REFRESH(ProviderContainer&)
ORVANE_SECTION_REFRESH(const ProviderRef&)
#undef ORVANE_SECTION_REFRESH

}  // namespace orvane
