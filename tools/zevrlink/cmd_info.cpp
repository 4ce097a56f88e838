// cmd_info.cpp - the library's identification.
#include <string.h>

#include "commands.h"
#include "utf8.h"
#include "zevrlink.h"

namespace cli {

bool library_identification(Output& out, std::string* text) {
    char identification[64] = {};
    int32_t length = sizeof identification;
    int32_t result = ZEVORCommInfo(identification, &length);
    if (result < 0) {
        out.fail_call("ZEVORCommInfo", result, 0);
        return false;
    }
    // The text of whatever DLL answered: shown printable.
    *text = escape_controls(std::string(identification, strnlen(identification, sizeof identification)));
    return true;
}

int run_info(Invocation& inv) {
    Output& out = *inv.out;
    std::string text;
    if (!library_identification(out, &text)) return kExitFailed;
    out.say("%s", text.c_str());
    out.result().set("identification", Json::string(text));
    return kExitOk;
}

}  // namespace cli
