#include "support/file_identity.h"

#include <sys/stat.h>

#include "support/errors.h"

namespace {

// Which file a name is: the device and inode of the file, or, for a name
// not yet made, of its directory with the last component.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;  // set for a file that does not exist yet
    bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const std::string& path) {
    FileIdentity id;
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
        id.device = st.st_dev;
        id.inode = st.st_ino;
        return id;
    }
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    id.name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (stat(dir.c_str(), &st) == 0) {
        id.device = st.st_dev;
        id.inode = st.st_ino;
    } else {
        id.name = path;  // no directory: the output fails to open later; the name alone tells it apart
    }
    return id;
}

}  // namespace

void CheckOutputsAreNew(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs) {
    std::vector<NamedFile> seen = inputs;
    std::vector<FileIdentity> ids;
    ids.reserve(inputs.size());
    for (const NamedFile& file : inputs) ids.push_back(IdentityOf(file.path));
    for (const NamedFile& output : outputs) {
        const FileIdentity id = IdentityOf(output.path);
        for (size_t i = 0; i < ids.size(); ++i) {
            if (ids[i] == id) {
                throw UsageError(output.what + " " + Quoted(output.path) + " is the same file as " + seen[i].what +
                                 " " + Quoted(seen[i].path));
            }
        }
        seen.push_back(output);
        ids.push_back(id);
    }
}
