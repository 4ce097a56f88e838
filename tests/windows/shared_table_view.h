// shared_table_view.h - the library's shared region as a test looks at it:
// the same named mapping the DLL uses, mapped a second time, to see which
// process holds which slot, and to write it as any process of the session
// could.
#ifndef ZEVR_TESTS_WINDOWS_SHARED_TABLE_VIEW_H
#define ZEVR_TESTS_WINDOWS_SHARED_TABLE_VIEW_H

#include <windows.h>

#include <cstdint>
#include <vector>

class SharedTableView {
public:
    SharedTableView();
    ~SharedTableView();
    SharedTableView(const SharedTableView&) = delete;
    SharedTableView& operator=(const SharedTableView&) = delete;

    bool ok() const { return state_ != nullptr; }
    // A slot's claim word: its kind and the id and start tag of the process that took it.
    uint64_t claim(int channel) const;
    uint32_t share_count(int channel) const;
    int32_t platform_kind() const;
    int32_t attach_count() const;
    // Traced calls of the current tracer's lease that have not returned yet.
    uint32_t calls_in_flight() const;
    // The slots the process has taken, opening or open, lowest first.
    std::vector<int32_t> slots_of(DWORD process) const;
    // Rewrites a slot's claim word or share count, as a stray writer would.
    void write_claim(int channel, uint64_t claim) const;
    void write_share_count(int channel, uint32_t count) const;

    // The region's mapping opened with access, by the names the library
    // gives it; null (and the system's error) when neither opens.
    static HANDLE open_mapping(DWORD access);

    static int32_t kind(uint64_t claim);
    static uint32_t owner(uint64_t claim);
    static bool is_open_kind(int32_t kind);
    // A claim of that owner; a tag of 0 stands for any start time.
    static uint64_t make(int32_t kind, uint32_t owner, uint32_t tag = 0);
    static constexpr int32_t kFreeKind = -1;
    static constexpr int32_t kSerialKind = 0;

private:
    HANDLE mapping_ = nullptr;
    void* state_ = nullptr;
};

#endif
