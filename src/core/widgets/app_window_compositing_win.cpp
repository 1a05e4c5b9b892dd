namespace orvane {

// Desktop composition is always on from Windows 8.
bool platformWindowsComposited() { return true; }

}  // namespace orvane
