// serial_line.cpp - a COM port on the stand-in: division 2 of platform.h, the
// reads and writes of division 1 on a COM port, and the peer's side for tests.
//
// The line never waits: a read takes what the peer has queued (possibly
// nothing, as a read whose time-out expired), a write is taken at once.
#include <string.h>

#include "standin/kernel.h"

namespace zevr {
namespace standin {

namespace {

constexpr uint32_t kConfigSize = sizeof(ZevrCommConfig);  // 52
constexpr uint32_t kHighestEscape = 9;                    // CLRBREAK
constexpr uint32_t kPurgeFlags = 0x0F;                    // TX/RX abort and clear
constexpr uint32_t kPurgeRxClear = 0x08;

// Copies size bytes into the ring from logical position at (0 = the oldest
// byte), in at most two pieces where the ring wraps.
void ring_write_at(ByteRing& ring, uint32_t at, const uint8_t* data, uint32_t size) {
    uint32_t start = (ring.head + at) % ring.capacity;
    uint32_t first = size < ring.capacity - start ? size : ring.capacity - start;
    memcpy(ring.bytes + start, data, first);
    memcpy(ring.bytes, data + first, size - first);
}

// Appends what fits; returns the count taken.
uint32_t ring_put(ByteRing& ring, const uint8_t* data, uint32_t size) {
    uint32_t room = ring.capacity - ring.count;
    uint32_t n = size < room ? size : room;
    if (n) ring_write_at(ring, ring.count, data, n);
    ring.count += n;
    return n;
}

// Appends all, dropping the oldest bytes when full.
void ring_put_newest(ByteRing& ring, const uint8_t* data, uint32_t size) {
    if (ring.capacity == 0 || size == 0) return;
    if (size >= ring.capacity) {  // only the newest capacity bytes survive
        memcpy(ring.bytes, data + (size - ring.capacity), ring.capacity);
        ring.head = 0;
        ring.count = ring.capacity;
        return;
    }
    uint32_t overflow = ring.count + size > ring.capacity ? ring.count + size - ring.capacity : 0;
    ring.head = (ring.head + overflow) % ring.capacity;
    ring.count -= overflow;
    ring_write_at(ring, ring.count, data, size);
    ring.count += size;
}

// Copies count bytes from logical position 0 out, in at most two pieces.
void ring_read(const ByteRing& ring, uint8_t* out, uint32_t count) {
    uint32_t first = count < ring.capacity - ring.head ? count : ring.capacity - ring.head;
    memcpy(out, ring.bytes + ring.head, first);
    memcpy(out + first, ring.bytes, count - first);
}

uint32_t ring_take(ByteRing& ring, uint8_t* out, uint32_t room) {
    uint32_t n = room < ring.count ? room : ring.count;
    if (n == 0) return 0;
    ring_read(ring, out, n);
    ring.head = (ring.head + n) % ring.capacity;
    ring.count -= n;
    return n;
}

void log_value(uint32_t* log, uint32_t* count, uint32_t value) {
    log[*count % kLineLogSize] = value;
    ++*count;
}

std::vector<uint32_t> logged(const uint32_t* log, uint32_t count) {
    std::vector<uint32_t> values;
    uint32_t held = count < kLineLogSize ? count : static_cast<uint32_t>(kLineLogSize);
    for (uint32_t i = count - held; i < count; ++i) values.push_back(log[i % kLineLogSize]);
    return values;
}

// The line behind this call's handle; fails the call when there is none.
SerialLine* line_of(RunningCall& call) {
    Device* device = call.device();
    if (!device) {
        refuse_unknown_handle(call);
        return nullptr;
    }
    if (device->kind != DeviceKind::Serial) {
        call.fail(kErrorInvalidFunction);
        return nullptr;
    }
    return device->line;
}

ZevrCommConfig default_config() {
    ZevrCommConfig config;
    memset(&config, 0, sizeof(config));
    config.size = kConfigSize;
    config.version = 1;
    config.dcb.dcbLength = sizeof(ZevrDcb);
    config.dcb.baudRate = 9600;
    config.dcb.flags = 0x1;  // fBinary
    config.dcb.xonLim = 2048;
    config.dcb.xoffLim = 512;
    config.dcb.byteSize = 8;
    config.dcb.xonChar = 0x11;
    config.dcb.xoffChar = 0x13;
    config.providerSubType = 1;  // PST_RS232
    return config;
}

ZevrCommProp default_properties(uint32_t queueSize) {
    ZevrCommProp properties;
    memset(&properties, 0, sizeof(properties));
    properties.packetLength = sizeof(ZevrCommProp);  // 64
    properties.packetVersion = 2;
    properties.serviceMask = 1;          // SP_SERIALCOMM
    properties.maxBaud = 0x10000000;     // BAUD_USER
    properties.provSubType = 1;          // PST_RS232
    properties.provCapabilities = 0xFF;  // DTR/DSR, RTS/CTS, RLSD, parity check, XON/XOFF, ...
    properties.settableParams = 0x7F;
    properties.settableBaud = 0x10000000 | 0x3FFFF;
    properties.settableData = 0x000F;        // 5 to 8 data bits
    properties.settableStopParity = 0x1F07;  // 1, 1.5, 2 stop bits; every parity
    properties.currentRxQueue = queueSize;
    return properties;
}

// A test's read or write of one field of the line, under the kernel's lock.
template <typename Field>
Field locked_read(const Field& field) {
    Lock lock;
    return field;
}
template <typename Field>
void locked_write(Field& field, const Field& value) {
    Lock lock;
    field = value;
}

}  // namespace

void init_serial_line(SerialLine* line) {
    line->fromPeer.head = line->fromPeer.count = 0;
    line->toPeer.head = line->toPeer.count = 0;
    line->held = false;
    line->shortCount = line->shortBytes = 0;
    line->pendingErrors = 0;
    line->escapeCount = line->purgeCount = 0;
    memset(&line->timeouts, 0, sizeof(line->timeouts));
    line->config = default_config();
    line->reportedConfigSize = kConfigSize;
    line->properties = default_properties(line->fromPeer.capacity);
}

bool serial_read(RunningCall& call, SerialLine* line, void* buffer, uint32_t length, uint32_t* done) {
    *done = ring_take(line->fromPeer, static_cast<uint8_t*>(buffer), length);
    return call.succeed();
}

bool serial_write(RunningCall& call, SerialLine* line, const void* buffer, uint32_t length, uint32_t* done) {
    uint32_t n = length;
    if (line->shortCount > 0) {
        --line->shortCount;
        if (line->shortBytes < n) n = line->shortBytes;
    }
    ring_put_newest(line->toPeer, static_cast<const uint8_t*>(buffer), n);
    *done = n;
    return call.succeed();
}

// ---- the peer's side ----------------------------------------------------------

void hold_by_other_program(SerialLine* line, bool held) { locked_write(line->held, held); }

size_t peer_send(SerialLine* line, const void* data, size_t size) {
    Lock lock;
    uint32_t n = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
    return ring_put(line->fromPeer, static_cast<const uint8_t*>(data), n);
}

size_t peer_queued(SerialLine* line) { return locked_read(line->fromPeer.count); }

std::vector<uint8_t> peer_received(SerialLine* line) {
    Lock lock;
    const ByteRing& ring = line->toPeer;
    std::vector<uint8_t> bytes(ring.count);
    if (ring.count) ring_read(ring, bytes.data(), ring.count);
    return bytes;
}

void clear_peer_received(SerialLine* line) {
    Lock lock;
    line->toPeer.head = line->toPeer.count = 0;
}

void short_writes(SerialLine* line, uint32_t count, uint32_t bytes) {
    Lock lock;
    line->shortCount = count;
    line->shortBytes = bytes;
}

void raise_line_errors(SerialLine* line, uint32_t flags) {
    Lock lock;
    line->pendingErrors |= flags;
}

std::vector<uint32_t> escapes(SerialLine* line) {
    Lock lock;
    return logged(line->escapeLog, line->escapeCount);
}

std::vector<uint32_t> purges(SerialLine* line) {
    Lock lock;
    return logged(line->purgeLog, line->purgeCount);
}

ZevrCommTimeouts line_timeouts(SerialLine* line) { return locked_read(line->timeouts); }

ZevrCommConfig line_config(SerialLine* line) { return locked_read(line->config); }

void set_line_config(SerialLine* line, const ZevrCommConfig& config) { locked_write(line->config, config); }

void set_reported_config_size(SerialLine* line, uint32_t size) { locked_write(line->reportedConfigSize, size); }

ZevrCommProp line_properties(SerialLine* line) { return locked_read(line->properties); }

void set_line_properties(SerialLine* line, const ZevrCommProp& properties) {
    locked_write(line->properties, properties);
}

}  // namespace standin

// ---- division 2 of platform.h -----------------------------------------------------

namespace platform {

using standin::Call;
using standin::CallScope;
using standin::RunningCall;
using standin::SerialLine;

namespace {

// A call that copies one record of the line to the caller.
template <typename Record>
bool copy_line_record(Call which, Handle handle, Record* out, Record SerialLine::*record) {
    CallScope scope(which, handle, nullptr);
    standin::CallEntry& entry = scope.entry();
    entry.output = out;
    entry.outputSize = sizeof(Record);
    return scope.run(false, [&](RunningCall& call) {
        if (!out) return call.fail(standin::kErrorInvalidParameter);
        SerialLine* line = standin::line_of(call);
        if (!line) return false;
        *out = line->*record;
        standin::snapshot(entry.bufferAfter, &entry.bufferAfterSize, out, entry.outputSize);
        return call.succeed();
    });
}

}  // namespace

bool escape_comm_function(Handle handle, uint32_t function) {
    CallScope scope(Call::EscapeCommFunction, handle, nullptr);
    scope.entry().escapeFunction = function;
    return scope.run(false, [&](RunningCall& call) {
        SerialLine* line = standin::line_of(call);
        if (!line) return false;
        if (function < 1 || function > standin::kHighestEscape) {
            return call.fail(standin::kErrorInvalidParameter);
        }
        standin::log_value(line->escapeLog, &line->escapeCount, function);
        return call.succeed();
    });
}

bool purge_comm(Handle handle, uint32_t flags) {
    CallScope scope(Call::PurgeComm, handle, nullptr);
    scope.entry().purgeFlags = flags;
    return scope.run(false, [&](RunningCall& call) {
        SerialLine* line = standin::line_of(call);
        if (!line) return false;
        if (flags & ~standin::kPurgeFlags) return call.fail(standin::kErrorInvalidParameter);
        if (flags & standin::kPurgeRxClear) line->fromPeer.head = line->fromPeer.count = 0;
        standin::log_value(line->purgeLog, &line->purgeCount, flags);
        return call.succeed();
    });
}

bool clear_comm_error(Handle handle, uint32_t* errors, ZevrComStat* status) {
    CallScope scope(Call::ClearCommError, handle, nullptr);
    standin::CallEntry& entry = scope.entry();
    entry.countOut = errors;
    standin::record_output(entry, status, status ? sizeof(ZevrComStat) : 0);
    return scope.run(false, [&](RunningCall& call) {
        SerialLine* line = standin::line_of(call);
        if (!line) return false;
        entry.count = line->pendingErrors;
        if (errors) *errors = line->pendingErrors;
        line->pendingErrors = 0;
        if (status) {
            status->flags = 0;
            status->inQueue = line->fromPeer.count;
            status->outQueue = 0;
        }
        standin::snapshot(entry.bufferAfter, &entry.bufferAfterSize, status, entry.outputSize);
        return call.succeed();
    });
}

bool get_comm_timeouts(Handle handle, ZevrCommTimeouts* timeouts) {
    return copy_line_record(Call::GetCommTimeouts, handle, timeouts, &SerialLine::timeouts);
}

bool set_comm_timeouts(Handle handle, const ZevrCommTimeouts* timeouts) {
    CallScope scope(Call::SetCommTimeouts, handle, nullptr);
    standin::CallEntry& entry = scope.entry();
    standin::record_input(entry, timeouts, sizeof(ZevrCommTimeouts));
    return scope.run(false, [&](RunningCall& call) {
        if (!timeouts) return call.fail(standin::kErrorInvalidParameter);
        SerialLine* line = standin::line_of(call);
        if (!line) return false;
        line->timeouts = *timeouts;
        return call.succeed();
    });
}

bool get_comm_properties(Handle handle, ZevrCommProp* properties) {
    return copy_line_record(Call::GetCommProperties, handle, properties, &SerialLine::properties);
}

bool get_comm_config(Handle handle, ZevrCommConfig* config, uint32_t* size) {
    CallScope scope(Call::GetCommConfig, handle, nullptr);
    standin::CallEntry& entry = scope.entry();
    entry.output = config;
    entry.outputSize = size ? *size : 0;
    entry.countOut = size;
    return scope.run(false, [&](RunningCall& call) {
        if (!config || !size) return call.fail(standin::kErrorInvalidParameter);
        SerialLine* line = standin::line_of(call);
        if (!line) return false;
        if (*size < standin::kConfigSize) {
            *size = standin::kConfigSize;
            entry.count = *size;
            return call.fail(standin::kErrorInsufficientBuffer);
        }
        *config = line->config;
        *size = line->reportedConfigSize;
        entry.count = *size;
        standin::snapshot(entry.bufferAfter, &entry.bufferAfterSize, config, standin::kConfigSize);
        return call.succeed();
    });
}

bool set_comm_config(Handle handle, const ZevrCommConfig* config, uint32_t size) {
    CallScope scope(Call::SetCommConfig, handle, nullptr);
    standin::CallEntry& entry = scope.entry();
    standin::record_input(entry, config, size);
    return scope.run(false, [&](RunningCall& call) {
        if (!config) return call.fail(standin::kErrorInvalidParameter);
        SerialLine* line = standin::line_of(call);
        if (!line) return false;
        if (size < standin::kConfigSize) return call.fail(standin::kErrorInvalidParameter);
        line->config = *config;
        return call.succeed();
    });
}

}  // namespace platform
}  // namespace zevr
