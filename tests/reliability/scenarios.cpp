// scenarios.cpp - the scenario table, how each one is set up and called, and
// what it returns when nothing fails.
#include "scenarios.h"

#include <gtest/gtest.h>

#include "core/shared_state.h"
#include "zevrlink.h"

namespace zevr_rel {

namespace {

constexpr uint32_t kSerialEscape = 5;    // SETDTR
constexpr uint32_t kSerialPurge = 0x0F;  // every purge flag
constexpr uint16_t kPortAddress = 0x378;
// Raw writes, raw reads and status reads off the port use this length, and success_outcome()
// expects it back as the result, so the constant keeps call and expectation in step.
constexpr uint32_t kRawLength = 8;
constexpr uint32_t kPortBytes = 3;
// Must stay at least 6: act() clears bytes 2 to 5 of this buffer, and the fault matrix reads a
// four-byte error from offset 2.
constexpr uint32_t kCommandBufferLength = 10;
// Doubles as the amount queued on the serial line before the call, so a serial ReceiveData finds
// exactly what it asks for and the shorter raw reads find more than enough.
constexpr uint32_t kSerialFramedLength = 100;
constexpr uint32_t kFramedAddress = 0x10;
constexpr uint32_t kFramedUnit = 2;
// A named object rather than a literal because the open takes the flag by address.
const uint8_t kShare = ZEVR_OPEN_SHARE;

const char* target_name(Target t) {
    switch (t) {
    case Target::Serial: return "Serial";
    case Target::Usb: return "Usb";
    case Target::Reserved: return "Reserved";
    case Target::Lpt: return "Lpt";
    case Target::PortDriver: return "PortDriver";
    case Target::PortLibrary: return "PortLibrary";
    }
    return "?";
}

// Both port targets open the same name. What tells them apart is the route the world is built with
// in the ScenarioRun constructor.
const char* open_name(Target t) {
    switch (t) {
    case Target::Serial: return "serial-0";
    case Target::Usb: return "tovusb-0";
    case Target::Reserved: return "wexusb-0";
    case Target::Lpt: return "parallel-0";
    case Target::PortDriver:
    case Target::PortLibrary: return "tovparallel";
    }
    return "";
}

bool is_port(Target t) { return t == Target::PortDriver || t == Target::PortLibrary; }

// Read atomically because the counter lives in the state shared between processes.
uint32_t sequence() { return __atomic_load_n(&zevr::core::shared().sequence, __ATOMIC_SEQ_CST); }

// Bytes step by 7 and wrap at 256, so seed 0x31 gives 0x31, 0x38, 0x3F and so on. Neighbouring
// bytes differ, and a run repeats only after 256 bytes. Callers pass different seeds to keep their
// data distinct.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

}  // namespace

const char* export_name(Export exp) {
    switch (exp) {
    case Export::Open: return "Open";
    case Export::Close: return "Close";
    case Export::WriteCommand: return "WriteCommand";
    case Export::WriteData: return "WriteData";
    case Export::ReadData: return "ReadData";
    case Export::ReadStatus: return "ReadStatus";
    case Export::SendData: return "SendData";
    case Export::ReceiveData: return "ReceiveData";
    case Export::SendControl: return "SendControl";
    case Export::Reset: return "Reset";
    case Export::GetConfig: return "GetConfig";
    case Export::SetConfig: return "SetConfig";
    }
    return "?";
}

// Also the suffix of the parameterized test's name, so it must be unique per table row and hold
// only letters, digits and underscores. Request 0 is a real request and gets its suffix:
// WriteCommand_Serial_Request0 stands beside the plain WriteCommand_Serial.
std::string scenario_name(const Scenario& s) {
    std::string name = std::string(export_name(s.exp)) + "_" + target_name(s.target);
    if (s.request != kNoRequest) name += "_Request" + std::to_string(s.request);
    if (s.sharing) name += "_Sharing";
    return name;
}

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    return os << "{result " << o.result << ", error-out " << o.errorOut << ", sequence +" << o.sequenceAdvance << "}";
}

const std::vector<Scenario>& all_scenarios() {
    using E = Export;
    using T = Target;
    // One export a line or two, as written.
    // clang-format off
    static const std::vector<Scenario> table = {
        {E::Open, T::Serial}, {E::Open, T::Usb}, {E::Open, T::Reserved}, {E::Open, T::Lpt},
        {E::Open, T::PortDriver}, {E::Open, T::PortLibrary},
        {E::Open, T::PortDriver, kNoRequest, true}, {E::Open, T::PortLibrary, kNoRequest, true},
        {E::Close, T::Serial}, {E::Close, T::Usb}, {E::Close, T::Reserved}, {E::Close, T::Lpt},
        {E::Close, T::PortDriver}, {E::Close, T::PortLibrary},
        {E::WriteCommand, T::Serial}, {E::WriteCommand, T::Serial, 0}, {E::WriteCommand, T::Serial, 1},
        {E::WriteCommand, T::Serial, 2}, {E::WriteCommand, T::Usb}, {E::WriteCommand, T::PortDriver},
        {E::WriteCommand, T::PortLibrary},
        {E::WriteData, T::Serial}, {E::WriteData, T::Usb}, {E::WriteData, T::PortDriver},
        {E::WriteData, T::PortLibrary},
        {E::ReadData, T::Serial}, {E::ReadData, T::Usb}, {E::ReadData, T::PortDriver},
        {E::ReadData, T::PortLibrary},
        {E::ReadStatus, T::Serial}, {E::ReadStatus, T::Usb},
        {E::SendData, T::Serial}, {E::SendData, T::Usb},
        {E::ReceiveData, T::Serial}, {E::ReceiveData, T::Usb},
        {E::SendControl, T::Serial, 0}, {E::SendControl, T::Serial, 1}, {E::SendControl, T::Serial, 2},
        {E::SendControl, T::Usb, 0},
        {E::Reset, T::Usb},
        {E::GetConfig, T::Serial}, {E::GetConfig, T::Usb}, {E::GetConfig, T::PortDriver},
        {E::GetConfig, T::PortLibrary},
        {E::SetConfig, T::Serial}, {E::SetConfig, T::Usb}, {E::SetConfig, T::PortDriver},
        {E::SetConfig, T::PortLibrary},
    };
    // clang-format on
    return table;
}

ScenarioRun::ScenarioRun(const Scenario& s)
    : s_(s), world_(s.target == Target::PortLibrary ? Route::Library : Route::Driver) {
    const Devices& devices = world_.devices();
    // A plain open leaves channel_ at -1, so that the open in act() is the first one and gets slot
    // 0. A sharing open needs the channel already there to join.
    if (s.exp != Export::Open || s.sharing) {
        uint32_t error = 0;
        channel_ = ZEVORCommOpen(open_name(s.target), nullptr, &error);
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_GE(channel_, 0) << open_name(s.target) << " error " << error;
    }
    // What the reads will find.
    const std::vector<uint8_t> incoming = pattern(kSerialFramedLength, 0x31);
    if (s.target == Target::Serial) standin::peer_send(devices.line, incoming.data(), incoming.size());
    if (s.target == Target::Usb && s.exp == Export::ReadData) {
        // A raw write that is no command block waits in the tool's loop-back buffer.
        std::vector<uint8_t> raw = pattern(kRawLength, 0x55);
        EXPECT_EQ(ZEVORCommWriteData(channel_, nullptr, raw.data(), kRawLength, nullptr),
                  static_cast<int32_t>(kRawLength));
    }
    // SetConfig writes back the record read here. Reading it now keeps the platform calls of that
    // read out of the record of act().
    if (s.target == Target::Serial && s.exp == Export::SetConfig) {
        serialConfig_.assign(sizeof(ZevrSerialConfigRecord), 0);
        EXPECT_GT(ZEVORCommGetConfig(channel_, nullptr, serialConfig_.data(), nullptr, nullptr), 0);
    }
    standin::record_clear();
}

Outcome ScenarioRun::act() {
    uint32_t errorOut = 0xDEADBEEF;
    const uint32_t before = sequence();
    const uint16_t portAddress = kPortAddress;
    const bool port = is_port(s_.target);
    int32_t result = 0;
    switch (s_.exp) {
    case Export::Open: result = ZEVORCommOpen(open_name(s_.target), s_.sharing ? &kShare : nullptr, &errorOut); break;
    case Export::Close: result = ZEVORCommClose(channel_, nullptr, &errorOut); break;
    case Export::WriteCommand:
        if (s_.request != kNoRequest) {
            const uint32_t value = s_.request == ZEVR_SERIAL_ESCAPE ? kSerialEscape : kSerialPurge;
            result = ZEVORCommWriteCommand(channel_, &s_.request, nullptr, value, &errorOut);
        } else {
            buffer_ = pattern(port ? kCommandBufferLength : kRawLength, 0x42);
            if (port) buffer_[2] = buffer_[3] = buffer_[4] = buffer_[5] = 0;
            result = ZEVORCommWriteCommand(channel_, nullptr, buffer_.data(), static_cast<uint32_t>(buffer_.size()),
                                           &errorOut);
        }
        break;
    case Export::WriteData: {
        std::vector<uint8_t> data = pattern(port ? kPortBytes : kRawLength, 0x61);
        result = ZEVORCommWriteData(channel_, &portAddress, data.data(), static_cast<uint32_t>(data.size()), &errorOut);
        break;
    }
    case Export::ReadData: {
        std::vector<uint8_t> data(port ? kPortBytes : kRawLength);
        result = ZEVORCommReadData(channel_, &portAddress, data.data(), static_cast<uint32_t>(data.size()), &errorOut);
        break;
    }
    case Export::ReadStatus: {
        uint8_t status[kRawLength];
        result = ZEVORCommReadStatus(channel_, nullptr, status, kRawLength, &errorOut);
        break;
    }
    case Export::SendData:
    case Export::ReceiveData: {
        const uint32_t length = s_.target == Target::Usb ? kFramedLength : kSerialFramedLength;
        std::vector<uint8_t> data = pattern(length, 0x17);
        uint8_t status[8];
        int32_t statusLength = 8;
        result = s_.exp == Export::SendData
                     ? ZEVORCommSendData(channel_, nullptr, data.data(), length, kFramedAddress, kFramedUnit, status,
                                         &statusLength, &errorOut)
                     : ZEVORCommReceiveData(channel_, nullptr, data.data(), length, kFramedAddress, kFramedUnit, status,
                                            &statusLength, &errorOut);
        break;
    }
    case Export::SendControl: {
        const uint32_t value = s_.request == ZEVR_SERIAL_ESCAPE ? kSerialEscape : kSerialPurge;
        uint8_t reply[12];
        int32_t replyLength = sizeof(reply);
        result = ZEVORCommSendControl(channel_, s_.request, &value, nullptr, reply, &replyLength, &errorOut);
        break;
    }
    case Export::Reset: result = ZEVORCommResetTransportChannel(channel_, nullptr, &errorOut); break;
    case Export::GetConfig:
    case Export::SetConfig: {
        std::vector<uint8_t> record = serialConfig_;
        record.resize(sizeof(ZevrSerialConfigRecord));
        result = s_.exp == Export::GetConfig ? ZEVORCommGetConfig(channel_, nullptr, record.data(), nullptr, &errorOut)
                                             : ZEVORCommSetConfig(channel_, nullptr, record.data(), nullptr, &errorOut);
        break;
    }
    }
    return Outcome{result, errorOut, (sequence() + 64 - before) % 64};
}

Outcome success_outcome(const Scenario& s) {
    const bool port = is_port(s.target);
    const bool usb = s.target == Target::Usb;
    switch (s.exp) {
    case Export::Open: return {0, 0, 0};  // the lowest slot, or the shared channel there
    case Export::Close: return {0, 0, 0};
    case Export::WriteCommand:
        if (s.request != kNoRequest) return {ZEVR_SERIAL_REQUEST_DONE, 0, 0};
        return {static_cast<int32_t>(port ? kCommandBufferLength : kRawLength), 0, 0};
    case Export::WriteData:
    case Export::ReadData: return {static_cast<int32_t>(port ? kPortBytes : kRawLength), 0, 0};
    case Export::ReadStatus: return {static_cast<int32_t>(kRawLength), 0, 0};
    case Export::SendData:
    case Export::ReceiveData:
        return usb ? Outcome{static_cast<int32_t>(kFramedLength), 0, 3}
                   : Outcome{static_cast<int32_t>(kSerialFramedLength), 0, 0};
    case Export::SendControl: return {0, 0, usb ? 1u : 0u};
    case Export::Reset: return {0, 0, 0};
    case Export::GetConfig: return {usb ? ZEVR_USB_TIMEOUT_SIZE : port ? ZEVR_PORT_CONFIG_SIZE : 20 + 52, 0, 0};
    case Export::SetConfig:
        return {usb ? ZEVR_USB_TIMEOUT_SIZE : port ? ZEVR_PORT_CONFIG_SIZE : ZEVR_SERIAL_CONFIG_SIZE, 0, 0};
    }
    return {};
}

}  // namespace zevr_rel
