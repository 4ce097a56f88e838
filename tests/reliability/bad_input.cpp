// bad_input.cpp - the channels of every kind, the export caller and the
// refusal table.
#include "bad_input.h"

#include <algorithm>

#include "zevrlink.h"

namespace zevr_rel {

// There is no default case, so a compiler that warns about unhandled enumerators points here when
// a kind is added. The final return serves values outside the enum.
const char* kind_name(Kind k) {
    switch (k) {
    case Kind::Free: return "Free";
    case Kind::Lpt: return "Lpt";
    case Kind::Reserved: return "Reserved";
    case Kind::Port: return "Port";
    case Kind::Serial: return "Serial";
    case Kind::Usb: return "Usb";
    }
    return "?";
}

// Built on the first call and kept until the program ends, so callers may hold the reference.
const std::vector<Kind>& all_kinds() {
    static const std::vector<Kind> kinds = {Kind::Free, Kind::Lpt, Kind::Reserved, Kind::Port, Kind::Serial, Kind::Usb};
    return kinds;
}

const std::vector<Export>& channel_exports() {
    static const std::vector<Export> exports = {Export::WriteCommand, Export::WriteData, Export::ReadData,
                                                Export::ReadStatus,   Export::SendData,  Export::ReceiveData,
                                                Export::SendControl,  Export::Reset,     Export::GetConfig,
                                                Export::SetConfig,    Export::Close};
    return exports;
}

const char* ptr_name(Ptr p) {
    switch (p) {
    case Ptr::Buffer: return "buffer";
    case Ptr::Status: return "status";
    case Ptr::StatusLength: return "statusLength";
    case Ptr::PortAddress: return "portAddress";
    case Ptr::Request: return "request";
    case Ptr::Value: return "value";
    case Ptr::ErrorOut: return "errorOut";
    }
    return "?";
}

// Lists just the pointers that call_export can turn null for e; arguments it passes as a literal
// nullptr are absent. The tests null each entry alone and then the whole list, so an export with
// one entry gets the same call twice.
const std::vector<Ptr>& pointers_of(Export e) {
    using P = Ptr;
    static const std::vector<Ptr> command = {P::Request, P::Buffer, P::ErrorOut};
    static const std::vector<Ptr> data = {P::PortAddress, P::Buffer, P::ErrorOut};
    static const std::vector<Ptr> status = {P::Buffer, P::ErrorOut};
    static const std::vector<Ptr> framed = {P::Buffer, P::Status, P::StatusLength, P::ErrorOut};
    static const std::vector<Ptr> control = {P::Value, P::Status, P::StatusLength, P::ErrorOut};
    static const std::vector<Ptr> errorOnly = {P::ErrorOut};
    static const std::vector<Ptr> config = {P::Buffer, P::ErrorOut};
    switch (e) {
    case Export::WriteCommand: return command;
    case Export::WriteData:
    case Export::ReadData: return data;
    case Export::ReadStatus: return status;
    case Export::SendData:
    case Export::ReceiveData: return framed;
    case Export::SendControl: return control;
    case Export::GetConfig:
    case Export::SetConfig: return config;
    default: return errorOnly;
    }
}

int32_t refusal(Export e, Kind k) {
    const bool framedFamily =
        e == Export::SendData || e == Export::ReceiveData || e == Export::SendControl || e == Export::Reset;
    if (e == Export::Close) return k == Kind::Free ? ZEVR_ERR_CHANNEL : 0;
    if (k == Kind::Reserved) return ZEVR_ERR_NOT_OFFERED;
    if (framedFamily) {
        if (k == Kind::Usb) return 0;
        if (k == Kind::Serial) return e == Export::Reset ? ZEVR_ERR_NAME_OR_KIND : 0;
        return ZEVR_ERR_NAME_OR_KIND;  // Free, Lpt, Port
    }
    if (k == Kind::Free || k == Kind::Lpt) return ZEVR_ERR_CHANNEL;
    if (k == Kind::Port && e == Export::ReadStatus) return ZEVR_ERR_NOT_OFFERED;
    return 0;
}

bool CallArgs::is_null(Ptr p) const { return std::find(nulls.begin(), nulls.end(), p) != nulls.end(); }

// Takes the arguments by non-const reference because the export writes into them, and the tests
// then inspect errorOut, statusLength and both buffers. A pointer listed in a.nulls goes in as
// null; the others point into a, so a must outlive the call.
int32_t call_export(Export e, int32_t channel, CallArgs& a) {
    ++bad_input_calls();
    void* buffer = a.is_null(Ptr::Buffer) ? nullptr : a.buffer.data();
    void* status = a.is_null(Ptr::Status) ? nullptr : a.status.data();
    int32_t* statusLength = a.is_null(Ptr::StatusLength) ? nullptr : &a.statusLength;
    const uint16_t* port = a.is_null(Ptr::PortAddress) ? nullptr : &a.portAddress;
    const int32_t* request = a.is_null(Ptr::Request) ? nullptr : &a.request;
    const uint32_t* value = a.is_null(Ptr::Value) ? nullptr : &a.value;
    uint32_t* errorOut = a.is_null(Ptr::ErrorOut) ? nullptr : &a.errorOut;
    // Stays the real size even when the buffer pointer is null. A serial WriteCommand without a
    // buffer depends on that, since it reads the length as purge flags.
    const uint32_t length = a.length();
    switch (e) {
    case Export::WriteCommand: return ZEVORCommWriteCommand(channel, request, buffer, length, errorOut);
    case Export::WriteData: return ZEVORCommWriteData(channel, port, buffer, length, errorOut);
    case Export::ReadData: return ZEVORCommReadData(channel, port, buffer, length, errorOut);
    case Export::ReadStatus: return ZEVORCommReadStatus(channel, nullptr, buffer, length, errorOut);
    case Export::SendData:
        return ZEVORCommSendData(channel, nullptr, buffer, length, a.address, a.unitSize, status, statusLength,
                                 errorOut);
    case Export::ReceiveData:
        return ZEVORCommReceiveData(channel, nullptr, buffer, length, a.address, a.unitSize, status, statusLength,
                                    errorOut);
    case Export::SendControl:
        return ZEVORCommSendControl(channel, a.controlRequest, value, nullptr, status, statusLength, errorOut);
    case Export::Reset: return ZEVORCommResetTransportChannel(channel, nullptr, errorOut);
    // The configuration calls receive no length, so the caller must have sized the buffer for the
    // kind, as config_size does.
    case Export::GetConfig: return ZEVORCommGetConfig(channel, nullptr, buffer, nullptr, errorOut);
    case Export::SetConfig: return ZEVORCommSetConfig(channel, nullptr, buffer, nullptr, errorOut);
    case Export::Close: return ZEVORCommClose(channel, nullptr, errorOut);
    // Open has no channel to act on: nothing is called and the result is 0, though the counter has
    // already gone up.
    case Export::Open: break;
    }
    return 0;
}

// Returns a reference so that tests calling an export directly can add their own calls, as in
// bad_input_calls() += 4.
uint64_t& bad_input_calls() {
    static uint64_t calls = 0;
    return calls;
}

// The order of the names fixes the channel numbers: the first open gets channel 0 and the last
// channel 4, and channel_of relies on exactly that. A name moved or inserted here needs the same
// change there.
ChannelsOfEveryKind::ChannelsOfEveryKind() {
    for (const char* name : {"parallel-0", "wexusb-0", "tovparallel", "serial-0", "tovusb-0"}) {
        uint32_t error = 0xDEAD;
        const int32_t channel = ZEVORCommOpen(name, nullptr, &error);
        EXPECT_GE(channel, 0) << name << " error " << error;
    }
    // Forgets the platform calls made by the opens, so a test that expects a total of 0 counts
    // only its own.
    standin::record_clear();
}

// Free maps to 17, a number within the table's range that the fixture never opens. It therefore
// tests an empty slot, while numbers such as -1 or 50 test the range check.
int32_t ChannelsOfEveryKind::channel_of(Kind k) const {
    switch (k) {
    case Kind::Lpt: return 0;
    case Kind::Reserved: return 1;
    case Kind::Port: return 2;
    case Kind::Serial: return 3;
    case Kind::Usb: return 4;
    case Kind::Free: return 17;
    }
    return -1;
}

// Kinds without a configuration still get a real size, so a refused GetConfig or SetConfig is
// given a full buffer in which any stray write shows up.
uint32_t ChannelsOfEveryKind::config_size(Kind k) {
    switch (k) {
    case Kind::Serial: return sizeof(ZevrSerialConfigRecord);
    case Kind::Usb: return sizeof(ZevrUsbTimeoutRecord);
    case Kind::Port: return sizeof(ZevrPortConfigRecord);
    default: return sizeof(ZevrSerialConfigRecord);
    }
}

}  // namespace zevr_rel

namespace zevr_rel {

// Each problem is followed by "; ", so comparing with an empty string passes only when there are
// none, and a failure prints them all.
std::string ChannelsOfEveryKind::joined_audit() const {
    std::string text;
    for (const std::string& problem : world_.audit()) text += problem + "; ";
    return text;
}

}  // namespace zevr_rel
