// Drives one build of polyedit through a fixed battery of what a user meets (window sizes,
// presses and drags, -geometry forms, read.txt files of every shape, standard streams, the
// environment, CPU time and wake-ups, the time to the first frame) and prints one line per
// observation: "name<TAB>value", timings as "~name<TAB>number". Two builds are told apart by
// diffing their reports (tools/mutation/mutation.py --compare).
// Usage: compare_probe PROGRAM [all|timing]
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "support/pixels.h"

namespace {

constexpr int left = 1, middle = 2, right = 3;
const std::chrono::milliseconds wait{6000};
std::string program;
std::string self;  // this probe, which also starts a program with a pipe whose reader has gone
std::vector<std::string> xErrors;

void say(const std::string &name, const std::string &value) {
    std::string v = value;
    for (char &c : v)
        if (c == '\n' || c == '\t')
            c = c == '\n' ? '|' : ' ';
    printf("%s\t%s\n", name.c_str(), v.c_str());
    fflush(stdout);
}

void sayTiming(const std::string &name, double value) { printf("~%s\t%.1f\n", name.c_str(), value); }

std::string hash(const Frame &f) {
    if (f.width <= 0 || f.height <= 0 || f.pixels.empty())
        return "no frame";
    uint64_t h = 1469598103934665603ULL;  // FNV-1a
    for (const Rgb &p : f.pixels)
        for (const unsigned char c : {p.r, p.g, p.b}) {
            h ^= c;
            h *= 1099511628211ULL;
        }
    char text[64];
    snprintf(text, sizeof text, "%dx%d %016llx", f.width, f.height, static_cast<unsigned long long>(h));
    return text;
}

std::string corners(const std::vector<std::pair<int, int>> &points) {
    std::string s;
    for (const auto &p : points)
        s += std::to_string(p.first) + "\n" + std::to_string(p.second) + "\n";
    return s;
}

std::vector<std::string> withArguments(const std::string &arguments) {
    return {"/bin/sh", "-c", "exec \"$0\" " + arguments};
}

std::string drainXErrors() {
    std::string s;
    for (const std::string &e : xErrors)
        s += e + "; ";
    xErrors.clear();
    return s;
}

// How a run ended: status and both streams.
std::string ending(const Exit &e) {
    return (e.exited ? "status " + std::to_string(e.status) : std::string("no exit")) + " out[" + e.out +
           "] err[" + e.err + "]";
}

// The picture once two readings in a row agree: the first painted frame after a resize may
// still be on its way.
std::string steady(ProgramRun &ed) {
    std::string before = hash(ed.last);
    for (int i = 0; i < 100; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string now = hash(ed.frame());
        if (now == before)
            return now;
        before = now;
    }
    return "unsteady " + before;
}

// After the events sent so far are handled: a resize away and back is painted only after them.
std::string settled(ProgramRun &ed) {
    const int w = ed.width, h = ed.height;
    ed.resize(w + 1, h);
    ed.resize(w, h);
    return steady(ed);
}

// The window's size and place on the screen, as WxH+X+Y.
std::string placeOf(const ProgramRun &ed) {
    return std::to_string(ed.width) + "x" + std::to_string(ed.height) + "+" + std::to_string(ed.rootX) + "+" +
           std::to_string(ed.rootY);
}

// Records how a run ended (quit where it has a window, else awaited; "none" said of a window it
// never showed) and the X errors, then waits for its windows to go.
void finishRun(XServer &server, const std::string &name, ProgramRun &ed, bool windowed) {
    if (!windowed)
        say(name + ".window", "none");
    say(name + ".end", ending(windowed ? ed.quit(wait) : ed.waitExit(wait)));
    say(name + ".xerrors", drainXErrors());
    server.waitForNoWindows(wait);
}

// Starts, waits for the window, records size, position, title and picture, quits, records the end.
void plainRun(XServer &server, const std::string &name, const std::function<void(const std::string &)> &make,
              std::vector<std::string> wrapper = {}, Streams streams = Streams::files, bool picture = true) {
    ProgramRun ed(server, make, wrapper, program, streams);
    const bool windowed = ed.waitForWindow(wait);
    if (windowed) {
        say(name + ".window", placeOf(ed) + " " + (ed.title == program ? "titled by its name" : "title " + ed.title));
        if (picture && static_cast<long long>(ed.width) * ed.height <= 4000000LL)
            say(name + ".frame", steady(ed));
    }
    finishRun(server, name, ed, windowed);
}

std::function<void(const std::string &)> file(const std::string &content) {
    return [content](const std::string &dir) {
        std::ofstream(dir + "/read.txt", std::ios::binary) << content;
    };
}

// A sparse read.txt: each text written at its offset, the rest never written, and the file
// made `size` bytes long where `size` is not 0.
struct Piece {
    long long offset;
    std::string text;
};

std::function<void(const std::string &)> sparseFile(const std::vector<Piece> &pieces, long long size) {
    return [pieces, size](const std::string &dir) {
        const int fd = open((dir + "/read.txt").c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0)
            return;
        bool made = true;
        for (const Piece &p : pieces)
            made = made && pwrite(fd, p.text.data(), p.text.size(), static_cast<off_t>(p.offset)) ==
                               static_cast<ssize_t>(p.text.size());
        if (!made || (size != 0 && ftruncate(fd, static_cast<off_t>(size)) != 0))
            fprintf(stderr, "sparse file not made\n");
        close(fd);
    };
}

void sizes(XServer &server) {
    const std::string square = corners({{100, 100}, {400, 100}, {400, 400}, {100, 400}, {250, 499}, {0, 0}});
    ProgramRun ed(server, file(square), {}, program);
    if (!ed.waitForWindow(wait)) {
        say("sizes", "no window");
        return;
    }
    say("sizes.start", steady(ed));
    const int list[][2] = {{1, 1},    {1, 500},  {500, 1},  {2, 3},   {3, 2},    {499, 499}, {501, 333},
                           {640, 480}, {1024, 768}, {7, 900}, {1000, 7}, {101, 101}, {500, 500}, {250, 250}};
    for (const auto &s : list) {
        const bool painted = ed.resize(s[0], s[1]);
        say("sizes." + std::to_string(s[0]) + "x" + std::to_string(s[1]), (painted ? "" : "not painted ") + steady(ed));
    }
    say("sizes.end", ending(ed.quit(wait)));
    say("sizes.xerrors", drainXErrors());
    server.waitForNoWindows(wait);
}

void input(XServer &server) {
    const std::string square = corners({{100, 100}, {400, 100}, {400, 400}, {100, 400}});
    ProgramRun ed(server, file(square), {}, program);
    if (!ed.waitForWindow(wait)) {
        say("input", "no window");
        return;
    }
    struct Step {
        const char *name;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"click_on_a_corner", [&] { ed.click(left, 100, 100); }},
        {"held_at_the_hit_box_edge", [&] { ed.moveTo(103, 103); ed.press(left); }},
        {"dragged", [&] { ed.moveTo(150, 160); }},
        {"released", [&] { ed.release(left); }},
        {"press_just_outside_a_box", [&] { ed.moveTo(404, 96); ed.press(left); }},
        {"release_there", [&] { ed.release(left); }},
        {"click_at_the_lower_left_pixel", [&] { ed.click(left, 0, 0); }},
        {"click_at_the_upper_right_pixel", [&] { ed.click(left, 499, 499); }},
        {"click_at_the_upper_left_pixel", [&] { ed.click(left, 0, 499); }},
        {"drag_past_the_top_right", [&] { ed.moveTo(400, 400); ed.press(left); ed.moveTo(600, 700); }},
        {"released_outside", [&] { ed.release(left); }},
        {"drag_past_the_bottom_left", [&] { ed.moveTo(400, 100); ed.press(left); ed.moveTo(-50, -50); }},
        {"middle_press_while_held", [&] { ed.press(middle); ed.release(middle); ed.moveTo(300, 200); }},
        {"released_after", [&] { ed.release(left); }},
        {"right_press_on_a_corner", [&] { ed.click(right, 100, 400); }},
        {"right_press_away", [&] { ed.click(right, 250, 250); }},
        {"a_key", [&] { ed.key("a"); }},
        {"right_press_with_three_left", [&] { ed.click(right, 150, 160); ed.click(right, 100, 100); }},
    };
    for (const Step &s : steps) {
        s.act();
        say(std::string("input.") + s.name, settled(ed));
    }
    say("input.end", ending(ed.quit(wait)));
    say("input.xerrors", drainXErrors());
    server.waitForNoWindows(wait);

    std::vector<std::pair<int, int>> many;
    for (int i = 0; i < 200; i++)
        many.push_back({50 + 2 * i, 20 + (i % 2) * 3});
    ProgramRun full(server, file(corners(many)), {}, program);
    if (full.waitForWindow(wait)) {
        full.click(left, 250, 300);
        say("input.a_201st_corner", settled(full));
        say("input.a_201st_corner.end", ending(full.quit(wait)));
    } else {
        say("input.a_201st_corner", "no window");
    }
    say("input.a_201st_corner.xerrors", drainXErrors());
    server.waitForNoWindows(wait);
}

void geometry(XServer &server) {
    const char *forms[] = {"300x200",  "300x200+40+60", "=300x200",      "300X200",     "090x070",  "+5+3",
                           "-0-0",     "300x200-10-10", "640",           "300x0",       "0x300",    "300x1",
                           "1x300",    "1x1",           "2x2",           "1ax200",      "200x0a",   "300x200junk",
                           "200x1a",   "300x200+",      "300x+200",      "x200",        "0x0",      "10x11",
                           "32767x50", "50x32767",      "32768x50",      "99999999999x100", "4294967296x100", "100x4294967297", "abc", "",
                           "300x200+1+1 -geometry 120x90+5+3", "300x200+1+1 -geometry +5+3"};
    const std::string tri = corners({{250, 420}, {50, 80}, {450, 80}});
    for (const char *f : forms) {
        const std::string form = f;
        // One word quoted; two -geometry options given as they are.
        const std::string args = form.find(' ') == std::string::npos ? "-geometry '" + form + "'" : "-geometry " + form;
        const std::string name = "geometry[" + form + "]";
        ProgramRun ed(server, file(tri), withArguments(args), program);
        // The window as the server has it, painted or not: a huge one cannot be read back whole.
        const auto deadline = Clock::now() + wait;
        bool found = false;
        while (!(found = ed.findWindow()) && !ed.ended() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (found)
            say(name + ".window", placeOf(ed));
        finishRun(server, name, ed, found);
    }
    plainRun(server, "geometry.without_a_value", file(tri), withArguments("-geometry"));
}

std::string digitsLines(int lines, int seed) {
    std::string s;
    for (int i = 0; i < lines; i++)
        s += std::to_string((i * 37 + seed) % 480 + 10) + "\n";
    return s;
}

void files(XServer &server) {
    struct Case {
        const char *name;
        std::function<void(const std::string &)> make;
    };
    const std::string tri = corners({{250, 420}, {50, 80}, {450, 80}});
    std::string block(64 * 1024 - 2, '7');
    const std::vector<Case> cases = {
        {"none", [](const std::string &) {}},
        {"empty", file("")},
        {"the_default_triangle", file(tri)},
        {"a_square", file(corners({{100, 100}, {400, 100}, {400, 400}, {100, 400}}))},
        {"signs_points_blanks", file("-120\n3.5\n\n400\n12a3\n1:2\n/45\n300\n")},
        {"large_values", file("99999\n100000\n1000000000000\n5\n300\n4294967296\n")},
        {"no_last_line_feed", file("100\n100\n400\n100\n400\n400")},
        {"an_odd_last_line", file("100\n100\n400\n100\n400\n400\n7\n")},
        {"two_corners", file("100\n100\n400\n400\n")},
        {"one_corner", file("100\n100\n")},
        {"crlf", file("100\r\n100\r\n400\r\n100\r\n400\r\n400\r\n")},
        {"200_corners", file(digitsLines(400, 1))},
        {"201_corners", file(digitsLines(402, 2))},
        {"a_big_log", file(digitsLines(300000, 3))},
        {"numbers_across_a_block_end", file(block + "\n1001\n10\n400\n100\n400\n400\n")},
        {"a_line_feed_at_a_block_end", file(std::string(64 * 1024 - 1, '5') + "\n200\n100\n400\n400\n")},
        {"a_line_feed_past_a_block_end", file(std::string(64 * 1024, '5') + "\n200\n100\n400\n400\n")},
        {"no_line_feed_at_all", file(std::string(3 * 1024 * 1024, '9'))},
        {"zeros_then_a_polygon", file(std::string(200000, '0') + "\n" + tri)},
        {"nul_bytes_then_a_polygon", file(std::string(200000, '\0') + "\n" + tri)},
        {"sparse_with_holes", sparseFile({{0, tri}, {1LL << 30, "\n300\n300\n"}}, (1LL << 30) + (1 << 20))},
        {"sparse_data_past_4_GiB", sparseFile({{5LL << 30, tri}}, 0)},
        // An odd last line: a reading that goes back into the data pairs the numbers anew.
        {"corners_at_5_GiB_of_64", sparseFile({{5LL << 30, tri + "300\n"}}, 64LL << 30)},
        {"corners_past_4_GiB_then_a_hole",
         sparseFile({{0, "100\n100\n"}, {(4LL << 30) + 1, tri}}, (4LL << 30) + (64 << 20))},
        {"a_huge_sparse_file", sparseFile({{0, tri}}, 64LL << 30)},
        {"a_named_pipe", [](const std::string &d) { mkfifo((d + "/read.txt").c_str(), 0644); }},
        {"a_directory", [](const std::string &d) { mkdir((d + "/read.txt").c_str(), 0755); }},
        {"a_link_to_a_file",
         [tri](const std::string &d) {
             std::ofstream(d + "/real.txt") << tri;
             if (symlink("real.txt", (d + "/read.txt").c_str()) != 0)
                 fprintf(stderr, "no link\n");
         }},
        {"a_dangling_link",
         [](const std::string &d) {
             if (symlink("nowhere.txt", (d + "/read.txt").c_str()) != 0)
                 fprintf(stderr, "no link\n");
         }},
        {"dev_null", [](const std::string &d) {
             if (symlink("/dev/null", (d + "/read.txt").c_str()) != 0)
                 fprintf(stderr, "no link\n");
         }},
    };
    for (const Case &c : cases)
        plainRun(server, std::string("file.") + c.name, c.make);
}

void streams(XServer &server) {
    const std::string tri = corners({{250, 420}, {50, 80}, {450, 80}});
    const auto none = [](const std::string &) {};
    plainRun(server, "streams.closed", none, {}, Streams::closed);
    plainRun(server, "streams.closed_with_a_file", file(tri), {}, Streams::closed);
    plainRun(server, "streams.stdout_full", none, {}, Streams::stdoutFull);
    plainRun(server, "streams.piped", none, {"/bin/sh", "-c", "\"$0\" | cat"});
    plainRun(server, "streams.reader_gone", none, {self, "--broken-pipe"});
    plainRun(server, "streams.file_size_limit", none, {"/bin/sh", "-c", "ulimit -f 0; exec \"$0\""});
    plainRun(server, "streams.stdin_closed", file(tri), {"/bin/sh", "-c", "exec \"$0\" <&-"});
    // No /dev/null to open: an empty /dev in a mount namespace of its own (root only).
    const std::string bare = "mount -t tmpfs none /dev 2>/dev/null || exit 125; exec \"$0\" <&-";
    plainRun(server, "streams.stdin_closed_no_dev_null", file(tri), {"unshare", "-m", "/bin/sh", "-c", bare});
    plainRun(server, "streams.all_closed_no_dev_null", file(tri),
             {"unshare", "-m", "/bin/sh", "-c", "mount -t tmpfs none /dev 2>/dev/null || exit 125; exec \"$0\" <&- >&- 2>&-"});
}

void environment(XServer &server) {
    const std::string tri = corners({{250, 420}, {50, 80}, {450, 80}});
    plainRun(server, "environment.only_display", file(tri), {"env", "-i", "DISPLAY=" + server.name});
    plainRun(server, "environment.utf8_locale", file(tri), {"env", "LC_ALL=C.UTF-8", "LANG=C.UTF-8"});
    plainRun(server, "environment.no_home", file(tri), {"env", "-u", "HOME", "POSIXLY_CORRECT=1"});
    plainRun(server, "environment.a_big_variable", file(tri), {"env", "BIG=" + std::string(100000, 'x')});
    plainRun(server, "environment.no_file_only_display", [](const std::string &) {}, {"env", "-i", "DISPLAY=" + server.name});
}

// CPU time (ms, all threads) and context switches (wake-ups) of a process so far.
void usage(pid_t pid, double &cpuMs, long &switches) {
    cpuMs = 0;
    switches = 0;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos)
        return;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; i++) {
        if (i == 14)
            utime = atol(field.c_str());
        if (i == 15)
            stime = atol(field.c_str());
    }
    cpuMs = 1000.0 * static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR *d = opendir(tasks.c_str());
    if (d == nullptr)
        return;
    while (dirent *e = readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::ifstream st(tasks + "/" + e->d_name + "/status");
        std::string line;
        while (std::getline(st, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                switches += atol(line.substr(line.find(':') + 1).c_str());
    }
    closedir(d);
}

void timing(XServer &server) {
    const std::string square = corners({{100, 100}, {400, 100}, {400, 400}, {100, 400}});
    {
        ProgramRun ed(server, file(square), {}, program);
        if (!ed.waitForWindow(wait)) {
            say("timing", "no window");
            return;
        }
        double c0, c1, c2;
        long s0, s1, s2;
        usage(ed.pid, c0, s0);
        std::this_thread::sleep_for(std::chrono::seconds(2));  // a tool's measurement, not a test
        usage(ed.pid, c1, s1);
        sayTiming("idle_cpu_ms_per_2s", c1 - c0);
        sayTiming("idle_wakeups_per_2s", static_cast<double>(s1 - s0));
        ed.moveTo(100, 100);
        ed.press(left);
        for (int i = 0; i < 200; i++) {
            ed.moveTo(100 + i, 100 + i / 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ed.release(left);
        settled(ed);
        usage(ed.pid, c2, s2);
        sayTiming("drag_cpu_ms", c2 - c1);
        sayTiming("drag_wakeups", static_cast<double>(s2 - s1));
        ed.quit(wait);
        server.waitForNoWindows(wait);
    }
    struct Big {
        const char *name;
        std::function<void(const std::string &)> make;
    };
    const Big bigs[] = {
        {"first_frame_ms_a_200_corner_file", file(digitsLines(400, 5))},
        {"first_frame_ms_a_100MB_log", file(digitsLines(25 * 1000 * 1000, 5))},
        {"first_frame_ms_40MB_without_line_feeds", file(std::string(40 * 1024 * 1024, '1'))},
    };
    for (const Big &b : bigs) {
        const auto start = Clock::now();
        ProgramRun ed(server, b.make, {}, program);
        // From the start, the file made before: the time the program takes to show the window.
        const auto made = Clock::now();
        const bool shown = ed.waitForWindow(std::chrono::seconds(60));
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - made).count();
        (void)start;
        if (shown)
            sayTiming(b.name, ms);
        else
            say(b.name, "no window");
        ed.quit(wait);
        server.waitForNoWindows(wait);
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc > 2 && strcmp(argv[1], "--broken-pipe") == 0) {
        int ends[2];
        if (pipe(ends) != 0 || close(ends[0]) != 0 || dup2(ends[1], STDOUT_FILENO) < 0)
            return 126;
        close(ends[1]);
        execv(argv[2], argv + 2);
        return 127;
    }
    if (argc < 2) {
        fprintf(stderr, "usage: %s PROGRAM [all|timing]\n", argv[0]);
        return 2;
    }
    program = argv[1];
    char here[4096];
    const ssize_t n = readlink("/proc/self/exe", here, sizeof here - 1);
    self = n > 0 ? std::string(here, static_cast<size_t>(n)) : argv[0];
    const std::string part = argc > 2 ? argv[2] : "all";
    reportXError = [](const std::string &d) { xErrors.push_back(d); };
    XServer server;
    if (!server.ok()) {
        fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    if (part == "all") {
        sizes(server);
        input(server);
        geometry(server);
        files(server);
        streams(server);
        environment(server);
    }
    timing(server);
    return 0;
}
