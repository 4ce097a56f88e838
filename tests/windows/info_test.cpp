// info_test.cpp - the identification text through the loaded DLL.
#include <cstring>

#include "zevr_dll.h"

TEST_F(ZevrTest, InfoCopiesTheIdentificationText) {
    // room is the count passed in and countAfter the count handed back. At 35 the text fits
    // without its terminator, at 36 with it.
    struct Case {
        int32_t room;
        int32_t countAfter;
        size_t copied;
    };
    // The whole text with its terminator, or the first bytes without one.
    const Case cases[] = {{100, 36, 36}, {36, 36, 36}, {35, 35, 35}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.room);
        char buffer[100];
        // The filler shows where copying stopped: the byte just after the copied part must still
        // be '#'.
        std::memset(buffer, '#', sizeof buffer);
        int32_t count = c.room;
        EXPECT_EQ(zevr().info(buffer, &count), 0);
        EXPECT_EQ(count, c.countAfter);
        EXPECT_EQ(std::memcmp(buffer, ZEVR_IDENTIFICATION "", c.copied), 0);
        EXPECT_EQ(buffer[c.copied], '#');
    }
    // Exactly 35 characters and the terminator, so EXPECT_STREQ can read it as a string.
    char whole[36];
    int32_t count = sizeof whole;
    ASSERT_EQ(zevr().info(whole, &count), 0);
    EXPECT_STREQ(whole, "ZEVRLINK.DLL, version 1.40.00 (222)");
}

TEST_F(ZevrTest, InfoWithoutBufferOrCountWritesNothing) {
    char buffer[40] = {};
    int32_t count = 40;
    EXPECT_EQ(zevr().info(nullptr, &count), ZEVR_ERR_NULL_POINTER);
    // A refused call leaves the caller's count as it was.
    EXPECT_EQ(count, 40);
    EXPECT_EQ(zevr().info(buffer, nullptr), ZEVR_ERR_NULL_POINTER);
    EXPECT_EQ(buffer[0], '\0');
}
