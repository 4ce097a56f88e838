// autoload.cpp - makes a host program load the library the way the system
// loader loads the DLL: attach before main, detach at exit.
//
// Linked into host programs that stand for separate users of the library
// (command-line tool, demo, the child processes of multi-process tests).
// Unit tests link without it and attach themselves after setting up the
// stand-in. The stand-in's state is constant-initialised, so it is ready
// before this runs.
#include "core/process_attach.h"

namespace {

// What the loader would pass as the library's module handle.
constexpr zevr::platform::Handle kHostModule = 0x00400000u;

__attribute__((constructor)) void attach_library() { zevr::core::process_attach(kHostModule); }

__attribute__((destructor)) void detach_library() { zevr::core::process_detach(); }

}  // namespace
