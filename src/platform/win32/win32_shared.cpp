// win32_shared.cpp - the shared region and process identity on Win32.
//
// Division 5 of platform.h. The region is a named mapping backed by the paging
// file: every process that maps the name sees the same pages, the system
// zero-fills them for the first one, and the object ends with its last handle.
// A section marked shared in the image would do the same but is writable by
// every user's processes and separate for a 64-bit build, so it is not used.
#include "platform/start_tag.h"
#include "platform/win32/win32_mapping_security.h"
#include "platform/win32/win32_native.h"
#include "platform/win32/win32_test_seam.h"

namespace zevr {
namespace platform {

namespace {

// The mapping behind this process's view; one per process.
HANDLE sharedMapping = nullptr;

// The session's namespace; systems older than it refuse the prefix.
constexpr char kSessionPrefix[] = "Local\\";
// Room for the prefix and a region's name; the library's is far shorter.
constexpr size_t kMappingNameSize = 128;

using GetProcessTimesFunction = BOOL(WINAPI*)(HANDLE, LPFILETIME, LPFILETIME, LPFILETIME, LPFILETIME);

// Looked up rather than imported: the 9x family lacks it, and an import it
// cannot resolve would keep the library from loading there at all.
GetProcessTimesFunction process_times_function() {
    return reinterpret_cast<GetProcessTimesFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), "GetProcessTimes")));
}

// Resolved once, when the library attaches (current_process), not at every
// look at another process.
GetProcessTimesFunction getProcessTimes = nullptr;

uint64_t creation_time(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!getProcessTimes || ZEVR_SEAM_FAILS(GetProcessTimes) ||
        !getProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// With the descriptor when there is one; with the default one when the
// system refuses it (a process below medium integrity cannot label an object
// medium). A mapping that exists already is opened whatever the descriptor.
HANDLE create_mapping(size_t size, const char* name, PSECURITY_DESCRIPTOR descriptor) {
    if (ZEVR_SEAM_FAILS(CreateFileMapping)) return nullptr;
    if (descriptor) {
        SECURITY_ATTRIBUTES attributes = {sizeof(attributes), descriptor, FALSE};
        HANDLE mapping =
            CreateFileMappingA(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, static_cast<DWORD>(size), name);
        if (mapping) return mapping;
    }
    return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(size), name);
}

// "Local\name" into out, or false when it does not fit.
bool session_name(const char* name, char (&out)[kMappingNameSize]) {
    size_t length = 0;
    for (const char* c = kSessionPrefix; *c; ++c) out[length++] = *c;
    for (const char* c = name; *c; ++c) {
        if (length + 1 >= kMappingNameSize) return false;
        out[length++] = *c;
    }
    out[length] = '\0';
    return true;
}

HANDLE create_region_mapping(const char* name, size_t size) {
    char sessionName[kMappingNameSize];
    if (!name || !session_name(name, sessionName)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    PSECURITY_DESCRIPTOR descriptor = win32::user_mapping_descriptor();
    HANDLE mapping = create_mapping(size, sessionName, descriptor);
    if (!mapping) mapping = create_mapping(size, name, descriptor);
    if (descriptor) {
        // The object keeps a copy of it.
        const DWORD error = GetLastError();
        LocalFree(descriptor);
        SetLastError(error);
    }
    return mapping;
}

}  // namespace

void* map_shared_region(const char* name, size_t size) {
    HANDLE mapping = create_region_mapping(name, size);
    if (!mapping) return nullptr;
    void* view = ZEVR_SEAM_FAILS(MapViewOfFile) ? nullptr : MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, size);
    if (!view) {
        DWORD error = GetLastError();
        CloseHandle(mapping);
        SetLastError(error);
        return nullptr;
    }
    sharedMapping = mapping;
    return view;
}

void unmap_shared_region(void* region, size_t) {
    UnmapViewOfFile(region);
    if (sharedMapping) CloseHandle(sharedMapping);
    sharedMapping = nullptr;
}

ProcessIdentity current_process() {
    // A system without process times (the 9x family) gives 0: "any process
    // with this id".
    if (!getProcessTimes) getProcessTimes = process_times_function();
    return ProcessIdentity{GetCurrentProcessId(), creation_time(GetCurrentProcess())};
}

bool process_alive(uint32_t id, uint32_t startTag) {
    // PROCESS_QUERY_INFORMATION rather than the limited right: the 9x and NT 4
    // systems know only the full one.
    HANDLE handle =
        ZEVR_SEAM_FAILS(OpenProcess) ? nullptr : OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, id);
    if (!handle) {
        // No such id any more. Anything else (access denied above all) means
        // a process we may not look at, which is running.
        return GetLastError() != ERROR_INVALID_PARAMETER;
    }
    // A process that has ended stays openable while someone holds a handle to it.
    bool alive = WaitForSingleObject(handle, 0) == WAIT_TIMEOUT;
    if (alive && startTag != 0) {
        uint64_t started = creation_time(handle);
        // The id was reused by a later process.
        if (started != 0 && start_tag(started) != startTag) alive = false;
    }
    CloseHandle(handle);
    return alive;
}

void yield_briefly() { Sleep(1); }

uint32_t milliseconds_now() { return GetTickCount(); }

}  // namespace platform
}  // namespace zevr
