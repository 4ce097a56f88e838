// channel_checks.h - what the channel lifecycle tests look at: every export
// that takes a channel number, a snapshot of both channel tables, and slots
// planted as if another process had opened them.
#ifndef ZEVR_TESTS_CHANNEL_CHECKS_H
#define ZEVR_TESTS_CHANNEL_CHECKS_H

#include <stdint.h>
#include <string.h>

#include <vector>

#include "core/local_channels.h"
#include "core/shared_state.h"
#include "zevrlink.h"

namespace zevr_test {

// One export that takes a channel number, called with valid buffers so that
// only the channel decides the result.
struct ChannelCall {
    const char* name;
    int32_t (*call)(int32_t channel, uint32_t* errorOut);
    int32_t notOpenHere;  // the result for a channel this process has not opened
};

namespace calls {
inline uint8_t* scratch() {
    static uint8_t bytes[256];
    return bytes;
}
inline int32_t write_command(int32_t c, uint32_t* e) { return ZEVORCommWriteCommand(c, nullptr, scratch(), 8, e); }
inline int32_t write_data(int32_t c, uint32_t* e) {
    const uint16_t port = 0x378;
    return ZEVORCommWriteData(c, &port, scratch(), 8, e);
}
inline int32_t read_data(int32_t c, uint32_t* e) {
    const uint16_t port = 0x378;
    return ZEVORCommReadData(c, &port, scratch(), 8, e);
}
inline int32_t read_status(int32_t c, uint32_t* e) { return ZEVORCommReadStatus(c, nullptr, scratch(), 8, e); }
inline int32_t send_data(int32_t c, uint32_t* e) {
    int32_t statusLength = 8;
    return ZEVORCommSendData(c, nullptr, scratch(), 8, 0, 1, scratch() + 128, &statusLength, e);
}
inline int32_t receive_data(int32_t c, uint32_t* e) {
    int32_t statusLength = 8;
    return ZEVORCommReceiveData(c, nullptr, scratch(), 8, 0, 1, scratch() + 128, &statusLength, e);
}
inline int32_t send_control(int32_t c, uint32_t* e) {
    const uint32_t value = 0;
    int32_t replyLength = 8;
    return ZEVORCommSendControl(c, 0, &value, nullptr, scratch(), &replyLength, e);
}
inline int32_t reset(int32_t c, uint32_t* e) { return ZEVORCommResetTransportChannel(c, nullptr, e); }
inline int32_t get_config(int32_t c, uint32_t* e) { return ZEVORCommGetConfig(c, nullptr, scratch(), nullptr, e); }
inline int32_t set_config(int32_t c, uint32_t* e) {
    memset(scratch(), 0, 256);
    return ZEVORCommSetConfig(c, nullptr, scratch(), nullptr, e);
}
inline int32_t close(int32_t c, uint32_t* e) { return ZEVORCommClose(c, nullptr, e); }
}  // namespace calls

inline const std::vector<ChannelCall>& channel_calls() {
    static const std::vector<ChannelCall> all = {
        {"WriteCommand", calls::write_command, ZEVR_ERR_CHANNEL},
        {"WriteData", calls::write_data, ZEVR_ERR_CHANNEL},
        {"ReadData", calls::read_data, ZEVR_ERR_CHANNEL},
        {"ReadStatus", calls::read_status, ZEVR_ERR_CHANNEL},
        {"GetConfig", calls::get_config, ZEVR_ERR_CHANNEL},
        {"SetConfig", calls::set_config, ZEVR_ERR_CHANNEL},
        {"SendData", calls::send_data, ZEVR_ERR_NAME_OR_KIND},
        {"ReceiveData", calls::receive_data, ZEVR_ERR_NAME_OR_KIND},
        {"SendControl", calls::send_control, ZEVR_ERR_NAME_OR_KIND},
        {"ResetTransport", calls::reset, ZEVR_ERR_NAME_OR_KIND},
        {"Close", calls::close, ZEVR_ERR_CHANNEL},
    };
    return all;
}

// Both halves of every slot: the shared claim and share count, and what this
// process holds for it.
struct SlotView {
    uint64_t claim;
    uint32_t shareCount;
    int32_t localKind;
    zevr::platform::Handle localHandle;
    bool operator==(const SlotView& o) const {
        return claim == o.claim && shareCount == o.shareCount && localKind == o.localKind &&
               localHandle == o.localHandle;
    }
};

inline std::vector<SlotView> table_snapshot() {
    std::vector<SlotView> views;
    for (int32_t channel = 0; channel < zevr::core::kChannelCount; ++channel) {
        const zevr::core::SharedSlot& slot = zevr::core::shared().channels[channel];
        const zevr::core::LocalChannel& local = zevr::core::local_channel(channel);
        views.push_back({zevr::core::load_claim(slot), slot.shareCount, zevr::core::local_kind(local), local.handle});
    }
    return views;
}

// Fills a slot as an open in another process would have left it.
inline void plant_slot(int32_t channel, int32_t kind, uint32_t ownerId, uint64_t ownerStartTime, const char* path,
                       uint32_t shareCount = 0) {
    zevr::core::SharedSlot& slot = zevr::core::shared().channels[channel];
    slot.ownerStartTime = ownerStartTime;
    slot.shareCount = shareCount;
    strncpy(slot.devicePath, path, sizeof(slot.devicePath) - 1);
    slot.devicePath[sizeof(slot.devicePath) - 1] = '\0';
    zevr::core::store_claim(slot, zevr::core::make_claim(kind, ownerId, zevr::platform::start_tag(ownerStartTime)));
}

}  // namespace zevr_test

#endif
