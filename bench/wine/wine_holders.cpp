// wine_holders.cpp - the holder processes of the Wine open cases.
#include "wine_holders.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "zevrlink.h"

namespace zevr_bench {

namespace {

// Implements both ends of a line protocol: holder_main opens and closes channels as commands
// arrive on its standard input, while WineHolder starts such a process and commands it. Each line
// gets one reply with the number of channels held, which keeps the two sides in step and lets hold
// detect a partial result.
bool write_text(HANDLE to, const std::string& text) {
    DWORD done = 0;
    return WriteFile(to, text.data(), static_cast<DWORD>(text.size()), &done, nullptr) && done == text.size();
}

// The next line from `from`, without its end; false once the input ends.
bool read_line(HANDLE from, std::string* line) {
    line->clear();
    char byte;
    DWORD done = 0;
    // Reading single bytes never consumes part of the next line. Carriage returns are dropped, so
    // "h\r\n" still matches "h"; an unterminated last line is discarded.
    while (ReadFile(from, &byte, 1, &done, nullptr) && done == 1) {
        if (byte == '\n') return true;
        if (byte != '\r') line->push_back(byte);
    }
    return false;
}

}  // namespace

int holder_main(int first, int count) {
    HMODULE dll = LoadLibraryA("ZEVRLINK.DLL");
    auto open = reinterpret_cast<decltype(&ZEVORCommOpen)>(
        reinterpret_cast<uintptr_t>(dll ? GetProcAddress(dll, "ZEVORCommOpen") : nullptr));
    auto close = reinterpret_cast<decltype(&ZEVORCommClose)>(
        reinterpret_cast<uintptr_t>(dll ? GetProcAddress(dll, "ZEVORCommClose") : nullptr));
    if (!open || !close) return 3;
    std::vector<int32_t> held;
    auto close_all = [&] {
        for (int32_t channel : held) close(channel, nullptr, nullptr);
        held.clear();
    };
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
    std::string line;
    while (read_line(in, &line)) {
        // A repeated "h" opens nothing and just reports the current count.
        if (line == "h" && held.empty()) {
            for (int unit = first; unit < first + count; ++unit) {
                const int32_t channel = open(("tovusb-" + std::to_string(unit)).c_str(), nullptr, nullptr);
                // A failed open is left out, so the reply falls short of count and the benchmark's
                // hold returns false.
                if (channel >= 0) held.push_back(channel);
            }
        } else if (line == "r") {
            close_all();
        }
        // A failed reply ends the loop like end of input, so the channels are still closed below.
        if (!write_text(out, std::to_string(held.size()) + "\n")) break;
    }
    close_all();
    FreeLibrary(dll);
    return 0;
}

bool WineHolder::start(int first, int count) {
    count_ = count;
    const std::string problem =
        copy_.start(std::string(kHoldArgument) + " " + std::to_string(first) + " " + std::to_string(count));
    if (!problem.empty()) fprintf(stderr, "wine_bench: a holder does not start: %s\n", problem.c_str());
    return problem.empty();
}

bool WineHolder::hold(bool open) {
    std::string line;
    // A holder of 7 must answer 7 to "h" and 0 to "r".
    return copy_.write_line(open ? "h" : "r") && copy_.read_line(&line) && atoi(line.c_str()) == (open ? count_ : 0);
}

}  // namespace zevr_bench
