// Benchmarks of picking, the table's edits, the input callbacks, one frame, and the file load
// beside a floor that does only the load's I/O. Needs an X server (DISPLAY): the callbacks and
// the frame run against a real window. Prints Google Benchmark's table, then a summary with the
// targets and the ratios measured in this same run.
#include <GL/freeglut.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdio_ext.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/shell.h"
#include "input/editing.h"
#include "io/vertex_file.h"
#include "model/picking.h"
#include "model/vertex_table.h"
#include "render/view.h"
#include "bulk_files.h"
#include "support/oracle.h"
#include "statistics.h"

namespace {

// A regular polygon of n corners, radius 200, centred in the 500 x 500 window.
void setRegularPolygon(int n) {
    numVertices = 0;
    for (int i = 0; i < n; i++) {
        const double a = 2 * M_PI * i / n;
        insertVertex(i, static_cast<int>(std::lround(250 + 200 * std::cos(a))),
                     static_cast<int>(std::lround(250 + 200 * std::sin(a))));
    }
    selectedVertex = -1;
}

enum Where { onCorner, besideEdge, farAway };
const char *const whereNames[] = {"on_corner", "beside_edge", "far_away"};

// Model position for the pointer: on the last corner (findVertex scans the whole table),
// 5 pixels inside the middle of edge n/2, or far outside the window.
void pointerFor(Where where, int &x, int &y) {
    const int n = numVertices;
    if (where == onCorner) {
        x = vertices[n - 1].x;
        y = vertices[n - 1].y;
    } else if (where == besideEdge) {
        const Vertex a = vertices[n / 2], b = vertices[(n / 2 + 1) % n];
        const double mx = (a.x + b.x) / 2.0, my = (a.y + b.y) / 2.0;
        const double len = std::hypot(mx - 250, my - 250);
        x = static_cast<int>(std::lround(mx - 5 * (mx - 250) / len));
        y = static_cast<int>(std::lround(my - 5 * (my - 250) / len));
    } else {
        x = 5000;
        y = 4000;
    }
}

void pickingArgs(benchmark::internal::Benchmark *b) {
    for (int n : {3, 50, 200})
        for (int where : {onCorner, besideEdge, farAway})
            b->Args({n, where});
}

// One picking query on a regular polygon of range(0) corners, the pointer placed by range(1).
void timePicking(benchmark::State &state, int (*query)(int, int)) {
    setRegularPolygon(static_cast<int>(state.range(0)));
    int x, y;
    pointerFor(static_cast<Where>(state.range(1)), x, y);
    for (auto _ : state) {
        benchmark::DoNotOptimize(x);
        benchmark::DoNotOptimize(query(x, y));
    }
    state.SetLabel(whereNames[state.range(1)]);
}

void BM_findVertex(benchmark::State &state) { timePicking(state, findVertex); }
BENCHMARK(BM_findVertex)->Apply(pickingArgs);

void BM_findNearestEdge(benchmark::State &state) { timePicking(state, findNearestEdge); }
BENCHMARK(BM_findNearestEdge)->Apply(pickingArgs);

// Both edits at the front of 199 corners; the count is put back after each, which is all a
// later edit at the front depends on.
void BM_insertVertexFront(benchmark::State &state) {
    setRegularPolygon(199);
    for (auto _ : state) {
        insertVertex(0, 1, 2);
        benchmark::ClobberMemory();
        numVertices = 199;
    }
}
BENCHMARK(BM_insertVertexFront);

void BM_deleteVertexFront(benchmark::State &state) {
    setRegularPolygon(199);
    for (auto _ : state) {
        deleteVertex(0);
        benchmark::ClobberMemory();
        numVertices = 199;
    }
}
BENCHMARK(BM_deleteVertexFront);

// Vertex files of a given size in a scratch folder, made by the first benchmark that reads one:
// lines of 1 to 3 digits, like coordinates, or one line of digits without a line feed, which
// the load must read to its end since a line feed after it would change the table (twice: the
// second pass finds its own lines, whatever the first counted).
// One more is a single line of 100 MB of letters and spaces with a number at its end: both
// passes read it all, and the second looks through it for digits.
struct VertexFile {
    const char *name;
    long bytes;  // 0: exactly 400 lines
    bool lineFeeds;
    bool oneLine = false;
};
const VertexFile files[] = {{"400_lines", 0, true},
                            {"1_MB", 1L << 20, true},
                            {"100_MB", 100L << 20, true},
                            {"100_MB_without_line_feeds", 100L << 20, false},
                            {"100_MB_in_one_line", 100L << 20, true, true}};
const int fileCount = static_cast<int>(sizeof files / sizeof files[0]);
const int usedLines = 2 * MAX_VERTICES;  // what the table can use of any file
std::string fileDir;
std::map<std::string, long> fileLines;

void makeFiles() {
    if (!fileDir.empty())
        return;
    char pattern[] = "/tmp/polyedit-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        abort();
    fileDir = pattern;
    for (const VertexFile &f : files) {
        const std::string path = fileDir + "/" + f.name + ".txt";
        FILE *out = fopen(path.c_str(), "w");
        long written = 0, lines = 0;
        if (f.oneLine) {
            const std::string text(1 << 20, 'x'), spaces(1 << 20, ' ');
            for (; written < f.bytes; written += 1L << 20)
                fputs((written >> 20) % 2 == 0 ? text.c_str() : spaces.c_str(), out);
            written += fprintf(out, "250\n");
            lines = 1;
        }
        while (f.bytes ? written < f.bytes : lines < 400) {
            written += fprintf(out, f.lineFeeds ? "%ld\n" : "%ld", (lines * 37) % 500);
            lines += f.lineFeeds;
        }
        fclose(out);
        fileLines[f.name] = lines;
    }
}

// Points read.txt at the benchmark's file, in the working folder.
void useFile(const VertexFile &f) {
    makeFiles();
    if (chdir(fileDir.c_str()) != 0)
        abort();
    std::filesystem::remove("read.txt");
    std::filesystem::create_symlink(std::string(f.name) + ".txt", "read.txt");
}

void releaseLoad() {
    unloadVertices();
}

size_t heapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;  // small blocks in use plus mapped ones
}

void BM_loadVertices(benchmark::State &state) {
    const VertexFile &f = files[state.range(0)];
    useFile(f);
    size_t peak = 0;
    for (auto _ : state) {
        releaseLoad();
        const size_t before = heapInUse();
        loadVertices();
        // Nothing the load keeps is freed before it ends, and the first stream it closes is
        // no larger than what it keeps, so the end of the load is its peak.
        peak = heapInUse() - before;
    }
    releaseLoad();
    const long lines = fileLines[f.name];
    state.SetLabel(f.name);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(std::filesystem::file_size(std::string(f.name) + ".txt")));
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
    state.counters["lines"] = static_cast<double>(lines);
    struct stat info;  // glibc gives a stream a buffer of its file's block size
    state.counters["stdio_buffer_bytes"] = stat("read.txt", &info) == 0 ? static_cast<double>(info.st_blksize) : NAN;
}
BENCHMARK(BM_loadVertices)->DenseRange(0, fileCount - 1)->Unit(benchmark::kMillisecond);

// Reads blocks of the stream until it has seen `limit` line feeds or its end; the line feeds seen.
long readUntilLineFeeds(FILE *in, long limit) {
    static char block[64 * 1024];
    long feeds = 0;
    size_t length;
    while (feeds < limit && (length = fread(block, 1, sizeof block, in)) > 0)
        for (const char *next = block, *end = block + length;
             feeds < limit && (next = static_cast<const char *>(memchr(next, '\n', static_cast<size_t>(end - next)))) != nullptr;
             next++)
            feeds++;
    return feeds;
}

// The load's floor: the I/O the load cannot avoid, through the same stdio calls: the file read
// until its 400th line feed (or its end), twice, since it may have grown in between.
void readTwiceFloor() {
    FILE *in = fopen("read.txt", "r");
    benchmark::DoNotOptimize(readUntilLineFeeds(in, usedLines));
    fclose(in);
    in = fopen("read.txt", "r");
    benchmark::DoNotOptimize(readUntilLineFeeds(in, usedLines));
    fclose(in);
}

void BM_readTwiceFloor(benchmark::State &state) {
    const VertexFile &f = files[state.range(0)];
    useFile(f);
    for (auto _ : state)
        readTwiceFloor();
    state.SetLabel(f.name);
}
BENCHMARK(BM_readTwiceFloor)->DenseRange(0, fileCount - 1)->Unit(benchmark::kMillisecond);

// The load and its floor alternated sample by sample (load, floor, floor, load, ...), so that
// both see the same moment of the machine's load; the figure is the median of the samples'
// ratios, with the 10th and 90th percentiles as its spread.

double secondsOf(const std::function<void()> &step) {
    const auto start = std::chrono::steady_clock::now();
    step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_loadAgainstFloorAlternated(benchmark::State &state) {
    const VertexFile &f = files[state.range(0)];
    useFile(f);
    const int samples[] = {2001, 2001, 2001, 5, 5};  // about a second for each file
    std::vector<double> ratios, loads, floors;
    for (auto _ : state) {
        for (int i = 0; i < samples[state.range(0)]; i++) {
            double load = 0, bare = 0;
            for (int k = 0; k < 2; k++) {
                if ((k == 0) == (i % 2 == 0)) {
                    releaseLoad();
                    load = secondsOf(loadVertices);
                } else {
                    bare = secondsOf(readTwiceFloor);
                }
            }
            loads.push_back(load);
            floors.push_back(bare);
            ratios.push_back(load / bare);
        }
    }
    releaseLoad();
    state.SetLabel(f.name);
    state.counters["ratio_median"] = percentile(ratios, 0.5);
    state.counters["ratio_p10"] = percentile(ratios, 0.1);
    state.counters["ratio_p90"] = percentile(ratios, 0.9);
    state.counters["load_ns"] = 1e9 * percentile(loads, 0.5);
    state.counters["floor_ns"] = 1e9 * percentile(floors, 0.5);
}
BENCHMARK(BM_loadAgainstFloorAlternated)->DenseRange(0, fileCount - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

// The big files, each loaded alternately with `cat FILE >/dev/null` of the same bytes, and with
// the triangle's 6 lines, in rounds (load, triangle, cat, each first in turn). The figure is
// the load's time less the triangle's, over cat's, of the medians: what the file adds to the
// start-up, against reading it once. POLYEDIT_BENCH_MIB_PER_GIB scales the files down.
void BM_loadAgainstCat(benchmark::State &state) {
    const BulkFile &f = bulkFiles[state.range(0)];
    const char *scale = getenv("POLYEDIT_BENCH_MIB_PER_GIB");
    const long long mibPerGib = scale != nullptr && atoi(scale) > 0 ? atoi(scale) : 1024;
    makeFiles();
    if (chdir(fileDir.c_str()) != 0)
        abort();
    const std::string bulk = fileDir + "/bulk.txt";
    {
        std::ofstream(fileDir + "/triangle.txt") << "250\n420\n50\n80\n450\n80\n";
    }
    if (!makeBulkFile(bulk, f, mibPerGib)) {
        state.SkipWithError("cannot write the file");
        return;
    }
    const auto loadOf = [](const char *name) {
        std::filesystem::remove("read.txt");
        std::filesystem::create_symlink(name, "read.txt");
        releaseLoad();
        return secondsOf(loadVertices);
    };
    std::vector<double> loads, smalls, cats;
    bool catFailed = false;
    for (auto _ : state) {
        const int rounds = roundsFor(f, 30);
        for (int round = -1; round < rounds; round++) {  // round -1 brings the file into the page cache
            double times[3];
            for (int k = 0; k < 3; k++) {
                const int which = (k + round + 3) % 3;
                times[which] = which == 0 ? loadOf("bulk.txt") : which == 1 ? loadOf("triangle.txt") : timeCat(bulk);
            }
            catFailed = catFailed || times[2] < 0;
            if (round >= 0) {
                loads.push_back(times[0]);
                smalls.push_back(times[1]);
                cats.push_back(times[2]);
            }
        }
    }
    releaseLoad();
    std::filesystem::remove("read.txt");
    std::filesystem::remove(bulk);
    if (catFailed)
        state.SkipWithError("cat failed");
    state.SetLabel(bulkName(f, mibPerGib));
    state.counters["ratio"] = (median(loads) - median(smalls)) / median(cats);
    state.counters["load_ns"] = 1e9 * median(loads);
    state.counters["small_ns"] = 1e9 * median(smalls);
    state.counters["cat_ns"] = 1e9 * median(cats);
    state.counters["rounds"] = static_cast<double>(loads.size());
    state.counters["mib_per_gib"] = static_cast<double>(mibPerGib);
}
BENCHMARK(BM_loadAgainstCat)->DenseRange(0, bulkFileCount - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

// A level-1 trace of a load (debugLevel set at run time, as the tests do) against its floor:
// the bytes that one load wrote, captured before the samples, printed again a line at a time
// with plain buffered output, as the trace was before it was flushed line by line. Both go to
// a log file and are alternated sample by sample.

std::string readWhole(const char *path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The lines of `text`, each with its line feed (a last one without is kept as it is).
std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size() - 1) + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

// The captured trace, one printf a line, with stdio's buffer only.
void printTraceFloor(const std::vector<std::string> &lines) {
    for (const std::string &line : lines)
        printf("%s", line.c_str());
    fflush(stdout);
}

void BM_traceLoadAgainstFloorAlternated(benchmark::State &state) {
    const long lines = static_cast<long>(state.range(0));
    makeFiles();
    if (chdir(fileDir.c_str()) != 0)
        abort();
    std::filesystem::remove("read.txt");
    {
        std::ofstream(fileDir + "/read.txt", std::ios::binary) << std::string(static_cast<size_t>(lines), '\n');
    }
    // Standard output on the log, fully buffered as for any file (a terminal's is line-buffered).
    fflush(stdout);
    const int saved = dup(1);
    const int log = open("trace.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(log, 1);
    close(log);
    const bool lineBuffered = __flbf(stdout) != 0;
    if (lineBuffered)
        setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
    const auto emptyLog = [] {
        fflush(stdout);
        if (ftruncate(1, 0) != 0 || lseek(1, 0, SEEK_SET) != 0)
            abort();
    };
    debugLevel = 1;
    emptyLog();
    releaseLoad();
    loadVertices();
    fflush(stdout);
    const std::vector<std::string> trace = linesOf(readWhole("trace.log"));
    std::vector<double> ratios, loads, floors;
    bool sameBytes = true;
    for (auto _ : state) {
        const int samples = lines >= 100000 ? 11 : 3;
        for (int i = 0; i < samples; i++) {
            double load = 0, bare = 0;
            for (int k = 0; k < 2; k++) {
                emptyLog();
                if ((k == 0) == (i % 2 == 0)) {
                    releaseLoad();
                    load = secondsOf(loadVertices);
                } else {
                    bare = secondsOf([&trace] { printTraceFloor(trace); });
                }
                if (i == 0) {  // the floor must write what the load writes, or it floors nothing
                    static std::string first;
                    const std::string written = readWhole("trace.log");
                    if (k == 0)
                        first = written;
                    else
                        sameBytes = sameBytes && written == first;
                }
            }
            loads.push_back(load);
            floors.push_back(bare);
            ratios.push_back(load / bare);
        }
    }
    debugLevel = 0;
    releaseLoad();
    fflush(stdout);
    if (lineBuffered)
        setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    dup2(saved, 1);
    close(saved);
    std::filesystem::remove("trace.log");
    std::filesystem::remove("read.txt");
    if (trace.empty())
        state.SkipWithError("a load at trace level 1 wrote no trace for the floor to write");
    else if (!sameBytes)
        state.SkipWithError("the floor does not write the bytes of the load's trace");
    state.counters["ratio_median"] = percentile(ratios, 0.5);
    state.counters["ratio_p10"] = percentile(ratios, 0.1);
    state.counters["ratio_p90"] = percentile(ratios, 0.9);
    state.counters["load_ns"] = 1e9 * percentile(loads, 0.5);
    state.counters["floor_ns"] = 1e9 * percentile(floors, 0.5);
}
BENCHMARK(BM_traceLoadAgainstFloorAlternated)->Arg(1000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

int toolkitY(int modelRow) { return ::toolkitY(modelRow, startHeight); }

// The window behind the callbacks and the frame, opened by the first benchmark that needs it:
// the toolkit starts threads, which would slow the stdio of the load benchmarks (run before,
// as the program loads before it opens its window).
void ensureWindow() {
    static bool open = false;
    if (open)
        return;
    open = true;
    int argc = 1;
    char name[] = "polyedit-bench";
    char *argv[] = {name, nullptr};
    openWindow(&argc, argv);
    registerCallbacks();
    for (int i = 0; i < 50; i++) {  // let the window map and take its first size
        glutMainLoopEvent();
        usleep(1000);
    }
    reshape(startWidth, startHeight);
}

// Timing one call at a time, so that the restoring step between calls is left out.
template <typename Call, typename Restore>
void timeEach(benchmark::State &state, Call call, Restore restore) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        call();
        const auto end = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        restore();
    }
}

void BM_mouseGrab(benchmark::State &state) {
    ensureWindow();
    setRegularPolygon(200);
    int x, y;
    pointerFor(onCorner, x, y);
    timeEach(state, [&] { handleButton(GLUT_LEFT_BUTTON, GLUT_DOWN, x, toolkitY(y), 0); }, [] {});
}
BENCHMARK(BM_mouseGrab)->UseManualTime();

void BM_mouseInsert(benchmark::State &state) {
    ensureWindow();
    setRegularPolygon(199);
    int x, y;
    pointerFor(besideEdge, x, y);
    timeEach(state, [&] { handleButton(GLUT_LEFT_BUTTON, GLUT_DOWN, x, toolkitY(y), 0); },
             [] { deleteVertex(selectedVertex); selectedVertex = -1; });
}
BENCHMARK(BM_mouseInsert)->UseManualTime();

void BM_mouseRelease(benchmark::State &state) {
    ensureWindow();
    setRegularPolygon(200);
    timeEach(state, [] { handleButton(GLUT_LEFT_BUTTON, GLUT_UP, 10, 10, 0); }, [] {});
}
BENCHMARK(BM_mouseRelease)->UseManualTime();

void BM_mouseRightDelete(benchmark::State &state) {
    ensureWindow();
    setRegularPolygon(200);
    int x, y;
    pointerFor(onCorner, x, y);
    timeEach(state, [&] { handleButton(GLUT_RIGHT_BUTTON, GLUT_DOWN, x, toolkitY(y), 0); },
             [&] { insertVertex(199, x, y); });
}
BENCHMARK(BM_mouseRightDelete)->UseManualTime();

void BM_motion(benchmark::State &state) {
    ensureWindow();
    setRegularPolygon(200);
    selectedVertex = 100;
    int i = 0;
    timeEach(state, [&] { handleMotion(100 + (i & 255), 200); }, [&] { i++; });
    selectedVertex = -1;
}
BENCHMARK(BM_motion)->UseManualTime();

void BM_keyboard(benchmark::State &state) {
    ensureWindow();
    timeEach(state, [] { handleKey('a'); }, [] {});
}
BENCHMARK(BM_keyboard)->UseManualTime();

void BM_display(benchmark::State &state) {
    ensureWindow();
    setRegularPolygon(200);
    for (auto _ : state) {
        display();
        glFinish();  // the frame is drawn, not only queued
    }
    glutMainLoopEvent();
}
BENCHMARK(BM_display)->Unit(benchmark::kMicrosecond);


// Keeps every run's figures for the summary. In colour on a terminal only, as the library's
// own reporter would be: a log or a pipe gets plain text.
// Whether a run stopped with SkipWithError: Google Benchmark 1.8 and later keep it in
// `skipped`, 1.7 in `error_occurred`.
template <typename Run> auto stoppedWithError(const Run &r, int) -> decltype(r.error_occurred) {
    return r.error_occurred;
}
template <typename Run> bool stoppedWithError(const Run &r, long) {
    return r.skipped == decltype(r.skipped)::SkippedWithError;
}

class Collector : public benchmark::ConsoleReporter {
  public:
    Collector() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    struct Figure {
        double ns;  // real time per iteration
        std::map<std::string, double> counters;
    };
    std::map<std::string, Figure> figures;
    std::vector<std::string> failed;  // the benchmarks that could not measure, and why

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs) {
            if (stoppedWithError(r, 0)) {
                failed.push_back(r.benchmark_name());
                continue;
            }
            Figure f;
            f.ns = r.GetAdjustedRealTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                   benchmark::GetTimeUnitMultiplier(r.time_unit);
            for (const auto &c : r.counters)
                f.counters[c.first] = c.second.value;
            // Of repetitions (the smoke runs ask for some), the fastest stands for the row: a
            // moment of load slows one, while a fault in the code slows every one.
            const auto known = figures.find(r.benchmark_name());
            if (r.run_type == Run::RT_Iteration && known != figures.end() && known->second.ns <= f.ns)
                continue;
            if (r.run_type == Run::RT_Iteration)
                figures[r.benchmark_name()] = f;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

std::string formatTime(double ns) {
    char s[32];
    if (ns < 1e3)
        snprintf(s, sizeof s, "%.0f ns", ns);
    else if (ns < 1e6)
        snprintf(s, sizeof s, "%.2f µs", ns / 1e3);
    else
        snprintf(s, sizeof s, "%.1f ms", ns / 1e6);
    return s;
}

// Each row of the summary, in order, with its target. `limit` is what the figure is judged
// against (no verdict where it is 0); `file` is the vertex file of a load's row, else -1.
enum class Figure {
    time,              // real time per call, at most `limit` ns
    loadAgainstFloor,  // the alternated load's median ratio to its floor, at most `limit`
    loadHeap,          // peak heap: its fixed part at most `limit` bytes over the stream buffer,
                       // and at most heapOverSmallest over the 400-line file's
    loadGrowth,        // the load's time for `file` against the 400-line file's, at most `limit`
    timePerByte,       // the load's time over the file's size
    traceAgainstFloor, // the level-1 load's median ratio to the same bytes printed buffered, at most `limit`
    loadAgainstCat,    // a big file's load less the triangle's, over cat's, at most its catLimit; `file` indexes bulkFiles
};
struct SummaryRow {
    Figure figure;
    const char *benchmark;
    const char *measure, *target;
    double limit;
    int file;
};
const SummaryRow summaryRows[] = {
    {Figure::time, "BM_findVertex/200/0", "`findVertex`, 200 corners, on_corner", "< 3 µs", 3000, -1},
    {Figure::time, "BM_findVertex/200/1", "`findVertex`, 200 corners, beside_edge", "< 3 µs", 3000, -1},
    {Figure::time, "BM_findVertex/200/2", "`findVertex`, 200 corners, far_away", "< 3 µs", 3000, -1},
    {Figure::time, "BM_findNearestEdge/200/0", "`findNearestEdge`, 200 corners, on_corner", "< 3 µs", 3000, -1},
    {Figure::time, "BM_findNearestEdge/200/1", "`findNearestEdge`, 200 corners, beside_edge", "< 3 µs", 3000, -1},
    {Figure::time, "BM_findNearestEdge/200/2", "`findNearestEdge`, 200 corners, far_away", "< 3 µs", 3000, -1},
    {Figure::time, "BM_mouseGrab/manual_time", "`mouse`: left press grabbing, 200 corners", "< 5 µs", 5000, -1},
    {Figure::time, "BM_mouseInsert/manual_time", "`mouse`: left press inserting, 199 corners", "< 5 µs", 5000, -1},
    {Figure::time, "BM_mouseRelease/manual_time", "`mouse`: left release", "< 5 µs", 5000, -1},
    {Figure::time, "BM_mouseRightDelete/manual_time", "`mouse`: right press deleting, 200 corners", "< 5 µs", 5000, -1},
    {Figure::time, "BM_motion/manual_time", "`motion` while dragging", "< 5 µs", 5000, -1},
    {Figure::time, "BM_keyboard/manual_time", "`keyboard`, a key other than Escape", "< 5 µs", 5000, -1},
    {Figure::time, "BM_insertVertexFront", "`insertVertex` at the front of 199 corners", "", 0, -1},
    {Figure::time, "BM_deleteVertexFront", "`deleteVertex` at the front of 199 corners", "", 0, -1},
    {Figure::time, "BM_display", "`display` of 200 corners", "", 0, -1},
    // The heap a load keeps: its numbers (three ints for each of the 400 usable lines, which
    // the second pass has room for whatever the first counted, and one) and the stream that stays open, which the C library gives a buffer of
    // the file's block size, once. Neither grows with the file.
    {Figure::loadAgainstFloor, "BM_loadAgainstFloorAlternated/0/iterations:1", "", "within 3× the floor", 3, 0},
    {Figure::loadHeap, "BM_loadVertices/0", "", "", 1024, 0},
    {Figure::loadAgainstFloor, "BM_loadAgainstFloorAlternated/1/iterations:1", "", "within 3× the floor", 3, 1},
    {Figure::loadHeap, "BM_loadVertices/1", "", "", 1024, 1},
    {Figure::loadAgainstFloor, "BM_loadAgainstFloorAlternated/2/iterations:1", "", "within 3× the floor", 3, 2},
    {Figure::loadHeap, "BM_loadVertices/2", "", "", 1024, 2},
    {Figure::loadAgainstFloor, "BM_loadAgainstFloorAlternated/3/iterations:1", "", "within 3× the floor", 3, 3},
    {Figure::loadHeap, "BM_loadVertices/3", "", "", 1024, 3},
    // Its floor does not look for digits, which the load does once, at about the speed of a read.
    {Figure::loadAgainstFloor, "BM_loadAgainstFloorAlternated/4/iterations:1", "", "within 1.5× the floor", 1.5, 4},
    {Figure::loadHeap, "BM_loadVertices/4", "", "", 1024, 4},
    {Figure::loadGrowth, "BM_loadVertices/2", "load time, 100 MB of lines against 400 lines",
     "about the same: only 400 lines are read", 3, 2},
    {Figure::timePerByte, "BM_loadVertices/3", "load time per byte, 100 MB without line feeds (read to its end twice, as the floor reads it)",
     "", 0, 3},
    {Figure::loadAgainstCat, "BM_loadAgainstCat/0/iterations:1", "", "", 0, 0},
    {Figure::loadAgainstCat, "BM_loadAgainstCat/1/iterations:1", "", "", 0, 1},
    {Figure::loadAgainstCat, "BM_loadAgainstCat/2/iterations:1", "", "", 0, 2},
    {Figure::loadAgainstCat, "BM_loadAgainstCat/3/iterations:1", "", "", 0, 3},
    {Figure::loadAgainstCat, "BM_loadAgainstCat/4/iterations:1", "", "", 0, 4},
    {Figure::loadAgainstCat, "BM_loadAgainstCat/5/iterations:1", "", "", 0, 5},
    {Figure::loadAgainstCat, "BM_loadAgainstCat/6/iterations:1", "", "", 0, 6},
    {Figure::loadAgainstCat, "BM_loadAgainstCat/7/iterations:1", "", "", 0, 7},
    {Figure::traceAgainstFloor, "BM_traceLoadAgainstFloorAlternated/1000000/iterations:1",
     "`loadVertices` at trace level 1, 10^6 empty lines, to a log file, alternated with its floor (the captured bytes,"
     " a printf a line, buffered)", "within 2× the floor", 2, -1},
};
const char *const smallestLoad = "BM_loadVertices/0";  // what the heap and growth rows compare with
constexpr double heapOverSmallest = 64;  // bytes a load's peak heap may exceed the smallest's

const char *verdict(double limit, bool met) { return limit <= 0 ? "" : met ? "met" : "MISSED"; }

// printf into a string.
std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *pattern, ...) {
    va_list args;
    va_start(args, pattern);
    char line[1024];
    vsnprintf(line, sizeof line, pattern, args);
    va_end(args);
    return line;
}

// The row as the table shows it, or "" if the run lacks its figures (a filtered run may).
std::string summaryLine(const Collector &c, const SummaryRow &row) {
    const auto figure = c.figures.find(row.benchmark);
    if (figure == c.figures.end())
        return "";
    const Collector::Figure &f = figure->second;
    auto counter = [&](const Collector::Figure &of, const char *name) {
        const auto it = of.counters.find(name);
        return it == of.counters.end() ? NAN : it->second;
    };
    const VertexFile *file = row.file >= 0 && row.figure != Figure::loadAgainstCat ? &files[row.file] : nullptr;
    const auto smallest = c.figures.find(smallestLoad);
    if ((row.figure == Figure::loadHeap || row.figure == Figure::loadGrowth) && smallest == c.figures.end())
        return "";
    switch (row.figure) {
    case Figure::time:
        return format("| %s | %s | %s | %s |\n", row.measure, formatTime(f.ns).c_str(), row.target,
                      verdict(row.limit, f.ns < row.limit));
    case Figure::loadAgainstFloor: {
        const double ratio = counter(f, "ratio_median");
        return format("| `loadVertices`, %s (%ld lines), alternated with its floor | %s, floor %s (medians) | %s |"
                      " %.2f× (10th–90th percentile %.2f–%.2f) %s |\n",
                      file->name, fileLines[file->name], formatTime(counter(f, "load_ns")).c_str(),
                      formatTime(counter(f, "floor_ns")).c_str(), row.target, ratio, counter(f, "ratio_p10"),
                      counter(f, "ratio_p90"), verdict(row.limit, ratio <= row.limit));
    }
    case Figure::loadHeap: {
        const double buffer = counter(smallest->second, "stdio_buffer_bytes");
        const double smallPeak = counter(smallest->second, "peak_heap_bytes");
        const double peak = counter(f, "peak_heap_bytes");
        const double numbers = 4.0 * (3.0 * usedLines + 1);
        return format("| peak heap of the load, %s | %.0f bytes: %.0f of numbers, %.0f fixed | fixed part about the C library's"
                      " %.0f-byte stream buffer and its stream; no more than for 400 lines | %s |\n",
                      file->name, peak, numbers, peak - numbers, buffer,
                      verdict(row.limit, peak - numbers <= buffer + row.limit && peak <= smallPeak + heapOverSmallest));
    }
    case Figure::loadGrowth: {
        const double growth = f.ns / smallest->second.ns;
        return format("| %s | %s against %s | %s | %.2f× %s |\n", row.measure, formatTime(f.ns).c_str(),
                      formatTime(smallest->second.ns).c_str(), row.target, growth, verdict(row.limit, growth <= row.limit));
    }
    case Figure::timePerByte:
        return format("| %s | %.3f ns | | |\n", row.measure, f.ns / static_cast<double>(file->bytes));
    case Figure::loadAgainstCat: {
        const double ratio = counter(f, "ratio");
        const BulkFile &bulk = bulkFiles[row.file];
        return format("| `loadVertices`, %s, less the triangle's load, against `cat FILE >/dev/null`, %.0f alternated rounds"
                      " | %s less %s against %s (medians) | %s | %.3f× %s |\n",
                      bulkName(bulkFiles[row.file], static_cast<long long>(counter(f, "mib_per_gib"))).c_str(), counter(f, "rounds"),
                      formatTime(counter(f, "load_ns")).c_str(), formatTime(counter(f, "small_ns")).c_str(),
                      formatTime(counter(f, "cat_ns")).c_str(), catTarget(bulk).c_str(), ratio,
                      verdict(catLimit(bulk), ratio <= catLimit(bulk)));
    }
    case Figure::traceAgainstFloor: {
        const double ratio = counter(f, "ratio_median");
        return format("| %s | %s, floor %s (medians) | %s | %.2f× (10th–90th percentile %.2f–%.2f) %s |\n", row.measure,
                      formatTime(counter(f, "load_ns")).c_str(), formatTime(counter(f, "floor_ns")).c_str(), row.target,
                      ratio, counter(f, "ratio_p10"), counter(f, "ratio_p90"), verdict(row.limit, ratio <= row.limit));
    }
    }
    return "";
}

// The table of every row whose figures this run has; nothing if it has none. Answers the rows
// that missed their targets.
int printSummary(const Collector &c) {
    bool header = false;
    int missed = 0;
    for (const SummaryRow &row : summaryRows) {
        const std::string line = summaryLine(c, row);
        if (!line.empty() && !header) {
            printf("\n| measure | figure | target | |\n|---|---|---|---|\n");
            header = true;
        }
        fputs(line.c_str(), stdout);
        if (line.find(" MISSED |") != std::string::npos)
            missed++;
    }
    return missed;
}


// Our one option, --fail-on-missed-target (the smoke runs give it): a row past its target ends
// the run with status 1. Taken out of the command line before Google Benchmark reads it.
bool takeFailOnMissedOption(int *argc, char **argv) {
    bool given = false;
    int kept = 1;
    for (int i = 1; i < *argc; i++) {
        if (strcmp(argv[i], "--fail-on-missed-target") == 0)
            given = true;
        else
            argv[kept++] = argv[i];
    }
    argv[kept] = nullptr;
    *argc = kept;
    return given;
}

}  // namespace

int main(int argc, char **argv) {
    const bool failOnMissed = takeFailOnMissedOption(&argc, argv);
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();
    if (!fileDir.empty())
        std::filesystem::remove_all(fileDir);
    const int missed = printSummary(collector);
    for (const std::string &name : collector.failed)
        fprintf(stderr, "%s could not measure (its error is in the table above)\n", name.c_str());
    if (failOnMissed && missed > 0)
        fprintf(stderr, "%d row(s) MISSED their targets in the table above\n", missed);
    return collector.failed.empty() && !(failOnMissed && missed > 0) ? 0 : 1;
}
