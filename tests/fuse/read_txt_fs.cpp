// A FUSE file system of one file, read.txt, that answers as synthetic and network file systems
// may: a size of 0 whatever it holds, no lseek of its own, or lseek answers that fail, point
// back to the start, say "no data" everywhere or both data and a hole wherever asked; or it
// passes a real sparse file through. It can also change the file at its second open, as an
// editor saving it between a reader's two opens would, while its times stay the same or the
// kernel goes on reporting the size and times it keeps in its attribute cache.
// Reads bypass the page cache (direct I/O), so every read of the file reaches it.
//   read_txt_fs MOUNTPOINT SIZE LSEEK CONTENT READ_BOUND [SECOND TIMES ATTRIBUTES]
// SIZE: real | zero. LSEEK: none | eio | zero | enxio | here | pass (to the backing file).
// CONTENT: zeros-first | corners-first | corners-then-letters | square | square-then-letters |
// five-corners | letters | a path, the backing file.
// SECOND: none | a CONTENT name but a path: what read.txt holds from its second open on.
// TIMES: steady (every time reported is one constant) | ticking (a change moves them on).
// ATTRIBUTES: fresh (every stat asks the file system) | cached (the kernel keeps what it was
// told for an hour, and says that meanwhile, as FUSE does by default for a second).
// The mount ends with its process however that ends (fusermount3's auto_unmount).
// Once mounted it prints "mounted" on standard output; "cannot mount: WHY" and status 77 when
// it cannot. After READ_BOUND reads of read.txt every further read fails with EIO, so a reader
// that loops ends. On SIGTERM it unmounts and prints what it answered.
#define FUSE_USE_VERSION 35
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <time.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum class Size { real, zero };
enum class Seek { none, eio, zero, enxio, here, pass };

Size sizeMode = Size::real;
Seek seekMode = Seek::none;
std::string content;  // when there is no backing file
std::string secondContent;  // from the second open on, where set
bool changes = false;
bool steadyTimes = true;
bool cachedAttributes = false;
long opens = 0;
time_t changedAt = 0;  // in the times reported, where they tick
int backing = -1;
long readBound = 0;
long reads = 0, seeks = 0;
long long bytes = 0;  // served by the reads

const char *const fileName = "/read.txt";
const char *const square = "100\n100\n100\n400\n400\n400\n400\n100\n";

// A named content, false for an unknown name. square-then-letters, five-corners and letters
// have one size, so a change from one to another leaves the size as it was.
bool namedContent(const std::string &name, std::string *text) {
    if (name == "zeros-first")
        *text = std::string(1024 * 1024, '\0') + square;  // more than a reader's block
    else if (name == "corners-first")
        *text = square + std::string(1024 * 1024, '\0');
    else if (name == "corners-then-letters")
        *text = square + std::string(4 * 1024 * 1024, 'x');
    else if (name == "square")
        *text = square;
    else if (name == "square-then-letters")
        *text = std::string(square) + "abcdefgh";  // no line feed after the square
    else if (name == "five-corners")
        *text = std::string(square) + "250\n250\n";
    else if (name == "letters")
        *text = std::string(40, 'x');  // no line feed at all
    else
        return false;
    return true;
}

off_t contentSize() {
    if (backing < 0)
        return static_cast<off_t>(content.size());
    struct stat info;
    return fstat(backing, &info) == 0 ? info.st_size : 0;
}

void *initFs(struct fuse_conn_info *, struct fuse_config *config) {
    config->direct_io = 1;
    // An hour: longer than any test, so what the kernel reports meanwhile does not depend on
    // how fast it runs.
    config->attr_timeout = cachedAttributes ? 3600 : 0;
    config->entry_timeout = cachedAttributes ? 3600 : 0;
    config->negative_timeout = 0;
    return nullptr;
}

int getattrFs(const char *path, struct stat *info, struct fuse_file_info *) {
    memset(info, 0, sizeof *info);
    if (strcmp(path, "/") == 0) {
        info->st_mode = S_IFDIR | 0755;
        info->st_nlink = 2;
        return 0;
    }
    if (strcmp(path, fileName) != 0)
        return -ENOENT;
    info->st_mode = S_IFREG | 0444;
    info->st_nlink = 1;
    info->st_size = sizeMode == Size::zero ? 0 : contentSize();
    const time_t at = steadyTimes ? 1000000000 : changedAt;
    info->st_atim = {at, 500};
    info->st_mtim = {at, 500};
    info->st_ctim = {at, 500};
    return 0;
}

int readdirFs(const char *path, void *buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info *,
              enum fuse_readdir_flags) {
    if (strcmp(path, "/") != 0)
        return -ENOENT;
    fill(buffer, ".", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, "..", nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    fill(buffer, fileName + 1, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    return 0;
}

int openFs(const char *path, struct fuse_file_info *file) {
    if (strcmp(path, fileName) != 0)
        return -ENOENT;
    if ((file->flags & O_ACCMODE) != O_RDONLY)
        return -EACCES;
    if (++opens == 2 && changes) {
        content = secondContent;
        changedAt++;  // a second on, so the change shows on any clock
    }
    file->direct_io = 1;
    return 0;
}

int readFs(const char *path, char *buffer, size_t size, off_t offset, struct fuse_file_info *) {
    if (strcmp(path, fileName) != 0)
        return -ENOENT;
    if (++reads > readBound)
        return -EIO;  // the reader has looped: it must end
    if (backing >= 0) {
        const ssize_t n = pread(backing, buffer, size, offset);
        bytes += n > 0 ? n : 0;
        return n < 0 ? -errno : static_cast<int>(n);
    }
    const off_t total = static_cast<off_t>(content.size());
    if (offset >= total)
        return 0;
    const size_t n = static_cast<size_t>(total - offset) < size ? static_cast<size_t>(total - offset) : size;
    memcpy(buffer, content.data() + offset, n);
    bytes += static_cast<long long>(n);
    return static_cast<int>(n);
}

off_t lseekFs(const char *path, off_t offset, int whence, struct fuse_file_info *) {
    if (strcmp(path, fileName) != 0)
        return -ENOENT;
    seeks++;
    switch (seekMode) {
    case Seek::eio:
        return -EIO;
    case Seek::zero:
        return 0;
    case Seek::enxio:
        return -ENXIO;
    case Seek::here:
        return offset;
    case Seek::pass: {
        const off_t at = lseek(backing, offset, whence);
        return at < 0 ? -errno : at;
    }
    case Seek::none:
        break;
    }
    return -ENOSYS;
}

bool parse(int argc, char **argv) {
    if (argc != 6 && argc != 9)
        return false;
    const std::string size = argv[2], seek = argv[3], layout = argv[4];
    sizeMode = size == "zero" ? Size::zero : Size::real;
    if (seek == "none")
        seekMode = Seek::none;
    else if (seek == "eio")
        seekMode = Seek::eio;
    else if (seek == "zero")
        seekMode = Seek::zero;
    else if (seek == "enxio")
        seekMode = Seek::enxio;
    else if (seek == "here")
        seekMode = Seek::here;
    else if (seek == "pass")
        seekMode = Seek::pass;
    else
        return false;
    if (!namedContent(layout, &content)) {
        backing = open(layout.c_str(), O_RDONLY);
        if (backing < 0)
            return false;
    }
    readBound = atol(argv[5]);
    if (argc == 9) {
        const std::string second = argv[6], times = argv[7], attributes = argv[8];
        changes = second != "none";
        if ((changes && (backing >= 0 || !namedContent(second, &secondContent))) ||
            (times != "steady" && times != "ticking") || (attributes != "fresh" && attributes != "cached"))
            return false;
        steadyTimes = times == "steady";
        cachedAttributes = attributes == "cached";
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        changedAt = now.tv_sec;
    }
    return readBound > 0 && (seekMode != Seek::pass || backing >= 0);
}

}  // namespace

int main(int argc, char **argv) {
    if (!parse(argc, argv)) {
        fprintf(stderr, "usage: %s MOUNTPOINT real|zero none|eio|zero|enxio|here|pass CONTENT|FILE READ_BOUND"
                " [none|CONTENT steady|ticking fresh|cached]\n",
                argv[0]);
        return 2;
    }
    // A SIGTERM while fusermount3 mounts would end this process before it holds the mount,
    // which nothing would then unmount: it waits until the handlers that unmount are in place.
    sigset_t ending, before;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGHUP);
    sigprocmask(SIG_BLOCK, &ending, &before);
    struct fuse_operations ops;
    memset(&ops, 0, sizeof ops);
    ops.init = initFs;
    ops.getattr = getattrFs;
    ops.readdir = readdirFs;
    ops.open = openFs;
    ops.read = readFs;
    if (seekMode != Seek::none)
        ops.lseek = lseekFs;
    // auto_unmount: fusermount3 stays behind, and unmounts once the file system's end closes
    // its connection, even a SIGKILL of it.
    char program[] = "read_txt_fs", options[] = "-o", names[] = "fsname=polyedit-test,subtype=read_txt,auto_unmount";
    char *fuseArgv[] = {program, options, names, nullptr};
    struct fuse_args args = FUSE_ARGS_INIT(3, fuseArgv);
    struct fuse *fs = fuse_new(&args, &ops, sizeof ops, nullptr);
    fuse_opt_free_args(&args);
    if (fs == nullptr) {
        printf("cannot mount: the FUSE library would not start\n");
        return 77;
    }
    // libfuse says why a mount fails on standard error, which the test shows in its reason.
    if (fuse_mount(fs, argv[1]) != 0) {
        printf("cannot mount %s (FUSE needs /dev/fuse and the right to mount)\n", argv[1]);
        fuse_destroy(fs);
        return 77;
    }
    struct fuse_session *session = fuse_get_session(fs);
    if (fuse_set_signal_handlers(session) != 0) {
        fuse_unmount(fs);
        fuse_destroy(fs);
        printf("cannot mount: no signal handlers\n");
        return 77;
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    printf("mounted\n");
    fflush(stdout);
    const int status = fuse_loop(fs);
    fuse_remove_signal_handlers(session);
    fuse_unmount(fs);
    fuse_destroy(fs);
    printf("answered %ld reads of %lld bytes and %ld seeks, %ld opens\n", reads, bytes, seeks, opens);
    fflush(stdout);  // before a leak checker's exit, which would drop the buffer
    return status < 0 ? 1 : 0;
}
