// config_serial.cpp - a COM port's time-outs, line settings and properties.
#include <string.h>

#include "config_views.h"
#include "zevrlink.h"

namespace cli {

const std::vector<Option>& serial_options() {
    static const std::vector<Option> options = {
        Option::ReadInterval,       Option::ReadTotalMultiplier,
        Option::ReadTotalConstant,  Option::WriteTotalMultiplier,
        Option::WriteTotalConstant, Option::Baud,
        Option::DataBits,           Option::Parity,
        Option::StopBits,
    };
    return options;
}

namespace {

// A word's position is the number stored in the DCB, so the order must not change: "even" is 2.
const char* const kParity[] = {"none", "odd", "even", "mark", "space"};
// Positions again, not counts: "1" is stored as 0, "1.5" as 1 and "2" as 2.
const char* const kStopBits[] = {"1", "1.5", "2"};

// Turns a word into its position by exact, case-sensitive comparison; N comes from the array
// itself. An unmatched word throws with the full list, such as "--parity: 'x' is not one of none,
// odd, even, mark, space".
template <size_t N>
uint8_t word_index(const char* const (&words)[N], const std::string& text, const char* what) {
    for (size_t i = 0; i < N; ++i) {
        if (text == words[i]) return static_cast<uint8_t>(i);
    }
    std::string choices;
    for (size_t i = 0; i < N; ++i) choices += std::string(i ? ", " : "") + words[i];
    throw UsageError(std::string(what) + ": '" + text + "' is not one of " + choices);
}

// The reverse of word_index. The index comes from the device's record, so a value past the table
// gives "?" instead of a read beyond its end.
template <size_t N>
const char* index_word(const char* const (&words)[N], uint8_t index) {
    return index < N ? words[index] : "?";
}

// Applies the options to the record; false when none was given.
bool apply_changes(const Invocation& inv, ZevrSerialConfigRecord& record) {
    ZevrCommTimeouts& t = record.timeouts;
    ZevrDcb& dcb = record.config.dcb;
    t.readIntervalTimeout = inv.u32(Option::ReadInterval, t.readIntervalTimeout);
    t.readTotalTimeoutMultiplier = inv.u32(Option::ReadTotalMultiplier, t.readTotalTimeoutMultiplier);
    t.readTotalTimeoutConstant = inv.u32(Option::ReadTotalConstant, t.readTotalTimeoutConstant);
    t.writeTotalTimeoutMultiplier = inv.u32(Option::WriteTotalMultiplier, t.writeTotalTimeoutMultiplier);
    t.writeTotalTimeoutConstant = inv.u32(Option::WriteTotalConstant, t.writeTotalTimeoutConstant);
    dcb.baudRate = inv.u32(Option::Baud, dcb.baudRate);
    if (inv.has(Option::DataBits)) {
        dcb.byteSize = static_cast<uint8_t>(inv.u32(Option::DataBits, 8, 5, 8));
    }
    if (inv.has(Option::Parity)) dcb.parity = word_index(kParity, inv.value(Option::Parity), "--parity");
    if (inv.has(Option::StopBits)) dcb.stopBits = word_index(kStopBits, inv.value(Option::StopBits), "--stop-bits");
    return !inv.options.empty();
}

// Clears the record first, so bytes the call does not fill read as zero. The call's result lands
// in *size even on failure; from zero up it is shown as the record size, below zero it is an error
// and is reported here.
bool read_record(Output& out, int32_t channel, ZevrSerialConfigRecord& record, int32_t* size) {
    memset(&record, 0, sizeof record);
    uint32_t error = 0;
    *size = ZEVORCommGetConfig(channel, nullptr, &record, nullptr, &error);
    if (*size < 0) out.fail_call("ZEVORCommGetConfig", *size, error);
    return *size >= 0;
}

void show(Output& out, const ZevrSerialConfigRecord& record, int32_t size) {
    const ZevrCommTimeouts& t = record.timeouts;
    const ZevrDcb& dcb = record.config.dcb;
    const ZevrCommProp& p = record.properties;
    out.say(
        "time-outs (ms): read interval %u, read total %u per byte + %u, write total %u per byte + "
        "%u",
        t.readIntervalTimeout, t.readTotalTimeoutMultiplier, t.readTotalTimeoutConstant, t.writeTotalTimeoutMultiplier,
        t.writeTotalTimeoutConstant);
    out.say("line: %u baud, %u data bits, parity %s, %s stop bit%s (DCB flags 0x%08x)", dcb.baudRate, dcb.byteSize,
            index_word(kParity, dcb.parity), index_word(kStopBits, dcb.stopBits), dcb.stopBits == 0 ? "" : "s",
            dcb.flags);
    out.say(
        "properties: max baud 0x%08x, settable baud 0x%08x, data 0x%04x, stop/parity 0x%04x,"
        " queues %u in / %u out, capabilities 0x%08x",
        p.maxBaud, p.settableBaud, p.settableData, p.settableStopParity, p.currentRxQueue, p.currentTxQueue,
        p.provCapabilities);

    Json timeouts = Json::object();
    timeouts.set("readInterval", Json::number(int64_t{t.readIntervalTimeout}))
        .set("readTotalMultiplier", Json::number(int64_t{t.readTotalTimeoutMultiplier}))
        .set("readTotalConstant", Json::number(int64_t{t.readTotalTimeoutConstant}))
        .set("writeTotalMultiplier", Json::number(int64_t{t.writeTotalTimeoutMultiplier}))
        .set("writeTotalConstant", Json::number(int64_t{t.writeTotalTimeoutConstant}));
    Json line = Json::object();
    line.set("baud", Json::number(int64_t{dcb.baudRate}))
        .set("dataBits", Json::number(int64_t{dcb.byteSize}))
        .set("parity", Json::string(index_word(kParity, dcb.parity)))
        .set("stopBits", Json::string(index_word(kStopBits, dcb.stopBits)))
        .set("dcbFlags", Json::number(int64_t{dcb.flags}));
    Json properties = Json::object();
    properties.set("maxBaud", Json::number(int64_t{p.maxBaud}))
        .set("settableBaud", Json::number(int64_t{p.settableBaud}))
        .set("settableData", Json::number(int64_t{p.settableData}))
        .set("settableStopParity", Json::number(int64_t{p.settableStopParity}))
        .set("currentRxQueue", Json::number(int64_t{p.currentRxQueue}))
        .set("currentTxQueue", Json::number(int64_t{p.currentTxQueue}))
        .set("capabilities", Json::number(int64_t{p.provCapabilities}));
    out.result()
        .set("recordSize", Json::number(int64_t{size}))
        .set("timeouts", timeouts)
        .set("line", line)
        .set("properties", properties);
}

}  // namespace

void check_serial_changes(const Invocation& inv) {
    ZevrSerialConfigRecord scratch;
    memset(&scratch, 0, sizeof scratch);
    apply_changes(inv, scratch);
}

int config_serial(Invocation& inv, Channel& channel) {
    Output& out = *inv.out;
    ZevrSerialConfigRecord record;
    int32_t size = 0;
    if (!read_record(out, channel.number(), record, &size)) return kExitFailed;
    // A bad option value throws from in here, after the first read but before anything is written.
    if (apply_changes(inv, record)) {
        uint32_t error = 0;
        int32_t result = ZEVORCommSetConfig(channel.number(), nullptr, &record, nullptr, &error);
        if (result < 0) return out.fail_call("ZEVORCommSetConfig", result, error);
        out.say("configuration written; read back:");
        // Replaces the edited record with what the library now reports, so the output shows the
        // settings in effect rather than those asked for.
        if (!read_record(out, channel.number(), record, &size)) return kExitFailed;
    }
    show(out, record, size);
    return kExitOk;
}

}  // namespace cli
