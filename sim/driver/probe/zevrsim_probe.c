/*
 * zevrsim_probe.c - waits until the test driver serves its devices.
 *
 * Usage: zevrsim-probe.exe [seconds]   (default 30)
 *        zevrsim-probe.exe --hold
 * Exits 0 once \\.\zevrsim-control and every simulated device open, 1 when
 * the time runs out first (naming the first device that would not open).
 * With --hold it never ends: a running program keeps the prefix's wineserver,
 * and so the driver host and its state, alive until `wineserver -k`.
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char* const devices[] = {
    "\\\\.\\zevrsim-control", "\\\\.\\usbqa-0", "\\\\.\\usbqa-1", "\\\\.\\usbqa-2",
    "\\\\.\\usbqa-3",         "\\\\.\\usbqb-0", "\\\\.\\usbqc-0", "\\\\.\\usbqd-0",
    "\\\\.\\usbqd-1",         "\\\\.\\usbqd-2", "\\\\.\\usbqd-3", "\\\\.\\LPTGATE0",
};

static int opens(const char* path)
{
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) {
        return 0;
    }
    CloseHandle(h);
    return 1;
}

static int wait_for_devices(DWORD seconds)
{
    DWORD start = GetTickCount();
    unsigned next = 0;
    for (;;) {
        while (next < sizeof devices / sizeof devices[0] && opens(devices[next])) {
            next++;
        }
        if (next == sizeof devices / sizeof devices[0]) {
            return 0;
        }
        if (GetTickCount() - start >= seconds * 1000u) {
            fprintf(stderr, "zevrsim-probe: %s does not open (error %lu)\n", devices[next],
                    (unsigned long)GetLastError());
            return 1;
        }
        Sleep(100);
    }
}

int main(int argc, char** argv)
{
    unsigned long seconds = 30;
    if (argc > 1 && strcmp(argv[1], "--hold") == 0) {
        Sleep(INFINITE);
        return 0;
    }
    if (argc > 1) {
        char* end = NULL;
        seconds = strtoul(argv[1], &end, 10);
        if (end == argv[1] || *end != '\0') {
            fprintf(stderr, "usage: zevrsim-probe [seconds] | --hold\n");
            return 2;
        }
    }
    return wait_for_devices((DWORD)seconds);
}
