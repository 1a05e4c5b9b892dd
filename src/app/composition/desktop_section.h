#pragma once

// The shell's sections and the one place that knows which cached providers belong to which
// section and to which view inside a workspace. A refresh only invalidates; the providers
// reload as they are watched.

#include "core/state/provider_container.h"

#include <QString>

namespace orvane {

enum class DesktopSection { chats, contacts, company, notifications, favorites, workflow, profile };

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
