// trace_calls.h - what a trace record says about each export: its number in
// the record and the meaning of the argument words it fills. Shared by the
// recorder in the library and the programs that show the records.
#ifndef ZEVR_TRACE_TRACE_CALLS_H
#define ZEVR_TRACE_TRACE_CALLS_H

#include <stdint.h>

#include "exports.h"

namespace zevr {
namespace trace {

// A call's number is its row's place in exports.h, from 1.
enum TraceCall : uint16_t {
    kCallNone = 0,
#define ZEVR_TRACE_CALL(Name, result, member, parameters, arguments) kCall##Name,
    ZEVR_EXPORTS(ZEVR_TRACE_CALL)
#undef ZEVR_TRACE_CALL
        kCallEnd,
};

// Argument words of a record (TraceRecord::args).
constexpr uint32_t kArgLength = 0;   // byte count; the option byte of an open; the request of a control
constexpr uint32_t kArgAddress = 1;  // target address; the port address; the value of a serial control
constexpr uint32_t kArgUnit = 2;     // unit size of a framed transfer
constexpr uint32_t kArgRequest = 3;  // the serial request of a command write

struct CallDescription {
    const char* name;     // the export's name
    const char* args[4];  // the name of each argument word, null when unused
    bool takesChannel;
    uint8_t signedArgs;  // a bit for each word the export takes as an int32_t
};

constexpr uint8_t signed_word(uint32_t word) { return static_cast<uint8_t>(1u << word); }

// The argument words of each call; the export's name comes from exports.h.
// Calls with the same words keep a case each: the switch is the table, and
// -Wall names an export whose case is missing.
// NOLINTBEGIN(bugprone-branch-clone)
constexpr CallDescription call_words(TraceCall call) {
    switch (call) {
    case kCallNone:
    case kCallEnd: break;
    case kCallOpen: return {nullptr, {"options", nullptr, nullptr, nullptr}, false, 0};
    case kCallClose: return {nullptr, {nullptr, nullptr, nullptr, nullptr}, true, 0};
    case kCallInfo: return {nullptr, {"length", nullptr, nullptr, nullptr}, false, signed_word(kArgLength)};
    case kCallWriteCommand: return {nullptr, {"length", nullptr, nullptr, "request"}, true, signed_word(kArgRequest)};
    case kCallWriteData: return {nullptr, {"length", "port", nullptr, nullptr}, true, 0};
    case kCallReadData: return {nullptr, {"length", "port", nullptr, nullptr}, true, 0};
    case kCallReadStatus: return {nullptr, {"length", nullptr, nullptr, nullptr}, true, 0};
    case kCallSendData: return {nullptr, {"length", "address", "unit", nullptr}, true, 0};
    case kCallReceiveData: return {nullptr, {"length", "address", "unit", nullptr}, true, 0};
    case kCallSendControl: return {nullptr, {"request", "value", nullptr, nullptr}, true, signed_word(kArgLength)};
    case kCallResetTransportChannel: return {nullptr, {nullptr, nullptr, nullptr, nullptr}, true, 0};
    case kCallGetConfig: return {nullptr, {nullptr, nullptr, nullptr, nullptr}, true, 0};
    case kCallSetConfig: return {nullptr, {nullptr, nullptr, nullptr, nullptr}, true, 0};
    }
    return {"", {nullptr, nullptr, nullptr, nullptr}, false, 0};
}
// NOLINTEND(bugprone-branch-clone)

constexpr CallDescription described(TraceCall call, const char* name) {
    CallDescription description = call_words(call);
    description.name = name;
    return description;
}

// Indexed by TraceCall; entry 0 is no call.
constexpr CallDescription kCallDescriptions[kCallEnd] = {call_words(kCallNone),
#define ZEVR_CALL_DESCRIPTION(Name, result, member, parameters, arguments) described(kCall##Name, "ZEVORComm" #Name),
                                                         ZEVR_EXPORTS(ZEVR_CALL_DESCRIPTION)
#undef ZEVR_CALL_DESCRIPTION
};

}  // namespace trace
}  // namespace zevr

#endif
