// No export allocates once the library is loaded: every export on every kind
// of channel, on success and on failure, on both port routes.
//
// The allocation functions of this test program are replaced by ones that
// count, but only while a test here has armed them, so the other tests of the
// program run as before. Under a sanitizer, which owns the allocator, the
// sanitizer's allocation hooks count instead.
#include <gtest/gtest.h>

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "channel_kinds_fixture.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZEVR_SANITIZED_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEVR_SANITIZED_ALLOCATOR 1
#endif

namespace {

std::atomic<bool> g_armed{false};
std::atomic<long> g_allocations{0};

inline void note_allocation() {
    if (g_armed.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

#if defined(ZEVR_SANITIZED_ALLOCATOR)
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#define ZEVR_COUNTING_ALLOCATOR 1
namespace {
void on_allocate(const volatile void*, size_t) { note_allocation(); }
void on_free(const volatile void*) {}
const int g_hooksInstalled = __sanitizer_install_malloc_and_free_hooks(on_allocate, on_free);
}  // namespace
#endif
#else
#define ZEVR_COUNTING_ALLOCATOR 1
// glibc's own allocator under its internal names; operator new and every
// other caller in the program reach these replacements.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void* __libc_valloc(size_t size);
void* __libc_pvalloc(size_t size);
void __libc_free(void* block);

void* malloc(size_t size) noexcept {
    note_allocation();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) noexcept {
    note_allocation();
    return __libc_calloc(count, size);
}
void* realloc(void* block, size_t size) noexcept {
    note_allocation();
    return __libc_realloc(block, size);
}
void free(void* block) noexcept { __libc_free(block); }
void* memalign(size_t alignment, size_t size) noexcept {
    note_allocation();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(size_t alignment, size_t size) noexcept {
    note_allocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, size_t alignment, size_t size) noexcept {
    note_allocation();
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* block = __libc_memalign(alignment, size);
    if (!block) return ENOMEM;
    *out = block;
    return 0;
}
void* valloc(size_t size) noexcept {
    note_allocation();
    return __libc_valloc(size);
}
void* pvalloc(size_t size) noexcept {
    note_allocation();
    return __libc_pvalloc(size);
}
}
#endif

namespace zevr_test {
namespace {

using standin::Call;

constexpr uint32_t kTwoChunks = ZEVR_MAX_CHUNK + 100;

enum class Outcome { Succeeds, Any };

struct ExportCall {
    std::string label;
    std::function<int32_t()> call;
    Outcome outcome;
};

// The devices of the channel-kinds fixture, opened by the tests themselves so
// that every open is counted.
class NoAllocationTest : public ChannelKindsTest {
protected:
    void SetUp() override {
#if !defined(ZEVR_COUNTING_ALLOCATOR)
        GTEST_SKIP() << "no way to count allocations in this build";
#endif
        LibraryTest::SetUp();
        add_devices();
        memset(buffer_, 0x55, sizeof(buffer_));
    }

    // Runs call with counting armed; expects no allocation and, where the
    // path must have run to its end, a success.
    int32_t run(const ExportCall& c) {
        g_allocations.store(0);
        g_armed.store(true);
        const int32_t result = c.call();
        g_armed.store(false);
        EXPECT_EQ(g_allocations.load(), 0) << c.label;
        if (c.outcome == Outcome::Succeeds) {
            EXPECT_GE(result, 0) << c.label;
        }
        return result;
    }
    void run_all(const std::vector<ExportCall>& calls) {
        for (const ExportCall& c : calls) run(c);
    }

    // Opens every kind, each open counted.
    void open_all() {
        for (int32_t i = 0; i < kKindCount; ++i)
            ASSERT_EQ(run({std::string("open ") + kOpenNames[i],
                           [&, i] { return ZEVORCommOpen(kOpenNames[i], nullptr, &error_); }, Outcome::Succeeds}),
                      i);
    }

    // Every export on one channel number, with arguments that take each
    // kind's main path.
    std::vector<ExportCall> calls_on(int32_t ch, bool opened) {
        const Outcome ok = opened ? Outcome::Succeeds : Outcome::Any;
        const bool usb = ch == kUsb, serial = ch == kSerial, port = ch == kPort;
        const std::string on = " on channel " + std::to_string(ch);
        std::vector<ExportCall> calls = {
            {"write command" + on, [=] { return ZEVORCommWriteCommand(ch, nullptr, buffer_, port ? 10 : 18, &error_); },
             ok},
            {"write data" + on, [=] { return ZEVORCommWriteData(ch, &portAddress_, buffer_, 64, &error_); }, ok},
            {"read data" + on, [=] { return ZEVORCommReadData(ch, &portAddress_, buffer_, 64, &error_); }, ok},
            {"read status" + on, [=] { return ZEVORCommReadStatus(ch, nullptr, status_, 8, &error_); },
             usb || serial ? ok : Outcome::Any},
            {"write command, null buffer" + on,
             [=] { return ZEVORCommWriteCommand(ch, &request_, nullptr, 0, &error_); }, Outcome::Any},
            {"send" + on, [=] { return send(ch, kTwoChunks); }, usb || serial ? ok : Outcome::Any},
            {"receive" + on, [=] { return receive(ch, kTwoChunks); }, usb || serial ? ok : Outcome::Any},
            {"send, null buffer" + on,
             [=] { return ZEVORCommSendData(ch, nullptr, nullptr, 4, 0, 1, status_, &statusLength_, &error_); },
             Outcome::Any},
            {"control" + on,
             [=] { return ZEVORCommSendControl(ch, 0, &value_, nullptr, reply_, &replyLength_, &error_); },
             usb || serial ? ok : Outcome::Any},
            {"reset" + on, [=] { return ZEVORCommResetTransportChannel(ch, nullptr, &error_); },
             usb ? ok : Outcome::Any},
            {"get config" + on, [=] { return ZEVORCommGetConfig(ch, nullptr, config_, nullptr, &error_); },
             usb || serial || port ? ok : Outcome::Any},
            {"set config" + on, [=] { return ZEVORCommSetConfig(ch, nullptr, config_, nullptr, &error_); },
             usb || serial || port ? ok : Outcome::Any},
        };
        if (serial) {
            for (int32_t request : {ZEVR_SERIAL_ESCAPE, ZEVR_SERIAL_PURGE, ZEVR_SERIAL_CLEAR_ERRORS}) {
                calls.push_back({"serial request " + std::to_string(request),
                                 [=] {
                                     const int32_t type = request;
                                     const uint32_t value = request == ZEVR_SERIAL_PURGE ? 0x0F : 5;
                                     return ZEVORCommWriteCommand(ch, &type, nullptr, value, &error_);
                                 },
                                 ok});
                calls.push_back({"serial control " + std::to_string(request),
                                 [=] {
                                     const uint32_t value = request == ZEVR_SERIAL_PURGE ? 0x0F : 5;
                                     return ZEVORCommSendControl(ch, request, &value, nullptr, reply_, &replyLength_,
                                                                 &error_);
                                 },
                                 ok});
            }
        }
        return calls;
    }

    int32_t send(int32_t ch, uint32_t length) {
        statusLength_ = 8;
        return ZEVORCommSendData(ch, nullptr, buffer_, length, 0x100, 1, status_, &statusLength_, &error_);
    }
    int32_t receive(int32_t ch, uint32_t length) {
        statusLength_ = 8;
        return ZEVORCommReceiveData(ch, nullptr, buffer_, length, 0x100, 1, status_, &statusLength_, &error_);
    }

    // A configuration record valid for every kind: the serial one is the
    // largest, and starts with what the stand-in reports.
    void fill_config(int32_t ch) {
        memset(config_, 0, sizeof(config_));
        ASSERT_GE(ZEVORCommGetConfig(ch, nullptr, config_, nullptr, &error_), 0);
    }

    uint8_t buffer_[kTwoChunks];
    uint8_t status_[8] = {};
    uint8_t reply_[16] = {};
    uint8_t config_[sizeof(ZevrSerialConfigRecord)] = {};
    int32_t statusLength_ = 8;
    int32_t replyLength_ = 8;
    int32_t request_ = ZEVR_SERIAL_PURGE;
    uint32_t value_ = 5;  // SETDTR for the serial escape
    uint16_t portAddress_ = 0x378;
    uint32_t error_ = 0;
};

TEST_F(NoAllocationTest, EveryExportOnEveryKind) {
    open_all();
    for (int32_t ch : {kPort, kSerial, kUsb}) {
        // So that the configuration write puts back what the read found.
        fill_config(ch);
        run_all(calls_on(ch, true));
    }
    for (int32_t ch : {kLpt, kReserved, kFree, -1, 50}) run_all(calls_on(ch, false));

    char info[64];
    int32_t length = sizeof(info);
    run({"info", [&] { return ZEVORCommInfo(info, &length); }, Outcome::Succeeds});
    const uint8_t share = ZEVR_OPEN_SHARE;
    run({"sharing open", [&] { return ZEVORCommOpen("tovparallel", &share, &error_); }, Outcome::Succeeds});
    run({"busy open", [&] { return ZEVORCommOpen("tovusb-0", nullptr, &error_); }, Outcome::Any});
    run({"unknown name", [&] { return ZEVORCommOpen("nothing-0", nullptr, &error_); }, Outcome::Any});
    run({"missing device", [&] { return ZEVORCommOpen("tovusb-7", nullptr, &error_); }, Outcome::Any});
    for (int32_t ch : {kPort, kPort, kUsb, kSerial, kReserved, kLpt})
        run({"close " + std::to_string(ch), [=] { return ZEVORCommClose(ch, nullptr, &error_); }, Outcome::Succeeds});
    run({"close of a free channel", [&] { return ZEVORCommClose(kFree, nullptr, &error_); }, Outcome::Any});
}

// The failure paths fetch the system error and store it: none allocates.
TEST_F(NoAllocationTest, FailedPlatformCalls) {
    open_all();
    fill_config(kSerial);
    const struct {
        Call call;
        uint32_t code;
        int32_t channel;
    } faults[] = {
        {Call::DeviceIoControl, 0, kUsb},  {Call::DeviceIoControl, 0, kPort}, {Call::ReadFile, 0, kSerial},
        {Call::WriteFile, 0, kSerial},     {Call::PurgeComm, 0, kSerial},     {Call::GetCommTimeouts, 0, kSerial},
        {Call::SetCommConfig, 0, kSerial},
    };
    for (const auto& fault : faults) {
        for (const ExportCall& c : calls_on(fault.channel, false)) {
            standin::clear_faults();
            ASSERT_GE(standin::fail(fault.call, 31, standin::kAlways, 0, fault.code), 0);
            run(c);
        }
    }
    standin::clear_faults();
    ASSERT_GE(standin::fail(Call::CreateFile, 5, standin::kAlways), 0);
    ASSERT_EQ(ZEVORCommClose(kUsb, nullptr, &error_), 0);
    run({"failed open", [&] { return ZEVORCommOpen("tovusb-0", nullptr, &error_); }, Outcome::Any});
    standin::clear_faults();
    ASSERT_GE(standin::fail(Call::CloseHandle, 6), 0);
    run({"failed close", [&] { return ZEVORCommClose(kSerial, nullptr, &error_); }, Outcome::Any});
}

// The 9x 4.0 route: the port access library loaded at open, its entry called
// for every request, freed at the last close.
TEST_F(NoAllocationTest, PortAccessLibraryRoute) {
    standin::set_version(1, 4, 0);
    reload();
    standin::add_port_library();
    int32_t ch = -1;
    run({"open on the library route", [&] { return ch = ZEVORCommOpen("tovparallel", nullptr, &error_); },
         Outcome::Succeeds});
    fill_config(ch);
    for (const ExportCall& c : calls_on(ch, false)) run(c);
    run({"write data on the library route", [&] { return ZEVORCommWriteData(ch, &portAddress_, buffer_, 64, &error_); },
         Outcome::Succeeds});
    run({"close on the library route", [&] { return ZEVORCommClose(ch, nullptr, &error_); }, Outcome::Succeeds});
}

// Where the allocations go, so that the compiler cannot drop them.
void* volatile g_kept = nullptr;

// The counter itself: allocations made while armed are seen, both ways.
TEST_F(NoAllocationTest, CounterSeesAnAllocation) {
    g_allocations.store(0);
    g_armed.store(true);
    g_kept = malloc(16);
    free(g_kept);
    g_kept = new std::string(40, 'x');
    g_armed.store(false);
    delete static_cast<std::string*>(g_kept);
    EXPECT_GE(g_allocations.load(), 2);
}

}  // namespace
}  // namespace zevr_test
