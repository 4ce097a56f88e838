// files.cpp - whole-file reads and writes.
#include "files.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

namespace cli {

// Reads or writes a whole file in one call and answers with an error sentence, empty on success. A
// read replaces the buffer's old contents and stops at the size limit.
std::string read_whole_file(const std::string& path, std::vector<uint8_t>& bytes) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return "cannot open " + path + ": " + strerror(errno);
    bytes.clear();
    uint8_t buffer[65536];
    size_t got;
    uint64_t total = 0;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) {
        total += got;
        // Checked before the piece is appended: 4294967295 bytes still pass, one more is refused.
        if (total > 0xFFFFFFFFull) {
            fclose(file);
            return path + " is larger than one block can be (4 GiB)";
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    bool failed = ferror(file) != 0;
    fclose(file);
    return failed ? "cannot read " + path : std::string();
}

std::string write_whole_file(const std::string& path, const uint8_t* bytes, size_t size) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file) return "cannot create " + path + ": " + strerror(errno);
    bool ok = fwrite(bytes, 1, size, file) == size;
    // Buffered bytes may reach the file only at the close, so its result counts too; it stands
    // first so that it runs even after a short write.
    ok = fclose(file) == 0 && ok;
    return ok ? std::string() : "cannot write " + path;
}

}  // namespace cli
