// fuzz_world.h - what the fuzz targets share: the input read front to back,
// the library attached and the devices registered once per process and reset
// in place for every input, and the checks that end every input (nothing left
// open, no slot taken). A failed check aborts, which libFuzzer reports as a
// finding.
#ifndef ZEVR_FUZZ_WORLD_H
#define ZEVR_FUZZ_WORLD_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "core/shared_state.h"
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

// The devices a target wants besides the standard ones.
struct WorldShape {
    uint32_t toolMemory = zevr_rel::kToolMemory;
    const char* secondToolPath = nullptr;  // a second USB tool, 64 KiB of memory
    int extraLpts = 0;                     // LPT2, LPT3, ...
};

struct World {
    zevr_rel::Devices devices;  // port: the model behind the route of this input
    SimTool* secondTool;
};

// On the first call attaches the library on a region of its own and registers
// the standard devices and those of shape (every later call must pass the same
// shape). Every call then puts the devices back as registered, forgets the
// last input's faults, and attaches again when route differs from the last
// input's (the route follows the version the library saw at attach).
World fresh_world(zevr_rel::Route route, const WorldShape& shape = WorldShape());

// Detaches the library and attaches it again as a process on route's system
// would, with whatever the stand-in is set to fail; the region lives on (a
// second mapping keeps it). Only while this process holds no channel.
void attach_again(zevr_rel::Route route);
// The shared region itself, as any process may write it (the library may be
// on a region of its own after a failed mapping).
zevr::core::SharedState& shared_region();
// Tells fresh_world that the last input attached in its own way, so that the
// next one starts from an ordinary attach.
void attach_changed();

// What is wrong with this process's channels, from the stand-in's counters and
// this process's table: a slot left opening, a free slot with holders, a local
// entry without its slot (or the reverse), a handle of no channel or of the
// wrong device, two channels on one handle, a library load no channel holds,
// a call on a handle that was not open. Null when all is well. trustRegion
// false skips what depends on the region's contents (another writer may have
// changed them).
const char* audit_problem(bool trustRegion = true);

// Ends an input: closes every channel and checks that nothing is left open
// and no slot is taken.
void finish_input();

// Copies from's bytes to to (nothing for none).
void copy_bytes(uint8_t* to, const std::vector<uint8_t>& from);

// Aborts with a message when a check fails.
void check(bool ok, const char* what, long long a = 0, long long b = 0);

// A block of exactly size bytes, every access outside which the address
// sanitizer reports, or null when asked for none. Large blocks (fresh memory
// from the sanitizer's allocator every time) are cut from one kept
// allocation, the bytes around them poisoned: one such block at a time.
struct Block {
    Block(size_t size, bool null);
    ~Block();
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    uint8_t* data;
    size_t size;

private:
    bool pooled_;
};

}  // namespace zevr_fuzz

#endif
