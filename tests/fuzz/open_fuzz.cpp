// open_fuzz.cpp - opens of arbitrary connection names and option bytes, and
// closes of arbitrary channel numbers, with platform calls failing on request.
//
// Input: a flags byte (route, library without its entry), then operations of a byte each plus their arguments. Checked
// after every operation: the result is one the failure tables allow, with
// the error-out value they give, and nothing is open that no channel holds.
#include <stdio.h>
#include <string.h>

#include <string>

#include "core/local_channels.h"
#include "core/process_attach.h"
#include "core/shared_state.h"
#include "fuzz_world.h"
#include "standin/stand_in.h"
#include "zevrlink.h"

namespace {

using namespace zevr_fuzz;
namespace standin = zevr::standin;
namespace core = zevr::core;

constexpr int kMaxOperations = 96;
constexpr int kExtraLpts = 48;  // LPT2.. so that the table can fill up

const char* const kNames[] = {
    "serial-0",
    "serial-9",
    "tovusb-0",
    "rixusb-0",
    "kalmusb-0",
    "nepusb-0",
    "tovparallel",
    "parallel-0",
    "wexusb-0",
    "xserial-3",
    "tovparallel-1",
    "serial- 0",
    "tovusb-",
    "serial-2147483647",
    "parallel-2147483647",
    "tovusb--2147483648",
    "wexusb-0x",
    "serial-+0",
    "",
};
const standin::Call kFaultable[] = {standin::Call::CreateFile,      standin::Call::CloseHandle,
                                    standin::Call::DeviceIoControl, standin::Call::LoadLibrary,
                                    standin::Call::GetProcAddress,  standin::Call::FreeLibrary};

void check_open(int32_t result, bool withErrorOut, uint32_t error) {
    const bool failed = result == ZEVR_ERR_OPEN || result == ZEVR_ERR_CLAIM;
    const bool refused = result == ZEVR_ERR_NO_SLOT || result == ZEVR_ERR_NAME_OR_KIND || result == ZEVR_ERR_BUSY;
    check((result >= 0 && result < core::kChannelCount) || failed || refused, "open result", result);
    if (withErrorOut) check(failed ? error != 0 : error == 0, "open error-out", result, error);
    if (result >= 0) {
        const uint64_t claim = core::load_claim(core::shared().channels[result]);
        check(core::claim_owner(claim) == core::self().id, "opened slot not ours", result);
        check(core::local_kind(core::local_channel(result)) == core::claim_kind(claim), "local kind", result);
    }
}

void open_name(const char* name, FuzzInput& in) {
    const uint8_t optionByte = in.u8();
    const bool withOptions = optionByte & 0x80;
    const bool withErrorOut = !(optionByte & 0x40);
    Block options(1, !withOptions);
    if (withOptions) options.data[0] = static_cast<uint8_t>(optionByte & 0x3F) | (in.u8() & 1);
    uint32_t error = 0xDEADBEEF;
    const int32_t result = ZEVORCommOpen(name, options.data, withErrorOut ? &error : nullptr);
    check_open(result, withErrorOut, error);
}

void operate(FuzzInput& in, zevr_rel::Devices& devices) {
    switch (in.u8() % 6) {
    case 0: {  // any bytes as a name, in a block just long enough for them and the terminator
        const uint8_t length = in.u8();
        if (length == 0xFF) return open_name(nullptr, in);
        const std::vector<uint8_t> text = in.bytes(length % 64);
        Block name(text.size() + 1, false);
        copy_bytes(name.data, text);
        name.data[text.size()] = 0;
        return open_name(reinterpret_cast<const char*>(name.data), in);
    }
    case 1: return open_name(kNames[in.u8() % (sizeof(kNames) / sizeof(kNames[0]))], in);
    case 2: {
        const std::string name = "parallel-" + std::to_string(in.u8() % (kExtraLpts + 4));
        return open_name(name.c_str(), in);
    }
    case 3: {  // a close of any small number, or an extreme one
        const uint8_t pick = in.u8();
        const int32_t channel = pick == 0xFF ? INT32_MIN : pick == 0xFE ? INT32_MAX : static_cast<int8_t>(pick);
        const bool withErrorOut = in.flag();
        uint32_t error = 0xDEADBEEF;
        const int32_t result = ZEVORCommClose(channel, nullptr, withErrorOut ? &error : nullptr);
        check(result == 0 || result == ZEVR_ERR_CHANNEL || result == ZEVR_ERR_CLOSE, "close result", result);
        if (withErrorOut) check((result == ZEVR_ERR_CLOSE) == (error != 0), "close error-out", result, error);
        return;
    }
    case 4: {
        const standin::Call call = kFaultable[in.u8() % (sizeof(kFaultable) / sizeof(kFaultable[0]))];
        const uint32_t error = 1u + in.u8();
        const uint32_t count = 1u + in.u8() % 3;
        standin::fail(call, error, count, in.u8() % 4);
        return;
    }
    default: standin::hold_by_other_program(devices.line, in.flag()); return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint8_t flags = in.u8();
    WorldShape shape;
    shape.extraLpts = kExtraLpts;
    World world = fresh_world(flags & 1 ? zevr_rel::Route::Library : zevr_rel::Route::Driver, shape);
    if (flags & 2) standin::set_port_library_entry(false);
    for (int operation = 0; operation < kMaxOperations && !in.done(); ++operation) {
        operate(in, world.devices);
        const char* problem = audit_problem();
        if (problem) fprintf(stderr, "after operation %d: %s\n", operation, problem);
        check(!problem, "handle, library or slot not accounted for");
    }
    finish_input();
    return 0;
}
