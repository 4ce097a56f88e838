/*
 * result_names.c - the header-only result helpers, compiled as whatever C or
 * C++ the caller chooses and run on the build machine: every code has its own
 * name (the enumerator's) and a meaning, successes and strangers have theirs;
 * a transfer's count is told from a code whatever it reads as signed.
 */
#include <stdio.h>
#include <string.h>

#include "zevrlink.h"

#define CHECK(cond)                                                 \
    do {                                                            \
        if (!(cond)) {                                              \
            printf("result_names: line %d: %s\n", __LINE__, #cond); \
            ++failures;                                             \
        }                                                           \
    } while (0)

struct Code {
    int32_t code;
    const char* name;
};

static const struct Code kCodes[] = {{ZEVR_ERR_CHANNEL, "ZEVR_ERR_CHANNEL"},
                                     {ZEVR_ERR_NO_SLOT, "ZEVR_ERR_NO_SLOT"},
                                     {ZEVR_ERR_NAME_OR_KIND, "ZEVR_ERR_NAME_OR_KIND"},
                                     {ZEVR_ERR_OPEN, "ZEVR_ERR_OPEN"},
                                     {ZEVR_ERR_NOT_OFFERED, "ZEVR_ERR_NOT_OFFERED"},
                                     {ZEVR_ERR_COMMAND_WRITE, "ZEVR_ERR_COMMAND_WRITE"},
                                     {ZEVR_ERR_DATA_WRITE, "ZEVR_ERR_DATA_WRITE"},
                                     {ZEVR_ERR_DATA_READ, "ZEVR_ERR_DATA_READ"},
                                     {ZEVR_ERR_STATUS_READ, "ZEVR_ERR_STATUS_READ"},
                                     {ZEVR_ERR_CLOSE, "ZEVR_ERR_CLOSE"},
                                     {ZEVR_ERR_CONFIG_READ, "ZEVR_ERR_CONFIG_READ"},
                                     {ZEVR_ERR_CONFIG_WRITE, "ZEVR_ERR_CONFIG_WRITE"},
                                     {ZEVR_ERR_BUSY, "ZEVR_ERR_BUSY"},
                                     {ZEVR_ERR_RESET, "ZEVR_ERR_RESET"},
                                     {ZEVR_ERR_CLAIM, "ZEVR_ERR_CLAIM"},
                                     {ZEVR_ERR_NULL_POINTER, "ZEVR_ERR_NULL_POINTER"},
                                     {ZEVR_ERR_NO_SHARED_TABLE, "ZEVR_ERR_NO_SHARED_TABLE"}};

#define CODE_COUNT ((int)(sizeof kCodes / sizeof kCodes[0]))

/* A transfer's result, the length asked for, and whether that was a success. */
struct Transfer {
    int32_t result;
    uint32_t requested;
    int succeeded;
};

static const struct Transfer kTransfers[] = {
    {0, 0, 1},
    {4096, 4096, 1},
    {1000, 4096, 1}, /* a short receive */
    {4097, 4096, 0}, /* more than asked: no count */
    {ZEVR_ERR_DATA_WRITE, 4096, 0},
    {ZEVR_ERR_NULL_POINTER, 0, 0},
    {-2147483647 - 1, 0x80000000u, 1}, /* 2 GiB, read as INT32_MIN */
    {-2147483647 - 1, 0x7FFFFFFFu, 0},
    {-13, 0xFFFFFFF3u, 1},                  /* 4 GiB - 13 sent whole */
    {-2, 0xFFFFFFFDu, 0},                   /* 4 GiB - 3 asked, a code back */
    {ZEVR_ERR_NULL_POINTER, 0xFFFFFEFFu, 0} /* the last length told apart for every code */
};

#define TRANSFER_COUNT ((int)(sizeof kTransfers / sizeof kTransfers[0]))

int main(void) {
    int failures = 0;
    int i;
    int j;
    for (i = 0; i < CODE_COUNT; ++i) {
        CHECK(kCodes[i].code == -1 - i);
        CHECK(strcmp(zevr_result_name(kCodes[i].code), kCodes[i].name) == 0);
        CHECK(strlen(zevr_result_text(kCodes[i].code)) > 10);
        for (j = 0; j < i; ++j) CHECK(strcmp(zevr_result_text(kCodes[i].code), zevr_result_text(kCodes[j].code)) != 0);
    }
    CHECK(strcmp(zevr_result_name(ZEVR_OK), "ZEVR_OK") == 0);
    CHECK(strcmp(zevr_result_name(136), "ZEVR_OK") == 0);
    CHECK(strcmp(zevr_result_text(0), "done") == 0);
    CHECK(strcmp(zevr_result_name(-18), "ZEVR_UNKNOWN") == 0);
    CHECK(strcmp(zevr_result_name(-2147483647 - 1), "ZEVR_UNKNOWN") == 0);
    CHECK(zevr_result_text(-18) != NULL && strcmp(zevr_result_text(-18), zevr_result_text(-1)) != 0);
    for (i = 0; i < TRANSFER_COUNT; ++i) {
        const struct Transfer* t = &kTransfers[i];
        if (!zevr_transfer_succeeded(t->result, t->requested) != !t->succeeded) {
            printf("result_names: zevr_transfer_succeeded(%ld, 0x%lx) is not %d\n", (long)t->result,
                   (unsigned long)t->requested, t->succeeded);
            ++failures;
        }
    }
    for (i = 0; i < CODE_COUNT; ++i) CHECK(!zevr_transfer_succeeded(kCodes[i].code, 0xFFFFFEFFu));
    CHECK(ZEVR_VERSION >= ZEVR_MAKE_VERSION(1, 40, 0) && ZEVR_VERSION < ZEVR_MAKE_VERSION(2, 0, 0));
    CHECK(strcmp(ZEVR_IDENTIFICATION, "ZEVRLINK.DLL, version 1.40.00 (222)") == 0);
    if (failures == 0) printf("result_names: passed\n");
    return failures == 0 ? 0 : 1;
}
