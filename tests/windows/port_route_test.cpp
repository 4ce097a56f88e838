// port_route_test.cpp - two programs that Wine presents as different Windows
// versions, one as Windows 95 and one as the default NT, share the channel
// table: each sends its port requests by its own version (the port access
// library on Windows 95, the port driver elsewhere), whichever loaded the
// library first; the table keeps the first one's platform class.
//
// The default run starts the Windows 95 copy (win95/ beside the program); the
// Windows 95 run starts the default program (one folder up).
#include <sstream>
#include <string>

#include "child_process.h"
#include "driver_fixture.h"
#include "port_backend.h"
#include "shared_table_view.h"

namespace {

constexpr int32_t kPlatform9x40 = 0;

bool running_as_windows_95() {
    OSVERSIONINFOA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS &&
           version.dwMajorVersion == 4 && version.dwMinorVersion == 0;
}

// Opens "tovparallel" here, writes a byte, closes; the write's result.
int32_t write_a_byte_here() {
    InFolder in("lpthelp");
    Channel channel("tovparallel");
    EXPECT_GE(channel.number, 0) << "error " << channel.error;
    const uint16_t port = 0x378;
    return zevr().writeData(channel.number, &port, "A", 1, nullptr);
}

using PortRoutes = DriverTest;

}  // namespace

TEST_F(PortRoutes, EachProgramRoutesByItsOwnVersion) {
    const SharedTableView table;
    ASSERT_TRUE(table.ok()) << "the library's region is not there, error " << GetLastError();
    const bool here95 = running_as_windows_95();
    const int32_t firstKind = table.platform_kind();
    EXPECT_EQ(firstKind == kPlatform9x40, here95) << "this program loaded the library first";
    const std::string other =
        program_folder() + (here95 ? "\\..\\zevr_wine_tests.exe" : "\\win95\\zevr_wine_tests_win95.exe");

    // The requests that reach the port driver: the claim and the byte on the
    // driver route, none on the library route.
    const uint32_t before = port_state().requests;
    EXPECT_EQ(write_a_byte_here(), 1);
    EXPECT_EQ(port_state().requests - before, here95 ? 0u : 2u) << "this program's route";

    const uint32_t beforeOther = port_state().requests;
    std::istringstream line(run_copy(kPortRouteArgument, other));
    long channel = -100, written = -100;
    line >> channel >> written;
    EXPECT_GE(channel, 0) << "the other program's open";
    EXPECT_EQ(written, 1) << "the other program's byte";
    EXPECT_EQ(port_state().requests - beforeOther, here95 ? 2u : 0u) << "the other program's route";
    EXPECT_EQ(table.platform_kind(), firstKind) << "the later program changed the table's class";

    // And this one's route stays its own after the other has loaded.
    const uint32_t after = port_state().requests;
    EXPECT_EQ(write_a_byte_here(), 1);
    EXPECT_EQ(port_state().requests - after, here95 ? 0u : 2u);
}
