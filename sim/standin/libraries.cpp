// libraries.cpp - division 3 of platform.h on the stand-in: the port access
// library, its one entry, and the requests that reach its port model.
#include <string.h>

#include "standin/kernel.h"

namespace zevr {
namespace standin {

namespace {

bool is_port_library(const char* file) {
    return file && g_kernel.library.present && strcmp(file, kPortLibraryFile) == 0;
}

bool loaded(platform::Handle module) {
    return module == kPortLibraryModule && g_kernel.library.present && g_kernel.library.loads > 0;
}

// The entry "QXW95DevIoControl": the same requests as the port driver, with
// no handle. A call after the library was freed would crash a real program;
// here it fails with 1 and stays in the record for the test to see.
int32_t port_library_entry(uint32_t code, void* input, uint32_t inputSize, void* output, uint32_t outputSize,
                           uint32_t* returned) {
    CallScope scope(Call::PortEntry, kPortLibraryModule, kPortLibraryFile);
    CallEntry& entry = scope.entry();
    record_request(entry, code, input, inputSize, output, outputSize, returned);
    if (returned) *returned = 0;
    bool ok = scope.run(false, [&](RunningCall& call) {
        if (!loaded(kPortLibraryModule)) {
            ++g_kernel.unknownHandleCalls;  // an entry of a library that was freed
            return call.fail(kErrorInvalidFunction);
        }
        uint32_t error = 0;
        uint32_t count = 0;
        bool done =
            sim_port_request(g_kernel.library.port, code, input, inputSize, output, outputSize, &count, &error) != 0;
        if (returned) *returned = count;
        entry.count = count;
        snapshot(entry.bufferAfter, &entry.bufferAfterSize, output, outputSize);
        return done ? call.succeed() : call.fail(error);
    });
    return ok ? 1 : 0;
}

}  // namespace

}  // namespace standin

namespace platform {

using standin::Call;
using standin::CallScope;
using standin::g_kernel;
using standin::RunningCall;

Handle load_library(const char* file) {
    CallScope scope(Call::LoadLibrary, 0, file);
    return scope.run(Handle{0}, [&](RunningCall& call) -> Handle {
        if (!standin::is_port_library(file)) {
            call.fail(file ? standin::kErrorModNotFound : standin::kErrorInvalidParameter);
            return 0;
        }
        ++g_kernel.library.loads;
        call.entry().handle = standin::kPortLibraryModule;
        call.succeed(standin::kPortLibraryModule);
        return standin::kPortLibraryModule;
    });
}

PortEntry get_port_entry(Handle module, const char* name) {
    CallScope scope(Call::GetProcAddress, module, name);
    return scope.run(PortEntry{nullptr}, [&](RunningCall& call) -> PortEntry {
        if (!standin::loaded(module)) {
            standin::refuse_unknown_handle(call);
            return nullptr;
        }
        if (!g_kernel.library.hasEntry || !name || strcmp(name, standin::kPortEntryName) != 0) {
            call.fail(standin::kErrorProcNotFound);
            return nullptr;
        }
        PortEntry entry = standin::port_library_entry;
        call.succeed(reinterpret_cast<uintptr_t>(entry));
        return entry;
    });
}

bool free_library(Handle module) {
    CallScope scope(Call::FreeLibrary, module, standin::kPortLibraryFile);
    return scope.run_releasing([&](RunningCall& call) {
        if (!standin::loaded(module)) return standin::refuse_unknown_handle(call);
        --g_kernel.library.loads;
        return call.succeed();
    });
}

}  // namespace platform
}  // namespace zevr
