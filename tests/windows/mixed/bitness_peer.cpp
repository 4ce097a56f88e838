// bitness_peer.cpp - a program that calls ZEVRLINK.DLL when told to, built from
// this one source as a 32-bit and as a 64-bit program, so that the mixed
// bitness test can make processes of both kinds share one channel table.
//
// It reads one command a line from its standard input and answers each with
// one line of decimal numbers on its standard output:
//   bits                          32 or 64
//   open NAME                     result errorOut
//   close CHANNEL                 result errorOut
//   set-usb-timeout CHANNEL MS    result errorOut
//   get-usb-timeout CHANNEL       result errorOut milliseconds
//   send CHANNEL LENGTH ADDRESS   result errorOut   (LENGTH bytes, unit size 1)
// An unknown command is answered with "?". It ends at the end of its input,
// closing nothing: the channels it holds stay taken until another process's
// open finds it gone.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "zevrlink.h"

namespace {

constexpr uint32_t kMaxSend = 4096;

void answer(int32_t result, uint32_t errorOut) {
    std::printf("%ld %lu\n", static_cast<long>(result), static_cast<unsigned long>(errorOut));
}

bool run(const char* line) {
    char word[32] = {};
    char name[64] = {};
    long channel = 0;
    unsigned long a = 0, b = 0;
    uint32_t error = 0;
    if (std::sscanf(line, "%31s", word) != 1) return false;

    if (std::strcmp(word, "bits") == 0) {
        std::printf("%u\n", static_cast<unsigned>(sizeof(void*) * 8));
    } else if (std::strcmp(word, "open") == 0 && std::sscanf(line, "%*s %63s", name) == 1) {
        const int32_t result = ZEVORCommOpen(name, nullptr, &error);
        answer(result, error);
    } else if (std::strcmp(word, "close") == 0 && std::sscanf(line, "%*s %ld", &channel) == 1) {
        const int32_t result = ZEVORCommClose(channel, nullptr, &error);
        answer(result, error);
    } else if (std::strcmp(word, "set-usb-timeout") == 0 && std::sscanf(line, "%*s %ld %lu", &channel, &a) == 2) {
        ZevrUsbTimeoutRecord record = {static_cast<uint32_t>(a)};
        const int32_t result = ZEVORCommSetConfig(channel, nullptr, &record, nullptr, &error);
        answer(result, error);
    } else if (std::strcmp(word, "get-usb-timeout") == 0 && std::sscanf(line, "%*s %ld", &channel) == 1) {
        ZevrUsbTimeoutRecord record = {0xFFFFFFFFu};
        const int32_t result = ZEVORCommGetConfig(channel, nullptr, &record, nullptr, &error);
        std::printf("%ld %lu %lu\n", static_cast<long>(result), static_cast<unsigned long>(error),
                    static_cast<unsigned long>(record.timeoutMs));
    } else if (std::strcmp(word, "send") == 0 && std::sscanf(line, "%*s %ld %lu %lu", &channel, &a, &b) == 3 &&
               a <= kMaxSend) {
        static uint8_t data[kMaxSend];
        for (uint32_t i = 0; i < a; ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
        uint8_t status[8];
        int32_t statusLength = sizeof status;
        const int32_t result = ZEVORCommSendData(channel, nullptr, data, static_cast<uint32_t>(a),
                                                 static_cast<uint32_t>(b), 1, status, &statusLength, &error);
        answer(result, error);
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main() {
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        if (!run(line)) std::printf("?\n");
        std::fflush(stdout);
    }
    return 0;
}
