#pragma once

// Whether the window system blends a translucent window over what lies beneath it. Without
// that (an X display with no compositing manager) the transparent margin of a pop-up that
// draws its own shadow shows black, so such pop-ups draw an opaque panel without a shadow.

#include <functional>

namespace orvane {

bool windowsComposited();

// Replaces the answer (tests); an empty function restores the window system's.
void setWindowsCompositedProbe(std::function<bool()> probe);

}  // namespace orvane
