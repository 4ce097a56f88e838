// win32_mapping_security.cpp - the shared mapping's security descriptor
// (win32_mapping_security.h), written in the descriptor language and made
// by the system.
//
// ADVAPI32 is loaded for the occasion rather than imported: the library
// imports KERNEL32 alone, and the 9x family and NT 4 lack some of these
// calls. Nearly every program has ADVAPI32 loaded already, so the load
// mostly counts a reference.
#include "platform/win32/win32_mapping_security.h"

#include <sddl.h>
#include <string.h>

namespace zevr {
namespace platform {
namespace win32 {

namespace {

// All of a mapping's rights (FILE_MAP_ALL_ACCESS, spelt out: generic rights
// are not mapped alike everywhere) for the user alone, with no access
// inherited from the namespace, and a medium label that keeps lower levels
// from writing.
constexpr char kDescriptorHead[] = "D:P(A;;0xf001f;;;";
static_assert(FILE_MAP_ALL_ACCESS == 0xf001f, "the rights the descriptor grants");
constexpr char kDescriptorTail[] = ")S:(ML;;NW;;;ME)";

struct SecurityCalls {
    decltype(&OpenProcessToken) openProcessToken;
    decltype(&GetTokenInformation) getTokenInformation;
    decltype(&ConvertSidToStringSidA) sidToText;
    decltype(&ConvertStringSecurityDescriptorToSecurityDescriptorA) textToDescriptor;
};

template <typename Function>
bool look_up(HMODULE module, const char* name, Function* function) {
    *function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return *function != nullptr;
}

bool look_up_all(HMODULE advapi, SecurityCalls* calls) {
    return look_up(advapi, "OpenProcessToken", &calls->openProcessToken) &&
           look_up(advapi, "GetTokenInformation", &calls->getTokenInformation) &&
           look_up(advapi, "ConvertSidToStringSidA", &calls->sidToText) &&
           look_up(advapi, "ConvertStringSecurityDescriptorToSecurityDescriptorA", &calls->textToDescriptor);
}

// The user's SID as text, to be freed with LocalFree; null on failure.
char* user_sid_text(const SecurityCalls& calls) {
    HANDLE token = nullptr;
    if (!calls.openProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return nullptr;
    union {
        TOKEN_USER user;
        // cppcheck-suppress unusedStructMember ; room for the SID the record points into
        BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } owner;
    DWORD size = 0;
    char* text = nullptr;
    if (!calls.getTokenInformation(token, TokenUser, &owner, sizeof(owner), &size) ||
        !calls.sidToText(owner.user.User.Sid, &text))
        text = nullptr;
    CloseHandle(token);
    return text;
}

PSECURITY_DESCRIPTOR descriptor_for(const SecurityCalls& calls, const char* sid) {
    char text[sizeof(kDescriptorHead) + sizeof(kDescriptorTail) + 256];
    const size_t headLength = sizeof(kDescriptorHead) - 1;
    const size_t sidLength = strlen(sid);
    if (headLength + sidLength + sizeof(kDescriptorTail) > sizeof(text)) return nullptr;
    memcpy(text, kDescriptorHead, headLength);
    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the tail copied next ends the text with its NUL
    memcpy(text + headLength, sid, sidLength);
    memcpy(text + headLength + sidLength, kDescriptorTail, sizeof(kDescriptorTail));
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!calls.textToDescriptor(text, SDDL_REVISION_1, &descriptor, nullptr)) return nullptr;
    return descriptor;
}

}  // namespace

PSECURITY_DESCRIPTOR user_mapping_descriptor() {
    HMODULE advapi = LoadLibraryA("ADVAPI32.DLL");
    if (!advapi) return nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SecurityCalls calls;
    if (look_up_all(advapi, &calls)) {
        char* sid = user_sid_text(calls);
        if (sid) {
            descriptor = descriptor_for(calls, sid);
            LocalFree(sid);
        }
    }
    // The descriptor was allocated with LocalAlloc: it stays valid without ADVAPI32.
    FreeLibrary(advapi);
    return descriptor;
}

}  // namespace win32
}  // namespace platform
}  // namespace zevr
