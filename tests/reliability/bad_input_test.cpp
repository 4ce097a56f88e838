// Bad input given to every export: channel numbers out of range, every kind
// of channel to every export, every pointer argument null. Every caller
// buffer is guarded: a call may write only the bytes its contract gives it.
#include <limits.h>

#include "bad_input.h"
#include "zevrlink.h"

namespace zevr_rel {
namespace {

class BadInputReport : public ::testing::Environment {
public:
    void TearDown() override {
        if (bad_input_calls() > 0)
            printf("bad input: %llu calls with bad arguments, guarded buffers around every caller buffer\n",
                   static_cast<unsigned long long>(bad_input_calls()));
    }
};
::testing::Environment* const kReport = ::testing::AddGlobalTestEnvironment(new BadInputReport);

bool fills_buffer(Export e) {
    return e == Export::ReadData || e == Export::ReadStatus || e == Export::ReceiveData || e == Export::GetConfig;
}

// The bytes of the data buffer the call may write, as [from, end).
std::pair<size_t, size_t> buffer_writes(Export e, Kind k, const CallArgs& a) {
    if (fills_buffer(e)) return {0, a.length()};
    // The port driver answers in the command buffer, and in the settings block.
    if (k == Kind::Port && e == Export::WriteCommand) return {0, a.length()};
    if (k == Kind::Port && e == Export::SetConfig) return {36, 61};
    return {0, 0};
}

// How many status (reply) bytes the call may copy.
size_t status_writes(Export e, Kind k, const CallArgs& a) {
    const bool copies = e == Export::SendData || e == Export::ReceiveData || e == Export::SendControl;
    if (!copies || k != Kind::Usb || a.is_null(Ptr::Status) || a.is_null(Ptr::StatusLength)) return 0;
    return static_cast<size_t>(std::min(std::max(a.statusLength, 0), 8));
}

// Arguments under which kind k takes export e and succeeds.
CallArgs args_for(Export e, Kind k, uint32_t configSize) {
    // On a serial line the length is also the flags of the purge that a
    // WriteCommand without a buffer performs: 8 clears the input.
    const uint32_t dataLength = k == Kind::Serial && e == Export::WriteCommand ? 8 : 16;
    CallArgs a(e == Export::GetConfig || e == Export::SetConfig ? configSize : dataLength);
    a.controlRequest = k == Kind::Serial ? ZEVR_SERIAL_PURGE : 0;
    if (k == Kind::Port && e == Export::WriteCommand) {
        uint8_t* status = a.buffer.data() + 2;  // the driver's status field, clear
        status[0] = status[1] = status[2] = status[3] = 0;
        a.buffer.arm();
    }
    return a;
}

class BadInput : public ChannelsOfEveryKind {
protected:
    // A serial configuration the line accepts, for SetConfig.
    void fill_serial_config(CallArgs& a) {
        ASSERT_EQ(ZEVORCommGetConfig(channel_of(Kind::Serial), nullptr, a.buffer.data(), nullptr, nullptr), 72);
        a.buffer.arm();
        standin::record_clear();
    }

    void expect_writes_only_allowed(Export e, Kind k, const CallArgs& a) {
        const std::pair<size_t, size_t> allowed = buffer_writes(e, k, a);
        EXPECT_EQ(a.buffer.overwrites(allowed.first, allowed.second), "") << "data buffer";
        EXPECT_EQ(a.status.overwrites(status_writes(e, k, a)), "") << "status buffer";
    }
};

TEST_F(BadInput, ChannelNumbersOutOfRange) {
    for (Export e : channel_exports()) {
        for (int32_t channel : {INT_MIN, INT_MIN + 1, -50, -1, 50, 51, 1000, INT_MAX}) {
            SCOPED_TRACE(std::string(export_name(e)) + " on channel " + std::to_string(channel));
            CallArgs a(64);
            EXPECT_EQ(call_export(e, channel, a), ZEVR_ERR_CHANNEL);
            EXPECT_EQ(a.errorOut, 0u);
            EXPECT_EQ(a.statusLength, 8);
            EXPECT_EQ(a.buffer.overwrites(0), "");
            EXPECT_EQ(a.status.overwrites(0), "");
            EXPECT_EQ(standin::record_total(), 0u) << "a platform call was made";
        }
    }
}

TEST_F(BadInput, EveryKindToEveryExport) {
    for (Export e : channel_exports()) {
        if (e == Export::Close) continue;  // below: it changes the table
        for (Kind k : all_kinds()) {
            SCOPED_TRACE(std::string(export_name(e)) + " on " + kind_name(k));
            CallArgs a = args_for(e, k, config_size(k));
            if (e == Export::SetConfig && k == Kind::Serial) fill_serial_config(a);
            const int32_t result = call_export(e, channel_of(k), a);
            const int32_t refused = refusal(e, k);
            if (refused != 0) {
                EXPECT_EQ(result, refused);
                EXPECT_EQ(standin::record_total(), 0u) << "a refused call reached the platform";
            } else {
                EXPECT_GE(result, 0);
            }
            EXPECT_EQ(a.errorOut, 0u);
            expect_writes_only_allowed(e, k, a);
            standin::record_clear();
        }
    }
    for (Kind k : all_kinds()) {
        SCOPED_TRACE(std::string("Close on ") + kind_name(k));
        CallArgs a(0);
        a.nulls = {Ptr::ErrorOut};
        EXPECT_EQ(call_export(Export::Close, channel_of(k), a), refusal(Export::Close, k));
        EXPECT_EQ(call_export(Export::Close, channel_of(k), a), ZEVR_ERR_CHANNEL) << "a second close";
    }
    EXPECT_EQ(taken_slots(), 0);
    EXPECT_EQ(joined_audit(), "");
}

// The result of e on kind k with pointer p null, given the result with every
// pointer there.
int32_t expected_with_null(Export e, Kind k, Ptr p, int32_t withAll) {
    if (refusal(e, k) != 0) return refusal(e, k);
    if (p == Ptr::Buffer) {
        // No buffer on a serial line is a serial request: here a purge.
        if (e == Export::WriteCommand && k == Kind::Serial) return ZEVR_SERIAL_REQUEST_DONE;
        return ZEVR_ERR_NULL_POINTER;
    }
    if (p == Ptr::PortAddress && k == Kind::Port) return ZEVR_ERR_NULL_POINTER;
    return withAll;  // an optional pointer, or one this kind does not read
}

// The result of e on kind k with every pointer null.
int32_t expected_all_null(Export e, Kind k) {
    if (refusal(e, k) != 0) return refusal(e, k);
    switch (e) {
    case Export::WriteCommand:
        return k == Kind::Serial ? ZEVR_ERR_COMMAND_WRITE : ZEVR_ERR_NULL_POINTER;  // no request to perform
    case Export::SendControl:
    case Export::Reset: return 0;  // nothing required: no value stands for 0
    default: return ZEVR_ERR_NULL_POINTER;
    }
}

TEST_F(BadInput, EveryPointerNull) {
    for (Export e : channel_exports()) {
        if (e == Export::Close) continue;
        for (Kind k : all_kinds()) {
            const int32_t channel = channel_of(k);
            CallArgs full = args_for(e, k, config_size(k));
            if (e == Export::SetConfig && k == Kind::Serial) fill_serial_config(full);
            const int32_t withAll = call_export(e, channel, full);

            std::vector<std::vector<Ptr>> nullSets;
            for (Ptr p : pointers_of(e)) nullSets.push_back({p});
            nullSets.push_back(pointers_of(e));
            for (const std::vector<Ptr>& nulls : nullSets) {
                const bool all = nulls.size() > 1;
                SCOPED_TRACE(std::string(export_name(e)) + " on " + kind_name(k) + " with " +
                             (all ? std::string("every pointer") : ptr_name(nulls[0])) + " null");
                CallArgs a = args_for(e, k, config_size(k));
                if (e == Export::SetConfig && k == Kind::Serial) fill_serial_config(a);
                a.nulls = nulls;
                const int32_t result = call_export(e, channel, a);
                const int32_t expected = all ? expected_all_null(e, k) : expected_with_null(e, k, nulls[0], withAll);
                EXPECT_EQ(result, expected);
                if (!a.is_null(Ptr::ErrorOut)) {
                    EXPECT_EQ(a.errorOut, result == ZEVR_ERR_NULL_POINTER ? static_cast<uint32_t>(channel) : 0u);
                }
                if (result == ZEVR_ERR_NULL_POINTER || refusal(e, k) != 0) {
                    EXPECT_EQ(a.buffer.overwrites(0), "");
                    EXPECT_EQ(a.status.overwrites(0), "");
                } else {
                    expect_writes_only_allowed(e, k, a);
                }
                // A count whose buffer is missing keeps its value; a serial line reports none.
                if (!a.is_null(Ptr::StatusLength) && a.is_null(Ptr::Status) && result >= 0) {
                    const bool serialFramed = k == Kind::Serial && (e == Export::SendData || e == Export::ReceiveData);
                    EXPECT_EQ(a.statusLength, serialFramed ? 0 : 8);
                }
            }
        }
    }
}

TEST_F(BadInput, OpenAndInfoWithNullPointers) {
    uint32_t error = 0xDEAD;
    EXPECT_EQ(ZEVORCommOpen(nullptr, nullptr, &error), ZEVR_ERR_NAME_OR_KIND);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(ZEVORCommOpen(nullptr, nullptr, nullptr), ZEVR_ERR_NAME_OR_KIND);
    const uint8_t share = ZEVR_OPEN_SHARE;
    EXPECT_EQ(ZEVORCommOpen("tovparallel", &share, nullptr), channel_of(Kind::Port));  // shared, no error-out
    EXPECT_EQ(ZEVORCommOpen("tovusb-0", nullptr, nullptr), ZEVR_ERR_BUSY);
    bad_input_calls() += 4;

    GuardedBuffer text(64);
    int32_t count = 64;
    EXPECT_EQ(ZEVORCommInfo(nullptr, &count), ZEVR_ERR_NULL_POINTER);
    EXPECT_EQ(count, 64);
    EXPECT_EQ(ZEVORCommInfo(reinterpret_cast<char*>(text.data()), nullptr), ZEVR_ERR_NULL_POINTER);
    EXPECT_EQ(ZEVORCommInfo(nullptr, nullptr), ZEVR_ERR_NULL_POINTER);
    EXPECT_EQ(text.overwrites(0), "");
    bad_input_calls() += 3;
    EXPECT_EQ(joined_audit(), "");
}

}  // namespace
}  // namespace zevr_rel
