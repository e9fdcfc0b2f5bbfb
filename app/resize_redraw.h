// Repainting the viewer once its window has really changed size.
#pragma once

class SoQtViewer;

// On Xvfb's software OpenGL a frame drawn right after the GL area was
// resized still uses the old size of the window: the first frame after the
// viewer joins the already visible main window comes out as a 100x30 patch
// and nothing repaints it. This schedules two more redraws, shortly after
// every resize or show of the GL area, when the new size has arrived.
void redrawAfterResizes(SoQtViewer* viewer);
