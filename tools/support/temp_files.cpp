#include "support/temp_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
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

void RemoveAllAndDie(int signalNumber) {
    for (int i = 0; i < kSlots; ++i) {
        if (gUsed[i].load(std::memory_order_acquire) != 0) unlink(gPaths[i]);
    }
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// Signals blocked while a slot and its file change together, so that the
// handler never sees a file without its slot or a slot without its file.
class SignalsBlocked {
public:
    SignalsBlocked() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, &saved_);
    }
    ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

private:
    sigset_t saved_;
};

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
    struct sigaction action {};
    action.sa_handler = RemoveAllAndDie;
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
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
    const SignalsBlocked blocked;
    const int slot = CreateRecorded(&pattern);
    if (slot < 0) FailErrno("cannot write " + Quoted(finalPath), errno);
    return TempFile(pattern, finalPath, slot);
}

TempFile TempFile::Scratch(const std::string& suffix, const std::vector<uint8_t>& bytes) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/zizavaz-" + suffix + "-XXXXXX";
    int slot = -1;
    {
        const SignalsBlocked blocked;
        slot = CreateRecorded(&pattern);
    }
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
    const SignalsBlocked blocked;
    if (std::rename(path_.c_str(), finalPath_.c_str()) != 0) FailErrno("cannot write " + Quoted(finalPath_), errno);
    gUsed[slot_].store(0, std::memory_order_release);
    slot_ = -1;
}

TempFile::~TempFile() {
    if (slot_ < 0) return;
    const SignalsBlocked blocked;
    unlink(path_.c_str());
    gUsed[slot_].store(0, std::memory_order_release);
}
