#pragma once

// The shell's sections and the one place that knows which cached providers belong to which
// section and to which view inside a workspace. A refresh only invalidates; the providers
// reload as they are watched.

#include "core/state/provider_container.h"

#include <QLatin1String>
#include <QString>

namespace orvane {

// A section of the shell, named by its id. The shell only compares sections, so a new one
// is a new id and an entry in the composition root's section list. Ids are string literals.
struct DesktopSection {
    QLatin1String id;

    constexpr explicit DesktopSection(const char* sectionId) : id(sectionId) {}
    friend bool operator==(const DesktopSection& a, const DesktopSection& b) { return a.id == b.id; }

    static const DesktopSection chats;
    static const DesktopSection contacts;
    static const DesktopSection company;
    static const DesktopSection notifications;
    static const DesktopSection favorites;
    static const DesktopSection workflow;
    static const DesktopSection profile;
};
inline constexpr DesktopSection DesktopSection::chats{"chats"};
inline constexpr DesktopSection DesktopSection::contacts{"contacts"};
inline constexpr DesktopSection DesktopSection::company{"company"};
inline constexpr DesktopSection DesktopSection::notifications{"notifications"};
inline constexpr DesktopSection DesktopSection::favorites{"favorites"};
inline constexpr DesktopSection DesktopSection::workflow{"workflow"};
inline constexpr DesktopSection DesktopSection::profile{"profile"};

QString desktopSectionName(DesktopSection section);

// Each takes the container of the calling screen or a provider's ref.
#define ORVANE_SECTION_REFRESH(Ref)                                                                    \
    void refreshDesktopSection(Ref ref, DesktopSection section);                                       \
    void refreshAllCompanyProviders(Ref ref);                                                          \
    void refreshCompanySubmodule(Ref ref, const QString& companyId, const QString& view);              \
    void refreshWorkflowSubmodule(Ref ref, const QString& view);                                       \
    void refreshContactsSubmodule(Ref ref, const QString& view);                                       \
    void refreshProfileSubmodule(Ref ref, const QString& page);
ORVANE_SECTION_REFRESH(ProviderContainer&)
ORVANE_SECTION_REFRESH(const ProviderRef&)
#undef ORVANE_SECTION_REFRESH

}  // namespace orvane
