#pragma once

// How screens below the share feature (the conversation settings, the contacts' group detail)
// open a group's share-link dialog: the application hands the share feature's opener in when
// it builds the container; without it (tests, screens built alone) `open` is empty.

#include "core/state/provider.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>

class QWidget;

namespace orvane {

class ProviderContainer;

struct GroupShareOpener {
    std::function<QCoro::Task<void>(ProviderContainer& container, QWidget* context, QString groupId)> open;
};

extern const StateProvider<GroupShareOpener> groupShareOpenerProvider;

// How the share feature opens the user's received company invitations (a share link that
// leads to an invitation): the company feature's dialog, handed in by the application.
struct CompanyInvitesOpener {
    std::function<QCoro::Task<void>(ProviderContainer& container, QWidget* context)> open;
};

extern const StateProvider<CompanyInvitesOpener> companyInvitesOpenerProvider;

}  // namespace orvane
