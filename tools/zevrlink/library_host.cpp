// library_host.cpp - the host build's library is linked in; loading it is
// its attach, as the system loader's load of the DLL would be, undone at exit.
#include <stdlib.h>

#include "core/process_attach.h"
#include "library.h"

namespace {

// What the loader would pass as the library's module handle.
constexpr zevr::platform::Handle kHostModule = 0x00400000u;

bool g_loaded = false;

void unload() { zevr::core::process_detach(); }

}  // namespace

namespace cli {

bool load_library(std::string* /*reason*/) {
    if (g_loaded) return true;
    zevr::core::process_attach(kHostModule);
    atexit(unload);
    g_loaded = true;
    return true;
}

}  // namespace cli
