// files_posix.cpp - the transfer files on the host.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "files.h"

namespace cli {

namespace {

std::string reason() { return strerror(errno); }

}  // namespace

InputFile::~InputFile() {
    if (handle_ >= 0 && owned_) ::close(static_cast<int>(handle_));
}

std::string InputFile::open(const std::string& path) {
    const bool standard = path == "-";
    path_ = standard ? "standard input" : path;
    int fd = standard ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "cannot open " + path_ + ": " + reason();
    handle_ = fd;
    owned_ = !standard;
    struct stat info;
    if (fstat(fd, &info) != 0) return "cannot read " + path_ + ": " + reason();
    if (S_ISDIR(info.st_mode)) return "cannot read " + path_ + ": " + strerror(EISDIR);
    if (!S_ISREG(info.st_mode)) {
        return path_ + " is not a regular file: its size must be known before the transfer" +
               (standard ? " (redirect it from a file: < FILE)" : "");
    }
    // Standard input is read on from where it stands.
    const off_t at = standard ? lseek(fd, 0, SEEK_CUR) : 0;
    size_ = static_cast<uint64_t>(info.st_size > at && at >= 0 ? info.st_size - at : 0);
    return std::string();
}

std::string InputFile::read(uint8_t* into, size_t length) {
    while (length > 0) {
        ssize_t got = ::read(static_cast<int>(handle_), into, length);
        // A signal interrupted the call before any byte moved, so the same request is repeated.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return "cannot read " + path_ + ": " + reason();
        // End of file with bytes still owed: the file no longer has the size measured at open.
        if (got == 0) return path_ + " became shorter during the transfer";
        into += got;
        length -= static_cast<size_t>(got);
    }
    return std::string();
}

OutputFile::~OutputFile() { discard(); }

std::string OutputFile::create(const std::string& path) {
    if (path == "-") {
        path_ = "standard output";
        if (isatty(STDOUT_FILENO)) return "standard output is a terminal: redirect it (> FILE) or name a file";
        handle_ = STDOUT_FILENO;
        owned_ = false;
        return std::string();
    }
    path_ = path;
    struct stat info;
    bool exists = stat(path.c_str(), &info) == 0;
    if (exists && S_ISDIR(info.st_mode)) return "cannot write " + path + ": " + strerror(EISDIR);
    if (exists) {
        // Writable at all? Truncates nothing.
        int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (fd < 0) return "cannot write " + path + ": " + reason();
        if (!S_ISREG(info.st_mode)) {
            handle_ = fd;
            return std::string();
        }
        ::close(fd);
        // The open above lets a privileged user through, and the rename would
        // lose the file's read-only mode.
        if ((info.st_mode & 0222) == 0) return "cannot write " + path + ": " + strerror(EACCES);
    }
    // Through a symbolic link: the file it names is replaced, the link stays.
    target_ = path;
    if (exists) {
        char* real = realpath(path.c_str(), nullptr);
        if (real) target_ = real;
        free(real);
    }
    temporary_ = target_ + ".part-" + std::to_string(getpid());
    int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::string problem = temporary_problem(path, exists, temporary_, reason());
        temporary_.clear();
        return problem;
    }
    handle_ = fd;
    // The file put in place keeps the old one's permissions.
    if (exists) fchmod(fd, info.st_mode & 07777);
    return std::string();
}

std::string OutputFile::write(const uint8_t* bytes, size_t length) {
    while (length > 0) {
        ssize_t put = ::write(static_cast<int>(handle_), bytes, length);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return "cannot write " + path_ + ": " + reason();
        bytes += put;
        // A write may take fewer bytes than offered; the loop goes on with the rest.
        length -= static_cast<size_t>(put);
    }
    return std::string();
}

std::string OutputFile::commit() {
    int fd = static_cast<int>(handle_);
    handle_ = -1;
    if (!owned_) return std::string();
    if (::close(fd) != 0) return "cannot write " + path_ + ": " + reason();
    if (temporary_.empty()) return std::string();
    if (rename(temporary_.c_str(), target_.c_str()) != 0) {
        return "cannot put " + path_ + " in place: " + reason();
    }
    temporary_.clear();
    return std::string();
}

void OutputFile::discard() {
    if (handle_ >= 0 && owned_) ::close(static_cast<int>(handle_));
    handle_ = -1;
    if (!temporary_.empty()) unlink(temporary_.c_str());
    temporary_.clear();
}

}  // namespace cli
