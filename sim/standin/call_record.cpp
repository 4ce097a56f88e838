// call_record.cpp - the record of platform calls: a preallocated ring, so that
// recording never allocates.
#include <string.h>

#include "standin/kernel.h"

namespace zevr {
namespace standin {

namespace {

CallEntry g_ring[kRecordCapacity];
uint64_t g_total = 0;  // entries filed since the last clear; the ring holds the newest
bool g_enabled = true;

size_t held() { return g_total < kRecordCapacity ? static_cast<size_t>(g_total) : kRecordCapacity; }

// The i-th entry held, 0 = the oldest.
const CallEntry& held_entry(size_t i) {
    uint64_t first = g_total - held();
    return g_ring[(first + i) % kRecordCapacity];
}

}  // namespace

void snapshot(uint8_t* to, uint32_t* taken, const void* from, uint32_t size) {
    uint32_t n = size < kSnapshotBytes ? size : static_cast<uint32_t>(kSnapshotBytes);
    if (!from) n = 0;
    if (n) memcpy(to, from, n);
    *taken = n;
}

void record_input(CallEntry& entry, const void* input, uint32_t size) {
    entry.input = input;
    entry.inputSize = size;
    snapshot(entry.inputBefore, &entry.inputBeforeSize, input, size);
}

void record_output(CallEntry& entry, void* output, uint32_t size) {
    entry.output = output;
    entry.outputSize = size;
    snapshot(entry.outputBefore, &entry.outputBeforeSize, output, size);
}

void record_request(CallEntry& entry, uint32_t code, const void* input, uint32_t inputSize, void* output,
                    uint32_t outputSize, uint32_t* returned) {
    entry.code = code;
    entry.countOut = returned;
    record_input(entry, input, inputSize);
    record_output(entry, output, outputSize);
}

void file_entry(CallEntry& entry) {
    if (!g_enabled) return;
    entry.sequence = g_total + 1;
    g_ring[g_total % kRecordCapacity] = entry;
    ++g_total;
}

void reset_record() {
    g_total = 0;
    g_enabled = true;
}

void record_enable(bool on) {
    Lock lock;
    g_enabled = on;
}

void record_clear() {
    Lock lock;
    g_total = 0;
}

size_t record_count() {
    Lock lock;
    return held();
}

size_t record_count(Call call) {
    Lock lock;
    size_t n = 0;
    for (size_t i = 0; i < held(); ++i) {
        if (held_entry(i).call == call) ++n;
    }
    return n;
}

uint64_t record_total() {
    Lock lock;
    return g_total;
}

CallEntry record_entry(size_t i) {
    Lock lock;
    if (i >= held()) {
        CallEntry none;
        memset(&none, 0, sizeof(none));
        none.call = Call::Count;
        return none;
    }
    return held_entry(i);
}

long record_find(Call call, size_t from) {
    Lock lock;
    for (size_t i = from; i < held(); ++i) {
        if (held_entry(i).call == call) return static_cast<long>(i);
    }
    return -1;
}

const char* call_name(Call call) {
    static const char* const names[] = {
#define ZEVR_CALL_NAME(name, faultable) #name,
        ZEVR_PLATFORM_CALLS(ZEVR_CALL_NAME)
#undef ZEVR_CALL_NAME
    };
    size_t i = static_cast<size_t>(call);
    return i < sizeof(names) / sizeof(names[0]) ? names[i] : "none";
}

}  // namespace standin
}  // namespace zevr
