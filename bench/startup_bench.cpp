// Start-up: the time from starting a program to its first frame on screen, for polyedit and for
// the bare window program beside it, alternated in one run on one private Xvfb; then polyedit
// with a big read.txt (50 MB of lines, and 64 GiB that are mostly a hole, with 1000 lines or
// with only the 6 lines of a polygon before it) against a small one; then files read to their
// end, or to their 400th line, against `cat FILE >/dev/null` of the same bytes from the page cache.
// With --against, the rows a user feels, for the built polyedit and another build, alternated.
// Usage: startup_bench BARE_WINDOW_PROGRAM [ROUNDS] [MIB_PER_GIB]
//        startup_bench --against OTHER_POLYEDIT [ROUNDS] [MIB_PER_GIB]
// MIB_PER_GIB (default 1024) scales the big files down, for a short run.
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "support/pixels.h"
#include "bulk_files.h"
#include "statistics.h"

namespace {

const char *const defaultTriangle = "250\n420\n50\n80\n450\n80\n";

// Makes read.txt in the folder a program starts in.
using ReadTxt = std::function<void(const std::string &dir)>;

void writeTriangle(const std::string &dir) { std::ofstream(dir + "/read.txt") << defaultTriangle; }

// The pixel that tells the first frame is on screen: the apex handle's centre turning blue,
// or, for a file that may hold no corners, the lower-left corner's painted background.
struct Probe {
    int x, y;
    Rgb colour;
};
const Probe apexHandle = {250, 420, blue};
const Probe background = {10, 10, white};

// Seconds from the start of `program` until the probe's pixel has its colour.
// It polls every 200 µs and reads that one pixel: waitForWindow's 10 ms steps and its reads of
// the whole window would be coarser than the differences measured here.
double timeToFirstFrame(XServer &server, const std::string &program, const ReadTxt &readTxt = writeTriangle,
                        const Probe &probe = apexHandle) {
    const auto start = Clock::now();
    ProgramRun run(server, readTxt, {}, program);
    const auto deadline = start + 2 * defaultWait();
    while (Clock::now() < deadline) {
        if (run.window != 0 || run.findWindow()) {
            const Frame apex = run.frameOf(probe.x, probe.y, 1, 1);
            if (apex.width > 0 && apex.at(0, 0) == probe.colour)
                return std::chrono::duration<double>(Clock::now() - start).count();
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return -1;
}

// One timed start, then a wait until its window has gone, so that the next is the only window
// on the screen; -1 if the frame never came or the window stayed.
double timedStart(XServer &server, const std::string &program, const ReadTxt &readTxt = writeTriangle,
                  const Probe &probe = apexHandle) {
    const double seconds = timeToFirstFrame(server, program, readTxt, probe);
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

// Each file against cat: start-up with it less start-up with the triangle, over cat's time,
// in alternated rounds; the verdict is on the medians of the three.
bool compareWithCat(XServer &server, int rounds, long long mibPerGib) {
    char pattern[] = "/tmp/polyedit-bulk-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return false;
    const std::string dir = pattern;
    bool ok = true;
    for (const BulkFile &f : bulkFiles) {
        const std::string path = dir + "/bulk.txt";
        if (!makeBulkFile(path, f, mibPerGib)) {
            fprintf(stderr, "cannot write %s\n", bulkName(f, mibPerGib).c_str());
            ok = false;
            break;
        }
        const ReadTxt linkBulk = [&](const std::string &runDir) { std::filesystem::create_symlink(path, runDir + "/read.txt"); };
        std::vector<double> bulkTimes, smallTimes, catTimes, ratios;
        const int n = roundsFor(f, rounds);
        double lastTimes[3] = {0, 0, 0};
        for (int round = -1; round < n && ok; round++) {  // round -1 brings the file into the page cache
            double *times = lastTimes;
            for (int k = 0; k < 3; k++) {
                const int which = (k + round + 3) % 3;  // each goes first in turn
                times[which] = which == 0 ? timedStart(server, polyeditBinary, linkBulk, background)
                             : which == 1 ? timedStart(server, polyeditBinary, writeTriangle, background)
                                          : timeCat(path);
            }
            ok = times[0] >= 0 && times[1] >= 0 && times[2] >= 0;
            if (round >= 0 && ok) {
                bulkTimes.push_back(times[0]);
                smallTimes.push_back(times[1]);
                catTimes.push_back(times[2]);
                ratios.push_back((times[0] - times[1]) / times[2]);
            }
        }
        std::filesystem::remove(path);
        if (!ok) {
            fprintf(stderr, "polyedit or cat failed with %s (%.3f s with it, %.3f s with 6 lines, cat %.3f s)\n",
                    bulkName(f, mibPerGib).c_str(), lastTimes[0], lastTimes[1], lastTimes[2]);
            break;
        }
        // On the medians: a round's own difference carries the whole start-up's noise, which
        // is far more than cat's time for the smaller files.
        const double ratio = (median(bulkTimes) - median(smallTimes)) / median(catTimes);
        printf("| start-up with read.txt of %s, less a 6-line file's, against `cat FILE >/dev/null`, %d alternated rounds"
               " | %.1f ms less %.1f ms against %.1f ms (medians) | %s | %.3f× (of the medians; the rounds' ratios, 10th–90th"
               " percentile, %.2f–%.2f) %s |\n",
               bulkName(f, mibPerGib).c_str(), n, 1e3 * median(bulkTimes), 1e3 * median(smallTimes), 1e3 * median(catTimes),
               catTarget(f).c_str(), ratio, percentile(ratios, 0.1), percentile(ratios, 0.9), ratio <= catLimit(f) ? "met" : "MISSED");
        fflush(stdout);
    }
    std::filesystem::remove_all(dir);
    return ok;
}

// The built polyedit against another build, both started alternately in each round with the
// same read.txt: the triangle, then each bulk file. A row more than 10 % slower is MISSED, but
// for a file read to its end: there the other build may read it once fewer, and the row is
// judged as against cat (timed in the same rounds), within its catLimit.
bool compareWithBuild(XServer &server, const std::string &other, int rounds, long long mibPerGib) {
    char pattern[] = "/tmp/polyedit-against-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return false;
    const std::string dir = pattern;
    const std::string path = dir + "/bulk.txt";
    bool ok = true;
    double smallOurs = 0, smallTheirs = 0;  // the first row's medians
    for (int row = -1; row < bulkFileCount && ok; row++) {
        const BulkFile *f = row < 0 ? nullptr : &bulkFiles[row];
        if (f != nullptr && !makeBulkFile(path, *f, mibPerGib)) {
            fprintf(stderr, "cannot write %s\n", bulkName(*f, mibPerGib).c_str());
            ok = false;
            break;
        }
        const ReadTxt linkBulk = [&](const std::string &runDir) { std::filesystem::create_symlink(path, runDir + "/read.txt"); };
        const ReadTxt readTxt = f == nullptr ? ReadTxt(writeTriangle) : linkBulk;
        std::vector<double> ours, theirs, ratios, cats;
        const int n = f == nullptr ? rounds : roundsFor(*f, rounds);
        const bool againstCat = f != nullptr && f->noLineFeeds;
        const int turns = againstCat ? 3 : 2;
        for (int round = -1; round < n && ok; round++) {
            double times[3] = {0, 0, 0};
            for (int k = 0; k < turns; k++) {
                const int which = (k + round + turns) % turns;  // each goes first in turn
                times[which] = which == 2 ? timeCat(path)
                                          : timedStart(server, which == 0 ? polyeditBinary : other, readTxt, background);
            }
            ok = times[0] >= 0 && times[1] >= 0 && times[2] >= 0;
            if (round >= 0 && ok) {
                ours.push_back(times[0]);
                theirs.push_back(times[1]);
                ratios.push_back(times[0] / times[1]);
                cats.push_back(times[2]);
            }
        }
        std::filesystem::remove(path);
        if (!ok) {
            fprintf(stderr, "a build never showed its first frame\n");
            break;
        }
        const double ratio = median(ratios);
        const std::string what = f == nullptr ? "start-up to the first frame, 6 lines"
                                              : "start-up with read.txt of " + bulkName(*f, mibPerGib);
        // The load's own part: each build's start-up less its start-up with the 6 lines.
        std::string loadPart;
        if (f == nullptr) {
            smallOurs = median(ours);
            smallTheirs = median(theirs);
        } else {
            char text[160];
            snprintf(text, sizeof text, "; less each build's 6-line start-up, %.1f ms against %.1f ms, %.3f×",
                     1e3 * (median(ours) - smallOurs), 1e3 * (median(theirs) - smallTheirs),
                     (median(ours) - smallOurs) / (median(theirs) - smallTheirs));
            loadPart = text;
        }
        if (againstCat) {
            const double load = median(ours) - smallOurs, catRatio = load / median(cats);
            printf("| %s, %d alternated rounds | this build %.1f ms, the other %.1f ms (medians)%s; cat %.1f ms | %s |"
                   " %.3f× cat (this build's load part over cat's median); %.3f× the other (median of the rounds' ratios) %s |\n",
                   what.c_str(), n, 1e3 * median(ours), 1e3 * median(theirs), loadPart.c_str(), 1e3 * median(cats),
                   catTarget(*f).c_str(), catRatio, ratio, catRatio <= catLimit(*f) ? "met" : "MISSED");
        } else {
            printf("| %s, %d alternated rounds | this build %.1f ms, the other %.1f ms (medians)%s | within 1.1× the other |"
                   " %.3f× (median of the rounds' ratios) %s |\n",
                   what.c_str(), n, 1e3 * median(ours), 1e3 * median(theirs), loadPart.c_str(), ratio,
                   ratio <= 1.1 ? "met" : "MISSED");
        }
        fflush(stdout);
    }
    std::filesystem::remove_all(dir);
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    const bool against = argc > 1 && strcmp(argv[1], "--against") == 0;
    const int first = against ? 2 : 1;  // the program given
    if (argc <= first) {
        fprintf(stderr, "usage: %s BARE_WINDOW_PROGRAM [ROUNDS] [MIB_PER_GIB]\n"
                        "       %s --against OTHER_POLYEDIT [ROUNDS] [MIB_PER_GIB]\n", argv[0], argv[0]);
        return 2;
    }
    char *resolved = realpath(argv[first], nullptr);  // the programs start in a scratch folder
    if (resolved == nullptr) {
        fprintf(stderr, "no program %s\n", argv[first]);
        return 2;
    }
    const std::string given = resolved;
    free(resolved);
    const int rounds = argc > first + 1 ? std::max(1, atoi(argv[first + 1])) : 30;
    const long long mibPerGib = argc > first + 2 ? std::max(1, atoi(argv[first + 2])) : 1024;
    XServer server;
    if (!server.ok()) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    if (against)
        return compareWithBuild(server, given, rounds, mibPerGib) && xErrorsReported() == 0 ? 0 : 1;
    const std::string &bare = given;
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
    fflush(stdout);
    const bool big = compareBigFiles(server, rounds);
    return big && compareWithCat(server, rounds, mibPerGib) && xErrorsReported() == 0 ? 0 : 1;
}
