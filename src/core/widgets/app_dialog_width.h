#pragma once

namespace orvane {

// The width a small dialog (a confirmation, a one-field prompt) has at least, wherever it is
// opened from: its text and buttons are not squeezed to their own width.
inline constexpr int kAppDialogMinimumWidth = 380;

}  // namespace orvane
