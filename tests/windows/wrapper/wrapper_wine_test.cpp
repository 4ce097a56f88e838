// zevrlink.hpp through ZEVRLINK.DLL under Wine: the cases shared with the
// host tests, against the test driver's tool behind tovusb-0. The program
// links with the import library, as a C++ program that ships with the DLL.
#include <windows.h>

#include <gtest/gtest.h>

#include "wrapper_cases.h"
#include "zevrsim_control.h"

namespace {

class CppWrapperWine : public ::testing::Test {
protected:
    void SetUp() override {
        control_ = zevrsim_open();
        ASSERT_NE(control_, INVALID_HANDLE_VALUE) << "the test driver is not running (error " << GetLastError() << ")";
        ASSERT_EQ(zevrsim_reset(control_), 0u);
    }
    void TearDown() override {
        if (control_ != INVALID_HANDLE_VALUE) CloseHandle(control_);
    }
    zevr_test::WrapperWorld world() {
        HANDLE control = control_;
        return zevr_test::WrapperWorld{
            "tovusb-0", "kalmusb-1", ERROR_FILE_NOT_FOUND,
            [control](uint32_t count, uint32_t error) {
                ASSERT_EQ(zevrsim_fail(control, ZEVRSIM_USBQA_0, ZEVRSIM_OP_WRITE, count, error), 0u);
            },
            [control](uint32_t bytes) {
                ASSERT_EQ(zevrsim_short(control, ZEVRSIM_USBQA_0, ZEVRSIM_OP_READ, 1, bytes), 0u);
            }};
    }
    HANDLE control_ = INVALID_HANDLE_VALUE;
};

TEST_F(CppWrapperWine, RoundTrip) { zevr_test::wrapper_round_trip(world()); }
TEST_F(CppWrapperWine, Errors) { zevr_test::wrapper_errors(world()); }
TEST_F(CppWrapperWine, Ownership) { zevr_test::wrapper_ownership(world()); }
TEST_F(CppWrapperWine, ControlAndConfig) { zevr_test::wrapper_control_and_config(world()); }

}  // namespace
