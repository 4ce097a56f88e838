// shared_table_view.cpp - the test's view of the library's region. Apart from
// the tests' other files: the library's namespace and the tests' zevr()
// cannot meet in one file.
#include "shared_table_view.h"

#include "core/shared_state.h"

using namespace zevr::core;

namespace {

// Maps the library's named region a second time and reads or writes its slots in place, so what a
// test sees or writes is the live table, not a copy. The constructor finds the region, and the
// member accessors reach it through one unchecked cast of the untyped pointer. A test must
// therefore see ok() return true before it uses them, and must pass channel numbers inside the
// table.
SharedState& region(void* state) { return *static_cast<SharedState*>(state); }

}  // namespace

HANDLE SharedTableView::open_mapping(DWORD access) {
    HANDLE mapping = OpenFileMappingA(access, FALSE, kRegionName);
    return mapping ? mapping : OpenFileMappingA(access, FALSE, kRegionPlainName);
}

SharedTableView::SharedTableView() {
    mapping_ = open_mapping(FILE_MAP_ALL_ACCESS);
    if (mapping_) state_ = MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(SharedState));
}

SharedTableView::~SharedTableView() {
    if (state_) UnmapViewOfFile(state_);
    if (mapping_) CloseHandle(mapping_);
}

uint64_t SharedTableView::claim(int channel) const { return load_claim(region(state_).channels[channel]); }

std::vector<int32_t> SharedTableView::slots_of(DWORD process) const {
    std::vector<int32_t> slots;
    for (int32_t channel = 0; channel < kChannelCount; ++channel) {
        const uint64_t taken = claim(channel);
        // The owner counts only in a slot that is not free, whatever a free claim word holds in
        // its owner part.
        if (kind(taken) != kFreeKind && owner(taken) == process) slots.push_back(channel);
    }
    return slots;
}

uint32_t SharedTableView::share_count(int channel) const {
    return __atomic_load_n(&region(state_).channels[channel].shareCount, __ATOMIC_SEQ_CST);
}

int32_t SharedTableView::attach_count() const { return __atomic_load_n(&region(state_).attachCount, __ATOMIC_SEQ_CST); }

uint32_t SharedTableView::calls_in_flight() const {
    return in_flight_count(__atomic_load_n(&region(state_).trace.callsInFlight, __ATOMIC_SEQ_CST));
}

int32_t SharedTableView::platform_kind() const {
    return __atomic_load_n(&region(state_).platformKind, __ATOMIC_SEQ_CST);
}

void SharedTableView::write_claim(int channel, uint64_t claim) const {
    store_claim(region(state_).channels[channel], claim);
}

void SharedTableView::write_share_count(int channel, uint32_t count) const {
    __atomic_store_n(&region(state_).channels[channel].shareCount, count, __ATOMIC_SEQ_CST);
}

uint64_t SharedTableView::make(int32_t kind, uint32_t owner, uint32_t tag) { return make_claim(kind, owner, tag); }

int32_t SharedTableView::kind(uint64_t claim) { return claim_kind(claim); }
uint32_t SharedTableView::owner(uint64_t claim) { return claim_owner(claim); }
// A range test, so it relies on the library numbering its open kinds without gaps from kSerial to
// kUsbReserved.
bool SharedTableView::is_open_kind(int32_t kind) { return kind >= kSerial && kind <= kUsbReserved; }
