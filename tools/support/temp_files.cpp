#include "support/temp_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "support/errors.h"

namespace {

// The live temporary files, in storage the signal handler can read: it may
// only call async-signal-safe functions, so paths are fixed arrays and a
// slot is published by its flag (lock-free atomics, which a handler on any
// thread may read). A batch of files converted on several threads holds
// two per thread at most: an output and an extracted profile.
constexpr int kSlots = 80;
constexpr size_t kPathBytes = 4096;
char gPaths[kSlots][kPathBytes];
std::atomic<int> gUsed[kSlots];
static_assert(std::atomic<int>::is_always_lock_free);
// Threads take free slots one at a time.
std::mutex gSlotLock;

// The signals whose default action ends the process and that a user, a
// terminal or the system sends: each is taken by the signal thread, which
// removes every live file and dies of it. SIGXFSZ is not among them: it is
// ignored, so that a write past the file-size limit fails with EFBIG and
// is reported like a full disk. SIGPROF stays with whatever profiler
// installed a handler for it.
constexpr int kTerminatingSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,   SIGALRM,
                                       SIGTERM, SIGUSR1, SIGUSR2, SIGVTALRM, SIGXCPU};

// The terminating signals this process takes: one its parent had ignored
// (nohup's SIGHUP, a background job's SIGINT) stays ignored.
sigset_t TakenSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : kTerminatingSignals) {
        struct sigaction old {};
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler != SIG_IGN) sigaddset(&set, sig);
    }
    return set;
}

// Removes every live file and ends the process by `signalNumber`'s default
// action (SIGQUIT's and SIGXCPU's core dump included). The slot lock is
// taken and never given back, so that no thread creates a file after the
// sweep; a thread between creating a file and recording it holds the lock,
// so the sweep sees its file.
[[noreturn]] void RemoveAllAndDie(int signalNumber) {
    gSlotLock.lock();
    for (int i = 0; i < kSlots; ++i) {
        if (gUsed[i].load(std::memory_order_acquire) != 0) unlink(gPaths[i]);
    }
    signal(signalNumber, SIG_DFL);
    // Raised while blocked, the signal waits for the unblocking; a SIGPIPE
    // a write left pending on this thread is taken then too.
    raise(signalNumber);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    _exit(128 + signalNumber);
}

// The one thread that takes the terminating signals, every other thread
// having them blocked from the start.
void* TakeSignals(void* taken) {
    const sigset_t set = *static_cast<const sigset_t*>(taken);
    for (;;) {
        int sig = 0;
        if (sigwait(&set, &sig) == 0) RemoveAllAndDie(sig);
    }
}

// Creates a file from `pattern` (ending in XXXXXX) and records it in a
// slot; returns the slot, or -1 with errno set.
int CreateRecorded(std::string* pattern) {
    if (pattern->size() >= kPathBytes) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const std::lock_guard<std::mutex> lock(gSlotLock);
    int slot = 0;
    while (slot < kSlots && gUsed[slot].load(std::memory_order_relaxed) != 0) ++slot;
    if (slot == kSlots) {
        errno = EMFILE;
        return -1;
    }
    const int fd = mkstemp(pattern->data());
    if (fd < 0) return -1;
    // mkstemp makes the file private; an output gets the mode any new file
    // would get.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    std::memcpy(gPaths[slot], pattern->c_str(), pattern->size() + 1);
    gUsed[slot].store(1, std::memory_order_release);
    return slot;
}

}  // namespace

void InstallCleanupHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        signal(SIGXFSZ, SIG_IGN);
        static sigset_t taken = TakenSignals();
        // Set before any other thread exists, the mask is every thread's:
        // the task pool's, the batch's, the module's workers'.
        pthread_sigmask(SIG_BLOCK, &taken, nullptr);
        pthread_t thread{};
        if (pthread_create(&thread, nullptr, TakeSignals, &taken) == 0) {
            pthread_detach(thread);
        } else {
            pthread_sigmask(SIG_UNBLOCK, &taken, nullptr);
        }
    });
}

void FlushStandardOutput() {
    if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return;
    // A write to a pipe whose reader has gone left SIGPIPE pending on this
    // thread: the tool dies of it, its files removed first, as a stream tool
    // does when its reader stops.
    sigset_t pending;
    if (sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1) RemoveAllAndDie(SIGPIPE);
}

TempFile::TempFile(std::string path, std::string finalPath, int slot)
    : path_(std::move(path)), finalPath_(std::move(finalPath)), slot_(slot) {}

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), finalPath_(std::move(other.finalPath_)), slot_(other.slot_) {
    other.slot_ = -1;
}

TempFile TempFile::ForOutput(const std::string& finalPath) {
    const size_t slash = finalPath.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : finalPath.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    // "." + base + kSuffix must fit the directory's limit on a name's
    // length: a long base is cut (the name is only ever seen on failure).
    static constexpr char kSuffix[] = ".zizavaz-XXXXXX";
    const long limit = pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
    const size_t most = static_cast<size_t>(limit > 0 ? limit : 255);
    const size_t added = 1 + sizeof kSuffix - 1;
    if (most > added && base.size() > most - added) base.resize(most - added);
    std::string pattern = dir + "." + base + kSuffix;
    const int slot = CreateRecorded(&pattern);
    if (slot < 0) FailErrno("cannot write " + Quoted(finalPath), errno);
    return TempFile(pattern, finalPath, slot);
}

TempFile TempFile::Scratch(const std::string& suffix, const std::vector<uint8_t>& bytes) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zizavaz-" + suffix + "-XXXXXX";
    const int slot = CreateRecorded(&pattern);
    if (slot < 0) FailErrno("cannot make a scratch file in " + Quoted(pattern.substr(0, pattern.rfind('/'))), errno);
    TempFile file(pattern, "", slot);
    const int fd = open(pattern.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const int error = errno;
    if (fd >= 0) close(fd);
    if (done != bytes.size()) FailErrno("cannot write the scratch file " + Quoted(pattern), error);
    return file;
}

void TempFile::Commit() {
    if (std::rename(path_.c_str(), finalPath_.c_str()) != 0) FailErrno("cannot write " + Quoted(finalPath_), errno);
    gUsed[slot_].store(0, std::memory_order_release);
    slot_ = -1;
}

TempFile::~TempFile() {
    if (slot_ < 0) return;
    unlink(path_.c_str());
    gUsed[slot_].store(0, std::memory_order_release);
}
