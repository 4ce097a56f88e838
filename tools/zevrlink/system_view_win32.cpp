// system_view_win32.cpp - the system view on Windows: the library's named
// mapping, the processes by id, QueryPerformanceCounter, the console's Ctrl-C.
#include <windows.h>

#include <stdio.h>

#include "result_text.h"
#include "system_view.h"
#include "win32_text.h"

namespace cli {

namespace {

// Windows runs the console handler on a thread of its own, so this counter is changed and read
// with interlocked calls.
volatile LONG g_interrupted = 0;

// Runs on a thread of its own. After the console's close (or the session's
// end) the system ends the process as soon as this returns, so it does not
// return: the command ends its work, cleans up and exits meanwhile, within the
// seconds the system grants.
BOOL WINAPI on_console_event(DWORD event) {
    const bool closing = event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && !closing) return FALSE;
    InterlockedIncrement(&g_interrupted);
    if (closing) Sleep(INFINITE);
    return TRUE;
}

using QueryImageName = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
using GetTimes = BOOL(WINAPI*)(HANDLE, LPFILETIME, LPFILETIME, LPFILETIME, LPFILETIME);

// Looked up, as the library looks up GetProcessTimes: older systems lack them.
FARPROC kernel_entry(const char* name) { return GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), name); }

uint64_t creation_time(HANDLE process) {
    GetTimes getTimes = reinterpret_cast<GetTimes>(reinterpret_cast<void*>(kernel_entry("GetProcessTimes")));
    FILETIME created, exited, kernel, user;
    // 0 stands for unknown, whether the function is absent or the call failed; process_running()
    // then decides without the start time.
    if (!getTimes || !getTimes(process, &created, &exited, &kernel, &user)) return 0;
    // The two halves form one count of 100 ns steps since 1601, the same form that
    // file_time_text() takes apart.
    return (static_cast<uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

std::string file_time_text(uint64_t fileTime, bool milliseconds) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(fileTime);
    time.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
    SYSTEMTIME parts;
    if (!FileTimeToSystemTime(&time, &parts)) return "";
    char text[48];
    if (milliseconds) {
        snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u UTC", parts.wYear, parts.wMonth, parts.wDay,
                 parts.wHour, parts.wMinute, parts.wSecond, parts.wMilliseconds);
    } else {
        snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u UTC", parts.wYear, parts.wMonth, parts.wDay,
                 parts.wHour, parts.wMinute, parts.wSecond);
    }
    return text;
}

}  // namespace

RegionView::~RegionView() {
    // state_ and handle_ are set only at the end of a successful open(), so nothing is released
    // for a view that never opened.
    if (state_) UnmapViewOfFile(state_);
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool RegionView::open(bool writable) {
    const DWORD access = writable ? FILE_MAP_READ | FILE_MAP_WRITE : FILE_MAP_READ;
    name_ = zevr::core::kRegionName;
    HANDLE mapping = OpenFileMappingA(access, FALSE, zevr::core::kRegionName);
    if (!mapping) {
        name_ = zevr::core::kRegionPlainName;
        mapping = OpenFileMappingA(access, FALSE, zevr::core::kRegionPlainName);
    }
    if (!mapping) {
        const DWORD error = GetLastError();
        missing_ = error == ERROR_FILE_NOT_FOUND;
        name_ = zevr::core::kRegionName;
        error_ = (missing_ ? "no shared region " : "cannot open the shared region ") +
                 std::string(zevr::core::kRegionName) + ": system error " + std::to_string(error) + ": " +
                 system_error_text(error);
        return false;
    }
    void* view = MapViewOfFile(mapping, access, 0, 0, sizeof(zevr::core::SharedState));
    if (!view) {
        const DWORD error = GetLastError();
        error_ = "cannot map the shared region " + name_ + ": system error " + std::to_string(error) + ": " +
                 system_error_text(error);
        CloseHandle(mapping);
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(mapping);
    state_ = static_cast<zevr::core::SharedState*>(view);
    writable_ = writable;
    return true;
}

// A section object keeps its size: the view is the live mapping.
void RegionView::reread_slot(int32_t) {}

uint32_t own_process_id() { return GetCurrentProcessId(); }

std::string process_image(uint32_t processId) {
    QueryImageName query =
        reinterpret_cast<QueryImageName>(reinterpret_cast<void*>(kernel_entry("QueryFullProcessImageNameW")));
    if (!query) return "";
    // This limited right is granted for many processes, such as elevated ones, that refuse
    // PROCESS_QUERY_INFORMATION.
    HANDLE process = OpenProcess(0x1000 /* PROCESS_QUERY_LIMITED_INFORMATION */, FALSE, processId);
    if (!process) return "";
    wchar_t path[MAX_PATH];
    // Goes in as the buffer's capacity and comes back as the path's length without the terminator.
    DWORD length = MAX_PATH;
    const BOOL found = query(process, 0, path, &length);
    CloseHandle(process);
    if (!found) return "";
    // Walks back to just after the last separator, so C:\tools\a.exe gives a.exe; a path without a
    // separator is kept whole.
    DWORD start = length;
    while (start > 0 && path[start - 1] != L'\\' && path[start - 1] != L'/') --start;
    return from_wide(path + start, length - start);
}

bool process_running(uint32_t processId, uint32_t startTag) {
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | SYNCHRONIZE, FALSE, processId);
    // No such id any more; anything else (access denied) is a process we may not look at.
    if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;
    bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    if (running && startTag != 0) {
        const uint64_t started = creation_time(process);
        if (started != 0 && zevr::platform::start_tag(started) != startTag) running = false;
    }
    CloseHandle(process);
    return running;
}

std::string start_time_text(uint64_t startTime) { return startTime ? file_time_text(startTime, false) : ""; }

std::string now_text() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return file_time_text((static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime, true);
}

int64_t unix_microseconds() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t since1601 = (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    // Ten steps of 100 ns make a microsecond. The constant is the number of seconds from 1601 to
    // 1970, scaled to microseconds to move the origin to the Unix epoch.
    return static_cast<int64_t>(since1601 / 10) - 11644473600LL * 1000000;
}

uint64_t clock_ticks() {
    LARGE_INTEGER now;
    // The count has no fixed unit: a difference becomes seconds only when divided by
    // ticks_per_second().
    QueryPerformanceCounter(&now);
    return static_cast<uint64_t>(now.QuadPart);
}

uint64_t ticks_per_second() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return static_cast<uint64_t>(frequency.QuadPart);
}

void catch_interrupt() { SetConsoleCtrlHandler(on_console_event, TRUE); }

// Exchanging 0 for 0 never changes the value, so this is simply an atomic read.
bool interrupted() { return InterlockedCompareExchange(&g_interrupted, 0, 0) != 0; }

uint32_t interruptions() { return static_cast<uint32_t>(InterlockedCompareExchange(&g_interrupted, 0, 0)); }

// A write to a closed pipe fails there already; no signal ends the program.
void survive_closed_output() {}

bool output_closed() {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == INVALID_HANDLE_VALUE || out == nullptr || GetFileType(out) != FILE_TYPE_PIPE) return false;
    // Nothing written, but a pipe whose reader has gone may say so (Wine's
    // does not: there the next record written ends the trace).
    DWORD written = 0;
    if (WriteFile(out, "", 0, &written, nullptr)) return false;
    const DWORD error = GetLastError();
    return error == ERROR_NO_DATA || error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
}

// Shared by the owner and the running thread; stopping is the one field both use while the thread
// runs, hence the interlocked access.
struct Repeater::Thread {
    HANDLE handle;
    Tick tick;
    void* context;
    uint32_t intervalMs;
    volatile LONG stopping;

    static DWORD WINAPI run(void* self) {
        Thread& thread = *static_cast<Thread*>(self);
        while (!InterlockedCompareExchange(&thread.stopping, 0, 0)) {
            // Ticks before the first sleep, so work starts at once, and the period is the interval
            // plus the tick's own time.
            thread.tick(thread.context);
            Sleep(thread.intervalMs);
        }
        return 0;
    }
};

bool Repeater::start(Tick tick, void* context, uint32_t intervalMs) {
    // Ends an earlier thread first, so one Repeater never runs two.
    stop();
    thread_ = new Thread{nullptr, tick, context, intervalMs, 0};
    // The new thread may run before its handle is stored here; that does no harm, because run()
    // does not use the handle.
    thread_->handle = CreateThread(nullptr, 0, Thread::run, thread_, 0, nullptr);
    if (!thread_->handle) {
        delete thread_;
        // Back to null, or stop() would wait on a thread that does not exist.
        thread_ = nullptr;
        return false;
    }
    return true;
}

void Repeater::stop() {
    if (!thread_) return;
    InterlockedExchange(&thread_->stopping, 1);
    // The block may be deleted only after the thread has returned, since run() reads it until
    // then. Sleep is not woken early, so this can take a tick plus a full interval. A tick that
    // called stop() would wait for itself forever.
    WaitForSingleObject(thread_->handle, INFINITE);
    CloseHandle(thread_->handle);
    delete thread_;
    thread_ = nullptr;
}

// Ctrl-C does not shorten this sleep, so a loop that pauses here sees interrupted() only once the
// time is up.
void pause_milliseconds(uint32_t milliseconds) { Sleep(milliseconds); }

}  // namespace cli
