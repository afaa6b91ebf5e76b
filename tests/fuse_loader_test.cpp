// The loader on a real FUSE file system of our own (tests/fuse/read_txt_fs.cpp) that answers
// as synthetic and network file systems may: whatever it says about holes, the load shows the
// corners the file's bytes hold, reading the file no more than its passes need. A load that
// loops runs into the file system's bound on reads, after which its reads fail, and shows the
// default triangle instead.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "io/vertex_file.h"
#include "model/vertex_table.h"
#include "support/test_support.h"

namespace {

// The load's second stream, which it leaves open, closed so that the file system can unmount.
void closeLoadedFile() {
    if (inputFile != nullptr)
        fclose(inputFile);
    inputFile = nullptr;
}

const Corners square = {{100, 100}, {100, 400}, {400, 400}, {400, 100}};
const char *const squareLines = "100\n100\n100\n400\n400\n400\n400\n100\n";

// Reads of read.txt the file system answers before it fails them. Both passes of a load of
// any case here take a few reads; a loop takes them all.
const int readBound = 64;

struct FuseCase {
    const char *name;
    const char *size;     // real | zero
    const char *lseek;    // none | eio | zero | enxio | here | pass
    const char *content;  // zeros-first | corners-first | sparse (a real sparse file behind it)
    long maxSeeks = -1;   // the most lseek calls the file system may see, where it matters
};

void PrintTo(const FuseCase &c, std::ostream *os) { *os << c.name; }

// How the file system's read.txt changes at its second open, between a load's two passes, and
// what it reports of the change.
struct Change {
    const char *second = "none";  // what read.txt holds from then on: a content of read_txt_fs
    const char *times = "steady";  // steady | ticking
    const char *attributes = "fresh";  // fresh | cached (by the kernel, for an hour)
};

// Why the file system cannot be used here, or "" where it can: it needs /dev/fuse, and a user
// other than root needs fusermount3, which to unmount looks for the mount in /etc/mtab and,
// where that is missing, fails and leaves it mounted.
std::string whyNoFuse() {
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        return std::string("/dev/fuse is missing or cannot be opened here (") + strerror(errno) +
               "): the FUSE file system cannot run";
    if (geteuid() != 0 && access("/etc/mtab", F_OK) != 0)
        return "/etc/mtab is missing, where fusermount3 looks for a mount to unmount it for a user other than "
               "root: the FUSE file system would stay mounted";
    return "";
}

// The file system, mounted on a folder of its own, and what it said. It ends with the test:
// by SIGTERM at the test's end or the end of the process that started it, and by SIGKILL too,
// after which fusermount3 unmounts it.
struct MountedFs {
    pid_t pid = -1;
    FILE *out = nullptr;  // its standard output
    std::string mountPoint;
    std::string whyNot;  // why it could not mount, if it did not

    bool start(const FuseCase &c, const std::string &dir, const std::string &backing, const Change &change = {}) {
        mountPoint = dir + "/mnt";
        if (mkdir(mountPoint.c_str(), 0755) != 0) {
            whyNot = "cannot make the mount point";
            return false;
        }
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            return false;
        fflush(nullptr);
        const pid_t parent = getpid();
        pid = fork();
        if (pid == 0) {
            // Set before the exec, which keeps it; a parent that ended before it was set is
            // seen here, and the file system never starts. In a process group of its own, a
            // SIGKILL of the test's group ends it by that signal too, on which it unmounts,
            // rather than while fusermount3 may still be mounting it.
            if (setpgid(0, 0) != 0 || prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
                _exit(127);
            dup2(pipeFds[1], 1);
            close(pipeFds[0]);
            close(pipeFds[1]);
            const std::string bound = std::to_string(readBound);
            const std::string content = backing.empty() ? c.content : backing;
            execl(POLYEDIT_READ_TXT_FS, POLYEDIT_READ_TXT_FS, mountPoint.c_str(), c.size, c.lseek, content.c_str(),
                  bound.c_str(), change.second, change.times, change.attributes, static_cast<char *>(nullptr));
            _exit(127);
        }
        close(pipeFds[1]);
        out = fdopen(pipeFds[0], "r");
        const std::string first = line();  // it says so once it is mounted, or that it cannot be
        if (first == "mounted")
            return true;
        whyNot = first.empty() ? "the file system ended without a word" : first;
        stop();
        return false;
    }
    ~MountedFs() { stop(); }  // also where a failed assertion left the test early
    std::string line() {
        char text[512];
        if (out == nullptr || fgets(text, sizeof text, out) == nullptr)
            return "";
        std::string s = text;
        if (!s.empty() && s.back() == '\n')
            s.pop_back();
        return s;
    }
    // Unmounts it (the file system does on SIGTERM), and returns its last words.
    std::string stop() {
        std::string said;
        if (pid > 0) {
            kill(pid, SIGTERM);
            said = line();
            int status = 0;
            waitpid(pid, &status, 0);
            pid = -1;
        }
        if (out != nullptr)
            fclose(out);
        out = nullptr;
        if (!mountPoint.empty()) {
            umount2(mountPoint.c_str(), MNT_DETACH);  // in case it could not unmount itself
            rmdir(mountPoint.c_str());
            mountPoint.clear();
        }
        return said;
    }
};

// The real sparse file behind the pass-through case: 16 MiB of hole, the square, and a hole
// to 64 GiB. Read without skipping its holes, it would take far more than the bound's reads.
std::string makeSparseFile(const std::string &dir) {
    const std::string path = dir + "/sparse.txt";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return "";
    const size_t length = strlen(squareLines);
    const bool made = pwrite(fd, squareLines, length, 16 << 20) == static_cast<ssize_t>(length) &&
                      ftruncate(fd, static_cast<off_t>(64LL << 30)) == 0;
    close(fd);
    return made ? path : "";
}

// A load from an empty table, untraced, in a scratch folder of its own; the file closed after.
template <typename Case> class FuseLoad : public testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        numVertices = 0;
        debugLevel = 0;
    }
    void TearDown() override { closeLoadedFile(); }
    ScratchDir dir;
};

class LoaderOnFuse : public FuseLoad<FuseCase> {};

TEST_P(LoaderOnFuse, ShowsTheFilesCorners) {
    const FuseCase &c = GetParam();
    const std::string whyNot = whyNoFuse();
    if (!whyNot.empty())
        GTEST_SKIP() << whyNot;
    std::string backing;
    if (strcmp(c.content, "sparse") == 0) {
        backing = makeSparseFile(dir.path);
        ASSERT_NE(backing, "") << "cannot make the sparse file";
    }
    MountedFs fs;
    if (!fs.start(c, dir.path, backing))
        GTEST_SKIP() << "the FUSE file system did not mount: " << fs.whyNot;
    ASSERT_EQ(chdir(fs.mountPoint.c_str()), 0);
    testing::internal::CaptureStdout();
    loadVertices();
    const std::string printed = testing::internal::GetCapturedStdout();
    closeLoadedFile();  // the file system cannot unmount while the load holds its stream
    const Corners found = tableCorners();
    EXPECT_EQ(chdir(dir.path.c_str()), 0);
    const std::string said = fs.stop();
    printf("%s: the file system %s\n", c.name, said.c_str());
    EXPECT_EQ(printed, "") << c.name << ": the file system " << said;
    EXPECT_EQ(found, square) << c.name << ": the load did not show the file's corners; the file system " << said
                             << " (after " << readBound << " reads, it fails them)";
    if (c.maxSeeks < 0)
        return;
    long reads = -1, seeks = -1;
    long long bytes = -1;
    ASSERT_EQ(sscanf(said.c_str(), "answered %ld reads of %lld bytes and %ld seeks", &reads, &bytes, &seeks), 3) << said;
    EXPECT_LE(seeks, c.maxSeeks) << c.name << ": a file system whose answers cannot be trusted is asked again";
}

// Where the file system's answers about holes cannot be trusted, the load asks at its first
// block of zeros (once, or twice to check an answer) and then no more in that pass, however
// many blocks of zeros follow: the bound counts both passes.
INSTANTIATE_TEST_SUITE_P(FileSystems, LoaderOnFuse, testing::Values(
    FuseCase{"size 0, 1 MiB of zeros before the corners", "zero", "none", "zeros-first"},
    FuseCase{"size 0, the corners before 1 MiB of zeros", "zero", "none", "corners-first"},
    FuseCase{"size 0, every lseek answered with 0", "zero", "zero", "zeros-first", 2},
    FuseCase{"size 0, every lseek answered with ENXIO", "zero", "enxio", "zeros-first", 2},
    FuseCase{"no lseek operation", "real", "none", "zeros-first"},
    FuseCase{"lseek failing with EIO", "real", "eio", "zeros-first", 2},
    FuseCase{"every lseek answered with 0", "real", "zero", "zeros-first", 2},
    FuseCase{"every lseek answered with ENXIO", "real", "enxio", "zeros-first", 4},
    FuseCase{"data and a hole wherever asked", "real", "here", "zeros-first", 4},
    FuseCase{"a real sparse file of 64 GiB behind it", "real", "pass", "sparse"}),
    [](const testing::TestParamInfo<FuseCase> &param) { return testName(param.param.name); });

// A file with fewer line feeds than the table can use is read to its end twice, no more: once
// to count its lines and once for its numbers, which takes nothing from the count. Here: the
// square, then 4 MiB of letters without a line feed, every byte of which reaches the file system.
TEST_F(LoaderOnFuse, AFileWithFewLineFeedsIsReadToItsEndTwice) {
    const std::string whyNot = whyNoFuse();
    if (!whyNot.empty())
        GTEST_SKIP() << whyNot;
    const FuseCase c = {"the square, then 4 MiB of letters", "real", "none", "corners-then-letters"};
    const long long size = static_cast<long long>(strlen(squareLines)) + (4LL << 20);
    MountedFs fs;
    if (!fs.start(c, dir.path, ""))
        GTEST_SKIP() << "the FUSE file system did not mount: " << fs.whyNot;
    ASSERT_EQ(chdir(fs.mountPoint.c_str()), 0);
    loadVertices();
    closeLoadedFile();
    const Corners found = tableCorners();
    EXPECT_EQ(chdir(dir.path.c_str()), 0);
    const std::string said = fs.stop();
    printf("%s: the file system %s\n", c.name, said.c_str());
    long reads = -1, seeks = -1;
    long long bytes = -1;
    ASSERT_EQ(sscanf(said.c_str(), "answered %ld reads of %lld bytes and %ld seeks", &reads, &bytes, &seeks), 3) << said;
    EXPECT_EQ(found, square);
    EXPECT_GE(bytes, 2 * size) << "each pass reads the file to its end: " << bytes << " bytes of a file of " << size;
    EXPECT_LT(bytes, 2 * size + size / 2) << "the file was read to its end more than twice: " << bytes
                                          << " bytes of a file of " << size;
}

// A read.txt that changes between the load's two passes (an editor saving it just then) on a
// file system whose stat cannot show it: its times do not move, or the kernel reports the size
// and times it holds in its attribute cache, as FUSE does for a second by default. The table
// is the version read last, which has five corners, whatever the first one held. The file
// system makes the change at the second open, the second pass's.
struct ChangeCase {
    const char *name;
    const char *first;  // what read.txt holds at the first open: a content of read_txt_fs
    Change change;
};

void PrintTo(const ChangeCase &c, std::ostream *os) { *os << c.name; }

class LoaderOnAChangingFuseFile : public FuseLoad<ChangeCase> {};

TEST_P(LoaderOnAChangingFuseFile, ShowsTheVersionReadLast) {
    const ChangeCase &c = GetParam();
    const std::string whyNot = whyNoFuse();
    if (!whyNot.empty())
        GTEST_SKIP() << whyNot;
    const FuseCase fsCase = {c.name, "real", "none", c.first};
    MountedFs fs;
    if (!fs.start(fsCase, dir.path, "", c.change))
        GTEST_SKIP() << "the FUSE file system did not mount: " << fs.whyNot;
    ASSERT_EQ(chdir(fs.mountPoint.c_str()), 0);
    testing::internal::CaptureStdout();
    loadVertices();
    const std::string printed = testing::internal::GetCapturedStdout();
    closeLoadedFile();
    const Corners found = tableCorners();
    EXPECT_EQ(chdir(dir.path.c_str()), 0);
    const std::string said = fs.stop();
    printf("%s: the file system %s\n", c.name, said.c_str());
    long reads = -1, seeks = -1, opens = -1;
    long long bytes = -1;
    ASSERT_EQ(sscanf(said.c_str(), "answered %ld reads of %lld bytes and %ld seeks, %ld opens", &reads, &bytes, &seeks,
                     &opens),
              4)
        << said;
    ASSERT_GE(opens, 2) << c.name << ": the load opened read.txt once, so it never changed between two opens";
    EXPECT_EQ(printed, "") << c.name;
    Corners fiveCorners = square;
    fiveCorners.push_back({250, 250});
    EXPECT_EQ(found, fiveCorners) << "on a FUSE file system " << c.name << " (" << c.first << " became "
                                  << c.change.second << ", times " << c.change.times << ", attributes "
                                  << c.change.attributes << "): the table is not the version read last";
}

INSTANTIATE_TEST_SUITE_P(FileSystems, LoaderOnAChangingFuseFile, testing::Values(
    // The times say nothing; stat asks the file system each time.
    ChangeCase{"whose times never change, the square and letters rewritten at one size",
               "square-then-letters", {"five-corners", "steady", "fresh"}},
    ChangeCase{"whose times never change, a file without a line feed rewritten at one size",
               "letters", {"five-corners", "steady", "fresh"}},
    // The times move on with the change, and the size too, but stat reports the cached ones.
    ChangeCase{"whose attributes the kernel caches, the square grown by a corner",
               "square", {"five-corners", "ticking", "cached"}},
    ChangeCase{"whose attributes the kernel caches, the square and letters rewritten at one size",
               "square-then-letters", {"five-corners", "ticking", "cached"}},
    // Where stat shows the change, any load shows it: the file system's change is seen at all.
    ChangeCase{"whose times and size stat shows, the square grown by a corner",
               "square", {"five-corners", "ticking", "fresh"}}),
    [](const testing::TestParamInfo<ChangeCase> &param) { return testName(param.param.name); });

}  // namespace
