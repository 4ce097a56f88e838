/*
 * dll_start.c - the DLL entry of a Visual C++ runtime, for the Visual
 * C++-style plug-in link in CI: it calls DllMain, which the DLL defines or
 * else the runtime's library supplies (dll_main_default.c), as Visual C++'s
 * own start-up does.
 */
int __stdcall DllMain(void* module, unsigned long reason, void* reserved);

int __stdcall _DllMainCRTStartup(void* module, unsigned long reason, void* reserved) {
    return DllMain(module, reason, reserved);
}
