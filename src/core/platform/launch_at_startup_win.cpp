// Start at login on Windows: a thin Qt adapter over the registry unit.

#include "core/platform/launch_at_startup.h"

#include "core/platform/launch_at_startup_registry.h"

#include <string>

namespace {

// Keeps the name and command given to configure and passes them to the registry functions. Before
// configure the name is empty, so enabling and disabling do nothing and isEnabled gives false.
class WindowsLaunchAtStartup : public LaunchAtStartup {
public:
    void configure(const QString& entryName, const QString& command) override {
        name_ = entryName.toStdWString();
        command_ = command.toStdWString();
    }

    QCoro::Task<void> enable() override {
        // The registry work runs without suspending, so it is done by the time the task is
        // returned.
        launch_at_startup_registry::enable(name_, command_);
        co_return;
    }

    QCoro::Task<void> disable() override {
        launch_at_startup_registry::disable(name_);
        co_return;
    }

    QCoro::Task<bool> isEnabled() override { co_return launch_at_startup_registry::isEnabled(name_, command_); }

private:
    std::wstring name_;
    std::wstring command_;
};

}  // namespace

std::unique_ptr<LaunchAtStartup> LaunchAtStartup::createPlatform() { return std::make_unique<WindowsLaunchAtStartup>(); }
