// exports_test.cpp - the DLL's entries as a caller finds and calls them: by
// name, and on 32-bit Windows with the caller removing the arguments (DllMain
// alone removing its own). 64-bit Windows has one convention, in which the
// caller always owns the arguments: there the same calls check the results and
// the argument places only.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "stack_probe.h"
#include "zevr_dll.h"

namespace {

uintptr_t arg(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }
uintptr_t arg(int32_t value) { return static_cast<uint32_t>(value); }

void note_unmeasured_stack() {
    if (!kProbeMeasuresStack) {
        std::printf(
            "note: 64-bit build, one calling convention: the stack balance is not "
            "measured, only results and argument places\n");
    }
}

}  // namespace

TEST(Exports, EveryEntryResolvesByItsPlainName) {
    HMODULE module = zevr().module;
    ASSERT_NE(module, nullptr);
    for (const char* name : kZevrExportNames) {
        EXPECT_NE(GetProcAddress(module, name), nullptr) << name;
    }
}

// Every call is one that returns at once (a bad channel number, an unknown
// name, a missing pointer), so nothing is opened. The error-out value is the
// last argument: finding it cleared shows the arguments were read where a
// C caller put them.
TEST_F(ZevrTest, CallerRemovesTheArgumentsOfEveryFunction) {
    struct Case {
        const char* name;
        const void* entry;
        std::vector<uintptr_t> args;
        int32_t result;
    };
    uint32_t errorOut = 0;
    int32_t length = 36;
    const uintptr_t err = arg(&errorOut);
    const ZevrDll& d = zevr();
    auto entry = [](auto function) { return reinterpret_cast<const void*>(function); };
    const Case cases[] = {
        {"Open", entry(d.open), {arg("no-keyword"), 0, err}, ZEVR_ERR_NAME_OR_KIND},
        {"Close", entry(d.close), {arg(-1), 0, err}, ZEVR_ERR_CHANNEL},
        {"Info", entry(d.info), {0, arg(&length)}, ZEVR_ERR_NULL_POINTER},
        {"WriteCommand", entry(d.writeCommand), {arg(50), 0, 0, 0, err}, ZEVR_ERR_CHANNEL},
        {"WriteData", entry(d.writeData), {arg(50), 0, 0, 0, err}, ZEVR_ERR_CHANNEL},
        {"ReadData", entry(d.readData), {arg(50), 0, 0, 0, err}, ZEVR_ERR_CHANNEL},
        {"ReadStatus", entry(d.readStatus), {arg(50), 0, 0, 0, err}, ZEVR_ERR_CHANNEL},
        {"SendData", entry(d.sendData), {arg(-1), 0, 0, 0, 0, 0, 0, 0, err}, ZEVR_ERR_CHANNEL},
        {"ReceiveData", entry(d.receiveData), {arg(-1), 0, 0, 0, 0, 0, 0, 0, err}, ZEVR_ERR_CHANNEL},
        {"SendControl", entry(d.sendControl), {arg(-1), 0, 0, 0, 0, 0, err}, ZEVR_ERR_CHANNEL},
        {"ResetTransportChannel", entry(d.resetTransportChannel), {arg(-1), 0, err}, ZEVR_ERR_CHANNEL},
        {"GetConfig", entry(d.getConfig), {arg(50), 0, 0, 0, err}, ZEVR_ERR_CHANNEL},
        {"SetConfig", entry(d.setConfig), {arg(50), 0, 0, 0, err}, ZEVR_ERR_CHANNEL},
    };
    note_unmeasured_stack();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errorOut = 0xDEADBEEF;
        StackProbe probe = probe_call(c.entry, c.args.data(), static_cast<uint32_t>(c.args.size()));
        EXPECT_EQ(probe.result, c.result);
        // The arguments are still on the stack: the callee left them to us.
        if (kProbeMeasuresStack) {
            EXPECT_EQ(probe.spBefore - probe.spAfter, 4 * c.args.size());
        }
        if (c.args.back() == err) {
            EXPECT_EQ(errorOut, 0u);
        }
    }
}

TEST_F(ZevrTest, DllMainRemovesItsOwnArguments) {
    // A thread attach changes nothing.
    const uintptr_t args[] = {arg(zevr().module), DLL_THREAD_ATTACH, 0};
    note_unmeasured_stack();
    StackProbe probe = probe_call(reinterpret_cast<const void*>(zevr().dllMain), args, 3);
    EXPECT_EQ(probe.result, TRUE);
    if (kProbeMeasuresStack) {
        EXPECT_EQ(probe.spBefore, probe.spAfter);
    }
}
