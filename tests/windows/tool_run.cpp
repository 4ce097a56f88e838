// tool_run.cpp - zevrlink.exe in the background (tool_run.h).
#include "tool_run.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Runs a program in the background with its output and error sent to two temporary files, and
// reads them back as text or flat JSON objects. ToolRun::start must come first and once per
// object, since it fills the paths and process handles the other methods use. Files rather than
// pipes let a test read what has been printed so far while the program runs, and it cannot stall
// on a full pipe. The destructor ends the program and deletes both files.
std::string temporary_file(const char* prefix) {
    char folder[MAX_PATH];
    char path[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    GetTempFileNameA(folder, prefix, 0, path);
    return path;
}

// The handle must be inheritable for the child to write through it, and read sharing lets
// file_text open the file while the child still has it open.
HANDLE inheritable_file(const std::string& path) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The value that starts at text[at] (after blanks): a string or a bare word.
std::string value_at(const std::string& text, size_t* at) {
    while (*at < text.size() && text[*at] == ' ') ++*at;
    std::string value;
    if (*at < text.size() && text[*at] == '"') {
        // A backslash is dropped and the character after it kept, so an escaped quote does not end
        // the string.
        for (++*at; *at < text.size() && text[*at] != '"'; ++*at) {
            if (text[*at] == '\\' && *at + 1 < text.size()) ++*at;
            value += text[*at];
        }
        ++*at;
        return value;
    }
    while (*at < text.size() && text[*at] != ',' && text[*at] != '}') value += text[(*at)++];
    while (!value.empty() && value.back() == ' ') value.pop_back();
    return value;
}

}  // namespace

std::string file_text(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string zevrlink_program() {
    for (int i = 1; i < __argc; ++i) {
        if (std::strncmp(__argv[i], "--zevrlink=", 11) != 0) continue;
        std::string path = __argv[i] + 11;
        // An absolute Unix path becomes one on drive Z:, so /build/zevrlink.exe turns into
        // Z:\build\zevrlink.exe.
        if (!path.empty() && path[0] == '/') path = "Z:" + path;
        for (char& c : path)
            if (c == '/') c = '\\';
        return path;
    }
    return "";
}

ToolRun::~ToolRun() {
    if (process_.hProcess) {
        if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 1);
        // TerminateProcess returns before the process is gone, and the files cannot be deleted
        // while it holds them open, hence the wait.
        WaitForSingleObject(process_.hProcess, 10000);
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }
    if (!outPath_.empty()) DeleteFileA(outPath_.c_str());
    if (!errPath_.empty()) DeleteFileA(errPath_.c_str());
}

std::string ToolRun::start(const std::string& program, const std::string& arguments) {
    outPath_ = temporary_file("zto");
    errPath_ = temporary_file("zte");
    HANDLE out = inheritable_file(outPath_);
    HANDLE err = inheritable_file(errPath_);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    std::string commandLine = "\"" + program + "\" " + arguments;
    const BOOL started = CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process_);
    const DWORD error = GetLastError();
    CloseHandle(out);
    CloseHandle(err);
    if (!started) return "starting " + program + " failed, error " + std::to_string(error);
    return "";
}

DWORD ToolRun::wait(DWORD milliseconds) {
    // A program that itself exits with 259, the value of STILL_ACTIVE, looks the same as one still
    // running.
    if (WaitForSingleObject(process_.hProcess, milliseconds) != WAIT_OBJECT_0) return STILL_ACTIVE;
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process_.hProcess, &code);
    return code;
}

bool ToolRun::wait_for_error_text(const std::string& text, DWORD milliseconds) {
    const DWORD started = GetTickCount();
    while (errors().find(text) == std::string::npos) {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // is 32 ms. The text is looked for once more after the program ends or time runs out, as
        // it may have been written since the last look.
        if (GetTickCount() - started > milliseconds || WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0)
            return errors().find(text) != std::string::npos;
        Sleep(20);
    }
    return true;
}

std::string ToolRun::output() const { return file_text(outPath_); }
std::string ToolRun::errors() const { return file_text(errPath_); }

std::string run_zevrlink(const std::string& arguments, DWORD* exitCode) {
    ToolRun run;
    if (!run.start(zevrlink_program(), arguments).empty()) {
        *exitCode = STILL_ACTIVE;
        return "";
    }
    *exitCode = run.wait(60000);
    // The result is read before run is destroyed, which deletes the file; after a time-out it
    // holds what was printed so far.
    return run.output();
}

FlatObject flat_object(const std::string& text) {
    FlatObject object;
    size_t at = text.find('{');
    if (at == std::string::npos) return object;
    ++at;
    while (at < text.size()) {
        const size_t keyStart = text.find('"', at);
        if (keyStart == std::string::npos) break;
        size_t cursor = keyStart;
        const std::string key = value_at(text, &cursor);
        const size_t colon = text.find(':', cursor);
        if (colon == std::string::npos) break;
        cursor = colon + 1;
        object[key] = value_at(text, &cursor);
        // The search starts behind the value, so a comma inside a quoted string does not split it:
        // {"a": 1, "b": "x,y"} gives a as 1 and b as x,y.
        at = text.find_first_of(",}", cursor);
        if (at == std::string::npos || text[at] == '}') break;
        ++at;
    }
    return object;
}

std::vector<FlatObject> objects_in_array(const std::string& text, const std::string& key) {
    std::vector<FlatObject> objects;
    size_t at = text.find("\"" + key + "\"");
    if (at == std::string::npos) return objects;
    at = text.find('[', at);
    // The first closing bracket ends the array and the first closing brace ends an object, so
    // neither may occur inside a string value.
    const size_t end = text.find(']', at);
    if (at == std::string::npos || end == std::string::npos) return objects;
    for (size_t open = text.find('{', at); open != std::string::npos && open < end; open = text.find('{', open + 1)) {
        const size_t close = text.find('}', open);
        objects.push_back(flat_object(text.substr(open, close - open + 1)));
    }
    return objects;
}
