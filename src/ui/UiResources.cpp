#include "UiResources.h"

#include <QtGlobal>

// Q_INIT_RESOURCE must be used outside any namespace.
void InitUiResources() {
  static const bool done = [] {
    Q_INIT_RESOURCE(ui_images);
    Q_INIT_RESOURCE(images);
    return true;
  }();
  (void)done;
}
