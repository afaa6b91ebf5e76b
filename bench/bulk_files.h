// The big files of the load's benchmarks, read to their end or to their 400th line, and their
// floor: `cat FILE >/dev/null`, the same bytes from the page cache. Shared by polyedit_bench
// (the load alone) and startup_bench (the start-up to the first frame).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

extern char **environ;

// The files read to their end or to their 400th line, against cat of the same bytes.
struct BulkFile {
    const char *row;
    enum Kind { letters, digits, zeros, sparse, shortLines } kind;
    int gib;  // its size in GiB (scaled), 0 for the short lines
    bool noLineFeeds;  // fewer line feeds than the table can use: read to its end, twice
};
inline const BulkFile bulkFiles[] = {
    {"letters, no line feed", BulkFile::letters, 1, true},
    {"letters, no line feed", BulkFile::letters, 4, true},
    {"the digit 9, no line feed", BulkFile::digits, 1, true},
    {"the digit 9, no line feed", BulkFile::digits, 4, true},
    {"stored zeros", BulkFile::zeros, 1, true},
    {"stored zeros", BulkFile::zeros, 4, true},
    {"sparse, one letter every 64 KiB", BulkFile::sparse, 1, true},
    {"10^6 short lines", BulkFile::shortLines, 0, false},
};

// Writes the file; false if it cannot.
inline bool makeBulkFile(const std::string &path, const BulkFile &f, long long mibPerGib) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    const long long size = static_cast<long long>(f.gib) * mibPerGib << 20;
    if (f.kind == BulkFile::shortLines) {
        std::string lines;
        for (int i = 0; i < 1000000; i++)
            lines += "480\n";
        ok = write(fd, lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
    } else if (f.kind == BulkFile::sparse) {
        for (long long at = 0; ok && at < size; at += 64 << 10)
            ok = pwrite(fd, "x", 1, static_cast<off_t>(at)) == 1;
        ok = ok && ftruncate(fd, static_cast<off_t>(size)) == 0;
    } else {
        const char fill = f.kind == BulkFile::letters ? 'x' : f.kind == BulkFile::digits ? '9' : '\0';
        const std::string block(1 << 20, fill);
        for (long long written = 0; ok && written < size; written += static_cast<long long>(block.size()))
            ok = write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    }
    return close(fd) == 0 && ok;
}

// Seconds that `cat PATH >/dev/null` takes, its start included; -1 if it fails.
inline double timeCat(const std::string &path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char cat[] = "cat";
    std::string file = path;
    char *args[] = {cat, &file[0], nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    int status = -1;
    const bool ran = posix_spawnp(&pid, "cat", &actions, nullptr, args, environ) == 0 && waitpid(pid, &status, 0) == pid;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return ran && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

inline std::string bulkName(const BulkFile &f, long long mibPerGib) {
    if (f.gib == 0)
        return f.row;
    const long long mib = f.gib * mibPerGib;
    return (mib % 1024 == 0 ? std::to_string(mib / 1024) + " GiB of " : std::to_string(mib) + " MiB of ") + f.row;
}

// Rounds for a file: fewer for the biggest, whose every start takes a second or more.
inline int roundsFor(const BulkFile &f, int rounds) {
    return f.gib >= 4 ? std::max(1, rounds / 6) : f.gib >= 1 ? std::max(1, rounds / 3) : rounds;
}
// How close to cat a file's load must come: within 10 % of reading it once for every time the
// loader reads it to its end. It reads a file twice, to count its lines and then for its
// numbers; one with 400 lines or more only to its 400th line, which is no reading to the end.
constexpr double catLimitPerReading = 1.1;
constexpr int readingsToTheEnd = 2;
inline double catLimit(const BulkFile &f) { return f.noLineFeeds ? readingsToTheEnd * catLimitPerReading : catLimitPerReading; }
inline std::string catTarget(const BulkFile &f) {
    char text[64];
    snprintf(text, sizeof text, "within %.1f× cat%s", catLimit(f), f.noLineFeeds ? " (read to its end twice)" : "");
    return text;
}

constexpr int bulkFileCount = static_cast<int>(sizeof bulkFiles / sizeof bulkFiles[0]);
