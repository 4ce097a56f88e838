// shared_table_view.cpp - the test's view of the library's region. Apart from
// the tests' other files: the library's namespace and the tests' zevr()
// cannot meet in one file.
#include "shared_table_view.h"

#include "core/shared_state.h"

using namespace zevr::core;

namespace {

const SharedState& region(const void* state) { return *static_cast<const SharedState*>(state); }

}  // namespace

SharedTableView::SharedTableView() {
    // The names src/platform/win32/win32_shared.cpp gives the region.
    mapping_ = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "Local\\ZEVRLINK.SharedState.1");
    if (!mapping_) mapping_ = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "ZEVRLINK.SharedState.1");
    // Writable only so that the 64-bit loads of the claim words may be made
    // as the library makes them; nothing is written.
    if (mapping_) state_ = MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedState));
}

SharedTableView::~SharedTableView() {
    if (state_) UnmapViewOfFile(state_);
    if (mapping_) CloseHandle(mapping_);
}

uint64_t SharedTableView::claim(int channel) const { return load_claim(region(state_).channels[channel]); }

uint32_t SharedTableView::share_count(int channel) const {
    return __atomic_load_n(&region(state_).channels[channel].shareCount, __ATOMIC_SEQ_CST);
}

int32_t SharedTableView::kind(uint64_t claim) { return claim_kind(claim); }
uint32_t SharedTableView::owner(uint64_t claim) { return claim_owner(claim); }
bool SharedTableView::is_open_kind(int32_t kind) { return kind >= kSerial && kind <= kUsbReserved; }
