// version_resource_test.cpp - the version information that Explorer and
// installers read from ZEVRLINK.DLL and zevrlink.exe: the release, the names,
// and the maker and copyright of the licence.
#include <string>
#include <vector>

#include "tool_run.h"
#include "zevr_dll.h"

namespace {

// An image's version resource, read as Explorer reads it.
class VersionInfo {
public:
    explicit VersionInfo(const std::string& path) {
        DWORD ignored = 0;
        DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        if (size == 0) return;
        data_.resize(size);
        if (!GetFileVersionInfoA(path.c_str(), 0, size, data_.data())) data_.clear();
    }
    bool present() const { return !data_.empty(); }
    const VS_FIXEDFILEINFO* fixed() const {
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(data_.data(), "\\", reinterpret_cast<void**>(&fixed), &length)) return nullptr;
        return fixed;
    }
    std::string text(const char* name) const {
        char* value = nullptr;
        UINT chars = 0;
        std::string key = std::string("\\StringFileInfo\\040904E4\\") + name;
        if (!VerQueryValueA(data_.data(), key.c_str(), reinterpret_cast<void**>(&value), &chars)) {
            return "<missing>";
        }
        return std::string(value);
    }

private:
    std::vector<char> data_;
};

// What both images say alike: release 1.40.0.222, and the licence's holder.
void expect_release_222(const VersionInfo& info, DWORD fileType) {
    const VS_FIXEDFILEINFO* fixed = info.fixed();
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(40, 1));
    EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(222, 0));
    EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(40, 1));
    EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(222, 0));
    EXPECT_EQ(fixed->dwFileType, fileType);
    EXPECT_EQ(info.text("FileVersion"), "1.40.00 (222)");
    EXPECT_EQ(info.text("ProductName"), "ZEVRLINK");
    EXPECT_EQ(info.text("CompanyName"), "The ZEVRLINK authors");
    EXPECT_EQ(info.text("LegalCopyright"), "Copyright (c) 2027 The ZEVRLINK authors");
}

}  // namespace

TEST_F(ZevrTest, VersionResourceNamesRelease222) {
    char path[MAX_PATH];
    ASSERT_NE(GetModuleFileNameA(zevr().module, path, sizeof path), 0u);
    VersionInfo info(path);
    ASSERT_TRUE(info.present()) << "no version resource in " << path << ", error " << GetLastError();
    expect_release_222(info, VFT_DLL);
    EXPECT_EQ(info.text("OriginalFilename"), "ZEVRLINK.DLL");
}

TEST(ToolVersionResource, NamesRelease222) {
    ASSERT_FALSE(zevrlink_program().empty()) << "give the test --zevrlink=PATH";
    VersionInfo info(zevrlink_program());
    ASSERT_TRUE(info.present()) << "no version resource in " << zevrlink_program() << ", error " << GetLastError();
    expect_release_222(info, VFT_APP);
    EXPECT_EQ(info.text("OriginalFilename"), "zevrlink.exe");
}
