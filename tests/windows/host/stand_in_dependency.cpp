// A library the dependent stand-in imports; the host tests place it where the application
// library's search must or must not look.
extern "C" __declspec(dllexport) int orvane_stand_in_dependency() { return 42; }
