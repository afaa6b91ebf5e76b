// A seeded random-event soak through the real input callbacks, with a real window behind them.
// Every event is also applied to a small independent model of the table, and after every event
// the program's table must match it exactly.
#include <GL/glut.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gl_window.h"
#include "input/editing.h"
#include "model/vertex_table.h"
#include "test_support.h"
#include "oracle.h"

namespace {

constexpr int eventsPerStart = 100000;

struct Size { int w, h; };
const Size sizes[] = {{500, 500}, {800, 300}, {300, 640}, {640, 480}};

// The table as the events should leave it, kept without the program's own code.
struct Model {
    Corners corners;
    int selected = -1;
    int w = startWidth, h = startHeight;

    int cornerAt(int x, int y) const {
        for (size_t i = 0; i < corners.size(); i++)
            if (std::abs(corners[i].first - x) <= hitReach && std::abs(corners[i].second - y) <= hitReach)
                return static_cast<int>(i);
        return -1;
    }

    // The edges a new corner at (x, y) may go beside: those the point projects onto whose line
    // is nearest, allowing for the rounding of single precision between near ties.
    std::vector<int> nearestEdges(int x, int y) const {
        const int64_t px = std::abs(x), py = std::abs(y);
        const size_t n = corners.size();
        std::vector<std::pair<double, int>> candidates;
        for (size_t i = 0; i < n; i++) {
            const int64_t x1 = corners[i].first, y1 = corners[i].second;
            const int64_t x2 = corners[(i + 1) % n].first, y2 = corners[(i + 1) % n].second;
            const int64_t dx = x2 - x1, dy = y2 - y1;
            if (dx == 0 && dy == 0)
                continue;  // length zero: never chosen
            if (dx * (px - x1) + dy * (py - y1) < 0 || dx * (px - x2) + dy * (py - y2) > 0)
                continue;  // the point lies before the first corner or beyond the second
            const double d = std::fabs(static_cast<double>(dx * (py - y1) - dy * (px - x1))) /
                             std::sqrt(static_cast<double>(dx * dx + dy * dy));
            candidates.emplace_back(d, static_cast<int>(i));
        }
        std::vector<int> best;
        if (candidates.empty())
            return best;
        double least = candidates[0].first;
        for (const auto &c : candidates)
            least = std::min(least, c.first);
        for (const auto &c : candidates)
            if (c.first <= least * (1 + 1e-5) + 1e-4)
                best.push_back(c.second);
        return best;
    }
};

class Soak : public testing::Test {
  protected:
    void SetUp() override { resizeWindow(startWidth, startHeight); }

    // Runs the events, failing at the first one after which the program and the model differ.
    void run(const Corners &start, unsigned seed) {
        setTable(start);
        Model model;
        model.corners = start;
        std::mt19937 rng(seed);
        auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        // A pointer position in toolkit coordinates: often on or near a corner, else anywhere
        // in and around the window.
        auto position = [&](int &x, int &y) {
            if (!model.corners.empty() && uniform(0, 9) < 6) {
                const auto &c = model.corners[static_cast<size_t>(uniform(0, static_cast<int>(model.corners.size()) - 1))];
                x = c.first + uniform(-5, 5);
                y = toolkitY(c.second, model.h) + uniform(-5, 5);
            } else {
                x = uniform(-30, model.w + 30);
                y = uniform(-30, model.h + 30);
            }
        };
        int inserts = 0, deletes = 0, moves = 0, refusals = 0;
        // The first mismatch, described; the loop stops there. It is reported once standard
        // output, which catches the refusals' messages meanwhile, is back where it was.
        std::string mismatch;
        auto expect = [&](bool ok, int event, int kind, const std::string &what) {
            if (!ok && mismatch.empty())
                mismatch = "event " + std::to_string(event) + " (kind " + std::to_string(kind) + "): " + what;
            return ok;
        };
        OutputCapture output;
        for (int event = 0; event < eventsPerStart && mismatch.empty(); event++) {
            const int kind = uniform(0, 99);
            int x, y;
            position(x, y);
            const int my = modelY(y, model.h);
            const int before = numVertices;
            if (kind < 15) {  // left press
                mouse(GLUT_LEFT_BUTTON, GLUT_DOWN, x, y);
                const int k = model.cornerAt(x, my);
                if (k >= 0) {
                    model.selected = k;
                } else {
                    const std::vector<int> edges = model.nearestEdges(x, my);
                    if (!edges.empty() && model.corners.size() >= MAX_VERTICES) {
                        refusals++;
                    } else if (!edges.empty()) {
                        // Between near ties the program's single precision decides; it must
                        // have chosen one of them.
                        const int chosen = selectedVertex - 1;
                        if (!expect(std::find(edges.begin(), edges.end(), chosen) != edges.end(), event, kind,
                                    "inserted beside edge " + std::to_string(chosen) + ", expected one of " +
                                        testing::PrintToString(edges)))
                            break;
                        model.corners.insert(model.corners.begin() + chosen + 1, {x, my});
                        model.selected = chosen + 1;
                        inserts++;
                    }
                }
            } else if (kind < 25) {  // left release
                mouse(GLUT_LEFT_BUTTON, GLUT_UP, x, y);
                model.selected = -1;
            } else if (kind < 40) {  // right press
                mouse(GLUT_RIGHT_BUTTON, GLUT_DOWN, x, y);
                if (model.corners.size() > 2) {
                    const int k = model.cornerAt(x, my);
                    if (k >= 0) {
                        model.corners.erase(model.corners.begin() + k);
                        deletes++;
                    }
                }
            } else if (kind < 43) {  // right release
                mouse(GLUT_RIGHT_BUTTON, GLUT_UP, x, y);
            } else if (kind < 45) {  // the middle button does nothing
                mouse(GLUT_MIDDLE_BUTTON, kind == 43 ? GLUT_DOWN : GLUT_UP, x, y);
            } else if (kind < 96) {  // motion, in and out of the window
                motion(x, y);
                const int n = static_cast<int>(model.corners.size());
                if (model.selected >= 0 && model.selected < n && 0 <= x && x <= model.w && 0 <= y && y <= model.h) {
                    model.corners[static_cast<size_t>(model.selected)] = {x, my};
                    moves++;
                }
            } else if (kind < 99) {  // any key but Escape
                unsigned char key = static_cast<unsigned char>(uniform(0, 255));
                if (key == escapeKey)
                    key++;
                keyboard(key, x, y);
            } else if (uniform(0, 29) == 0) {  // now and then the window is resized
                const Size s = sizes[uniform(0, 3)];
                resizeWindow(s.w, s.h);
                model.w = s.w;
                model.h = s.h;
            }
            if (event % 1000 == 0)
                pumpEvents();  // let the toolkit draw whatever state the table is in

            const std::string counts = "numVertices " + std::to_string(numVertices);
            expect(numVertices >= 0 && numVertices <= MAX_VERTICES, event, kind, counts + " outside the table") &&
                expect(numVertices >= before || numVertices >= 2, event, kind, counts + ": deleted below two corners") &&
                expect(selectedVertex == model.selected, event, kind,
                       "expected selectedVertex " + std::to_string(model.selected) + ", found " +
                           std::to_string(selectedVertex)) &&
                expect(tableCorners() == model.corners, event, kind,
                       "expected the table " + testing::PrintToString(model.corners) + ", found " +
                           testing::PrintToString(tableCorners()));
        }
        const std::string printed = output.finish();
        ASSERT_EQ(mismatch, "") << "the first event after which the program and the model differ";
        std::string refused;
        for (int i = 0; i < refusals; i++)
            refused += "Cannot add more vertices\n";
        EXPECT_EQ(printed, refused);
        RecordProperty("inserts", inserts);
        RecordProperty("deletes", deletes);
        RecordProperty("moves", moves);
        if (!start.empty()) {
            EXPECT_GT(inserts + deletes + moves, 1000) << "the events barely edited anything";
        }
    }
};

TEST_F(Soak, FromTheDefaultTriangle) {
    setDefaultPolygon();
    run(tableCorners(), 1);
}

TEST_F(Soak, FromAFullTable) {
    std::mt19937 rng(2);
    Corners full;
    for (int i = 0; i < MAX_VERTICES; i++)
        full.emplace_back(std::uniform_int_distribution<int>(0, 499)(rng),
                          std::uniform_int_distribution<int>(0, 499)(rng));
    run(full, 2);
}

TEST_F(Soak, FromAnEmptyTable) {
    run({}, 3);
}

}  // namespace
