// Files the tool creates and must not leave behind. An output is written
// to a temporary name in its own directory and renamed over the final name
// only when complete; scratch files (an extracted profile, a registry) live
// in $TMPDIR. Every such file is removed when its owner goes, on failure,
// and when a signal ends the process.
#ifndef ZIZAVAZ_TOOLS_SUPPORT_TEMP_FILES_H
#define ZIZAVAZ_TOOLS_SUPPORT_TEMP_FILES_H

#include <cstdint>
#include <string>
#include <vector>

// Blocks the terminating signals (SIGHUP, SIGINT, SIGQUIT, SIGPIPE,
// SIGTERM, SIGXCPU and the other ones a user or the system sends) and
// starts the one thread that takes them: it removes every live TempFile and
// the process dies of the signal. SIGXFSZ is ignored, so that a write past
// the file-size limit fails with EFBIG. Must run before any other thread
// starts (threads inherit the mask); later calls do nothing.
void InstallCleanupHandlers();

// Flushes standard output. When its reader has gone (a broken pipe), every
// live TempFile is removed and the process dies of SIGPIPE.
void FlushStandardOutput();

class TempFile {
public:
    // A new empty file next to `finalPath`, to be renamed onto it by
    // Commit. Fails with "cannot write 'finalPath'".
    static TempFile ForOutput(const std::string& finalPath);
    // A new empty scratch file in $TMPDIR (else /tmp) holding `bytes`.
    static TempFile Scratch(const std::string& suffix, const std::vector<uint8_t>& bytes);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    ~TempFile();

    const std::string& path() const { return path_; }
    // Renames the file onto its final name; the file is then no longer
    // removed. Fails with "cannot write 'finalPath'".
    void Commit();

private:
    TempFile(std::string path, std::string finalPath, int slot);
    std::string path_;
    std::string finalPath_;
    int slot_ = -1;
};

#endif
