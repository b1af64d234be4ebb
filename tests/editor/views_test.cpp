/*
 * Sends Qt input events to shown views and checks how they respond. The plots view passes presses,
 * releases, moves and leaving on to its scene as signals, with mouse positions in scene
 * coordinates, and reports its own resizes and scrolls; the side view must not scroll on wheel or
 * keys. Each test starts from a view scrolled to 1000 both ways, so that a scroll in either
 * direction would show.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include "PlotsGraphicsView.h"
#include "PlotsScene.h"
#include "SideGraphicsView.h"

namespace {

// A view much smaller than its scene, shown, scrolled away from both ends.
template <typename View>
struct ShownView {
  ShownView() : view(&scene) {
    scene.setSceneRect(0, 0, 4000, 4000);
    view.resize(300, 200);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.horizontalScrollBar()->setValue(1000);
    view.verticalScrollBar()->setValue(1000);
  }
  // Declared before the view, which takes its address on construction; this order also destroys
  // the view first.
  PlotsScene scene;
  View view;
};

TEST(ViewsTest, PressAndReleaseReachTheSceneAsSignals) {
  ShownView<PlotsGraphicsView> v;
  QSignalSpy down(&v.scene, &SideScene::MouseDown);
  QSignalSpy up(&v.scene, &SideScene::MouseUp);
  const QPoint p(50, 60);
  // With both bars at 1000, viewport point (50, 60) is scene point (1050, 1060), so a signal that
  // carried viewport coordinates would fail.
  const QPointF expected = v.view.mapToScene(p);
  QTest::mousePress(v.view.viewport(), Qt::LeftButton, {}, p);
  ASSERT_EQ(down.count(), 1);
  EXPECT_DOUBLE_EQ(down[0][0].toDouble(), expected.x());
  EXPECT_DOUBLE_EQ(down[0][1].toDouble(), expected.y());
  EXPECT_EQ(down[0][2].value<Qt::MouseButton>(), Qt::LeftButton);
  QTest::mouseRelease(v.view.viewport(), Qt::LeftButton, {}, p);
  ASSERT_EQ(up.count(), 1);
  EXPECT_DOUBLE_EQ(up[0][0].toDouble(), expected.x());
  EXPECT_EQ(up[0][2].value<Qt::MouseButton>(), Qt::LeftButton);
}

TEST(ViewsTest, MovesReachTheSceneAsSignals) {
  ShownView<PlotsGraphicsView> v;
  // Qt drops a move made with no button held unless the widget tracks the mouse, and the event
  // below has none.
  v.view.viewport()->setAttribute(Qt::WA_MouseTracking);  // as the window sets it
  QSignalSpy move(&v.scene, &SideScene::MouseMove);
  const QPoint p(70, 20);
  QMouseEvent event(QEvent::MouseMove, p, v.view.viewport()->mapToGlobal(p), Qt::NoButton,
                    Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(v.view.viewport(), &event);
  ASSERT_EQ(move.count(), 1);
  EXPECT_DOUBLE_EQ(move[0][0].toDouble(), v.view.mapToScene(p).x());
}

int SendWheelAndKeys(QGraphicsView* view) {
  const QPoint p(100, 100);
  QWheelEvent wheel(p, view->viewport()->mapToGlobal(p), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view->viewport(), &wheel);
  for (Qt::Key key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_PageDown, Qt::Key_End})
    QTest::keyClick(view, key);
  // Packs both bars into one number. The vertical value stays below 10000 in a scene 4000 high, so
  // 1000 and 1000 give 10001000 and a change in either bar shows.
  return view->horizontalScrollBar()->value() * 10000 + view->verticalScrollBar()->value();
}

TEST(ViewsTest, SideViewIgnoresWheelAndKeys) {
  ShownView<SideGraphicsView> side;
  EXPECT_EQ(SendWheelAndKeys(&side.view), 1000 * 10000 + 1000);
  // The same events do scroll an ordinary view, so they were delivered.
  ShownView<QGraphicsView> plain;
  EXPECT_NE(SendWheelAndKeys(&plain.view), 1000 * 10000 + 1000);
}

TEST(ViewsTest, LeavingTheViewIsReported) {
  ShownView<PlotsGraphicsView> v;
  QSignalSpy left(&v.scene, &PlotsScene::MouseLeftScene);
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(v.view.viewport(), &leave);
  EXPECT_EQ(left.count(), 1);
}

TEST(ViewsTest, PlotsViewReportsResizeAndScroll) {
  ShownView<PlotsGraphicsView> v;
  QSignalSpy resized(&v.view, &PlotsGraphicsView::Resized);
  QSignalSpy scrolled(&v.view, &PlotsGraphicsView::Scrolled);
  v.view.resize(320, 240);
  // The resize may be reported during the call or only later; the wait runs only if nothing has
  // arrived yet.
  EXPECT_TRUE(resized.count() > 0 || resized.wait(5000));
  v.view.horizontalScrollBar()->setValue(1500);
  EXPECT_GE(scrolled.count(), 1);
}

}  // namespace
