// library_host.cpp - the host build's library is linked in; loading it is
// its attach, as the system loader's load of the DLL would be, undone at exit.
// With ZEVR_SIM_LOAD_ERROR set to a system error value, the load fails with
// it instead, as a DLL that cannot be loaded makes the Windows build fail.
#include <stdlib.h>

#include "core/process_attach.h"
#include "library.h"
#include "result_text.h"

namespace {

// What the loader would pass as the library's module handle.
constexpr zevr::platform::Handle kHostModule = 0x00400000u;

bool g_loaded = false;

void unload() { zevr::core::process_detach(); }

}  // namespace

namespace cli {

bool load_library(std::string* reason) {
    if (g_loaded) return true;
    const char* failure = getenv("ZEVR_SIM_LOAD_ERROR");
    if (failure && failure[0]) {
        const uint32_t error = static_cast<uint32_t>(strtoul(failure, nullptr, 0));
        *reason = "cannot load the library (ZEVR_SIM_LOAD_ERROR): system error " + std::to_string(error) + ": " +
                  system_error_text(error, "ZEVRLINK.DLL");
        return false;
    }
    zevr::core::process_attach(kHostModule);
    atexit(unload);
    g_loaded = true;
    return true;
}

}  // namespace cli
