// wine_cases.cpp - the Wine benchmark's cases and their set-up.
#include "wine_cases.h"

#include <stdio.h>
#include <string.h>

#include <memory>

#include "direct_path.h"
#include "export_entries.h"
#include "wine_holders.h"
#include "zevrlink.h"
#include "zevrsim_control.h"

namespace zevr_bench {

namespace {

// Builds the list of benchmark cases, each pairing a step through ZEVRLINK.DLL with one that makes
// the Win32 calls directly. set_up_cases must succeed first: it configures the driver's tool,
// loads the DLL, opens channels and handles, then fills g_cases. The steps read the globals here
// when they run, so they work only until tear_down_cases. Before a sample, a case's prepare step
// calls arrange, which switches between open transfer channels with no slots held and closed
// transfer channels with 0 or 49 slots held.
constexpr uint32_t kKiB = 1024;
constexpr uint32_t kMiB = 1024 * 1024;
// Bounds the lengths in add_transfers: the tool's memory and both memcpy buffers are sized from
// it, so a longer case needs a larger value here.
constexpr uint32_t kLargest = 64 * kMiB;
constexpr uint32_t kRawBytes = 64;
constexpr uint32_t kPortBytes = 64;
// A port command buffer needs at least 6 bytes, as its status field occupies bytes 2 to 5.
constexpr uint32_t kCommandBufferBytes = 10;
constexpr uint16_t kPortAddress = 0x378;
constexpr const char* kUsbPath = "\\\\.\\usbqa-0";
// The open cases open this tool; the 49 slots taken are "tovusb-10" to
// "tovusb-58", devices of the test driver that only open and close.
constexpr const char* kOpenName = "tovusb-1";
constexpr const char* kOpenPath = "\\\\.\\usbqa-1";
// One less than the table's 50 channels, so exactly one slot stays free for the measured open. It
// must also divide evenly by kSevenOthers: 49 / 7 gives each holder 7.
constexpr int kTaken = 49;
constexpr int kFirstTaken = 10;
constexpr int kSevenOthers = 7;
constexpr const char* kPortPath = "\\\\.\\LPTGATE0";

struct Dll : ZevrExportEntries {
    HMODULE module = nullptr;
};

// DeviceIoControl on one handle, as direct_path.h wants it.
struct Win32Request {
    HANDLE handle;
    bool operator()(uint32_t code, void* input, uint32_t inputSize, void* output, uint32_t outputSize) const {
        // DeviceIoControl requires this pointer when no OVERLAPPED is passed, even though the
        // count is not used.
        DWORD returned = 0;
        return DeviceIoControl(handle, code, input, inputSize, output, outputSize, &returned, nullptr) != FALSE;
    }
};

Dll g_dll;
HANDLE g_control = INVALID_HANDLE_VALUE;  // the test driver's control device
// Channel numbers; any negative value, including a failed open's result code, means not open.
int32_t g_usb = -1;
int32_t g_port = -1;
HANDLE g_usbHandle = INVALID_HANDLE_VALUE;
HANDLE g_portHandle = INVALID_HANDLE_VALUE;
std::vector<uint8_t> g_caller;  // the caller's buffer
std::vector<uint8_t> g_other;   // the other side of the memcpy baseline
uint8_t g_raw[kRawBytes];
uint8_t g_status[sizeof(ZevrStatusRecord)];
uint8_t g_portBytes[kPortBytes];
uint8_t g_portCommand[kCommandBufferBytes];
DirectFraming g_framing;
std::vector<WineCase> g_cases;

// Who holds the 49 slots of the open cases, and whether the transfer
// channels are open: each case's prepare step sets both.
enum class Owners { None, Own, OneOther, SevenOthers };
Owners g_owners = Owners::None;
std::vector<int32_t> g_own;
std::unique_ptr<WineHolder> g_oneOther;
std::vector<std::unique_ptr<WineHolder>> g_sevenOthers;

bool load_dll() {
    g_dll.module = LoadLibraryA("ZEVRLINK.DLL");
    if (!g_dll.module) {
        fprintf(stderr, "wine_bench: LoadLibraryA(ZEVRLINK.DLL) failed, error %lu\n", GetLastError());
        return false;
    }
    const char* missing = zevr_find_entries(
        [](const char* name) { return reinterpret_cast<void*>(GetProcAddress(g_dll.module, name)); }, &g_dll);
    if (missing) fprintf(stderr, "wine_bench: ZEVRLINK.DLL has no %s\n", missing);
    return !missing;
}

HANDLE open_device(const char* path) {
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        fprintf(stderr, "wine_bench: cannot open %s, error %lu\n", path, GetLastError());
    return handle;
}

// Integer division drops any remainder, so lengths should be whole units: 65536 gives "64KiB",
// 1048576 gives "1MiB".
std::string size_name(uint32_t length) {
    return length >= kMiB ? std::to_string(length / kMiB) + "MiB" : std::to_string(length / kKiB) + "KiB";
}

void add_transfers() {
    const uint32_t sizes[] = {64 * kKiB, 1 * kMiB, 16 * kMiB, 64 * kMiB};
    for (bool sending : {true, false}) {
        for (uint32_t length : sizes) {
            const uint32_t chunks = (length + ZEVR_MAX_CHUNK - 1) / ZEVR_MAX_CHUNK;
            WineCase c;
            c.name = std::string(sending ? "send" : "receive") + "/" + size_name(length);
            c.units = chunks;
            c.unitName = "chunk";
            c.bytes = length;
            c.targetRatio = 1.02;
            c.library = [sending, length]() {
                ZevrStatusRecord status;
                int32_t statusLength = sizeof(status);
                uint32_t error = 0;
                const int32_t moved = sending ? g_dll.sendData(g_usb, nullptr, g_caller.data(), length, 0, 1, &status,
                                                               &statusLength, &error)
                                              : g_dll.receiveData(g_usb, nullptr, g_caller.data(), length, 0, 1,
                                                                  &status, &statusLength, &error);
                return moved == static_cast<int32_t>(length);
            };
            c.direct = [sending, length]() {
                Win32Request request{g_usbHandle};
                ZevrStatusRecord status;
                return direct_framed(request, g_framing, sending, g_caller.data(), length, 0, 1, status) == length;
            };
            c.copy = [sending, length]() {
                if (sending)
                    memcpy(g_other.data(), g_caller.data(), length);
                else
                    memcpy(g_caller.data(), g_other.data(), length);
                return g_caller[length - 1] == g_other[length - 1];
            };
            g_cases.push_back(c);
        }
    }
}

void add_raw() {
    using zevr::driver::kIoctlPipeRead;
    using zevr::driver::kIoctlPipeWrite;
    // Fills in what the raw cases share; bytes is 0 because they are not transfers, and copy stays
    // empty.
    auto add = [](const char* name, double units, const char* unit, Step library, Step direct) {
        WineCase c;
        c.name = name;
        c.units = units;
        c.unitName = unit;
        c.bytes = 0;
        c.targetRatio = 1.02;
        c.library = library;
        c.direct = direct;
        g_cases.push_back(c);
    };
    // Each case's two steps side by side, as written.
    // clang-format off
    add("usb/write_command/18B", 1, "call",
        [] { uint32_t e; return g_dll.writeCommand(g_usb, nullptr, g_raw, 18, &e) >= 0; },
        [] { Win32Request r{g_usbHandle}; return direct_pipe(r, kIoctlPipeWrite, zevr::driver::kWritePipe, g_raw, 18); });
    add("usb/write_data/64B", 1, "call",
        [] { uint32_t e; return g_dll.writeData(g_usb, nullptr, g_raw, kRawBytes, &e) >= 0; },
        [] { Win32Request r{g_usbHandle}; return direct_pipe(r, kIoctlPipeWrite, zevr::driver::kWritePipe, g_raw, kRawBytes); });
    add("usb/read_data/64B", 1, "call",
        [] { uint32_t e; return g_dll.readData(g_usb, nullptr, g_raw, kRawBytes, &e) >= 0; },
        [] { Win32Request r{g_usbHandle}; return direct_pipe(r, kIoctlPipeRead, zevr::driver::kReadPipe, g_raw, kRawBytes); });
    add("usb/read_status/8B", 1, "call",
        [] { uint32_t e; return g_dll.readStatus(g_usb, nullptr, g_status, sizeof(g_status), &e) >= 0; },
        [] { Win32Request r{g_usbHandle}; return direct_pipe(r, kIoctlPipeRead, zevr::driver::kStatusPipe, g_status, sizeof(g_status)); });
    // Counted per byte because the port driver takes one request for each. The result must equal
    // the length: this channel can report failures as positive values, which a test for >= 0 would
    // accept.
    add("port/write_data/64B", kPortBytes, "byte",
        [] { uint32_t e; const uint16_t a = kPortAddress;
             return g_dll.writeData(g_port, &a, g_portBytes, kPortBytes, &e) == static_cast<int32_t>(kPortBytes); },
        [] { Win32Request r{g_portHandle}; return direct_port_bytes(r, true, kPortAddress, g_portBytes, kPortBytes); });
    add("port/read_data/64B", kPortBytes, "byte",
        [] { uint32_t e; const uint16_t a = kPortAddress;
             return g_dll.readData(g_port, &a, g_portBytes, kPortBytes, &e) == static_cast<int32_t>(kPortBytes); },
        [] { Win32Request r{g_portHandle}; return direct_port_bytes(r, false, kPortAddress, g_portBytes, kPortBytes); });
    // The driver may rewrite the command buffer, so it cannot be const and its contents may change
    // between iterations.
    add("port/write_command/10B", 1, "call",
        [] { uint32_t e; return g_dll.writeCommand(g_port, nullptr, g_portCommand, kCommandBufferBytes, &e) ==
                                static_cast<int32_t>(kCommandBufferBytes); },
        [] { Win32Request r{g_portHandle}; return direct_port_command(r, g_portCommand, kCommandBufferBytes); });
    // clang-format on
}

// If only one open succeeds, its number stays in the global, where close_transfer_channels finds
// it.
bool open_transfer_channels() {
    uint32_t error = 0;
    g_usb = g_dll.open("tovusb-0", nullptr, &error);
    g_port = g_dll.open("tovparallel", nullptr, &error);
    if (g_usb >= 0 && g_port >= 0) return true;
    fprintf(stderr, "wine_bench: open failed (%d, %d), error %u\n", g_usb, g_port, error);
    return false;
}

// Resetting to -1 makes a repeated call do nothing, so arrange can call it before every open case.
void close_transfer_channels() {
    if (g_usb >= 0) g_dll.close(g_usb, nullptr, nullptr);
    if (g_port >= 0) g_dll.close(g_port, nullptr, nullptr);
    g_usb = g_port = -1;
}

// Only one of the two loops runs. Taking opens units 10 to 58; if one fails, those already opened
// stay in g_own for a later release. Releasing closes from the back until g_own is empty.
bool hold_own(bool open) {
    for (int unit = kFirstTaken; open && unit < kFirstTaken + kTaken; ++unit) {
        const int32_t channel = g_dll.open(("tovusb-" + std::to_string(unit)).c_str(), nullptr, nullptr);
        if (channel < 0) return false;
        g_own.push_back(channel);
    }
    for (; !open && !g_own.empty(); g_own.pop_back()) g_dll.close(g_own.back(), nullptr, nullptr);
    return true;
}

bool hold(Owners owners, bool open) {
    switch (owners) {
    case Owners::Own: return hold_own(open);
    case Owners::OneOther: return g_oneOther->hold(open);
    case Owners::SevenOthers:
        for (auto& holder : g_sevenOthers)
            if (!holder->hold(open)) return false;
        return true;
    default: return true;
    }
}

// Lets go first, then takes: the table has room for one set of 49 at a time.
bool arrange(Owners owners, bool transferChannels) {
    // Releasing comes before reopening the transfer channels: with 49 slots held only one is free,
    // and they need two. Unchanged owners are skipped, so repeated samples of one case do not
    // reopen the whole set.
    if (owners != g_owners && !hold(g_owners, false)) return false;
    // Must precede taking the new set: with both transfer channels open, only 48 of the 50 slots
    // would be left for 49 channels.
    if (!transferChannels) close_transfer_channels();
    if (transferChannels && g_usb < 0 && !open_transfer_channels()) return false;
    if (owners != g_owners && !hold(owners, true)) return false;
    // Recorded only once the new set is held, since the next call decides from it what to release.
    g_owners = owners;
    return true;
}

// Starts the processes only; they hold no channel until hold asks them to.
bool start_holders() {
    g_oneOther = std::make_unique<WineHolder>();
    if (!g_oneOther->start(kFirstTaken, kTaken)) return false;
    for (int i = 0; i < kSevenOthers; ++i) {
        g_sevenOthers.push_back(std::make_unique<WineHolder>());
        const int each = kTaken / kSevenOthers;
        // Gives each holder its own run of units: the first gets 10 to 16, the last 52 to 58.
        // Together they cover the same devices as the other two arrangements.
        if (!g_sevenOthers.back()->start(kFirstTaken + i * each, each)) return false;
    }
    return true;
}

void add_opens() {
    const struct {
        const char* name;
        Owners owners;
    } cases[] = {{"open_close/empty", Owners::None},
                 {"open_close/49_own", Owners::Own},
                 {"open_close/49_of_one_other", Owners::OneOther},
                 {"open_close/49_of_seven_others", Owners::SevenOthers}};
    for (const auto& entry : cases) {
        const Owners owners = entry.owners;
        const int32_t expected = owners == Owners::None ? 0 : kTaken;  // the lowest free slot
        WineCase c;
        c.name = entry.name;
        c.units = 1;
        c.unitName = "open";
        c.bytes = 0;
        c.targetRatio = 0;
        c.prepare = [owners] { return arrange(owners, false); };
        c.library = [expected] {
            uint32_t error = 0;
            const int32_t channel = g_dll.open(kOpenName, nullptr, &error);
            return channel == expected && g_dll.close(channel, nullptr, &error) == 0;
        };
        c.direct = [] {
            HANDLE handle = CreateFileA(kOpenPath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
            return handle != INVALID_HANDLE_VALUE && CloseHandle(handle);
        };
        if (owners != Owners::None) c.relativeTo = "open_close/empty";
        if (owners == Owners::OneOther || owners == Owners::SevenOthers) c.relativeTarget = 1.05;
        c.settleEachCall = true;
        g_cases.push_back(c);
    }
}

}  // namespace

bool set_up_cases() {
    g_control = zevrsim_open();
    if (g_control == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "wine_bench: the test driver is not running (run with --driver)\n");
        return false;
    }
    DWORD error = zevrsim_reset(g_control);
    if (!error) error = zevrsim_configure_tool(g_control, ZEVRSIM_USBQA_0, kLargest, 1);
    if (error) {
        fprintf(stderr, "wine_bench: cannot give the tool %u bytes, error %lu\n", kLargest, error);
        return false;
    }
    if (!load_dll() || !open_transfer_channels() || !start_holders()) return false;
    g_usbHandle = open_device(kUsbPath);
    g_portHandle = open_device(kPortPath);
    if (g_usbHandle == INVALID_HANDLE_VALUE || g_portHandle == INVALID_HANDLE_VALUE) return false;

    g_caller.resize(kLargest);
    g_other.resize(kLargest);
    for (size_t i = 0; i < g_caller.size(); ++i) g_caller[i] = static_cast<uint8_t>(i * 131 + 7);
    // Not a command block (byte 1 lacks the two top bits): raw writes go to
    // the tool's loop-back buffer.
    memset(g_raw, 0x55, sizeof(g_raw));
    for (uint32_t i = 0; i < kPortBytes; ++i) g_portBytes[i] = static_cast<uint8_t>(i);
    add_transfers();
    add_raw();
    for (WineCase& c : g_cases) c.prepare = [] { return arrange(Owners::None, true); };
    add_opens();
    return true;
}

void tear_down_cases() {
    if (g_usbHandle != INVALID_HANDLE_VALUE) CloseHandle(g_usbHandle);
    if (g_portHandle != INVALID_HANDLE_VALUE) CloseHandle(g_portHandle);
    hold_own(false);
    g_oneOther.reset();  // each holder closes its channels and ends
    g_sevenOthers.clear();
    close_transfer_channels();
    if (g_dll.module) FreeLibrary(g_dll.module);
    if (g_control != INVALID_HANDLE_VALUE) CloseHandle(g_control);
}

// The driver host takes its requests one at a time in the order they came,
// so a request to the control device returns once everything before it is
// done: the first waits for the queued opens and closes, the second for the
// releases of their objects, which only a close's completion queues.
bool settle_driver() {
    ZevrsimToolState state;
    for (int round = 0; round < 2; ++round)
        if (zevrsim_tool_state(g_control, ZEVRSIM_USBQA_0, &state) != 0) return false;
    return true;
}

const std::vector<WineCase>& wine_cases() { return g_cases; }

}  // namespace zevr_bench
