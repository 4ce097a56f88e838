/* ctrl_event.c - presses Ctrl-C for a Wine test: runs a command in a console
 * of its own and raises CTRL_C_EVENT there once a file (the command's
 * redirected error output, say) holds at least MIN bytes.
 *
 * Usage: ctrl_event.exe FILE MIN COMMAND-LINE
 *
 * The command gets this program's standard handles. The exit status is the
 * command's; 125 when it could not be started or the file never grew, 124
 * when it did not end within a minute of the event (it is then ended). */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>

static LONGLONG file_size(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return -1;
    return ((LONGLONG)data.nFileSizeHigh << 32) | data.nFileSizeLow;
}

int main(int argc, char** argv) {
    STARTUPINFOA startup;
    PROCESS_INFORMATION child;
    DWORD status = 0;
    DWORD waited;
    if (argc != 4) {
        fprintf(stderr, "usage: ctrl_event.exe FILE MIN COMMAND-LINE\n");
        return 125;
    }
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    /* A console of our own, which the command shares: the event reaches the
     * two of us and nobody else. */
    FreeConsole();
    if (!AllocConsole()) {
        fprintf(stderr, "ctrl_event: no console: error %lu\n", GetLastError());
        return 125;
    }
    if (!CreateProcessA(NULL, argv[3], NULL, NULL, TRUE, 0, NULL, NULL, &startup, &child)) {
        fprintf(stderr, "ctrl_event: cannot start %s: error %lu\n", argv[3], GetLastError());
        return 125;
    }
    /* Ignoring Ctrl-C is inherited: only now, once the command runs. */
    SetConsoleCtrlHandler(NULL, TRUE);
    for (waited = 0; file_size(argv[1]) < atoll(argv[2]); waited += 10) {
        if (WaitForSingleObject(child.hProcess, 10) == WAIT_OBJECT_0 || waited > 300000) {
            fprintf(stderr, "ctrl_event: %s never held %s bytes\n", argv[1], argv[2]);
            TerminateProcess(child.hProcess, 125);
            return 125;
        }
    }
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        fprintf(stderr, "ctrl_event: no Ctrl-C raised: error %lu\n", GetLastError());
    }
    if (WaitForSingleObject(child.hProcess, 60000) != WAIT_OBJECT_0) {
        fprintf(stderr, "ctrl_event: the command still runs a minute after Ctrl-C\n");
        TerminateProcess(child.hProcess, 124);
        WaitForSingleObject(child.hProcess, 10000);
        return 124;
    }
    GetExitCodeProcess(child.hProcess, &status);
    return (int)status;
}
