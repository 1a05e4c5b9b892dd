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

}  // namespace orvane
