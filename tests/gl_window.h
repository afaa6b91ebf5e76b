// A real toolkit window on the X server in DISPLAY, with the program's callbacks registered,
// and the frames it shows read back for the probes of pixels.h.
#pragma once

#include "pixels.h"

// Lets the toolkit handle what the X server has sent (configure, expose, redisplay requests).
void pumpEvents();

// Resizes the window and waits until the toolkit has seen the new size.
void resizeWindow(int width, int height);

// Calls display and reads back what the window shows.
Frame drawFrame();
