// A FUSE file system of one file, read.txt, that answers as synthetic and network file systems
// may: a size of 0 whatever it holds, no lseek of its own, or lseek answers that fail, point
// back to the start, say "no data" everywhere or both data and a hole wherever asked; or it
// passes a real sparse file through.
// Reads bypass the page cache (direct I/O), so every read of the file reaches it.
//   read_txt_fs MOUNTPOINT SIZE LSEEK CONTENT READ_BOUND
// SIZE: real | zero. LSEEK: none | eio | zero | enxio | here | pass (to the backing file).
// CONTENT: zeros-first | corners-first | corners-then-letters | a path, the backing file.
// Once mounted it prints "mounted" on standard output; "cannot mount: WHY" and status 77 when
// it cannot. After READ_BOUND reads of read.txt every further read fails with EIO, so a reader
// that loops ends. On SIGTERM (or its parent's end) it unmounts and prints what it answered.
#define FUSE_USE_VERSION 35
#include <fcntl.h>
#include <fuse3/fuse.h>
#include <signal.h>
#include <sys/prctl.h>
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
int backing = -1;
long readBound = 0;
long reads = 0, seeks = 0;
long long bytes = 0;  // served by the reads

const char *const fileName = "/read.txt";
const char *const square = "100\n100\n100\n400\n400\n400\n400\n100\n";

off_t contentSize() {
    if (backing < 0)
        return static_cast<off_t>(content.size());
    struct stat info;
    return fstat(backing, &info) == 0 ? info.st_size : 0;
}

void *initFs(struct fuse_conn_info *, struct fuse_config *config) {
    config->direct_io = 1;
    config->attr_timeout = 0;
    config->entry_timeout = 0;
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
    if (argc != 6)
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
    if (layout == "zeros-first") {
        content = std::string(1024 * 1024, '\0') + square;  // more than a reader's block
    } else if (layout == "corners-first") {
        content = square + std::string(1024 * 1024, '\0');
    } else if (layout == "corners-then-letters") {
        content = square + std::string(4 * 1024 * 1024, 'x');
    } else {
        backing = open(layout.c_str(), O_RDONLY);
        if (backing < 0)
            return false;
    }
    readBound = atol(argv[5]);
    return readBound > 0 && (seekMode != Seek::pass || backing >= 0);
}

}  // namespace

int main(int argc, char **argv) {
    if (!parse(argc, argv)) {
        fprintf(stderr, "usage: %s MOUNTPOINT real|zero none|eio|zero|enxio|here|pass zeros-first|corners-first|corners-then-letters|FILE"
                " READ_BOUND\n",
                argv[0]);
        return 2;
    }
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that is killed takes its file system with it
    struct fuse_operations ops;
    memset(&ops, 0, sizeof ops);
    ops.init = initFs;
    ops.getattr = getattrFs;
    ops.readdir = readdirFs;
    ops.open = openFs;
    ops.read = readFs;
    if (seekMode != Seek::none)
        ops.lseek = lseekFs;
    char program[] = "read_txt_fs", options[] = "-o", names[] = "fsname=polyedit-test,subtype=read_txt";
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
    printf("mounted\n");
    fflush(stdout);
    const int status = fuse_loop(fs);
    fuse_remove_signal_handlers(session);
    fuse_unmount(fs);
    fuse_destroy(fs);
    printf("answered %ld reads of %lld bytes and %ld seeks\n", reads, bytes, seeks);
    fflush(stdout);  // before a leak checker's exit, which would drop the buffer
    return status < 0 ? 1 : 0;
}
