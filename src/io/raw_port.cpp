// raw_port.cpp - raw I/O on the parallel-port channel: the command buffer in
// one request, data one request per byte.
#include <string.h>

#include "core/process_attach.h"
#include "core/result_codes.h"
#include "io/raw_port.h"
#include "platform/driver_codes.h"
#include "platform/port_request.h"

namespace zevr {
namespace io {

namespace {

// Carries out the port branch of the raw primitives by laying out driver requests byte by byte and
// reading the driver's status back out of the same buffer. A command goes out as the caller's own
// buffer in one request, while data goes out as a fresh record for each byte. Both paths return
// the request's own error first, then a nonzero status from the buffer, and only then a byte
// count.
constexpr uint32_t kStatusPreset = 0xFFFFFFFFu;
constexpr uint32_t kCommandStatusOffset = 2;
// The status takes four bytes from offset 2, so the shortest command buffer accepted is 6 bytes.
constexpr uint32_t kCommandMinimum = kCommandStatusOffset + 4;

void put16(uint8_t* at, uint16_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
// Low byte first whatever the host's byte order: 0x11223344 is stored as 44 33 22 11. Byte-wise
// access also lets the field sit at an unaligned address.
void put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
uint32_t get32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace

int32_t port_command(const core::LocalChannel& channel, int32_t number, void* buffer, uint32_t length,
                     uint32_t* errorOut) {
    // The status field must fit, or the driver's answer could not be read.
    if (!buffer || length < kCommandMinimum) return core::missing_pointer(number, errorOut);
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    const uint32_t error = platform::port_request(core::port_route(), channel.handle, channel.portIoEntry,
                                                  driver::kIoctlPortCommand, buffer, length);
    if (error != 0) {
        // The request's error also goes into the status field, so a caller that looks only in its
        // buffer finds the same value that is returned.
        put32(bytes + kCommandStatusOffset, error);
        return static_cast<int32_t>(error);
    }
    const uint32_t status = get32(bytes + kCommandStatusOffset);
    return status == 0 ? static_cast<int32_t>(length) : static_cast<int32_t>(status);
}

int32_t port_bytes(const core::LocalChannel& channel, int32_t number, bool writing, const uint16_t* portAddress,
                   uint8_t* buffer, uint32_t length, uint32_t* errorOut) {
    // Pointers are checked before the length, so a null one is refused even for a zero-length
    // transfer.
    if (!buffer || !portAddress) return core::missing_pointer(number, errorOut);
    const platform::PortRoute route = core::port_route();
    uint32_t count = 0;
    while (count < length) {
        // Rebuilt whole for every byte: the driver may have written any field.
        uint8_t record[sizeof(ZevrPortByteRecord)];
        put16(record + 0, writing ? 1 : 0);
        // If the driver leaves the status untouched, it reads back nonzero and the byte counts as
        // failed, returning -1.
        put32(record + 2, kStatusPreset);
        put16(record + 6, 0);
        put16(record + 8, *portAddress);
        put16(record + 10, writing ? buffer[count] : 0);
        const uint32_t error = platform::port_request(route, channel.handle, channel.portIoEntry,
                                                      driver::kIoctlPortByte, record, sizeof(record));
        if (error != 0) return static_cast<int32_t>(error);
        const uint32_t status = get32(record + 2);
        // A failure partway returns the status alone; the number of bytes already moved is not
        // reported.
        if (status != 0) return static_cast<int32_t>(status);
        if (!writing) buffer[count] = record[10];
        ++count;
    }
    return static_cast<int32_t>(count);
}

}  // namespace io
}  // namespace zevr
