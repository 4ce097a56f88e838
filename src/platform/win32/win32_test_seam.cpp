// win32_test_seam.cpp - the test build's faults and stall (win32_test_seam.h):
// read once from ZEVR_TEST_FAULTS and ZEVR_TEST_STALL, with no allocation,
// at the first call that asks.
#include "platform/win32/win32_test_seam.h"

#include <string.h>

#include "platform/crash_point.h"
#include "platform/win32/win32_native.h"

namespace zevr {
namespace platform {
namespace win32 {

namespace {

const char* const kSeamNames[] = {"CreateFileMapping", "MapViewOfFile", "OpenProcess", "GetProcessTimes"};
static_assert(sizeof(kSeamNames) / sizeof(kSeamNames[0]) == static_cast<size_t>(SeamCall::Count),
              "a name for every seam call");

bool g_read = false;
DWORD g_errors[static_cast<size_t>(SeamCall::Count)];  // 0 = the call is not failed

// One "name=error" item of the list; anything malformed is ignored.
void parse_item(const char* item, size_t length) {
    for (size_t call = 0; call < static_cast<size_t>(SeamCall::Count); ++call) {
        const size_t nameLength = strlen(kSeamNames[call]);
        if (length <= nameLength + 1 || memcmp(item, kSeamNames[call], nameLength) != 0 || item[nameLength] != '=')
            continue;
        DWORD error = 0;
        for (size_t i = nameLength + 1; i < length && item[i] >= '0' && item[i] <= '9'; ++i)
            error = error * 10 + static_cast<DWORD>(item[i] - '0');
        g_errors[call] = error;
    }
}

// The loader's attach asks first, before any thread of the caller can; a
// second reading would find the same list anyway.
void read_list() {
    char list[256];
    const DWORD length = GetEnvironmentVariableA("ZEVR_TEST_FAULTS", list, sizeof list);
    if (length == 0 || length >= sizeof list) {
        g_read = true;
        return;
    }
    size_t start = 0;
    for (size_t i = 0; i <= length; ++i) {
        if (i == length || list[i] == ',') {
            parse_item(list + start, i - start);
            start = i + 1;
        }
    }
    g_read = true;
}

}  // namespace

bool seam_fails(SeamCall call) {
    if (!g_read) read_list();
    const DWORD error = g_errors[static_cast<size_t>(call)];
    if (error == 0) return false;
    SetLastError(error);
    return true;
}

}  // namespace win32

namespace {

constexpr DWORD kStallMs = 60000;  // a test that went away does not hold the copy for good

bool g_stallRead = false;
CrashPoint g_stallPoint = CrashPoint::Count;  // Count: none, or already stalled there
char g_stallToken[64];

// "point:token" from ZEVR_TEST_STALL; anything malformed stalls nowhere.
void read_stall() {
    g_stallRead = true;
    char value[128];
    const DWORD length = GetEnvironmentVariableA("ZEVR_TEST_STALL", value, sizeof value);
    if (length == 0 || length >= sizeof value) return;
    const char* colon = strchr(value, ':');
    if (!colon || strlen(colon + 1) >= sizeof g_stallToken) return;
    for (size_t i = 0; i < static_cast<size_t>(CrashPoint::Count); ++i) {
        const size_t nameLength = strlen(kCrashPointNames[i]);
        if (static_cast<size_t>(colon - value) == nameLength && memcmp(value, kCrashPointNames[i], nameLength) == 0) {
            lstrcpyA(g_stallToken, colon + 1);
            g_stallPoint = static_cast<CrashPoint>(i);
        }
    }
}

// Appends text to the name being built, never past its end; false when it
// does not fit.
bool append(char* name, size_t size, size_t* used, const char* text) {
    const size_t length = strlen(text);
    if (*used + length >= size) return false;
    memcpy(name + *used, text, length + 1);
    *used += length;
    return true;
}

HANDLE stall_event(const char* which) {
    char name[128];
    size_t used = 0;
    if (!append(name, sizeof name, &used, "ZEVR.test.") || !append(name, sizeof name, &used, g_stallToken) ||
        !append(name, sizeof name, &used, which))
        return nullptr;
    return CreateEventA(nullptr, TRUE, FALSE, name);
}

}  // namespace

void crash_point(CrashPoint point) {
    if (!g_stallRead) read_stall();
    if (point != g_stallPoint) return;
    g_stallPoint = CrashPoint::Count;
    HANDLE stalled = stall_event(".stalled");
    HANDLE resume = stall_event(".resume");
    if (stalled) SetEvent(stalled);
    if (resume) WaitForSingleObject(resume, kStallMs);
    if (stalled) CloseHandle(stalled);
    if (resume) CloseHandle(resume);
}

}  // namespace platform
}  // namespace zevr
