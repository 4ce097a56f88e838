// win32_mapping_security.h - the security descriptor the shared mapping is
// created with: access for the user's own SID, and a medium integrity label
// whose policy keeps lower levels from writing. Every process of the user,
// elevated or not, can then open the region; a default descriptor would
// shut out the other kind (an elevated creator's grants its administrators,
// not the user).
#ifndef ZEVR_WIN32_MAPPING_SECURITY_H
#define ZEVR_WIN32_MAPPING_SECURITY_H

#include <windows.h>

namespace zevr {
namespace platform {
namespace win32 {

// The descriptor, to be freed with LocalFree; null where the system has none
// to give (the 9x family, NT 4) or any step fails: the mapping then takes
// the default one.
PSECURITY_DESCRIPTOR user_mapping_descriptor();

}  // namespace win32
}  // namespace platform
}  // namespace zevr

#endif  // ZEVR_WIN32_MAPPING_SECURITY_H
