// files_win32.cpp - the transfer files on Windows: UTF-16 paths, the
// system's own reasons.
#include <windows.h>

#include "files.h"
#include "result_text.h"
#include "win32_text.h"

namespace cli {

namespace {

// Without the message's closing stop: it goes inside a longer sentence.
std::string reason(DWORD error = GetLastError()) {
    // The default argument is evaluated at each call, so a plain reason() describes the calling
    // thread's last error at that point.
    std::string text = system_error_text(error);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

HANDLE as_handle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Lets other programs read, write, rename or delete the file while it is open here.
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

InputFile::~InputFile() {
    if (handle_ != -1 && owned_) CloseHandle(as_handle(handle_));
}

std::string InputFile::open(const std::string& path) {
    const bool standard = path == "-";
    path_ = standard ? "standard input" : path;
    HANDLE file = standard ? GetStdHandle(STD_INPUT_HANDLE)
                           : CreateFileW(to_wide(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return "cannot open " + path_ + ": " + reason();
    handle_ = reinterpret_cast<intptr_t>(file);
    owned_ = !standard;
    LARGE_INTEGER size;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        return path_ + " is not a regular file: its size must be known before the transfer" +
               (standard ? " (redirect it from a file: < FILE)" : "");
    }
    // Standard input is read on from where it stands.
    LARGE_INTEGER at = {};
    const LARGE_INTEGER none = {};
    if (standard && !SetFilePointerEx(file, none, &at, FILE_CURRENT)) at.QuadPart = 0;
    size_ = static_cast<uint64_t>(size.QuadPart > at.QuadPart ? size.QuadPart - at.QuadPart : 0);
    return std::string();
}

std::string InputFile::read(uint8_t* into, size_t length) {
    while (length > 0) {
        // ReadFile counts in a 32-bit DWORD while length may be 64 bits wide, so one call asks for
        // 1 GiB at most: 5 GiB takes at least five calls.
        DWORD want = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
        DWORD got = 0;
        if (!ReadFile(as_handle(handle_), into, want, &got, nullptr)) {
            return "cannot read " + path_ + ": " + reason();
        }
        // A successful read of no bytes is the end of the file, reached too early here.
        if (got == 0) return path_ + " became shorter during the transfer";
        into += got;
        length -= got;
    }
    return std::string();
}

OutputFile::~OutputFile() { discard(); }

std::string OutputFile::create(const std::string& path) {
    if (path == "-") {
        path_ = "standard output";
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        if (out == INVALID_HANDLE_VALUE || out == nullptr) return "cannot write " + path_ + ": " + reason();
        DWORD mode = 0;  // only a console has one (NUL is a character device too)
        if (GetConsoleMode(out, &mode)) return "standard output is a terminal: redirect it (> FILE) or name a file";
        handle_ = reinterpret_cast<intptr_t>(out);
        owned_ = false;
        return std::string();
    }
    path_ = path;
    std::wstring wide = to_wide(path);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return "cannot write " + path + ": it is a directory";
    }
    // Writable at all? Truncates nothing, and tells a device from a file.
    HANDLE existing =
        CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        // A missing folder is for the creation below to report.
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            return "cannot write " + path + ": " + reason();
        }
    } else if (GetFileType(existing) != FILE_TYPE_DISK) {
        handle_ = reinterpret_cast<intptr_t>(existing);
        return std::string();
    } else {
        CloseHandle(existing);
        // Where the open above is let through (Wine run by root), the move
        // over the file would be too, and its read-only mark lost.
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
            return "cannot write " + path + ": " + reason(ERROR_ACCESS_DENIED);
        }
    }
    bool exists = existing != INVALID_HANDLE_VALUE;
    target_ = path;
    temporary_ = path + ".part-" + std::to_string(GetCurrentProcessId());
    HANDLE file =
        CreateFileW(to_wide(temporary_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::string problem = temporary_problem(path, exists, temporary_, reason());
        temporary_.clear();
        return problem;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
    return std::string();
}

std::string OutputFile::write(const uint8_t* bytes, size_t length) {
    while (length > 0) {
        // The same 1 GiB limit as for reading, since WriteFile also takes a DWORD.
        DWORD want = length > 0x40000000u ? 0x40000000u : static_cast<DWORD>(length);
        DWORD put = 0;
        if (!WriteFile(as_handle(handle_), bytes, want, &put, nullptr)) {
            return "cannot write " + path_ + ": " + reason();
        }
        // A success that moved nothing would otherwise repeat forever.
        if (put == 0) return "cannot write " + path_ + ": it takes no more bytes";
        bytes += put;
        length -= put;
    }
    return std::string();
}

std::string OutputFile::commit() {
    HANDLE file = as_handle(handle_);
    handle_ = -1;
    if (!owned_) return std::string();
    if (!CloseHandle(file)) return "cannot write " + path_ + ": " + reason();
    if (temporary_.empty()) return std::string();
    if (!MoveFileExW(to_wide(temporary_).c_str(), to_wide(target_).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return "cannot put " + path_ + " in place: " + reason();
    }
    temporary_.clear();
    return std::string();
}

void OutputFile::discard() {
    if (handle_ != -1 && owned_) CloseHandle(as_handle(handle_));
    handle_ = -1;
    if (!temporary_.empty()) DeleteFileW(to_wide(temporary_).c_str());
    temporary_.clear();
}

}  // namespace cli
