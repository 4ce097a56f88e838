// load_failure_win32.cpp - the reason a load of ZEVRLINK.DLL failed.
#include "load_failure_win32.h"

#include <stdio.h>

#include "result_text.h"
#include "win32_text.h"

namespace cli {

namespace {

constexpr WORD kMachineX86 = 0x014C;
constexpr WORD kMachineX64 = 0x8664;
#ifdef _WIN64
constexpr WORD kOwnMachine = kMachineX64;
#else
constexpr WORD kOwnMachine = kMachineX86;
#endif

std::string machine_name(WORD machine) {
    switch (machine) {
    case kMachineX86: return "x86";
    case kMachineX64: return "x86-64";
    case 0x01C4: return "ARM";
    case 0xAA64: return "ARM64";
    default: break;
    }
    char text[24];
    snprintf(text, sizeof text, "machine 0x%04x", machine);
    return text;
}

// The folder of this program, without the final backslash.
std::wstring program_folder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length < MAX_PATH ? length : 0);
    const size_t slash = folder.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : folder.substr(0, slash);
}

// The file the loader's search finds first: beside this program, else on
// the search path; "" when there is none.
std::wstring found_dll(const std::wstring& folder) {
    std::wstring beside = folder + L"\\ZEVRLINK.DLL";
    const DWORD attributes = GetFileAttributesW(beside.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return beside;
    wchar_t path[MAX_PATH];
    const DWORD length = SearchPathW(nullptr, L"ZEVRLINK.DLL", nullptr, MAX_PATH, path, nullptr);
    return length > 0 && length < MAX_PATH ? std::wstring(path, length) : std::wstring();
}

// The processor a PE file's header names, or 0 when it is no PE file.
WORD image_machine(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    unsigned char header[4096];
    DWORD got = 0;
    const BOOL read = ReadFile(file, header, sizeof header, &got, nullptr);
    CloseHandle(file);
    if (!read || got < 0x40 || header[0] != 'M' || header[1] != 'Z') return 0;
    const DWORD at = header[0x3C] | header[0x3D] << 8 | header[0x3E] << 16 | static_cast<DWORD>(header[0x3F]) << 24;
    if (at > got - 6 || header[at] != 'P' || header[at + 1] != 'E' || header[at + 2] || header[at + 3]) return 0;
    return static_cast<WORD>(header[at + 4] | header[at + 5] << 8);
}

}  // namespace

std::string load_failure_text(DWORD error) {
    const std::wstring folder = program_folder();
    const std::wstring dll = found_dll(folder);
    if (dll.empty()) {
        return "cannot load ZEVRLINK.DLL: there is none beside this program (in " +
               from_wide(folder.data(), folder.size()) + ") nor on the system's search path (system error " +
               std::to_string(error) + ": " + system_error_text(error, "ZEVRLINK.DLL") + ")";
    }
    const std::string path = from_wide(dll.data(), dll.size());
    const std::string system = "system error " + std::to_string(error) + ": " + system_error_text(error, path);
    if (error != ERROR_BAD_EXE_FORMAT) return "cannot load " + path + ": " + system;
    const WORD machine = image_machine(dll);
    const std::string what = machine != 0 && machine != kOwnMachine
                                 ? "the DLL is for another processor (" + machine_name(machine) +
                                       "; this program is for " + machine_name(kOwnMachine) + ")"
                                 : "it is no DLL this program can load (damaged, or not a DLL)";
    return "cannot load " + path + ": " + what + " (" + system + ")";
}

}  // namespace cli
