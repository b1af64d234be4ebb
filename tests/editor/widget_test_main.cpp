#include "WidgetTestMain.h"

int main(int argc, char** argv) {
  return editor_test::RunWidgetTests(argc, argv);
}

// Under the sanitizers: Qt's offscreen platform and the web engine keep allocations until the
// process ends (nothing of ours is involved); their frames are found only with full unwinding.
// Weak, so that a suite that also links the viewer's test support (which says the same) links.
extern "C" __attribute__((weak)) const char* __asan_default_options() {
  return "fast_unwind_on_malloc=0";
}
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libQt5WebEngineCore.so\nleak:libqoffscreen.so\n";
}
