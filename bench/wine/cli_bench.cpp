// cli_bench.cpp - zevrlink.exe against the library call it streams: a send
// of one image from a file through the tool, and one ZEVORCommSendData of
// the same image from memory, and the tool's peak memory for any image size.
//
//   zevr_cli_bench.exe ZEVRLINK_EXE IMAGE [--reps N] [--memory-image FILE]...
//
// Run it through scripts/wine/run-under-wine.sh --driver. Each repetition
// times one call and one run of "zevrlink --json send" (the tool's own
// transfer time, file reads included, and the process's whole run), their
// order swapped every repetition; the table gives the medians, and the
// second one the tool's times over the call's of the same repetition, with
// the 95% interval of their median, from which the verdict on the target
// comes. Every --memory-image is sent once more through the tool while its
// peak working set and peak private bytes are sampled.
#include <windows.h>

#include <psapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "medians.h"
#include "zevrlink.h"
#include "zevrsim_control.h"

namespace {

using zevr_bench::median;

constexpr uint32_t kAddress = 0;
constexpr uint16_t kUnit = 1;

double g_ticksPerSecond = 0;

double now_seconds() {
    LARGE_INTEGER ticks;
    QueryPerformanceCounter(&ticks);
    return static_cast<double>(ticks.QuadPart) / g_ticksPerSecond;
}

struct ToolRun {
    bool ok = false;
    double transferSeconds = 0;  // the "seconds" of its JSON
    double processSeconds = 0;
    SIZE_T peakWorkingSet = 0;
    SIZE_T peakPrivate = 0;
};

// Runs the tool's send of image, its stdout into a file; with sampleMemory
// its memory is looked at every few milliseconds (which costs the timing: each
// look is a request to the Wine server on the same CPU).
ToolRun run_tool(const std::string& tool, const std::string& image, bool sampleMemory) {
    ToolRun run;
    char outPath[MAX_PATH];
    GetTempFileNameA(".", "zcb", 0, outPath);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE out =
        CreateFileA(outPath, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string command = "\"" + tool + "\" --json send tovusb-0 " + std::to_string(kAddress) + " \"" + image +
                          "\" --unit " + std::to_string(kUnit);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process = {};
    double start = now_seconds();
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        fprintf(stderr, "cli_bench: cannot start %s, error %lu\n", tool.c_str(), GetLastError());
        CloseHandle(out);
        return run;
    }
    PROCESS_MEMORY_COUNTERS counters = {};
    while (WaitForSingleObject(process.hProcess, sampleMemory ? 5 : INFINITE) == WAIT_TIMEOUT) {
        if (K32GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters)) {
            run.peakWorkingSet = std::max(run.peakWorkingSet, counters.PeakWorkingSetSize);
            run.peakPrivate = std::max(run.peakPrivate, counters.PeakPagefileUsage);
        }
    }
    run.processSeconds = now_seconds() - start;
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    CloseHandle(out);

    FILE* result = fopen(outPath, "rb");
    char text[4096] = {};
    size_t got = result ? fread(text, 1, sizeof text - 1, result) : 0;
    if (result) fclose(result);
    DeleteFileA(outPath);
    text[got] = '\0';
    const char* seconds = strstr(text, "\"seconds\": ");
    run.ok = status == 0 && strstr(text, "\"ok\": true") && seconds;
    if (run.ok) run.transferSeconds = atof(seconds + strlen("\"seconds\": "));
    if (!run.ok) fprintf(stderr, "cli_bench: the tool failed (%lu): %s\n", status, text);
    return run;
}

// One ZEVORCommSendData of the whole image from memory; negative on failure.
double one_call(int32_t channel, std::vector<uint8_t>& image) {
    uint32_t error = 0;
    double start = now_seconds();
    int32_t result = ZEVORCommSendData(channel, nullptr, image.data(), static_cast<uint32_t>(image.size()), kAddress,
                                       kUnit, nullptr, nullptr, &error);
    double seconds = now_seconds() - start;
    if (result != static_cast<int32_t>(image.size())) {
        fprintf(stderr, "cli_bench: ZEVORCommSendData gave %d, error %u\n", result, error);
        return -1;
    }
    return seconds;
}

bool read_image(const std::string& path, std::vector<uint8_t>& image) {
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    fseek(file, 0, SEEK_END);
    long size = ftell(file);
    fseek(file, 0, SEEK_SET);
    image.resize(static_cast<size_t>(size));
    bool ok = fread(image.data(), 1, image.size(), file) == image.size();
    fclose(file);
    return ok;
}

double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

// The tool's transfer, file reads included, within 3% of one call.
constexpr double kTransferTarget = 1.03;

// A table row: the median of top / bottom, repetition by repetition, its
// interval and the verdict on target (0: none).
void print_quotient(const char* label, const std::vector<double>& top, const std::vector<double>& bottom,
                    double target) {
    std::vector<double> quotients;
    for (size_t rep = 0; rep < top.size() && rep < bottom.size(); ++rep) quotients.push_back(top[rep] / bottom[rep]);
    double low = 0, high = 0;
    zevr_bench::median_interval(quotients, &low, &high);
    char verdict[48] = "-";
    if (target > 0) snprintf(verdict, sizeof verdict, "<= %.2f %s", target, zevr_bench::verdict(low, high, target));
    printf("| %s | %.4f | %.4f - %.4f | %s |\n", label, median(quotients), low, high, verdict);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: zevr_cli_bench.exe ZEVRLINK_EXE IMAGE [--reps N] [--memory-image FILE]...\n");
        return 2;
    }
    std::string tool = argv[1];
    std::string imagePath = argv[2];
    int reps = 7;
    std::vector<std::string> memoryImages;
    for (int i = 3; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--reps") == 0) reps = atoi(argv[i + 1]);
        if (strcmp(argv[i], "--memory-image") == 0) memoryImages.push_back(argv[i + 1]);
    }
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    g_ticksPerSecond = static_cast<double>(frequency.QuadPart);

    // The whole image fits the tool's memory, so every byte is stored.
    HANDLE control = zevrsim_open();
    DWORD error = control == INVALID_HANDLE_VALUE ? GetLastError() : zevrsim_reset(control);
    if (!error) error = zevrsim_configure_tool(control, ZEVRSIM_USBQA_0, ZEVRSIM_MAX_MEMORY, 1);
    if (control != INVALID_HANDLE_VALUE) CloseHandle(control);
    if (error) {
        fprintf(stderr, "cli_bench: cannot set up the test driver's tool, error %lu\n", error);
        return 1;
    }
    std::vector<uint8_t> image;
    if (!read_image(imagePath, image)) {
        fprintf(stderr, "cli_bench: cannot read %s\n", imagePath.c_str());
        return 1;
    }

    std::vector<double> calls, transfers, processes;
    for (int rep = 0; rep < reps; ++rep) {
        // Both sides of the repetition, its call first in even ones.
        for (int side = 0; side < 2; ++side) {
            if ((side + rep) % 2 == 0) {
                // The tool opens the device itself: the channel lives for the call only.
                uint32_t openError = 0;
                int32_t channel = ZEVORCommOpen("tovusb-0", nullptr, &openError);
                double seconds = channel >= 0 ? one_call(channel, image) : -1;
                if (channel >= 0) ZEVORCommClose(channel, nullptr, nullptr);
                if (seconds < 0) return 1;
                calls.push_back(seconds);
            } else {
                ToolRun run = run_tool(tool, imagePath, false);
                if (!run.ok) return 1;
                transfers.push_back(run.transferSeconds);
                processes.push_back(run.processSeconds);
            }
        }
    }
    double call = median(calls), transfer = median(transfers), process = median(processes);
    printf("Tool against one call: %.0f MiB image, unit size %u, medians of %d\n\n", mib(image.size()), kUnit, reps);
    printf("| Side | Seconds | MiB/s | / one call |\n|---|---|---|---|\n");
    printf("| one ZEVORCommSendData from memory | %.3f | %.1f | 1.000 |\n", call, mib(image.size()) / call);
    printf("| zevrlink send, its transfer (file reads included) | %.3f | %.1f | %.3f |\n", transfer,
           mib(image.size()) / transfer, transfer / call);
    printf("| zevrlink send, the whole process | %.3f | %.1f | %.3f |\n", process, mib(image.size()) / process,
           process / call);
    printf("\n| comparison (repetition by repetition) | median | 95%% interval | target |\n|---|---|---|---|\n");
    print_quotient("zevrlink send, its transfer / one call", transfers, calls, kTransferTarget);
    print_quotient("zevrlink send, the whole process / one call", processes, calls, 0);

    memoryImages.insert(memoryImages.begin(), imagePath);
    printf("\nPeak memory of the tool process\n\n| Image | Peak working set | Peak private bytes |\n|---|---|---|\n");
    bool bounded = true;
    for (const std::string& path : memoryImages) {
        ToolRun run = run_tool(tool, path, true);
        if (!run.ok) return 1;
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
        double bytes = static_cast<double>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
        printf("| %.0f MiB | %.1f MiB | %.1f MiB |\n", mib(bytes), mib(run.peakWorkingSet), mib(run.peakPrivate));
        bounded = bounded && run.peakWorkingSet < 32u << 20 && run.peakPrivate < 32u << 20;
    }
    printf("\nTarget: peak memory under 32 MiB for any image: %s\n", bounded ? "met" : "NOT met");
    return 0;
}
