// The entry point of KLXQVApi.dll. The run-time's start-up code around it constructs the
// static ServiceConnection at process attach and runs its teardown at detach (FreeLibrary or
// process exit), which disconnects a handle still held; DllMain itself does nothing else.
// Declared with plain types so that no Win32 header is needed here.
extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void* reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return 1;  // TRUE: success, for every reason
}
