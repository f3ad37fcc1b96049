// The shaders the GL driver compiles reach thread-local storage in a way that the leak checker's
// tracking of dynamic thread-local blocks misreads, and the checker then crashes at exit. The
// platform tests run with that tracking off; leaks are still checked.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
#endif
