// The vertex table and its three edits.
#include "model/vertex_table.h"

#include "console/console.h"

Vertex vertices[MAX_VERTICES];
int numVertices = 0;
int selectedVertex = -1;
const int handleHalfSize = 3;

void insertVertex(int index, int x, int y) {
    if (numVertices >= MAX_VERTICES) {
        printMessage("Cannot add more vertices\n");
        return;
    }
    for (int i = numVertices; i > index; i--)  // top down, so nothing is overwritten before it moves
        vertices[i] = vertices[i - 1];
    vertices[index].x = x;
    vertices[index].y = y;
    numVertices++;
}

void deleteVertex(int index) {
    numVertices--;
    for (int i = index; i < numVertices; i++)
        vertices[i] = vertices[i + 1];
}

void setDefaultPolygon() {
    // Apex at the top centre of the 500 x 500 start-up window, base 80 pixels above its bottom.
    vertices[0] = {250, 420};
    vertices[1] = {50, 80};
    vertices[2] = {450, 80};
    numVertices = 3;
}
