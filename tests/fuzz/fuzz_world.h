// fuzz_world.h - what the fuzz targets share: the input read front to back,
// the library attached once per process, a fresh set of devices for every
// input, and the checks that end every input (nothing left open, no slot
// taken). A failed check aborts, which libFuzzer reports as a finding.
#ifndef ZEVR_FUZZ_WORLD_H
#define ZEVR_FUZZ_WORLD_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "sim_world.h"

namespace zevr_fuzz {

// The fuzzer's bytes as a stream of values; zeros once they run out.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    uint8_t u8() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | static_cast<uint32_t>(u16()) << 16; }
    bool flag() { return u8() & 1; }
    // Up to count bytes (fewer when the input ends).
    std::vector<uint8_t> bytes(size_t count);

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Attaches the library on a region of its own (once), forgets the devices and
// faults of the last input, sets the platform class for route and registers
// the standard devices, the tool with toolMemory bytes.
zevr_rel::Devices fresh_world(zevr_rel::Route route, uint32_t toolMemory = 4096);

// Ends an input: closes every channel and checks that nothing is left open
// on paths and no slot is taken.
void finish_input(const std::vector<std::string>& paths);

// Copies from's bytes to to (nothing for none).
void copy_bytes(uint8_t* to, const std::vector<uint8_t>& from);

// Aborts with a message when a check fails.
void check(bool ok, const char* what, long long a = 0, long long b = 0);

// A heap block of exactly size bytes (so the address sanitizer sees every
// byte past it), or null when asked for none.
struct Block {
    Block(size_t size, bool null);
    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    uint8_t* data;
    size_t size;
};

}  // namespace zevr_fuzz

#endif
