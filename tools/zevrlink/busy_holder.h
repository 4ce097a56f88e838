// busy_holder.h - who holds the device that an open found busy, read from the
// library's region as status reads it.
#ifndef ZEVRLINK_CLI_BUSY_HOLDER_H
#define ZEVRLINK_CLI_BUSY_HOLDER_H

#include <string>

#include "output.h"

namespace cli {

// Under the failure of ZEVORCommOpen(name) with ZEVR_ERR_BUSY: a line per
// slot of name's device ("held by PROGRAM, process PID (started ...), as
// channel N"), and "holders" in the JSON error. Nothing when the region
// cannot be read or names no holder of that device.
void report_busy_holder(Output& out, const std::string& name);

}  // namespace cli

#endif
