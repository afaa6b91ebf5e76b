// The toolkit's mouse and keyboard callbacks, each over an adapter. A callback asks the toolkit
// what only a running callback may ask (the modifier keys held) and hands that with the event
// to its adapter. An adapter reads the viewport at the time of the event, turns the toolkit's
// position (origin at the top-left) into the model's (origin at the bottom-left), hands the
// editing rules a plain event and asks for a new frame when those say so. The adapters need no
// running callback, only a current window: tests and benchmarks call them, not the callbacks.
#pragma once

#include "input/editing_rules.h"

// Adapter of mouse: a button event at toolkit (x, y) with the toolkit's modifier bits.
void handleButton(int button, int state, int x, int y, int modifiers);

// Adapter of motion: the pointer at toolkit (x, y) with a button held.
void handleMotion(int x, int y);

// Adapter of keyboard: ends the program with status 0 on the key that ends it.
void handleKey(unsigned char key);

// Toolkit callback: left press grabs or inserts, left release lets go, right press deletes.
void mouse(int button, int state, int x, int y);

// Toolkit callback while a button is held: moves the grabbed corner to the pointer.
void motion(int x, int y);

// Toolkit callback: Escape ends the program; every other key is ignored.
void keyboard(unsigned char key, int x, int y);
