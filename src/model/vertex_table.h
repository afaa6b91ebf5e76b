// The one polygon being edited: its corners in drawing order, and the corner being dragged.
// Plain global state that lives for the whole run.
#pragma once

struct Vertex {
    int x;  // window pixels from the left edge
    int y;  // window pixels from the bottom edge, growing upwards
};

constexpr int MAX_VERTICES = 200;  // fixed capacity of the table

extern Vertex vertices[MAX_VERTICES];  // slots 0 .. numVertices-1 are the closed polygon
extern int numVertices;                // slots in use, 0 .. MAX_VERTICES
extern int selectedVertex;             // corner following the pointer, -1 for none
extern const int handleHalfSize;       // half side of a drawn handle and of a corner's hit box

// Puts a new corner at `index` (0 <= index <= numVertices), shifting later corners up.
// A full table refuses it with a message and stays unchanged.
void insertVertex(int index, int x, int y);

// Removes the corner at `index` (0 <= index < numVertices); later corners close the gap.
void deleteVertex(int index);

// Replaces the table's contents with the start-up triangle.
void setDefaultPolygon();
