// channel_config.cpp - ZEVORCommGetConfig and ZEVORCommSetConfig: the serial
// record, the system-wide USB time-out, the port driver's blocks.
#include <string.h>

#include "core/channel_entry.h"
#include "core/local_channels.h"
#include "core/process_attach.h"
#include "core/result_codes.h"
#include "core/shared_state.h"
#include "platform/driver_codes.h"
#include "platform/platform.h"
#include "platform/port_request.h"
#include "trace/trace_hook.h"
#include "zevrlink.h"

using namespace zevr;
using namespace zevr::core;

namespace {

// A serial record holds time-outs at offset 0, configuration at kTimeoutsSize and properties at
// kPropertiesOffset. No length is passed in, so the caller must supply room for the whole record.
constexpr uint32_t kCommConfigSize = sizeof(ZevrCommConfig);
constexpr uint32_t kTimeoutsSize = sizeof(ZevrCommTimeouts);
constexpr uint32_t kPropertiesOffset = offsetof(ZevrSerialConfigRecord, properties);
constexpr uint32_t kSettingsOffset = offsetof(ZevrPortConfigRecord, settings);
// Read as a signed status this is -1, so a block whose first four bytes come back untouched counts
// as a failure, not as 0.
constexpr uint32_t kStatusPreset = 0xFFFFFFFFu;

// The caller's record may sit at any address, so the parts are reached by offset.
template <typename Part>
Part* part_at(void* record, size_t offset) {
    return reinterpret_cast<Part*>(static_cast<uint8_t*>(record) + offset);
}

// Call it straight after the platform call that failed, since another call in between could
// replace the last error.
int32_t serial_failed(int32_t code, uint32_t* errorOut) {
    set_error_out(errorOut, platform::last_error());
    return code;
}

int32_t serial_read(const LocalChannel& local, void* record, uint32_t* errorOut) {
    // Stored as time-outs, configuration, properties; read in the order
    // time-outs, properties, configuration.
    if (!platform::get_comm_timeouts(local.handle, part_at<ZevrCommTimeouts>(record, 0)))
        return serial_failed(ZEVR_ERR_CONFIG_READ, errorOut);
    if (!platform::get_comm_properties(local.handle, part_at<ZevrCommProp>(record, kPropertiesOffset)))
        return serial_failed(ZEVR_ERR_CONFIG_READ, errorOut);
    // Goes in as the room for the configuration part. It is passed by address and may come back
    // changed, so the count returned below uses the value after the call.
    uint32_t size = kCommConfigSize;
    if (!platform::get_comm_config(local.handle, part_at<ZevrCommConfig>(record, kTimeoutsSize), &size))
        return serial_failed(ZEVR_ERR_CONFIG_READ, errorOut);
    return static_cast<int32_t>(kTimeoutsSize + size);
}

// Applies only the first two parts of the record; the properties that serial_read fills in are not
// sent to the device.
int32_t serial_write(const LocalChannel& local, void* record, uint32_t* errorOut) {
    // Nothing is undone: time-outs applied stay in force if the rest fails.
    if (!platform::set_comm_timeouts(local.handle, part_at<ZevrCommTimeouts>(record, 0)))
        return serial_failed(ZEVR_ERR_CONFIG_WRITE, errorOut);
    if (!platform::set_comm_config(local.handle, part_at<ZevrCommConfig>(record, kTimeoutsSize), kCommConfigSize))
        return serial_failed(ZEVR_ERR_CONFIG_WRITE, errorOut);
    return ZEVR_SERIAL_CONFIG_SIZE;
}

// The time-out lives in the shared region, not in the channel, so the channel number plays no part
// in the value. Relaxed order is enough because no other data is published with it.
int32_t usb_read(void* record) {
    const uint32_t timeout = __atomic_load_n(&shared().usbTimeoutMs, __ATOMIC_RELAXED);
    memcpy(record, &timeout, sizeof(timeout));
    return ZEVR_USB_TIMEOUT_SIZE;
}

// A 500 written through one USB pipe channel is what usb_read then returns for another, in other
// processes too. The value is stored as given, 0 included.
int32_t usb_write(const void* record) {
    uint32_t timeout;
    memcpy(&timeout, record, sizeof(timeout));
    __atomic_store_n(&shared().usbTimeoutMs, timeout, __ATOMIC_RELAXED);
    return ZEVR_USB_TIMEOUT_SIZE;
}

// One block query: preset the status, send the request, then the failure
// value, the driver's status, or 0.
int32_t port_block(const LocalChannel& local, uint32_t code, uint8_t* block, uint32_t size) {
    // This writes into the caller's own record, so what the block held in its first four bytes is
    // replaced before the request goes out, for a set as well as for a get.
    memcpy(block, &kStatusPreset, sizeof(kStatusPreset));
    const uint32_t error = platform::port_request(port_route(), local.handle, local.portIoEntry, code, block, size);
    if (error != 0) return static_cast<int32_t>(error);
    int32_t status;
    memcpy(&status, block, sizeof(status));
    return status;
}

// Two requests fill the record: information at offset 0, then settings at kSettingsOffset. The
// first non-zero result ends the read and is returned as it is, leaving what was already written
// in the record; the size is returned only after both gave 0.
int32_t port_read(const LocalChannel& local, void* record) {
    uint8_t* bytes = static_cast<uint8_t*>(record);
    int32_t result = port_block(local, driver::kIoctlPortGetInfo, bytes, sizeof(ZevrPortInfoBlock));
    if (result != 0) return result;
    result = port_block(local, driver::kIoctlPortGetSettings, bytes + kSettingsOffset, sizeof(ZevrPortSettingsBlock));
    return result != 0 ? result : ZEVR_PORT_CONFIG_SIZE;
}

// Sends the settings block alone and leaves the information block untouched. The record cannot be
// const, because port_block writes the status preset into it.
int32_t port_write(const LocalChannel& local, void* record) {
    uint8_t* bytes = static_cast<uint8_t*>(record);
    const int32_t result =
        port_block(local, driver::kIoctlPortSetSettings, bytes + kSettingsOffset, sizeof(ZevrPortSettingsBlock));
    return result != 0 ? result : ZEVR_PORT_CONFIG_SIZE;
}

// Common entry: the channel entered (its kind read once, core/channel_entry.h),
// then the record. Null with *refusal set when the call ends here.
const LocalChannel* config_entry(int32_t channel, void* config, uint32_t* errorOut, int32_t* kind, int32_t* refusal) {
    const ChannelEntry entry = channel_entry(channel, errorOut);
    *kind = entry.kind;
    switch (entry.kind) {
    case kSerial:
    case kUsbPipe:
    case kPortDriver: break;
    case kUsbReserved: *refusal = ZEVR_ERR_NOT_OFFERED; return nullptr;
    default: *refusal = ZEVR_ERR_CHANNEL; return nullptr;
    }
    if (!config) {
        *refusal = missing_pointer(channel, errorOut);
        return nullptr;
    }
    return entry.local;
}

int32_t get_config(int32_t channel, void* /*reserved*/, void* config, void* /*reserved2*/, uint32_t* errorOut) {
    int32_t kind = kFree, refusal = 0;
    const LocalChannel* local = config_entry(channel, config, errorOut, &kind, &refusal);
    if (!local) return refusal;
    switch (kind) {
    case kSerial: return serial_read(*local, config, errorOut);
    case kUsbPipe: return usb_read(config);
    default: return port_read(*local, config);
    }
}

int32_t set_config(int32_t channel, void* /*reserved*/, void* config, void* /*reserved2*/, uint32_t* errorOut) {
    int32_t kind = kFree, refusal = 0;
    const LocalChannel* local = config_entry(channel, config, errorOut, &kind, &refusal);
    if (!local) return refusal;
    switch (kind) {
    case kSerial: return serial_write(*local, config, errorOut);
    case kUsbPipe: return usb_write(config);
    default: return port_write(*local, config);
    }
}

void describe_config(trace::CallFacts& facts, int32_t channel, void* /*reserved*/, void* /*config*/,
                     void* /*reserved2*/, uint32_t* errorOut) {
    facts.channel(channel).error_out(errorOut);
}

}  // namespace

extern "C" int32_t ZEVR_CALL ZEVORCommGetConfig(int32_t channel, void* reserved, void* config, void* reserved2,
                                                uint32_t* errorOut) {
    return trace::traced<trace::kCallGetConfig, get_config, describe_config>(channel, reserved, config, reserved2,
                                                                             errorOut);
}

extern "C" int32_t ZEVR_CALL ZEVORCommSetConfig(int32_t channel, void* reserved, void* config, void* reserved2,
                                                uint32_t* errorOut) {
    return trace::traced<trace::kCallSetConfig, set_config, describe_config>(channel, reserved, config, reserved2,
                                                                             errorOut);
}
