// The application shell: the window's settings and the callback registration.
#pragma once

constexpr int windowWidth = 500;  // drawing area at start-up, in pixels
constexpr int windowHeight = 500;
constexpr int windowX = 100;  // screen position of the window at start-up
constexpr int windowY = 100;
constexpr char windowClass[] = "polyedit";  // the window's WM_CLASS, name and class alike

// Starts the toolkit with the command line (it takes its own options from it) and opens the
// double-buffered RGBA window of windowWidth x windowHeight at (windowX, windowY), or where
// the toolkit's -geometry puts it, titled with the invocation name argv[0], its WM_CLASS
// windowClass and its _NET_WM_PID the process's id. A -geometry whose
// size the toolkit's parser does not give as 1 to 32767 each way is handed on with this size
// in its place. Uses one static buffer for that: call it once.
void openWindow(int *argc, char **argv);

// Registers display, reshape, mouse, motion and keyboard with the toolkit, in that order.
void registerCallbacks();
