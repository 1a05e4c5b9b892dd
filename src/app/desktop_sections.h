#pragma once

// The shell's sections besides the chats, in the rail's order. A new section is one entry
// here and a folder of its own for its workspace.

#include "shell/shell_section.h"

#include <vector>

namespace orvane {

std::vector<ShellSection> desktopSections();

}  // namespace orvane
