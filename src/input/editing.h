// The toolkit's mouse and keyboard callbacks. Mouse and motion read the viewport at the time of
// the event, turn the toolkit's position (origin at the top-left) into the model's (origin at
// the bottom-left), apply the editing rules and ask for a new frame when those say so.
#pragma once

#include "input/editing_rules.h"

// Toolkit callback: left press grabs or inserts, left release lets go, right press deletes.
void mouse(int button, int state, int x, int y);

// Toolkit callback while a button is held: moves the grabbed corner to the pointer.
void motion(int x, int y);

// Toolkit callback: Escape ends the program; every other key is ignored.
void keyboard(unsigned char key, int x, int y);
