// region_security_test.cpp - the security descriptor of the shared region's
// mapping, read back from the object the DLL created: access for the user's
// own SID and nobody else's, and a medium integrity label with the
// no-write-up policy, so that every process of the user, elevated or not,
// opens the same region.
#include <windows.h>

#include <aclapi.h>

#include <vector>

#include "shared_table_view.h"
#include "zevr_dll.h"

namespace {

// The SID of this process's user, in a buffer of its own.
std::vector<BYTE> own_user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    std::vector<BYTE> owner(sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE);
    DWORD size = 0;
    std::vector<BYTE> sid;
    if (GetTokenInformation(token, TokenUser, owner.data(), static_cast<DWORD>(owner.size()), &size)) {
        PSID user = reinterpret_cast<TOKEN_USER*>(owner.data())->User.Sid;
        const BYTE* bytes = static_cast<const BYTE*>(user);
        sid.assign(bytes, bytes + GetLengthSid(user));
    }
    CloseHandle(token);
    return sid;
}

// The ACE's header and the SID that follows its mask, for the allowed-access
// and mandatory-label kinds, which share that layout.
struct AceView {
    BYTE type;
    ACCESS_MASK mask;
    PSID sid;
};

std::vector<AceView> aces_of(PACL list) {
    std::vector<AceView> aces;
    for (DWORD i = 0; list && i < list->AceCount; ++i) {
        void* ace = nullptr;
        if (!GetAce(list, i, &ace)) break;
        ACCESS_ALLOWED_ACE* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        aces.push_back({allowed->Header.AceType, allowed->Mask, &allowed->SidStart});
    }
    return aces;
}

bool is_medium_label(PSID sid) {
    const SID_IDENTIFIER_AUTHORITY label = SECURITY_MANDATORY_LABEL_AUTHORITY;
    return IsValidSid(sid) && memcmp(GetSidIdentifierAuthority(sid), &label, sizeof(label)) == 0 &&
           *GetSidSubAuthorityCount(sid) == 1 && *GetSidSubAuthority(sid, 0) == SECURITY_MANDATORY_MEDIUM_RID;
}

using RegionSecurity = ZevrTest;

}  // namespace

TEST_F(RegionSecurity, TheMappingGrantsTheUserAloneAndIsLabelledMedium) {
    std::vector<BYTE> user = own_user_sid();
    ASSERT_FALSE(user.empty()) << "error " << GetLastError();
    HANDLE mapping = SharedTableView::open_mapping(READ_CONTROL);
    ASSERT_NE(mapping, nullptr) << "error " << GetLastError();
    PACL dacl = nullptr;
    PACL sacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD result =
        GetSecurityInfo(mapping, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION, nullptr,
                        nullptr, &dacl, &sacl, &descriptor);
    CloseHandle(mapping);
    ASSERT_EQ(result, static_cast<DWORD>(ERROR_SUCCESS));

    const std::vector<AceView> granted = aces_of(dacl);
    ASSERT_EQ(granted.size(), 1u) << "the user's own SID, and nobody else";
    EXPECT_EQ(granted[0].type, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_TRUE(EqualSid(granted[0].sid, user.data()));
    EXPECT_EQ(granted[0].mask & FILE_MAP_ALL_ACCESS, static_cast<ACCESS_MASK>(FILE_MAP_ALL_ACCESS));

    const std::vector<AceView> labels = aces_of(sacl);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].type, SYSTEM_MANDATORY_LABEL_ACE_TYPE);
    EXPECT_EQ(labels[0].mask, static_cast<ACCESS_MASK>(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP));
    EXPECT_TRUE(is_medium_label(labels[0].sid));
    LocalFree(descriptor);
}
