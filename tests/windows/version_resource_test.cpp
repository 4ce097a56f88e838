// version_resource_test.cpp - the version information that Explorer and
// installers read from ZEVRLINK.DLL.
#include <string>
#include <vector>

#include "zevr_dll.h"

// Gets the path of the loaded DLL from its module handle, reads that file's version resource into
// a buffer, then checks the fixed numeric block and the named strings. What VerQueryValueA returns
// points into the buffer, which must therefore outlive both.
TEST_F(ZevrTest, VersionResourceNamesRelease222) {
    char path[MAX_PATH];
    ASSERT_NE(GetModuleFileNameA(zevr().module, path, sizeof path), 0u);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    ASSERT_NE(size, 0u) << "no version resource, error " << GetLastError();
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, data.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    // MAKELONG takes the low word first: MAKELONG(40, 1) is 0x00010028, major 1 over minor 40.
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(40, 1));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(222, 0));
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(40, 1));
    EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(222, 0));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    auto text = [&](const char* name) {
        char* value = nullptr;
        UINT chars = 0;
        std::string key = std::string("\\StringFileInfo\\040904E4\\") + name;
        if (!VerQueryValueA(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &chars)) {
            // A missing string becomes a visible value, so the comparison fails by name and the
            // remaining ones still run.
            return std::string("<missing>");
        }
        return std::string(value);
    };
    EXPECT_EQ(text("FileVersion"), "1.40.00 (222)");
    EXPECT_EQ(text("ProductName"), "ZEVRLINK");
    EXPECT_EQ(text("OriginalFilename"), "ZEVRLINK.DLL");
}
