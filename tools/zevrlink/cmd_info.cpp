// cmd_info.cpp - the library's identification.
#include "commands.h"
#include "zevrlink.h"

namespace cli {

// Asks the library for its identification, passing the buffer's size along with it, and prints the
// text or reports the failed call.
int run_info(Invocation& inv) {
    Output& out = *inv.out;
    char text[64] = {};
    int32_t length = sizeof text;
    int32_t result = ZEVORCommInfo(text, &length);
    if (result < 0) return out.fail_call("ZEVORCommInfo", result, 0);
    out.say("%s", text);
    out.result().set("identification", Json::string(text));
    return kExitOk;
}

}  // namespace cli
