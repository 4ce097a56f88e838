// port_library_test.cpp - opening "tovparallel" on the oldest platform class,
// where the channel is the port access library LPTHELP.DLL. Run only by the
// program copy that Wine presents with Windows 95 (port_backend.h).
#include "port_backend.h"

namespace {

class PortLibraryOpen : public ZevrTest {
protected:
    void SetUp() override {
        ZevrTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(library_route_run()) << "run this suite with --expect-windows=win95";
        ASSERT_TRUE(windows_version_is_expected());
        ASSERT_EQ(GetModuleHandleA("LPTHELP.DLL"), nullptr) << "a library left loaded";
    }

    // Opens "tovparallel" with the library (if any) of the folder.
    int32_t open_in(const char* folder, uint32_t* error, const uint8_t* options = nullptr) {
        InFolder in(folder);
        EXPECT_TRUE(in.ok()) << "no folder " << folder << " beside the program";
        return zevr().open("tovparallel", options, error);
    }
};

}  // namespace

TEST_F(PortLibraryOpen, LibraryIsLoadedWithoutAClaimAndReleasedByTheLastClose) {
    uint32_t error = 1;
    const int32_t channel = open_in("lpthelp", &error);
    ASSERT_GE(channel, 0) << "error " << error;
    EXPECT_EQ(error, 0u);
    LibraryPort port;
    ASSERT_TRUE(port.found());
    EXPECT_EQ(port.port().requests, 0u) << "nothing, not even a claim, reaches the library";

    const uint8_t share = ZEVR_OPEN_SHARE;
    EXPECT_EQ(open_in("lpthelp", &error, &share), channel);
    EXPECT_EQ(zevr().open("tovparallel", nullptr, &error), ZEVR_ERR_BUSY);

    EXPECT_EQ(zevr().close(channel, nullptr, &error), 0);
    EXPECT_NE(GetModuleHandleA("LPTHELP.DLL"), nullptr) << "one holder is left";
    EXPECT_EQ(zevr().close(channel, nullptr, &error), 0);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(GetModuleHandleA("LPTHELP.DLL"), nullptr) << "the last close frees the library";
    EXPECT_EQ(zevr().close(channel, nullptr, &error), ZEVR_ERR_CHANNEL);
}

TEST_F(PortLibraryOpen, MissingLibraryOrEntryFailsAndLeavesTheSlotFree) {
    uint32_t error = 1;
    const int32_t free = open_in("lpthelp", &error);
    ASSERT_GE(free, 0) << "error " << error;
    ASSERT_EQ(zevr().close(free, nullptr, &error), 0);

    // The system's own answer when the folder holds no library: Wine, as
    // Windows 95, gives ERROR_DLL_NOT_FOUND where NT gives ERROR_MOD_NOT_FOUND.
    uint32_t notFound = 0;
    {
        InFolder own("");
        EXPECT_EQ(LoadLibraryA("LPTHELP.DLL"), nullptr);
        notFound = GetLastError();
    }
    EXPECT_TRUE(notFound == ERROR_DLL_NOT_FOUND || notFound == ERROR_MOD_NOT_FOUND) << notFound;

    struct Case {
        const char* what;
        const char* folder;
        uint32_t error;
    };
    const Case cases[] = {
        {"no library", "", notFound},
        {"library without the entry", "noentry", ERROR_PROC_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        error = 0;
        EXPECT_EQ(open_in(c.folder, &error), ZEVR_ERR_OPEN);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(GetModuleHandleA("LPTHELP.DLL"), nullptr) << "the library was not released";
        const int32_t again = open_in("lpthelp", &error);
        EXPECT_EQ(again, free) << "the failed open kept its slot";
        if (again >= 0) zevr().close(again, nullptr, nullptr);
    }
}
