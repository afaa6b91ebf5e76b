// The editing rules over the vertex table, apart from the toolkit and the graphics library.
#include "input/editing_rules.h"

#include "model/picking.h"
#include "model/vertex_table.h"

// A left press: grabs the corner under the point, or inserts one there and grabs it.
static void grabOrInsertAt(int x, int y) {
    const int hit = findVertex(x, y);
    if (hit >= 0) {
        selectedVertex = hit;
        return;
    }
    const int insertAt = findNearestEdge(x, y) + 1;  // edge i's new corner goes at i + 1
    if (insertAt > 0) {
        const int before = numVertices;
        insertVertex(insertAt, x, y);
        if (numVertices > before)  // a full table refused it: grab nothing
            selectedVertex = insertAt;
    }
}

bool applyButton(const ButtonEvent &event) {
    if (event.button == leftButton) {
        if (event.state == buttonDown)
            grabOrInsertAt(event.x, event.y);
        else if (event.state == buttonUp)
            selectedVertex = -1;
        return true;
    }
    if (event.button == rightButton && event.state == buttonDown && numVertices > 2) {
        const int hit = findVertex(event.x, event.y);
        if (hit >= 0)
            deleteVertex(hit);
        return true;
    }
    return false;
}

bool applyMotion(const MotionEvent &event) {
    if (selectedVertex < 0)
        return false;
    if (0 <= event.x && event.x <= event.width && -1 <= event.y && event.y < event.height) {
        vertices[selectedVertex].x = event.x;
        vertices[selectedVertex].y = event.y;
    }
    return true;  // a new frame also when the point lay outside
}

bool endsProgram(unsigned char key) { return key == escapeKey; }
