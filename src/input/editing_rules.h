// The editing rules: what a button, a drag or a key does to the vertex table, given model
// positions (pixels from the window's lower-left corner, y upwards) and nothing of a window,
// and whether the picture must then be redrawn. They keep no state of their own.
#pragma once

constexpr unsigned char escapeKey = 27;

// The toolkit's button and state codes, named here so that the rules need nothing of the
// toolkit; the callbacks check them equal to its own.
constexpr int leftButton = 0;
constexpr int middleButton = 1;
constexpr int rightButton = 2;
constexpr int buttonDown = 0;
constexpr int buttonUp = 1;
// The toolkit's bits for the modifier keys held at a button event, likewise.
constexpr int shiftHeld = 1;
constexpr int controlHeld = 2;
constexpr int altHeld = 4;

// A button event as the rules take it: the toolkit's button and state codes, the model
// position, and the modifier keys held then (shiftHeld | controlHeld | altHeld).
struct ButtonEvent {
    int button;
    int state;
    int x;
    int y;
    int modifiers;
};

// The pointer moved with a button held: the model position, in a viewport of width x height.
struct MotionEvent {
    int x;
    int y;
    int width;
    int height;
};

// A left press grabs the corner whose hit box holds the point, or else inserts a corner there
// beside the nearest edge it lies beside and grabs that; a left release lets go; a right press
// deletes the corner under the point while the polygon has three or more. The modifiers change
// nothing. True when the picture must be redrawn.
bool applyButton(const ButtonEvent &event);

// The grabbed corner goes to the pointer while the point lies inside (x from 0 to the width, y
// from -1 to the height - 1, as the toolkit counts both far borders in). True while a corner is
// grabbed.
bool applyMotion(const MotionEvent &event);

// True for the key that ends the program.
bool endsProgram(unsigned char key);
