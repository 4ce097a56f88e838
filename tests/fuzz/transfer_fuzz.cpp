// transfer_fuzz.cpp - the argument space of the framed transfers, control
// requests, raw primitives and the reset, against the simulated tool whose
// answers and faults the input scripts.
//
// Every caller buffer is a heap block of exactly the size the call may use
// (the data length; the status or reply bytes the copy rules allow), so a
// byte written or read past it is a finding. Lengths stay below a few hundred
// KiB of real buffer; the library's own arithmetic gets the full 32 bits of
// addresses, unit sizes and status lengths.
#include <string.h>

#include <algorithm>

#include "fuzz_world.h"
#include "standin/stand_in.h"
#include "zevrlink.h"

namespace {

using namespace zevr_fuzz;
namespace standin = zevr::standin;

// Bounds the work of one input; bytes left after the 48th operation go unused.
constexpr int kMaxOperations = 48;
constexpr uint32_t kMaxLength = 300 * 1024;

// Each enumerator is at once an index into Rig::channels, an index into the name table of the
// entry point and the channel number the open must return. A new kind goes before kOpenCount, at
// the same place in the name table.
enum Channel { kUsb, kUsbWide, kSerial, kReserved, kLpt, kPort, kOpenCount };

// Filled anew for each input. The pointers are borrowed from that input's world, and nothing here
// frees them.
struct Rig {
    SimTool* tools[2];
    standin::SerialLine* line;
    int32_t channels[kOpenCount];
};

// A channel number: one of the open ones (most often), a free slot, or out of range.
int32_t pick_channel(FuzzInput& in, const Rig& w, int* kind) {
    // The low four bits choose: 0 to 5 an open channel, 6 to 9 a bad number, 10 to 15 an open one
    // again by the whole byte modulo 6. A byte of 26 gives 26 % 16 = 10, then 26 % 6 = 2, the
    // serial channel. For a bad number the kind stays 6 to 9, which matches no enumerator, so
    // callers treat it as neither USB nor serial.
    const uint8_t pick = in.u8();
    *kind = pick % 16;
    if (*kind < kOpenCount) return w.channels[*kind];
    switch (*kind) {
    case 6: return 17;  // free
    case 7: return -1;
    case 8: return 50;
    case 9: return INT32_MIN;
    default: *kind = pick % kOpenCount; return w.channels[*kind];
    }
}

bool is_usb(int kind) { return kind == kUsb || kind == kUsbWide; }

// The top two bits of the first byte select the range: any length up to kMaxLength, one near a
// multiple of 65534, or one below 2048.
uint32_t pick_length(FuzzInput& in) {
    const uint8_t shape = in.u8();
    if (shape & 0x80) return in.u32() % (kMaxLength + 1);
    if (shape & 0x40) {  // two below to one above a chunk edge
        // With shape & 3 equal to 2 the multiple is 131068, and the lengths run from 131066 to
        // 131069.
        const uint32_t edge = 65534u * (shape & 3) + in.u8() % 4;
        // For multiple zero the subtraction would wrap round to a huge unsigned length, so 0 and 1
        // are kept as they are.
        return edge >= 2 ? edge - 2 : edge;
    }
    return in.u16() % 2048;
}

// Gives either any 32-bit value or a small one from -8 to 15, which covers negative counts, zero
// and both sides of the 8-byte status limit.
int32_t pick_status_length(FuzzInput& in) {
    const uint8_t shape = in.u8();
    if (shape & 0x80) return static_cast<int32_t>(in.u32());
    return static_cast<int32_t>(shape % 24) - 8;
}

void framed(FuzzInput& in, const Rig& w, bool sending) {
    int kind = 0;
    const int32_t channel = pick_channel(in, w, &kind);
    const uint32_t length = pick_length(in);
    const uint8_t shape = in.u8();
    const uint32_t address = in.u32();
    const uint32_t unitSize = shape & 0x80 ? in.u32() : in.u8() % 20;
    int32_t statusLength = pick_status_length(in);
    const int32_t statusLengthBefore = statusLength;
    Block buffer(length, shape & 1);
    Block status(static_cast<size_t>(std::min(std::max(statusLength, 0), 8)), shape & 2);
    const bool withStatusLength = !(shape & 4);
    const bool withErrorOut = !(shape & 8);
    if (buffer.data) memset(buffer.data, 0x5A, length);
    uint32_t error = 0xDEADBEEF;
    const int32_t result =
        sending ? ZEVORCommSendData(channel, nullptr, buffer.data, length, address, unitSize, status.data,
                                    withStatusLength ? &statusLength : nullptr, withErrorOut ? &error : nullptr)
                : ZEVORCommReceiveData(channel, nullptr, buffer.data, length, address, unitSize, status.data,
                                       withStatusLength ? &statusLength : nullptr, withErrorOut ? &error : nullptr);
    if (kind == kSerial) {
        check(result >= -16 && result <= static_cast<int32_t>(std::min(length, kMaxLength)), "serial framed", result);
    } else if (is_usb(kind)) {
        const bool failure = result == ZEVR_ERR_NOT_OFFERED || result == ZEVR_ERR_NULL_POINTER ||
                             (result <= ZEVR_ERR_COMMAND_WRITE && result >= ZEVR_ERR_STATUS_READ);
        check(failure || (result >= 0 && static_cast<uint32_t>(result) <= length), "usb framed", result, length);
        if (sending && result >= 0) check(static_cast<uint32_t>(result) == length, "short send", result, length);
    } else {
        check(result == ZEVR_ERR_CHANNEL || result == ZEVR_ERR_NAME_OR_KIND || result == ZEVR_ERR_NOT_OFFERED,
              "refusing kind", result);
    }
    if (withStatusLength && status.data && is_usb(kind))
        check(statusLength == statusLengthBefore || (statusLength >= 0 && statusLength <= 8), "status length",
              statusLength);
    if (sending && buffer.data)
        for (uint32_t i = 0; i < std::min(length, 4096u); ++i)
            check(buffer.data[i] == 0x5A, "send wrote its source", i);
}

void control(FuzzInput& in, const Rig& w) {
    int kind = 0;
    const int32_t channel = pick_channel(in, w, &kind);
    const uint8_t shape = in.u8();
    // Small shapes give requests 0 to 3; the high bit opens the full 32-bit range, negatives
    // included.
    const int32_t request = shape & 0x80 ? static_cast<int32_t>(in.u32()) : static_cast<int32_t>(shape % 4);
    uint32_t value = in.u8() % 16;
    int32_t replyLength = pick_status_length(in);
    const uint8_t pointers = in.u8();
    // The copy rules: a USB status record copies by signed count up to 8, the
    // serial line-status record by unsigned count up to 12.
    size_t room = static_cast<size_t>(std::min(std::max(replyLength, 0), 8));
    // Here the count is taken as unsigned: a reply length of -1 becomes 0xFFFFFFFF and gives 12
    // bytes of room, where the signed rule above gives none.
    if (kind == kSerial && request == ZEVR_SERIAL_CLEAR_ERRORS) room = std::min<uint32_t>(replyLength, 12);
    Block reply(room, pointers & 1);
    uint32_t error = 0;
    const int32_t result = ZEVORCommSendControl(channel, request, pointers & 2 ? nullptr : &value, nullptr, reply.data,
                                                pointers & 4 ? nullptr : &replyLength, pointers & 8 ? nullptr : &error);
    check(result == 0 || (result < 0 && result >= ZEVR_ERR_STATUS_READ), "control result", result);
}

void raw(FuzzInput& in, const Rig& w) {
    int kind = 0;
    const uint8_t which = in.u8() % 4;
    const int32_t channel = pick_channel(in, w, &kind);
    const uint32_t length = in.u16() % 4096;
    const uint8_t shape = in.u8();
    Block buffer(length, shape & 1);
    const std::vector<uint8_t> contents = in.bytes(std::min<uint32_t>(length, 64));
    if (buffer.data) {
        memset(buffer.data, 0, length);
        copy_bytes(buffer.data, contents);
    }
    int32_t request = static_cast<int8_t>(in.u8());
    const uint16_t port = in.u16();
    uint32_t error = 0;
    uint32_t* errorOut = shape & 2 ? nullptr : &error;
    int32_t result = 0;
    switch (which) {
    case 0:
        result = ZEVORCommWriteCommand(channel, shape & 4 ? nullptr : &request, buffer.data, length, errorOut);
        break;
    case 1: result = ZEVORCommWriteData(channel, shape & 4 ? nullptr : &port, buffer.data, length, errorOut); break;
    case 2: result = ZEVORCommReadData(channel, shape & 4 ? nullptr : &port, buffer.data, length, errorOut); break;
    default: result = ZEVORCommReadStatus(channel, nullptr, buffer.data, length, errorOut); break;
    }
    // The port channel reports failures as any value; the others never pass the length.
    if (kind != kPort)
        check(result <= static_cast<int32_t>(std::max<uint32_t>(length, 1)), "raw result", result, length);
}

void configure(FuzzInput& in, const Rig& w) {
    int kind = 0;
    const int32_t channel = pick_channel(in, w, &kind);
    const bool setting = in.flag();
    // The record's size follows the channel's kind. It stays zero for the kinds without a record
    // here, bad channel numbers among them.
    size_t size = 0;
    if (is_usb(kind)) size = sizeof(ZevrUsbTimeoutRecord);
    if (kind == kSerial) size = sizeof(ZevrSerialConfigRecord);
    if (kind == kPort) size = sizeof(ZevrPortConfigRecord);
    Block record(size, in.flag());
    if (record.data) memset(record.data, 0, size);
    if (record.data && is_usb(kind)) {
        const uint32_t timeout = in.u32();
        memcpy(record.data, &timeout, 4);
    }
    const int32_t result = setting ? ZEVORCommSetConfig(channel, nullptr, record.data, nullptr, nullptr)
                                   : ZEVORCommGetConfig(channel, nullptr, record.data, nullptr, nullptr);
    // Set and get share one rule: the result is 4, or the null pointer error.
    if (is_usb(kind)) check(result == 4 || result == ZEVR_ERR_NULL_POINTER, "usb config", result);
}

void script(FuzzInput& in, const Rig& w) {
    SimTool* tool = w.tools[in.u8() & 1];
    const SimToolOp op = static_cast<SimToolOp>(in.u8() % SIM_TOOL_OP_COUNT);
    const uint8_t what = in.u8();
    const uint32_t count = what & 0x80 ? SIM_TOOL_ALWAYS : what % 4;
    if (what & 0x40)
        sim_tool_short(tool, op, count, in.u16() % 70000);
    else
        sim_tool_fail(tool, op, count, 1u + in.u8());
}

void platform_fault(FuzzInput& in) {
    static const standin::Call calls[] = {standin::Call::DeviceIoControl, standin::Call::ReadFile,
                                          standin::Call::WriteFile,       standin::Call::EscapeCommFunction,
                                          standin::Call::PurgeComm,       standin::Call::ClearCommError};
    const standin::Call call = calls[in.u8() % (sizeof(calls) / sizeof(calls[0]))];
    // One is added because error 0 means success on Windows; the codes run from 1 to 256.
    const uint32_t error = 1u + in.u8();
    standin::fail(call, error, 1u + in.u8() % 3, in.u8() % 8);
}

void serial_peer(FuzzInput& in, const Rig& w) {
    // A length byte comes first, then up to 255 bytes for the serial line.
    const std::vector<uint8_t> bytes = in.bytes(in.u8());
    standin::peer_send(w.line, bytes.data(), bytes.size());
    if (in.flag()) standin::raise_line_errors(w.line, in.u8());
    if (in.flag()) standin::short_writes(w.line, in.u8() % 4, in.u8());
}

void reset(FuzzInput& in, const Rig& w) {
    int kind = 0;
    const int32_t channel = pick_channel(in, w, &kind);
    uint32_t error = 0;
    const int32_t result = ZEVORCommResetTransportChannel(channel, nullptr, in.flag() ? nullptr : &error);
    check(result == 0 || result == ZEVR_ERR_RESET || (result >= ZEVR_ERR_NOT_OFFERED && result < 0), "reset", result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    // Read before the operations, so an input's first byte is always the second tool's address
    // unit, 1 to 4.
    const uint8_t unit = 1 + in.u8() % 4;
    // Memory for the longest transfer, so that long receives deliver real bytes.
    WorldShape shape;
    shape.toolMemory = kMaxLength + 0x1000;
    shape.secondToolPath = zevr_test::kSecondUsbToolPath;
    // A new world for every input keeps one input's channels and faults out of the next, so a
    // finding can be replayed from its bytes alone.
    const zevr_fuzz::World world = fresh_world(zevr_rel::Route::Driver, shape);
    Rig w{};
    w.tools[0] = world.devices.tool;
    w.tools[1] = world.secondTool;
    w.tools[1]->addressUnit = unit;
    w.line = world.devices.line;
    // In the order of the Channel enumerators.
    const char* names[kOpenCount] = {"tovusb-0", "kalmusb-0", "serial-0", "wexusb-0", "parallel-0", "tovparallel"};
    for (int i = 0; i < kOpenCount; ++i) {
        w.channels[i] = ZEVORCommOpen(names[i], nullptr, nullptr);
        // The operations and their checks rely on each kind having its own number, and
        // pick_channel on 17 being free, so the opens must fill 0 to 5 in order.
        check(w.channels[i] == i, "open", i, w.channels[i]);
    }
    // Ends early once the input is used up, so short inputs run only the operations they spell
    // out.
    for (int operation = 0; operation < kMaxOperations && !in.done(); ++operation) {
        switch (in.u8() % 9) {
        case 0: framed(in, w, true); break;
        case 1: framed(in, w, false); break;
        case 2: control(in, w); break;
        case 3: raw(in, w); break;
        case 4: configure(in, w); break;
        case 5: script(in, w); break;
        case 6: platform_fault(in); break;
        case 7: serial_peer(in, w); break;
        default: reset(in, w); break;
        }
    }
    finish_input();
    return 0;
}
