/*
 * The empty bodies keep QGraphicsView's own scrolling and key handling from running.
 */
#include "SideGraphicsView.h"

void SideGraphicsView::wheelEvent(QWheelEvent*) {}

void SideGraphicsView::keyPressEvent(QKeyEvent*) {}
