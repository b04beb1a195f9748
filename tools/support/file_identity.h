// Files told apart as files, not names: `a.png`, `./a.png` and a hard link
// to it are one file.
#ifndef ZIZAVAZ_TOOLS_SUPPORT_FILE_IDENTITY_H
#define ZIZAVAZ_TOOLS_SUPPORT_FILE_IDENTITY_H

#include <string>
#include <vector>

// One file a run reads or writes, as its messages name it.
struct NamedFile {
    std::string what;  // "IN", "OUT", "the --to profile", ...
    std::string path;
};

// Refuses an output that is an input or another output, by device and
// inode; throws UsageError naming both.
void CheckOutputsAreNew(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs);

#endif
