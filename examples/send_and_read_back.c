/*
 * send_and_read_back.c - the smallest complete use of ZEVRLINK.DLL: open a USB
 * tool by its connection name, send a block to its memory, read the block
 * back, print the tool's status record and close the channel.
 *
 *   send_and_read_back [CONNECTION]      (default "tovusb-0")
 *
 * Exit status 0 when the block came back identical, 1 otherwise.
 */
#include <stdio.h>
#include <string.h>

#include "zevrlink.h"

#define BLOCK_SIZE 4096
#define TARGET_ADDRESS 0x1000u
#define UNIT_SIZE 2u /* bytes per target address */

static unsigned char sent[BLOCK_SIZE];
static unsigned char received[BLOCK_SIZE];

/* A failed call in words: the result's name and meaning, and the system error. */
static int failed(const char* call, int32_t result, uint32_t systemError) {
    printf("%s failed: %ld %s (%s), system error %lu\n", call, (long)result, zevr_result_name(result),
           zevr_result_text(result), (unsigned long)systemError);
    return 1;
}

static void print_status(const char* what, const uint8_t* status, int32_t count) {
    int32_t i;
    printf("%s status:", what);
    for (i = 0; i < count; ++i) printf(" %02x", status[i]);
    printf("\n");
}

int main(int argc, char** argv) {
    const char* connection = argc > 1 ? argv[1] : "tovusb-0";
    uint8_t status[8];
    int32_t statusLength;
    uint32_t systemError = 0;
    int32_t channel;
    int32_t result;
    int identical;
    int i;

    for (i = 0; i < BLOCK_SIZE; ++i) sent[i] = (unsigned char)(i * 7 + 1);

    channel = ZEVORCommOpen(connection, NULL, &systemError);
    if (channel < 0) return failed("ZEVORCommOpen", channel, systemError);
    printf("%s opened as channel %ld\n", connection, (long)channel);

    statusLength = (int32_t)sizeof status;
    result = ZEVORCommSendData(channel, NULL, sent, BLOCK_SIZE, TARGET_ADDRESS, UNIT_SIZE, status, &statusLength,
                               &systemError);
    if (result != BLOCK_SIZE) {
        ZEVORCommClose(channel, NULL, NULL);
        return failed("ZEVORCommSendData", result, systemError);
    }
    print_status("send", status, statusLength);

    statusLength = (int32_t)sizeof status;
    result = ZEVORCommReceiveData(channel, NULL, received, BLOCK_SIZE, TARGET_ADDRESS, UNIT_SIZE, status, &statusLength,
                                  &systemError);
    if (result != BLOCK_SIZE) {
        ZEVORCommClose(channel, NULL, NULL);
        return failed("ZEVORCommReceiveData", result, systemError);
    }
    print_status("receive", status, statusLength);

    identical = memcmp(sent, received, BLOCK_SIZE) == 0;
    printf("%d bytes sent to 0x%lx and read back: %s\n", BLOCK_SIZE, (unsigned long)TARGET_ADDRESS,
           identical ? "identical" : "DIFFERENT");

    result = ZEVORCommClose(channel, NULL, &systemError);
    if (result != ZEVR_OK) return failed("ZEVORCommClose", result, systemError);
    return identical ? 0 : 1;
}
