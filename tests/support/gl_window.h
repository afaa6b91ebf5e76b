// A real toolkit window on the X server in DISPLAY, with the program's callbacks registered,
// and the frames it shows read back for the probes of pixels.h.
#pragma once

#include <chrono>

#include "pixels.h"

// Lets the toolkit handle what the X server has sent (configure, expose, redisplay requests).
void pumpEvents();

// How long a wait for the toolkit lasts before it fails: 10 s, or 100 times the window's
// start-up (opened, shown and sized) if that is longer, so that a machine slowed by load waits
// longer in step. The start-up itself has no bound but the test's timeout in CTest.
std::chrono::milliseconds toolkitWait();

// Resizes the window and waits until the toolkit has seen the new size.
void resizeWindow(int width, int height);

// Calls display and reads back what the window shows.
Frame drawFrame();
