// Files the tool creates and must not leave behind. An output is written
// to a temporary name in its own directory and renamed over the final name
// only when complete; scratch files (an extracted profile, a registry) live
// in $TMPDIR. Every such file is removed when its owner goes, on failure,
// and when SIGINT or SIGTERM ends the process.
#ifndef ZIZAVAZ_TOOLS_SUPPORT_TEMP_FILES_H
#define ZIZAVAZ_TOOLS_SUPPORT_TEMP_FILES_H

#include <cstdint>
#include <string>
#include <vector>

// Installs the SIGINT/SIGTERM handler that removes every live TempFile
// before the process dies of the signal.
void InstallCleanupHandlers();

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
