// port_config_fuzz.cpp - the parallel-port channel on both routes (command
// buffers, byte loops, configuration blocks) with the port model's answers
// scripted by the input, serial and USB configuration, sharing opens and
// closes of the port channel, and the identification text.
//
// Records and buffers are heap blocks of their exact size. Checked: a port
// request's success is reported only as the documented count, a failure is
// never reported as 0, the configuration write leaves the info block alone.
#include <string.h>

#include <algorithm>

#include "fuzz_world.h"
#include "standin/stand_in.h"
#include "zevrlink.h"

namespace {

using namespace zevr_fuzz;
namespace standin = zevr::standin;

constexpr int kMaxOperations = 48;

// One Rig lives for one input. The operations take it as const except share_or_close, which alone
// moves port_channel and portHolders, so each expected result follows from those two fields.
struct Rig {
    SimPort* port;
    standin::SerialLine* line;
    int32_t port_channel, serial_channel, usb_channel;
    int portHolders;  // opens of the port channel not yet closed
};

// A closed port channel answers every raw and configuration call with -1.
bool refused_as_closed(const Rig& w, int32_t result) {
    // While an open is outstanding nothing is checked here, and the caller goes on to its own
    // checks. At zero holders the result is judged here and the caller must return.
    if (w.portHolders > 0) return false;
    check(result == ZEVR_ERR_CHANNEL, "call on the closed port channel", result);
    return true;
}

void command(FuzzInput& in, const Rig& w) {
    const uint32_t length = in.u8() % 80;
    Block buffer(length, in.u8() == 0xFF);
    const std::vector<uint8_t> contents = in.bytes(length);
    if (buffer.data) {
        memset(buffer.data, 0, length);
        copy_bytes(buffer.data, contents);
    }
    uint32_t error = 0xDEADBEEF;
    const int32_t result = ZEVORCommWriteCommand(w.port_channel, nullptr, buffer.data, length, &error);
    if (refused_as_closed(w, result)) return;
    if (!buffer.data || length < 6) {
        check(result == ZEVR_ERR_NULL_POINTER && error == static_cast<uint32_t>(w.port_channel), "short command",
              result);
        return;
    }
    check(error == 0, "port command error-out", error);
    check(result != 0, "a port command reported 0", length);
}

void bytes(FuzzInput& in, const Rig& w, bool writing) {
    const uint32_t length = in.u16() % 1024;
    const uint8_t shape = in.u8();
    // Bit 0 of shape drops the buffer and bit 1 drops the port address, so a shape of 3 passes
    // both as null.
    Block buffer(length, shape & 1);
    if (buffer.data) memset(buffer.data, 0x3C, length);
    const uint16_t address = in.u16();
    uint32_t error = 0xDEADBEEF;
    const uint16_t* port = shape & 2 ? nullptr : &address;
    const int32_t result = writing ? ZEVORCommWriteData(w.port_channel, port, buffer.data, length, &error)
                                   : ZEVORCommReadData(w.port_channel, port, buffer.data, length, &error);
    if (refused_as_closed(w, result)) return;
    // The null case comes before the length check: a null buffer of length 0 must still be
    // refused, although a real buffer of length 0 gives 0.
    if (!buffer.data || !port) {
        check(result == ZEVR_ERR_NULL_POINTER && error == static_cast<uint32_t>(w.port_channel), "null", result);
        return;
    }
    check(error == 0, "port data error-out", error);
    // Zero is a valid result only when no bytes were asked for. With 10 bytes requested, a 0 would
    // hide a failure.
    check(length == 0 ? result == 0 : result != 0, "port bytes", result, length);
}

void port_script(FuzzInput& in, const Rig& w) {
    static const uint32_t codes[] = {
        0, SIM_PORT_BYTE, SIM_PORT_COMMAND, SIM_PORT_GET_SETTINGS, SIM_PORT_SET_SETTINGS, SIM_PORT_GET_INFO};
    SimPortScript script{};
    script.code = codes[in.u8() % (sizeof(codes) / sizeof(codes[0]))];
    script.skip = in.u8() % 4;
    script.count = in.flag() ? SIM_PORT_ALWAYS : 1u + in.u8() % 3;
    const uint8_t kind = in.u8();
    if (kind & 1)
        script.failError = in.u8();  // 0 too: a failure without an error value
    else
        script.status = kind & 2 ? SIM_PORT_LEAVE_STATUS : static_cast<int32_t>(in.u32());
    sim_port_script(w.port, &script);
}

void port_config(FuzzInput& in, const Rig& w) {
    const bool setting = in.flag();
    Block record(sizeof(ZevrPortConfigRecord), in.u8() == 0xFF);
    const std::vector<uint8_t> contents = in.bytes(sizeof(ZevrPortConfigRecord));
    // This copy is what the record is compared with after the call. It is padded with zeros when
    // the input ends early, and the record is filled from it so that both start equal.
    uint8_t before[sizeof(ZevrPortConfigRecord)] = {};
    copy_bytes(before, contents);
    if (record.data) memcpy(record.data, before, sizeof(before));
    uint32_t error = 0xDEADBEEF;
    const int32_t result = setting ? ZEVORCommSetConfig(w.port_channel, nullptr, record.data, nullptr, &error)
                                   : ZEVORCommGetConfig(w.port_channel, nullptr, record.data, nullptr, &error);
    if (refused_as_closed(w, result)) return;
    if (!record.data) {
        check(result == ZEVR_ERR_NULL_POINTER, "null record", result);
        return;
    }
    check(error == 0 && result != 0, "port config", result, error);
    // The info block is the first 36 bytes of the record, and the settings block starts right
    // after it.
    if (setting) check(memcmp(record.data, before, 36) == 0, "the write touched the info block");
    // A read whose info query failed or was refused never touches the settings block.
    int32_t infoStatus;
    // The status is read after the call, so for a read it is whatever the call left there. memcpy
    // avoids reading an int32_t through a byte pointer.
    memcpy(&infoStatus, record.data, 4);
    if (!setting && infoStatus != 0)
        check(memcmp(record.data + 36, before + 36, sizeof(ZevrPortSettingsBlock)) == 0, "settings block touched");
}

void serial_config(FuzzInput& in, const Rig& w) {
    const bool setting = in.flag();
    // A platform reports at most the 52 bytes of room it was given.
    if (in.flag()) standin::set_reported_config_size(w.line, in.u8() % 53);
    Block record(sizeof(ZevrSerialConfigRecord), false);
    const std::vector<uint8_t> contents = in.bytes(sizeof(ZevrSerialConfigRecord));
    memset(record.data, 0, record.size);
    copy_bytes(record.data, contents);
    uint32_t error = 0;
    const int32_t result = setting ? ZEVORCommSetConfig(w.serial_channel, nullptr, record.data, nullptr, &error)
                                   : ZEVORCommGetConfig(w.serial_channel, nullptr, record.data, nullptr, &error);
    if (setting)
        check(result == ZEVR_SERIAL_CONFIG_SIZE || result == ZEVR_ERR_CONFIG_WRITE, "serial set", result);
    else
        check(result == ZEVR_ERR_CONFIG_READ || (result >= 20 && result <= 72), "serial get", result);
}

void usb_config(FuzzInput& in, const Rig& w) {
    Block record(sizeof(ZevrUsbTimeoutRecord), false);
    const uint32_t timeout = in.u32();
    memcpy(record.data, &timeout, 4);
    check(ZEVORCommSetConfig(w.usb_channel, nullptr, record.data, nullptr, nullptr) == 4, "usb set");
    // Clearing the field makes the comparison below prove that the read filled it in, rather than
    // finding the value left from the write. Both calls must return 4 even with faults armed.
    memset(record.data, 0, 4);
    check(ZEVORCommGetConfig(w.usb_channel, nullptr, record.data, nullptr, nullptr) == 4, "usb get");
    check(memcmp(record.data, &timeout, 4) == 0, "usb time-out read back");
}

void fault(FuzzInput& in) {
    static const standin::Call calls[] = {standin::Call::DeviceIoControl,   standin::Call::PortEntry,
                                          standin::Call::GetCommTimeouts,   standin::Call::SetCommTimeouts,
                                          standin::Call::GetCommProperties, standin::Call::GetCommConfig,
                                          standin::Call::SetCommConfig};
    const standin::Call call = calls[in.u8() % (sizeof(calls) / sizeof(calls[0]))];
    standin::fail(call, 1u + in.u8(), 1u + in.u8() % 3, in.u8() % 4);
}

void info(FuzzInput& in) {
    // One form gives any 32-bit count, including negative ones. The other gives -4 to 43, which
    // gathers inputs around 0 and the 36 tested below.
    const int32_t count = in.flag() ? static_cast<int32_t>(in.u32()) : static_cast<int32_t>(in.u8() % 48) - 4;
    // The caller's room is count bytes; more than 64 is never needed.
    Block text(static_cast<size_t>(std::min(std::max(count, 0), 64)), in.u8() == 0xFF);
    int32_t inOut = count;
    const int32_t result = ZEVORCommInfo(reinterpret_cast<char*>(text.data), &inOut);
    check(result == (text.data ? 0 : ZEVR_ERR_NULL_POINTER), "info", result);
    // The count is cut to 36 and otherwise comes back unchanged: 40 becomes 36, 10 stays 10 and -3
    // stays -3.
    if (text.data) check(inOut == (count >= 36 ? 36 : count), "info count", inOut, count);
}

void share_or_close(FuzzInput& in, Rig& w) {
    const uint8_t options = in.u8();
    if (options & 0x80) {
        const int32_t result = ZEVORCommClose(w.port_channel, nullptr, nullptr);
        // A failed release still lets the channel go.
        check(w.portHolders > 0 ? (result == 0 || result == ZEVR_ERR_CLOSE) : result == ZEVR_ERR_CHANNEL, "port close",
              result, w.portHolders);
        if (w.portHolders > 0) --w.portHolders;
        return;
    }
    uint32_t error = 0;
    const int32_t result = ZEVORCommOpen("tovparallel", &options, &error);
    if (result >= 0) {
        check(w.portHolders == 0 || result == w.port_channel, "a share gave another channel", result);
        w.port_channel = result;
        ++w.portHolders;
    }
    check(result >= 0 || result == ZEVR_ERR_BUSY || result == ZEVR_ERR_OPEN || result == ZEVR_ERR_CLAIM, "port open",
          result, error);
    check(result != ZEVR_ERR_BUSY || (w.portHolders > 0 && !(options & ZEVR_OPEN_SHARE)), "busy", options);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t flags = in.u8();
    const zevr_rel::Devices devices =
        fresh_world(flags & 1 ? zevr_rel::Route::Library : zevr_rel::Route::Driver).devices;
    Rig w{devices.port, devices.line, -1, -1, -1, 1};
    w.port_channel = ZEVORCommOpen("tovparallel", nullptr, nullptr);
    w.serial_channel = ZEVORCommOpen("serial-0", nullptr, nullptr);
    w.usb_channel = ZEVORCommOpen("tovusb-0", nullptr, nullptr);
    check(w.port_channel == 0 && w.serial_channel == 1 && w.usb_channel == 2, "opens");
    for (int operation = 0; operation < kMaxOperations && !in.done(); ++operation) {
        switch (in.u8() % 11) {
        case 0: command(in, w); break;
        case 1: bytes(in, w, true); break;
        case 2: bytes(in, w, false); break;
        case 3: port_script(in, w); break;
        case 4: port_config(in, w); break;
        case 5: serial_config(in, w); break;
        case 6: usb_config(in, w); break;
        case 7: fault(in); break;
        case 8: info(in); break;
        case 9: share_or_close(in, w); break;
        default: {
            // Raw calls the port channel refuses, or that go to the closed channel.
            uint8_t status[8];
            const int32_t result = ZEVORCommReadStatus(w.port_channel, nullptr, status, 8, nullptr);
            check(result == (w.portHolders > 0 ? ZEVR_ERR_NOT_OFFERED : ZEVR_ERR_CHANNEL), "port status read", result);
        }
        }
    }
    finish_input();
    return 0;
}
