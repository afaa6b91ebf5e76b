// The two picking queries over the vertex table.
#include "model/picking.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "model/vertex_table.h"

int findVertex(int x, int y) {
    const int h = handleHalfSize;
    for (int i = 0; i < numVertices; i++) {
        const int vx = vertices[i].x;
        const int vy = vertices[i].y;
        if (vx - h <= x && x <= vx + h && vy - h <= y && y <= vy + h)
            return i;  // overlapping boxes: the lowest index wins
    }
    return -1;
}

int findNearestEdge(int x, int y) {
    // Products are formed in 64 bits so that no coordinate the window or the file can hold
    // overflows them; wherever 32 bits would not overflow, the result is the same.
    const int64_t px = std::abs(static_cast<int64_t>(x));
    const int64_t py = std::abs(static_cast<int64_t>(y));
    float best = 1e20f;
    int result = -1;
    for (int i = 0; i < numVertices; i++) {
        const int64_t x1 = vertices[i].x;
        const int64_t y1 = vertices[i].y;
        const Vertex &next = (i + 1 < numVertices) ? vertices[i + 1] : vertices[0];
        const int64_t x2 = next.x;
        const int64_t y2 = next.y;
        const int64_t dx = x2 - x1;
        const int64_t dy = y2 - y1;

        const float cross = static_cast<float>(dx * (py - y1) - dy * (px - x1));
        const float len = static_cast<float>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
        float d = cross / len;  // a zero-length edge gives NaN, which never wins the comparison
        if (d < 0)
            d = -d;
        // t1 >= 0: not before the first corner along the edge; t2 >= 0: not beyond the second.
        const float t1 = static_cast<float>(dx * (px - x1) + dy * (py - y1));
        const float t2 = static_cast<float>((x1 - x2) * (px - x2) + (y1 - y2) * (py - y2));
        if (best > d && t1 >= 0 && t2 >= 0) {  // strict: on a tie the lower index stays
            best = d;
            result = i;
        }
    }
    return result;
}
