// The view and the drawing: one model unit is one window pixel, origin at the lower-left.
#pragma once

extern const float PI;

// Reads the current viewport's width and height from the graphics library.
void readViewport(int *width, int *height);

// Toolkit callback: sets the viewport and a camera whose view at depth 10 is 10 units high.
void reshape(int width, int height);

// Toolkit callback: clears to white, draws the scene and shows the frame.
void display();

// Draws the polygon's green outline and a square handle on every corner.
void drawScene();
