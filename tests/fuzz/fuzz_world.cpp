// fuzz_world.cpp - the fuzz targets' process-wide world.
#include "fuzz_world.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "core/channel_kind.h"
#include "core/process_attach.h"
#include "core/shared_state.h"
#include "platform/host/stand_in.h"

namespace zevr_fuzz {

namespace {

std::string g_region;

void remove_region() {
    zevr::core::process_detach();
    zevr::standin::remove_shared_objects(g_region.c_str());
}

void attach_once() {
    if (!g_region.empty()) return;
    g_region = zevr_rel::unique_region_name("fuzz");
    zevr::standin::use_shared_name(g_region.c_str());
    zevr::core::process_attach(0x400000);
    atexit(remove_region);
}

}  // namespace

std::vector<uint8_t> FuzzInput::bytes(size_t count) {
    std::vector<uint8_t> out;
    while (count-- > 0 && !done()) out.push_back(u8());
    return out;
}

zevr_rel::Devices fresh_world(zevr_rel::Route route, uint32_t toolMemory) {
    attach_once();
    zevr::standin::reset();
    zevr::standin::record_enable(false);  // speed; nothing here reads the record
    zevr::core::shared().platformKind =
        route == zevr_rel::Route::Library ? zevr::core::kPlatform9x40 : zevr::core::kPlatformNt;
    return zevr_rel::add_standard_devices(route, toolMemory);
}

void finish_input(const std::vector<std::string>& paths) {
    zevr::standin::clear_faults();  // the closes below must not fail
    zevr_rel::close_all_channels();
    const std::vector<std::string> problems = zevr_rel::audit(paths);
    for (const std::string& problem : problems) fprintf(stderr, "left open: %s\n", problem.c_str());
    check(problems.empty(), "something was left open");
    check(zevr_rel::taken_slots() == 0, "slots still taken", zevr_rel::taken_slots());
}

void copy_bytes(uint8_t* to, const std::vector<uint8_t>& from) {
    if (!from.empty()) memcpy(to, from.data(), from.size());
}

void check(bool ok, const char* what, long long a, long long b) {
    if (ok) return;
    fprintf(stderr, "check failed: %s (%lld, %lld)\n", what, a, b);
    abort();
}

// malloc(0) gives a unique pointer with no byte behind it (glibc and the
// address sanitizer both), so even a zero-length buffer is no null pointer.
Block::Block(size_t bytes, bool null) : data(null ? nullptr : static_cast<uint8_t*>(malloc(bytes))), size(bytes) {
    check(null || data, "out of memory");
}

Block::~Block() { free(data); }

}  // namespace zevr_fuzz
