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

bool applyButton(int button, int state, int x, int y) {
    if (button == leftButton) {
        if (state == buttonDown)
            grabOrInsertAt(x, y);
        else if (state == buttonUp)
            selectedVertex = -1;
        return true;
    }
    if (button == rightButton && state == buttonDown && numVertices > 2) {
        const int hit = findVertex(x, y);
        if (hit >= 0)
            deleteVertex(hit);
        return true;
    }
    return false;
}

bool applyMotion(int x, int y, int width, int height) {
    if (selectedVertex < 0)
        return false;
    if (0 <= x && x <= width && -1 <= y && y < height) {
        vertices[selectedVertex].x = x;
        vertices[selectedVertex].y = y;
    }
    return true;  // a new frame also when the point lay outside
}

bool endsProgram(unsigned char key) { return key == escapeKey; }
