// running_copy.cpp - starting a second process and talking to it.
#include "running_copy.h"

namespace {

// Runs a child process whose standard input and output are pipes held by this object, and
// exchanges text lines with it. start must succeed before lines can move; read_line then collects
// raw chunks in pending_ and hands them out line by line, with output_ready keeping its time
// limit. Closing the input is the polite way to end the child, and the destructor falls back on
// force.
std::string last_error_text(const char* what) {
    return std::string(what) + " failed, error " + std::to_string(GetLastError());
}

}  // namespace

std::string RunningCopy::start(const std::string& arguments, const std::string& other) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE childOut = nullptr, childIn = nullptr;
    if (!CreatePipe(&fromChild_, &childOut, &inherit, 0)) return last_error_text("CreatePipe");
    if (!CreatePipe(&childIn, &toChild_, &inherit, 0)) {
        CloseHandle(childOut);
        return last_error_text("CreatePipe");
    }
    SetHandleInformation(fromChild_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(toChild_, HANDLE_FLAG_INHERIT, 0);

    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, sizeof program);
    if (!other.empty()) lstrcpynA(program, other.c_str(), sizeof program);
    std::string commandLine = std::string("\"") + program + "\" " + arguments;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    const BOOL started =
        CreateProcessA(program, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process_);
    const std::string problem = started ? "" : last_error_text("CreateProcessA");
    CloseHandle(childIn);
    CloseHandle(childOut);
    return problem;
}

// One chunk may hold several lines: "a\r\nb\n" gives "a" now and "b" on the next call without
// reading. The limit covers the whole line, not each chunk. A last line without its line end stays
// in pending_ and gives false.
bool RunningCopy::read_line(std::string* line, DWORD milliseconds) {
    const DWORD started = GetTickCount();
    for (;;) {
        const size_t end = pending_.find('\n');
        if (end != std::string::npos) {
            *line = pending_.substr(0, end);
            if (!line->empty() && line->back() == '\r') line->pop_back();
            pending_.erase(0, end + 1);
            return true;
        }
        char chunk[256];
        DWORD done = 0;
        if (!fromChild_ || !output_ready(started, milliseconds)) return false;
        if (!ReadFile(fromChild_, chunk, sizeof chunk, &done, nullptr) || done == 0) return false;
        pending_.append(chunk, done);
    }
}

// True once there is output to read, or its end to see, before milliseconds
// have passed since started; a read then does not block.
bool RunningCopy::output_ready(DWORD started, DWORD milliseconds) const {
    if (milliseconds == INFINITE) return true;
    for (;;) {
        DWORD available = 0;
        // A failed peek counts as ready: the read that follows fails too and reports the end.
        if (!PeekNamedPipe(fromChild_, nullptr, 0, nullptr, &available, nullptr) || available != 0) return true;
        // Unsigned subtraction stays right when the tick count wraps.
        if (GetTickCount() - started >= milliseconds) return false;
        Sleep(5);
    }
}

bool RunningCopy::write_line(const std::string& text) {
    const std::string line = text + "\n";
    DWORD done = 0;
    return toChild_ && WriteFile(toChild_, line.data(), static_cast<DWORD>(line.size()), &done, nullptr) &&
           done == line.size();
}

void RunningCopy::close_input() {
    if (toChild_) CloseHandle(toChild_);
    toChild_ = nullptr;
}

// Afterwards terminate gives false, wait gives STILL_ACTIVE and the destructor no longer waits;
// id() still returns the old number.
void RunningCopy::release() {
    if (process_.hProcess) CloseHandle(process_.hProcess);
    if (process_.hThread) CloseHandle(process_.hThread);
    process_.hProcess = process_.hThread = nullptr;
}

bool RunningCopy::terminate() {
    if (!process_.hProcess || !TerminateProcess(process_.hProcess, 1)) return false;
    return WaitForSingleObject(process_.hProcess, 10000) == WAIT_OBJECT_0;
}

DWORD RunningCopy::wait(DWORD milliseconds) {
    DWORD code = STILL_ACTIVE;
    if (process_.hProcess && WaitForSingleObject(process_.hProcess, milliseconds) == WAIT_OBJECT_0)
        GetExitCodeProcess(process_.hProcess, &code);
    return code;
}

// The input closes first, so a child waiting on it can finish within the ten seconds.
RunningCopy::~RunningCopy() {
    close_input();
    if (process_.hProcess) {
        // A copy that does not end by itself is ended: no test may leave one behind.
        if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 1);
    }
    release();
    if (fromChild_) CloseHandle(fromChild_);
}
