// connection_name.cpp - connection names to kinds, unit numbers and device paths.
#include "core/connection_name.h"

#include <string.h>

#include "core/connection_keywords.h"

namespace zevr {
namespace core {

namespace {

const char kPortDriverDevice[] = "\\\\.\\LPTGATE0";
const char kPortLibraryFile[] = "LPTHELP.DLL";
// Windows opens COM10 and above only through this device-namespace form.
const char kHighComPrefix[] = "\\\\.\\COM";

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A text that is too long is cut to leave room for the terminator. The rest of the buffer is
// zeroed, so no old bytes stay behind the path.
void copy_path(char* out, const char* text) {
    size_t i = 0;
    for (; text[i] && i + 1 < kDevicePathSize; ++i) out[i] = text[i];
    memset(out + i, 0, kDevicePathSize - i);
}

}  // namespace

bool parse_unit_number(const char* text, int32_t* value) {
    while (is_space(*text)) ++text;
    bool negative = false;
    // At most one sign is taken: in "+-5" the next character is no digit, and the parse fails.
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    if (*text < '0' || *text > '9') return false;
    // Accumulate as a negative number so that INT32_MIN fits.
    int64_t magnitude = 0;
    // Stops at the first non-digit and ignores what follows, so "12x" gives 12. Testing the limit
    // after each digit also keeps a long run of digits from overflowing the 64-bit sum.
    for (; *text >= '0' && *text <= '9'; ++text) {
        magnitude = magnitude * 10 + (*text - '0');
        if (magnitude > 2147483648LL) return false;
    }
    if (!negative && magnitude > 2147483647LL) return false;
    *value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

void format_device_path(char* out, size_t size, const char* prefix, int32_t value) {
    char digits[12];
    size_t count = 0;
    // Widened before negating, as -2147483648 has no positive 32-bit counterpart. Digits come out
    // lowest first and are copied in reverse below.
    int64_t rest = value < 0 ? -static_cast<int64_t>(value) : value;
    do {
        digits[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    size_t at = 0;
    for (; prefix[at] && at + 1 < size; ++at) out[at] = prefix[at];
    if (value < 0 && at + 1 < size) out[at++] = '-';
    while (count > 0 && at + 1 < size) out[at++] = digits[--count];
    memset(out + at, 0, size - at);
}

bool resolve_connection_name(const char* name, int32_t platformKind, ConnectionTarget* target) {
    for (const ConnectionKeyword& keyword : kConnectionKeywords) {
        if (!strstr(name, keyword.text)) continue;
        target->kind = keyword.kind;
        target->claimPort = false;
        target->loadPortLibrary = false;
        if (keyword.unit == UnitRule::kNone) {
            target->loadPortLibrary = platformKind == kPlatform9x40;
            target->claimPort = !target->loadPortLibrary;
            copy_path(target->devicePath, target->loadPortLibrary ? kPortLibraryFile : kPortDriverDevice);
            return true;
        }
        // The name holds the keyword, so it is at least as long as the offset.
        int32_t unit = 0;
        if (!parse_unit_number(name + strlen(keyword.text), &unit)) return false;
        if (keyword.unit == UnitRule::kPlusOne) {
            if (unit == INT32_MAX) return false;
            ++unit;
        }
        const char* prefix = keyword.pathPrefix;
        if (keyword.kind == kSerial && unit >= 10) prefix = kHighComPrefix;
        format_device_path(target->devicePath, kDevicePathSize, prefix, unit);
        return true;
    }
    return false;
}

bool is_usb_pipe_path(const char* path) {
    if (strnlen(path, kDevicePathSize) == kDevicePathSize) return false;
    for (const ConnectionKeyword& keyword : kConnectionKeywords) {
        if (keyword.kind != kUsbPipe) continue;
        const size_t prefixLength = strlen(keyword.pathPrefix);
        int32_t unit = 0;
        if (strncmp(path, keyword.pathPrefix, prefixLength) != 0 || !parse_unit_number(path + prefixLength, &unit))
            continue;
        char formatted[kDevicePathSize];
        format_device_path(formatted, sizeof(formatted), keyword.pathPrefix, unit);
        if (strcmp(formatted, path) == 0) return true;
    }
    return false;
}

}  // namespace core
}  // namespace zevr
