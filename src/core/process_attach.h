// process_attach.h - the library's load and unload work, called by the
// platform's loader entry (DllMain) or by a host program's start-up code.
#ifndef ZEVR_CORE_PROCESS_ATTACH_H
#define ZEVR_CORE_PROCESS_ATTACH_H

#include "platform/platform.h"

namespace zevr {
namespace core {

void process_attach(platform::Handle module);
void process_detach();

// This process as recorded in the slots it takes.
const platform::ProcessIdentity& self();

}  // namespace core
}  // namespace zevr

#endif
