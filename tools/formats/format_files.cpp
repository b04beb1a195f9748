/*
 * Reports write errors that surface at closing, and refuses files too short for their declared
 * pixels.
 */
#include "formats/format_files.h"

#include <sys/stat.h>

#include <cerrno>

#include "formats/tool_error.h"

void File::Close(const std::string& context) {
    FILE* closing = f;
    // Cleared first, so the destructor does not close it again if this throws.
    f = nullptr;
    if (std::fclose(closing) != 0) FailErrno(context, errno != 0 ? errno : EIO);
}

void CheckFileHolds(int fd, uint64_t offset, uint64_t least, const Image& image, const std::string& context) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    // The first test keeps size - offset from wrapping below zero.
    if (offset > size || least > size - offset) {
        Fail(context, "the file is too small to hold " + std::to_string(image.width) + " x " +
                          std::to_string(image.height) + " pixels");
    }
}
