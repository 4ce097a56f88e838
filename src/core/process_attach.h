// process_attach.h - the library's load and unload work, called by the
// platform's loader entry (DllMain) or by a host program's start-up code.
#ifndef ZEVR_CORE_PROCESS_ATTACH_H
#define ZEVR_CORE_PROCESS_ATTACH_H

#include "platform/platform.h"
#include "platform/port_request.h"

namespace zevr {
namespace core {

// Load: maps the shared region and joins it, waiting up to 5 s for a
// process that initialises it. A process that could not join (no mapping, or
// the initialiser still at work) runs on the initial contents of its own and
// holds no channel until an open joins.
void process_attach(platform::Handle module);
void process_detach();
// Whether this process uses the shared table; if not, one more try, with a
// short wait for a running initialiser. False with the reason in *error: the
// mapping's system error, or 1460 (ERROR_TIMEOUT) while the region's
// initialiser runs and has not finished.
bool join_at_open(uint32_t* error);

// This process as recorded in the slots it takes.
const platform::ProcessIdentity& self();
// The start tag of its start time (platform/start_tag.h).
uint32_t self_tag();
// A claim of this process: the kind with its id and start tag.
uint64_t own_claim(int32_t kind);

// The platform class this process decided from its own version query at
// attach. The region's platformKind is the first attach's; any process can
// write it, so routes are chosen by this one.
int32_t process_platform_kind();
// The route of this process's port requests, by that class.
platform::PortRoute port_route();

}  // namespace core
}  // namespace zevr

#endif
