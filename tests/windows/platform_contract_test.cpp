// platform_contract_test.cpp - the Win32 platform calls, linked in directly,
// refuse the null pointers platform.h does not allow as the stand-in does:
// with 87, before the system sees them, moving and storing nothing.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "null_pointer_cases.h"
#include "platform/platform.h"

namespace {

namespace pf = zevr::platform;
using zevr_test::kErrorInvalidParameter;

class Win32Platform : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[MAX_PATH], name[MAX_PATH];
        ASSERT_NE(GetTempPathA(sizeof folder, folder), 0u);
        ASSERT_NE(GetTempFileNameA(folder, "zvp", 0, name), 0u);
        path_ = name;
        file_ = pf::create_file(name, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
        ASSERT_NE(file_, pf::kInvalidHandle);
    }
    void TearDown() override {
        if (file_ != pf::kInvalidHandle) pf::close_handle(file_);
        DeleteFileA(path_.c_str());
    }
    HANDLE native() const { return reinterpret_cast<HANDLE>(file_); }

    std::string path_;
    pf::Handle file_ = pf::kInvalidHandle;
};

TEST_F(Win32Platform, RequiredPointersThatAreNullFailWith87AndStoreNothing) {
    // A file, a handle that is not open, and no handle at all: the answer is
    // the same, so the handle was never looked at.
    const pf::Handle closed = 0x7FF0;
    for (pf::Handle handle : {file_, closed, pf::kInvalidHandle}) {
        zevr_test::NullPointerTargets targets;
        for (const zevr_test::NullPointerCase& c : zevr_test::null_pointer_cases(&targets)) {
            SCOPED_TRACE(c.what);
            SetLastError(0);
            EXPECT_FALSE(c.call(handle));
            EXPECT_EQ(pf::last_error(), kErrorInvalidParameter);
        }
        const zevr_test::NullPointerTargets untouched;
        EXPECT_EQ(targets.byte, untouched.byte);
        EXPECT_EQ(targets.count, untouched.count);
    }
    // Nothing reached the file either way.
    EXPECT_EQ(GetFileSize(native(), nullptr), 0u);
}

TEST_F(Win32Platform, ANullCountMovesNoByte) {
    uint32_t done = 0;
    ASSERT_TRUE(pf::write_file(file_, "ab", 2, &done));
    EXPECT_EQ(done, 2u);
    ASSERT_EQ(SetFilePointer(native(), 0, nullptr, FILE_BEGIN), 0u);
    uint8_t byte = 0;
    EXPECT_FALSE(pf::read_file(file_, &byte, 1, nullptr));
    EXPECT_FALSE(pf::write_file(file_, "z", 1, nullptr));
    ASSERT_TRUE(pf::read_file(file_, &byte, 1, &done));
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(byte, 'a');  // the refused read took nothing, the refused write wrote nothing
    EXPECT_EQ(GetFileSize(native(), nullptr), 2u);
}

}  // namespace
