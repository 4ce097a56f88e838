// bad_input.h - what the bad-input tests share: one open channel of every
// kind, every export callable with any of its pointers null and every buffer
// guarded, and the documented refusal of each export by each kind.
#ifndef ZEVR_RELIABILITY_BAD_INPUT_H
#define ZEVR_RELIABILITY_BAD_INPUT_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "guarded_buffer.h"
#include "scenarios.h"
#include "sim_world.h"

namespace zevr_rel {

enum class Kind { Free, Lpt, Reserved, Port, Serial, Usb };
const char* kind_name(Kind k);
const std::vector<Kind>& all_kinds();

// The exports that take a channel number (Open has none).
const std::vector<Export>& channel_exports();

// The pointer arguments an export can be given.
enum class Ptr { Buffer, Status, StatusLength, PortAddress, Request, Value, ErrorOut };
const char* ptr_name(Ptr p);
const std::vector<Ptr>& pointers_of(Export e);

// The result every call of e on kind k gives before it looks at any
// argument but the channel, or 0 when the kind takes the call.
int32_t refusal(Export e, Kind k);

// Every argument of one call, the buffers guarded; the length is the data
// buffer's size.
struct CallArgs {
    explicit CallArgs(uint32_t length) : buffer(length) {}
    GuardedBuffer buffer;
    GuardedBuffer status{16};
    int32_t statusLength = 8;
    uint16_t portAddress = 0x378;
    int32_t request = 1;    // WriteCommand on a serial line without a buffer: purge
    uint32_t value = 0x0F;  // SendControl: the purge flags
    uint32_t errorOut = 0xDEADBEEF;
    int32_t controlRequest = 0;
    uint32_t address = 0;
    uint32_t unitSize = 1;
    std::vector<Ptr> nulls;  // the pointers passed as null

    bool is_null(Ptr p) const;
    uint32_t length() const { return static_cast<uint32_t>(buffer.size()); }
};

int32_t call_export(Export e, int32_t channel, CallArgs& a);

// Calls made so far by the bad-input tests, for the report.
uint64_t& bad_input_calls();

// One open channel of every kind, and a free slot. Only the LPT channel, which
// never reports its number, is channel 0: a channel number in the error-out
// value cannot pass for a cleared one.
class ChannelsOfEveryKind : public ::testing::Test {
protected:
    ChannelsOfEveryKind();
    int32_t channel_of(Kind k) const;
    // The record size of the configuration of kind k (136 when it has none).
    static uint32_t config_size(Kind k);
    // The world's audit in one line; empty when nothing is left open.
    std::string joined_audit() const;

    SimWorld world_;
};

}  // namespace zevr_rel

#endif
