// child_process.cpp - the channel-holding second process and its control.
#include "child_process.h"

#include <cstdio>
#include <cstdlib>

#include "zevr_dll.h"

const char kHoldChannelArgument[] = "--hold-channel";

int hold_channel_main(const char* name) {
    if (!load_zevr_dll() || !zevr().complete()) return 3;
    int32_t result = zevr().open(name, nullptr, nullptr);
    char line[32];
    int length = std::snprintf(line, sizeof line, "%ld\n", static_cast<long>(result));
    DWORD done = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, length, &done, nullptr);
    // Hold the channel until the test ends us (or goes away itself).
    char byte;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &done, nullptr) && done != 0) {
    }
    return 0;
}

namespace {

std::string last_error_text(const char* what) {
    return std::string(what) + " failed, error " + std::to_string(GetLastError());
}

}  // namespace

std::string ChannelHolder::start(const char* name) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE fromChild = nullptr, childOut = nullptr, childIn = nullptr;
    if (!CreatePipe(&fromChild, &childOut, &inherit, 0)) return last_error_text("CreatePipe");
    if (!CreatePipe(&childIn, &toChild_, &inherit, 0)) {
        CloseHandle(fromChild);
        CloseHandle(childOut);
        return last_error_text("CreatePipe");
    }
    // Our ends stay with us.
    SetHandleInformation(fromChild, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(toChild_, HANDLE_FLAG_INHERIT, 0);

    char program[MAX_PATH];
    GetModuleFileNameA(nullptr, program, sizeof program);
    std::string commandLine =
        std::string("\"") + program + "\" " + kHoldChannelArgument + " " + name;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    BOOL started = CreateProcessA(program, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &startup, &process_);
    std::string problem = started ? "" : last_error_text("CreateProcessA");
    CloseHandle(childIn);
    CloseHandle(childOut);

    if (started) {
        std::string line;
        char byte;
        DWORD done = 0;
        while (ReadFile(fromChild, &byte, 1, &done, nullptr) && done == 1 && byte != '\n') {
            line += byte;
        }
        if (line.empty()) {
            problem = "the holder reported nothing";
        } else {
            opened_ = static_cast<int32_t>(std::strtol(line.c_str(), nullptr, 10));
        }
    }
    CloseHandle(fromChild);
    return problem;
}

bool ChannelHolder::terminate() {
    if (!process_.hProcess) return false;
    if (!TerminateProcess(process_.hProcess, 1)) return false;
    return WaitForSingleObject(process_.hProcess, 10000) == WAIT_OBJECT_0;
}

void ChannelHolder::release() {
    if (process_.hProcess) CloseHandle(process_.hProcess);
    if (process_.hThread) CloseHandle(process_.hThread);
    process_.hProcess = process_.hThread = nullptr;
}

ChannelHolder::~ChannelHolder() {
    // Closing its input lets a holder that is still running finish by itself.
    if (toChild_) CloseHandle(toChild_);
    if (process_.hProcess) {
        WaitForSingleObject(process_.hProcess, 10000);
    }
    release();
}
