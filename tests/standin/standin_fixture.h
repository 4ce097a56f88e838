// standin_fixture.h - what the stand-in's own tests share: a stand-in reset
// before and after each test, and opening a registered path as the library
// opens its devices.
#ifndef ZEVR_TESTS_STANDIN_FIXTURE_H
#define ZEVR_TESTS_STANDIN_FIXTURE_H

#include <gtest/gtest.h>
#include <stdint.h>
#include <sys/wait.h>

#include "device_paths.h"
#include "platform/platform.h"
#include "standin/stand_in.h"

namespace zevr {
namespace standin_test {

namespace pf = platform;
namespace si = standin;
using si::Call;
using zevr_test::kSecondUsbToolPath;
using zevr_test::kUsbToolPath;

// The library's name for the region; the tests' own names override what it stands for.
constexpr const char kRegion[] = "StandInTest";
constexpr uint32_t kReadWrite = 0xC0000000u;
constexpr uint32_t kOpenExisting = 3;

inline pf::Handle open_path(const char* path, uint32_t shareMode = 3) {
    return pf::create_file(path, kReadWrite, shareMode, kOpenExisting, 0x80);
}

// The exit status of a child that ended normally, else -1.
inline int exit_code(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class StandIn : public ::testing::Test {
protected:
    void SetUp() override { si::reset(); }
    void TearDown() override { si::reset(); }
};

}  // namespace standin_test
}  // namespace zevr

#endif
