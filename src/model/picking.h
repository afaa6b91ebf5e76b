// Picking: which corner lies under a point, and beside which edge a new corner belongs.
// Both take model coordinates (pixels from the window's lower-left corner) and change nothing.
#pragma once

// Index of the first corner whose hit box, handleHalfSize pixels each way from it (borders
// included), contains the point, or -1.
int findVertex(int x, int y);

// Index i of the edge (vertices[i] to the next corner, the last one closing back to 0) whose
// supporting line is nearest to the point, among the edges the point projects onto; -1 if none.
int findNearestEdge(int x, int y);
