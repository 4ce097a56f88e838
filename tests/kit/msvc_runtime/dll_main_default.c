/*
 * dll_main_default.c - the DllMain a Visual C++ runtime's library supplies to
 * a DLL that has none: it does nothing. Linked from a library, so a DllMain
 * that an earlier object or library offers is taken instead.
 */
int __stdcall DllMain(void* module, unsigned long reason, void* reserved) {
    (void)module;
    (void)reason;
    (void)reserved;
    return 1;
}
