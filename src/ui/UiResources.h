#pragma once

// Registers the images of the forms (the window's own and the viewer's). The libraries are
// static, so their resources are registered by hand; call before building any form. Safe to call
// more than once.
void InitUiResources();
