// A seeded random-event soak of the editing rules, with no window: every event is also applied
// to a small independent model of the table, and after every event the program's table, its
// grab, its request for a new frame and what it printed must match the model exactly. Each run
// swings between the two ends of the table, the full table and the two-corner floor.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "input/editing_rules.h"
#include "model/vertex_table.h"
#include "support/oracle.h"
#include "support/test_support.h"

namespace {

constexpr int eventsPerStart = 100000;
const char *const refusal = fullTableMessage;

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

enum Kind { leftPress, leftRelease, rightPress, rightRelease, middleButton, pointerMotion, otherKey, resize, kinds };
const char *const kindNames[kinds] = {"left press", "left release", "right press", "right release",
                                      "middle button", "motion", "key", "resize"};

// How often each kind of event comes, in parts of a hundred: while the table grows, left presses
// away from the corners are common; while it shrinks, right presses on them.
struct Mix {
    int weight[kinds];
    int pressNearCorner;  // percent of presses aimed at a corner
};
const Mix growing = {{30, 10, 4, 2, 2, 48, 3, 1}, 20};
const Mix shrinking = {{4, 10, 35, 2, 2, 43, 3, 1}, 90};

Kind pick(const Mix &mix, int roll) {
    for (int k = 0; k < kinds; k++) {
        roll -= mix.weight[k];
        if (roll < 0)
            return static_cast<Kind>(k);
    }
    return resize;
}

// The length of what standard output, the console's stream, holds so far.
long long printedLength() {
    struct stat info;
    return fstat(STDOUT_FILENO, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// What one run saw, to show it went where it should.
struct Reached {
    int inserts = 0, deletes = 0, moves = 0;
    int refusals = 0;        // left presses the full table refused
    int floorPresses = 0;    // right presses on a corner with two corners left, which do nothing
    int swings = 0;          // times the run turned at either end
    bool diverged = false;   // stopped where the program and the model differed
};

class Soak : public testing::Test {
  protected:
    // Runs the events, failing at the first one after which the program and the model differ.
    Reached run(const Corners &start, unsigned seed) {
        Reached reached;
        setTable(start);
        Model model;
        model.corners = start;
        std::mt19937 rng(seed);
        auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        const Mix *mix = &growing;
        int refusalsThisSwing = 0, floorPressesThisSwing = 0;
        // A pointer position in toolkit coordinates: on or near a corner (`near` percent of the
        // time, at most `reach` pixels off it each way), else anywhere in and around the window.
        auto position = [&](int near, int reach, int &x, int &y) {
            if (!model.corners.empty() && uniform(0, 99) < near) {
                const auto &c = model.corners[static_cast<size_t>(uniform(0, static_cast<int>(model.corners.size()) - 1))];
                x = c.first + uniform(-reach, reach);
                y = toolkitY(c.second, model.h) + uniform(-reach, reach);
            } else {
                x = uniform(-30, model.w + 30);
                y = uniform(-30, model.h + 30);
            }
        };
        // The first mismatch, described; the loop stops there. It is reported once standard
        // output, which catches the refusals' messages meanwhile, is back where it was.
        std::string mismatch;
        auto expect = [&](bool ok, int event, Kind kind, const std::string &what) {
            if (!ok && mismatch.empty())
                mismatch = "event " + std::to_string(event) + " (" + kindNames[kind] + "): " + what;
            return ok;
        };
        OutputCapture output;
        long long printedBefore = printedLength();
        for (int event = 0; event < eventsPerStart && mismatch.empty(); event++) {
            const Kind kind = pick(*mix, uniform(0, 99));
            int x, y;
            // Right presses aimed to hit often; the rest fall on both sides of a hit box's border.
            const int nearReach = hitReach + 2;
            if (kind == leftPress || kind == rightPress)
                position(mix->pressNearCorner, kind == rightPress ? hitReach + 1 : nearReach, x, y);
            else
                position(60, nearReach, x, y);
            const int my = modelY(y, model.h);
            const int before = numVertices;
            bool redraws = false, expectRedraw = false, expectRefusal = false;
            if (kind == leftPress) {
                redraws = applyButton({leftButton, buttonDown, x, my, 0});
                expectRedraw = true;
                const int k = model.cornerAt(x, my);
                if (k >= 0) {
                    model.selected = k;
                } else {
                    const std::vector<int> edges = model.nearestEdges(x, my);
                    if (!edges.empty() && model.corners.size() >= MAX_VERTICES) {
                        expectRefusal = true;
                        reached.refusals++;
                        refusalsThisSwing++;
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
                        reached.inserts++;
                    }
                }
            } else if (kind == leftRelease) {
                redraws = applyButton({leftButton, buttonUp, x, my, 0});
                expectRedraw = true;
                model.selected = -1;
            } else if (kind == rightPress) {
                redraws = applyButton({rightButton, buttonDown, x, my, 0});
                const int k = model.cornerAt(x, my);
                if (model.corners.size() > 2) {
                    expectRedraw = true;
                    if (k >= 0) {
                        model.corners.erase(model.corners.begin() + k);
                        reached.deletes++;
                    }
                } else if (k >= 0) {
                    reached.floorPresses++;
                    floorPressesThisSwing++;
                }
            } else if (kind == rightRelease) {
                redraws = applyButton({rightButton, buttonUp, x, my, 0});
            } else if (kind == middleButton) {  // the middle button does nothing
                redraws = applyButton({middleButton, uniform(0, 1) == 0 ? buttonDown : buttonUp, x, my, 0});
            } else if (kind == pointerMotion) {  // in and out of the window
                redraws = applyMotion({x, my, model.w, model.h});
                expectRedraw = model.selected >= 0;
                const int n = static_cast<int>(model.corners.size());
                if (model.selected >= 0 && model.selected < n && 0 <= x && x <= model.w && 0 <= y && y <= model.h) {
                    model.corners[static_cast<size_t>(model.selected)] = {x, my};
                    reached.moves++;
                }
            } else if (kind == otherKey) {  // any key but Escape
                unsigned char key = static_cast<unsigned char>(uniform(0, 255));
                if (key == escapeCharacter)
                    key++;
                redraws = endsProgram(key);
            } else if (uniform(0, 29) == 0) {  // now and then the window is resized
                const Size s = sizes[uniform(0, 3)];
                model.w = s.w;
                model.h = s.h;
            }

            // The refusal's message is on the console's stream at once, and nothing else is.
            const long long printed = printedLength();
            const long long grew = printed - printedBefore;
            printedBefore = printed;

            const std::string counts = "numVertices " + std::to_string(numVertices);
            expect(numVertices >= 0 && numVertices <= MAX_VERTICES, event, kind, counts + " outside the table") &&
                expect(numVertices >= before || numVertices >= 2, event, kind, counts + ": deleted below two corners") &&
                expect(redraws == expectRedraw, event, kind,
                       std::string("expected ") + (expectRedraw ? "a" : "no") + " request for a new frame, found " +
                           (redraws ? "one" : "none")) &&
                expect(grew == (expectRefusal ? static_cast<long long>(std::strlen(refusal)) : 0), event, kind,
                       "expected " + std::string(expectRefusal ? "the refusal's message" : "nothing") +
                           " printed, found " + std::to_string(grew) + " bytes") &&
                expect(selectedVertex == model.selected, event, kind,
                       "expected selectedVertex " + std::to_string(model.selected) + ", found " +
                           std::to_string(selectedVertex)) &&
                expect(tableCorners() == model.corners, event, kind,
                       "expected the table " + testing::PrintToString(model.corners) + ", found " +
                           testing::PrintToString(tableCorners()));

            // Turn at either end once it has been tried a few times there.
            if (mix == &growing && refusalsThisSwing >= 3) {
                mix = &shrinking;
                floorPressesThisSwing = 0;
                reached.swings++;
            } else if (mix == &shrinking && floorPressesThisSwing >= 3) {
                mix = &growing;
                refusalsThisSwing = 0;
                reached.swings++;
            }
        }
        const std::string printed = output.finish();
        EXPECT_EQ(mismatch, "") << "the first event after which the program and the model differ";
        reached.diverged = !mismatch.empty();
        if (reached.diverged)
            return reached;  // the counts below would only repeat that
        std::string refused;
        for (int i = 0; i < reached.refusals; i++)
            refused += refusal;
        EXPECT_EQ(printed, refused);
        RecordProperty("inserts", reached.inserts);
        RecordProperty("deletes", reached.deletes);
        RecordProperty("moves", reached.moves);
        RecordProperty("refusals", reached.refusals);
        RecordProperty("floor_presses", reached.floorPresses);
        RecordProperty("swings", reached.swings);
        if (!start.empty()) {
            EXPECT_GT(reached.inserts + reached.deletes + reached.moves, 1000) << "the events barely edited anything";
        }
        return reached;
    }
};

// A run from a polygon must reach both ends, more than once.
void expectBothEnds(const Reached &r) {
    if (r.diverged)
        return;
    EXPECT_GT(r.refusals, 0) << "the run never filled the table";
    EXPECT_GT(r.floorPresses, 0) << "the run never got down to two corners";
    EXPECT_GE(r.swings, 10) << "the run turned " << r.swings << " times between the full table and two corners";
}

TEST_F(Soak, FromTheDefaultTriangle) {
    setDefaultPolygon();
    expectBothEnds(run(tableCorners(), 1));
}

TEST_F(Soak, FromAFullTable) {
    std::mt19937 rng(2);
    Corners full;
    for (int i = 0; i < MAX_VERTICES; i++)
        full.emplace_back(std::uniform_int_distribution<int>(0, 499)(rng),
                          std::uniform_int_distribution<int>(0, 499)(rng));
    expectBothEnds(run(full, 2));
}

// An empty table has no edge to insert beside, so it can never grow: every event leaves it as
// it is, and nothing is ever refused.
TEST_F(Soak, FromAnEmptyTable) {
    const Reached r = run({}, 3);
    if (!r.diverged) {
        EXPECT_EQ(r.inserts + r.deletes + r.moves + r.refusals, 0);
    }
}

}  // namespace
