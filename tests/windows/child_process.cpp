// child_process.cpp - the channel-holding second process and its control.
#include "child_process.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "zevr_dll.h"

const char kHoldChannelArgument[] = "--hold-channel";

// Reports the open result as one decimal line, negative or not, then waits. If the DLL can't be
// loaded in full it exits with 3 and prints nothing, which ChannelHolder::start() reports as a
// holder that said nothing.
int hold_channel_main(const char* name) {
    if (!load_zevr_dll() || !zevr().complete()) return 3;
    int32_t result = zevr().open(name, nullptr, nullptr);
    char line[32];
    int length = std::snprintf(line, sizeof line, "%ld\n", static_cast<long>(result));
    DWORD done = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, length, &done, nullptr);
    // Hold the channel until the test ends us (or goes away itself).
    char byte;
    // Bytes that arrive are dropped. The loop ends once the parent's end of stdin is closed, when
    // ReadFile fails or reads 0 bytes.
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &done, nullptr) && done != 0) {
    }
    return 0;
}

const char kUsbTimeoutArgument[] = "--usb-timeout";

int usb_timeout_main(const char* name, const char* value) {
    if (!load_zevr_dll() || !zevr().complete()) return 3;
    const int32_t channel = zevr().open(name, nullptr, nullptr);
    // Preset so that a read which leaves the record untouched shows up as 4294967295 in the output
    // and not as a plausible timeout.
    ZevrUsbTimeoutRecord record = {0xFFFFFFFFu};
    const int32_t read = zevr().getConfig(channel, nullptr, &record, nullptr, nullptr);
    const uint32_t seen = record.timeoutMs;
    // Text that doesn't start with a number becomes 0, which is then written like any other value.
    record.timeoutMs = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
    const int32_t written = zevr().setConfig(channel, nullptr, &record, nullptr, nullptr);
    // Closed before the line is printed, so a parent that has read the result knows the close call
    // has returned.
    zevr().close(channel, nullptr, nullptr);
    char line[48];
    const int length = std::snprintf(line, sizeof line, "%ld %lu %ld\n", static_cast<long>(read),
                                     static_cast<unsigned long>(seen), static_cast<long>(written));
    DWORD done = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, length, &done, nullptr);
    return 0;
}

// An empty return means only that the copy reported back; the open itself may have failed, so
// opened_ has to be checked as well. Reading the line also makes the caller wait until the open
// has been tried.
std::string ChannelHolder::start(const char* name) {
    const std::string problem = copy_.start(std::string(kHoldChannelArgument) + " " + name);
    if (!problem.empty()) return problem;
    std::string line;
    if (!copy_.read_line(&line) || line.empty()) return "the holder reported nothing";
    opened_ = static_cast<int32_t>(std::strtol(line.c_str(), nullptr, 10));
    return "";
}

// An empty string comes back both when the copy doesn't start and when it prints nothing.
std::string run_copy(const std::string& arguments, const std::string& program) {
    RunningCopy copy;
    if (!copy.start(arguments, program).empty()) return "";
    // A copy that waits on stdin, as the holding modes do, would otherwise never end, and the read
    // loop below would wait with it.
    copy.close_input();
    // Until the copy ends and its end of the pipe goes with it.
    std::string output, line;
    while (copy.read_line(&line)) output += line + "\n";
    copy.wait(10000);
    return output;
}

const char kPortRouteArgument[] = "--port-route";

int port_route_main() {
    if (!load_zevr_dll() || !zevr().complete()) return 3;
    char folder[MAX_PATH];
    // Cutting at the last backslash leaves the program's folder: C:\\t\\a.exe becomes C:\\t, and
    // the working directory C:\\t\\lpthelp.
    GetModuleFileNameA(nullptr, folder, sizeof folder);
    *std::strrchr(folder, '\\') = 0;
    // The DLL is already loaded here, so the change of directory affects the open and the write
    // but not that load.
    SetCurrentDirectoryA((std::string(folder) + "\\lpthelp").c_str());
    const int32_t channel = zevr().open("tovparallel", nullptr, nullptr);
    const uint16_t port = 0x378;
    const int32_t written = zevr().writeData(channel, &port, "A", 1, nullptr);
    zevr().close(channel, nullptr, nullptr);
    char line[48];
    const int length =
        std::snprintf(line, sizeof line, "%ld %ld\n", static_cast<long>(channel), static_cast<long>(written));
    DWORD done = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, length, &done, nullptr);
    return 0;
}

const char kHoldChannelsArgument[] = "--hold-channels";

int hold_channels_main(int argc, char** argv) {
    if (!load_zevr_dll() || !zevr().complete()) return 3;
    int first = 2;
    const bool transfer = argc > 2 && std::strcmp(argv[2], "--transfer") == 0;
    if (transfer) ++first;
    std::string line;
    int32_t firstChannel = -1;
    for (int i = first; i < argc; ++i) {
        const int32_t result = zevr().open(argv[i], nullptr, nullptr);
        if (i == first) firstChannel = result;
        line += (i == first ? "" : " ") + std::to_string(result);
    }
    line += "\n";
    DWORD done = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &done, nullptr);
    if (transfer && firstChannel >= 0) {
        // Seventeen chunks each way: ended at any moment, it is most likely
        // inside a transfer.
        std::vector<uint8_t> block(1u << 20, 0x3C);
        for (;;) {
            zevr().sendData(firstChannel, nullptr, block.data(), static_cast<uint32_t>(block.size()), 0, 1, nullptr,
                            nullptr, nullptr);
            zevr().receiveData(firstChannel, nullptr, block.data(), static_cast<uint32_t>(block.size()), 0, 1, nullptr,
                               nullptr, nullptr);
        }
    }
    char byte;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &done, nullptr) && done != 0) {
    }
    return 0;
}

const char kOpenRoundsArgument[] = "--open-rounds";

int open_rounds_main(int argc, char** argv) {
    if (!load_zevr_dll() || !zevr().complete()) return 3;
    DWORD done = 0;
    do {
        std::string line;
        for (int i = 2; i < argc; ++i) {
            uint32_t error = 0;
            const int32_t result = zevr().open(argv[i], nullptr, &error);
            line += std::to_string(result) + " " + std::to_string(error) + " ";
        }
        char text[64] = {};
        int32_t length = sizeof text;
        const bool identified = zevr().info(text, &length) == ZEVR_OK && std::strcmp(text, ZEVR_IDENTIFICATION) == 0;
        line += identified ? "1\n" : "0\n";
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line.data(), static_cast<DWORD>(line.size()), &done, nullptr);
        // The next round at the next line.
        char byte = 0;
        while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &done, nullptr) && done != 0 && byte != '\n') {
        }
    } while (done != 0);
    return 0;
}

std::vector<int64_t> read_round(RunningCopy& copy, DWORD milliseconds) {
    std::vector<int64_t> numbers;
    std::string line;
    if (!copy.read_line(&line, milliseconds)) return numbers;
    std::istringstream in(line);
    for (int64_t value; in >> value;) numbers.push_back(value);
    return numbers;
}

// The caller owns the copy, and the channels stay held only while it runs. An empty vector means
// no start or no line.
std::vector<int32_t> start_holding(RunningCopy& copy, const std::string& arguments) {
    std::vector<int32_t> channels;
    std::string line;
    if (!copy.start(std::string(kHoldChannelsArgument) + " " + arguments).empty() || !copy.read_line(&line))
        return channels;
    std::istringstream in(line);
    for (int32_t value; in >> value;) channels.push_back(value);
    return channels;
}
