#pragma once

#include "SideScene.h"

// The plots scene: also reports when the mouse leaves it, so that the harmonic lines that follow
// the mouse can be hidden.
class PlotsScene : public SideScene {
  Q_OBJECT
 public:
  using SideScene::SideScene;

 signals:
  void MouseLeftScene();

 protected:
  bool event(QEvent* event) override;
};
