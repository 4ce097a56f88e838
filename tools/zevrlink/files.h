// files.h - the files of send and receive, opened and checked before the
// device is touched, then read or written a piece at a time. Every failure
// comes back as a sentence with the system's own reason; an empty string is
// success.
#ifndef ZEVRLINK_CLI_FILES_H
#define ZEVRLINK_CLI_FILES_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace cli {

class InputFile {
public:
    InputFile() = default;
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens a regular file for reading and learns its size: anything else
    // (a pipe, a device) has no size to check before the transfer. "-" is
    // standard input, a file it was redirected from read on from where it is.
    std::string open(const std::string& path);
    uint64_t size() const { return size_; }
    // The path, or "standard input", for messages.
    const std::string& name() const { return path_; }
    // Exactly `length` further bytes; a file that shrank meanwhile fails.
    std::string read(uint8_t* into, size_t length);

private:
    std::string path_;
    intptr_t handle_ = -1;  // descriptor, or HANDLE on Windows
    bool owned_ = true;     // false for standard input, which stays open
    uint64_t size_ = 0;
};

// A regular file (or a new one) is written as a temporary beside it and put
// in its place by commit(), so a transfer that fails leaves the old file as it
// was and no new one; anything else that takes writes (a device) is written
// directly, and so is standard output, "-" (unless it is a terminal, which
// binary data would garble).
class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // removes the temporary unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::string create(const std::string& path);
    std::string write(const uint8_t* bytes, size_t length);
    std::string commit();
    // The path, or "standard output", for messages.
    const std::string& name() const { return path_; }
    // True when written directly: what was written stays, whatever happens.
    bool direct() const { return temporary_.empty(); }

private:
    void discard();
    // What create() says when the temporary cannot be made.
    static std::string temporary_problem(const std::string& path, bool replacing, const std::string& temporary,
                                         const std::string& why) {
        return replacing ? "cannot replace " + path + ": cannot create " + temporary + " beside it: " + why
                         : "cannot create " + path + ": " + why;
    }

    std::string path_;
    std::string target_;     // the file put in place: the path, or what a link there names
    std::string temporary_;  // empty when written directly
    intptr_t handle_ = -1;
    bool owned_ = true;  // false for standard output, which stays open
};

}  // namespace cli

#endif
