/*
 * demo_user.c - a program of the user's for the demo: it holds the simulated
 * tool through ZEVRLINK.DLL while zevrlink looks at it from outside
 * (Windows build only).
 *
 *   zevrlink-demo-user ZEVRLINK-EXE
 *
 * Starts "zevrlink trace --count 4" and waits until it traces, opens
 * tovusb-0, runs "zevrlink status" (which shows this program holding it),
 * sends a block and a control request and closes: the tracer shows those
 * four calls as they happen and ends. Exit status 0, or 1 with the reason.
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "zevrlink.h"

#define BLOCK_SIZE 100000u

static unsigned char block[BLOCK_SIZE];

static int failed(const char* what, long value) {
    fprintf(stderr, "zevrlink-demo-user: %s (%ld)\n", what, value);
    return 1;
}

/* Starts CLI ARGUMENTS on this console; its standard error comes to *errors
 * when errors is not null. */
static BOOL start(const char* cli, const char* arguments, HANDLE* errors, PROCESS_INFORMATION* process) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    STARTUPINFOA startup;
    HANDLE writeEnd = NULL;
    char line[1024];
    BOOL started;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (errors) {
        if (!CreatePipe(errors, &writeEnd, &inherit, 0)) return FALSE;
        SetHandleInformation(*errors, HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = writeEnd;
    }
    snprintf(line, sizeof line, "\"%s\" %s", cli, arguments);
    started = CreateProcessA(cli, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, process);
    if (writeEnd) CloseHandle(writeEnd);
    return started;
}

/* Copies what the tracer says on stderr to ours, up to the line with text
 * (or to its end when text is null); false when that line never came. */
static BOOL relay_until(HANDLE errors, const char* text) {
    char seen[512];
    size_t length = 0;
    char byte;
    DWORD done;
    while (ReadFile(errors, &byte, 1, &done, NULL) && done == 1) {
        fputc(byte, stderr);
        if (byte != '\n') {
            if (length + 1 < sizeof seen) seen[length++] = byte;
            continue;
        }
        seen[length] = '\0';
        length = 0;
        if (text && strstr(seen, text)) return TRUE;
    }
    return text == NULL;
}

int main(int argc, char** argv) {
    PROCESS_INFORMATION tracer, status;
    HANDLE errors;
    uint32_t error = 0;
    uint8_t reply[8];
    int32_t replyLength = sizeof reply;
    int32_t channel;
    DWORD code = 1;
    if (argc != 2) {
        fprintf(stderr, "usage: zevrlink-demo-user ZEVRLINK-EXE\n");
        return 2;
    }
    if (!start(argv[1], "trace --count 4 --seconds 60", &errors, &tracer))
        return failed("zevrlink trace did not start, system error", (long)GetLastError());
    if (!relay_until(errors, "tracing")) return failed("zevrlink trace ended before it traced", 0);

    channel = ZEVORCommOpen("tovusb-0", NULL, &error);
    if (channel < 0) return failed("ZEVORCommOpen(\"tovusb-0\") failed", channel);
    printf("zevrlink-demo-user: holding tovusb-0 as channel %d; zevrlink status sees:\n", (int)channel);
    fflush(stdout);
    if (!start(argv[1], "status", NULL, &status))
        return failed("zevrlink status did not start, system error", (long)GetLastError());
    WaitForSingleObject(status.hProcess, 60000);
    CloseHandle(status.hProcess);
    CloseHandle(status.hThread);
    printf("zevrlink-demo-user: a block, a control request and the close, as zevrlink trace saw them:\n");
    fflush(stdout);

    if (ZEVORCommSendData(channel, NULL, block, BLOCK_SIZE, 0x2000, 2, reply, &replyLength, &error) !=
        (int32_t)BLOCK_SIZE)
        return failed("ZEVORCommSendData failed, error-out", (long)error);
    if (ZEVORCommSendControl(channel, 0, NULL, NULL, reply, &replyLength, &error) != 0)
        return failed("ZEVORCommSendControl failed, error-out", (long)error);
    if (ZEVORCommClose(channel, NULL, &error) != 0) return failed("ZEVORCommClose failed, error-out", (long)error);

    relay_until(errors, NULL);
    WaitForSingleObject(tracer.hProcess, 60000);
    GetExitCodeProcess(tracer.hProcess, &code);
    CloseHandle(errors);
    CloseHandle(tracer.hProcess);
    CloseHandle(tracer.hThread);
    return code == 0 ? 0 : failed("zevrlink trace failed", (long)code);
}
