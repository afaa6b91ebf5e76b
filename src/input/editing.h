// Mouse and keyboard editing: grab, drag, insert and delete corners, and quit with Escape.
// Toolkit positions have their origin at the top-left; the model's is at the bottom-left.
#pragma once

constexpr unsigned char escapeKey = 27;

// Toolkit callback: left press grabs or inserts, left release lets go, right press deletes.
void mouse(int button, int state, int x, int y);

// Toolkit callback while a button is held: moves the grabbed corner to the pointer.
void motion(int x, int y);

// Toolkit callback: Escape ends the program; every other key is ignored.
void keyboard(unsigned char key, int x, int y);
