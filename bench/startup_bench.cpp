// Start-up: the time from starting a program to its first frame on screen, for polyedit and for
// the bare window program beside it, alternated in one run on one private Xvfb; then polyedit
// with a big read.txt (50 MB of lines, and 64 GiB that are mostly a hole, with 1000 lines or
// with only the 6 lines of a polygon before it) against a small one.
// Usage: startup_bench BARE_WINDOW_PROGRAM [ROUNDS]
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "pixels.h"
#include "statistics.h"

namespace {

const char *const defaultTriangle = "250\n420\n50\n80\n450\n80\n";

// Makes read.txt in the folder a program starts in.
using ReadTxt = std::function<void(const std::string &dir)>;

void writeTriangle(const std::string &dir) { std::ofstream(dir + "/read.txt") << defaultTriangle; }

// Seconds from the start of `program` until the pixel at the apex handle's centre is blue.
// It polls every 200 µs and reads that one pixel: waitForWindow's 10 ms steps and its reads of
// the whole window would be coarser than the differences measured here.
double timeToFirstFrame(XServer &server, const std::string &program, const ReadTxt &readTxt = writeTriangle) {
    const auto start = Clock::now();
    ProgramRun run(server, readTxt, {}, program);
    const auto deadline = start + 2 * defaultWait();
    while (Clock::now() < deadline) {
        if (run.window != 0 || run.findWindow()) {
            const Frame apex = run.frameOf(250, 420, 1, 1);
            if (apex.width > 0 && apex.at(0, 0) == blue)
                return std::chrono::duration<double>(Clock::now() - start).count();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return -1;
}

// One timed start, then a wait until its window has gone, so that the next is the only window
// on the screen; -1 if the frame never came or the window stayed.
double timedStart(XServer &server, const std::string &program, const ReadTxt &readTxt = writeTriangle) {
    const double seconds = timeToFirstFrame(server, program, readTxt);
    if (server.waitForNoWindows())
        return seconds;
    fprintf(stderr, "the window of %s stayed on the screen after it was ended\n", program.c_str());
    return -1;
}

// A read.txt that starts with the triangle's lines and `fillerLines` more, made once in `dir`
// as `name` and linked into each run's folder, so that making it is not timed; `sparse`: then
// a hole up to 64 GiB, which the file system keeps sparse.
std::string makeBigFile(const std::string &dir, const char *name, long fillerLines, bool sparse) {
    const std::string path = dir + "/" + name;
    {
        std::ofstream out(path, std::ios::binary);
        out << defaultTriangle;
        for (long i = 0; i < fillerLines; i++)
            out << "480\n";
    }
    if (sparse && truncate(path.c_str(), 64LL << 30) != 0)
        return "";
    return path;
}

// polyedit with each big file against the triangle file, alternated within each round.
bool compareBigFiles(XServer &server, int rounds) {
    char pattern[] = "/tmp/polyedit-startup-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return false;
    const std::string dir = pattern;
    const struct {
        const char *name, *row;
        long fillerLines;
        bool sparse;
    } bigFiles[] = {{"lines.txt", "50 MB of lines", (50L << 20) / 4, false},
                    {"sparse.txt", "64 GiB, 1000 lines and a hole", 1000 - 6, true},
                    // Fewer line feeds than the table can use: read to its end, but for the hole.
                    {"few.txt", "64 GiB, 6 lines and a hole", 0, true}};
    bool ok = true;
    for (const auto &big : bigFiles) {
        const std::string path = makeBigFile(dir, big.name, big.fillerLines, big.sparse);
        const ReadTxt linkBig = [&](const std::string &runDir) {
            std::filesystem::create_symlink(path, runDir + "/read.txt");
        };
        std::vector<double> bigTimes, smallTimes, ratios;
        for (int round = -1; round < rounds && ok && !path.empty(); round++) {
            double times[2];
            for (int k = 0; k < 2; k++) {
                const bool bigTurn = (k == 0) == (round % 2 == 0);
                times[bigTurn ? 0 : 1] = timedStart(server, polyeditBinary, bigTurn ? linkBig : writeTriangle);
            }
            ok = times[0] >= 0 && times[1] >= 0;
            if (round >= 0 && ok) {
                bigTimes.push_back(times[0]);
                smallTimes.push_back(times[1]);
                ratios.push_back(times[0] / times[1]);
            }
        }
        if (!ok || path.empty()) {
            fprintf(stderr, "polyedit never showed its first frame with %s\n", big.row);
            ok = false;
            break;
        }
        const double ratio = median(ratios);
        printf("| start-up to the first frame, read.txt of %s against 6 lines, %d alternated rounds | %.1f ms against"
               " %.1f ms (medians) | within 3× the small file | %.3f× (median of the rounds' ratios) %s |\n",
               big.row, rounds, 1e3 * median(bigTimes), 1e3 * median(smallTimes), ratio, ratio <= 3 ? "met" : "MISSED");
    }
    std::filesystem::remove_all(dir);
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: %s BARE_WINDOW_PROGRAM [ROUNDS]\n", argv[0]);
        return 2;
    }
    char *resolved = realpath(argv[1], nullptr);  // the programs start in a scratch folder
    if (resolved == nullptr) {
        fprintf(stderr, "no program %s\n", argv[1]);
        return 2;
    }
    const std::string bare = resolved;
    free(resolved);
    const int rounds = argc > 2 ? atoi(argv[2]) : 30;
    XServer server;
    if (!server.ok()) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    std::vector<double> editorTimes, bareTimes, ratios;
    for (int round = -1; round < rounds; round++) {  // round -1 warms the caches, unrecorded
        double times[2];
        for (int k = 0; k < 2; k++) {
            const bool editorTurn = (k == 0) == (round % 2 == 0);  // alternate who goes first
            times[editorTurn ? 0 : 1] = timedStart(server, editorTurn ? polyeditBinary : bare);
        }
        if (times[0] < 0 || times[1] < 0) {
            fprintf(stderr, "%s never showed its first frame\n", times[0] < 0 ? polyeditBinary : bare.c_str());
            return 1;
        }
        if (round < 0)
            continue;
        editorTimes.push_back(times[0]);
        bareTimes.push_back(times[1]);
        ratios.push_back(times[0] / times[1]);
    }
    const double ratio = median(ratios);
    // Judged on the median of each round's own ratio: the two runs of a round see the same load.
    printf("| start-up to the first frame, %d alternated rounds | polyedit %.1f ms, bare window %.1f ms (medians)"
           " | within 3%% of the bare window | %.3f× (median of the rounds' ratios) %s |\n",
           rounds, 1e3 * median(editorTimes), 1e3 * median(bareTimes), ratio, ratio <= 1.03 ? "met" : "MISSED");
    return compareBigFiles(server, rounds) && xErrorsReported() == 0 ? 0 : 1;
}
