/*
 * crt_start.c - the program entry of a Visual C++ runtime, for the
 * Visual C++-style link in CI: Debian has no Visual C++ runtime, so this
 * stands in for its start-up object. It takes the arguments from msvcrt.dll,
 * runs main and leaves through msvcrt's exit, which flushes stdout.
 */
typedef struct {
    int newMode;
} StartupInfo;

int __cdecl __getmainargs(int* argc, char*** argv, char*** env, int expandWildcards, StartupInfo* info);
void __cdecl exit(int status);
int __cdecl main(int argc, char** argv);

void __cdecl mainCRTStartup(void) {
    int argc = 0;
    char** argv = 0;
    char** env = 0;
    StartupInfo info = {0};
    __getmainargs(&argc, &argv, &env, 0, &info);
    exit(main(argc, argv));
}
