// Sanitizer settings built into every test program, so that they hold however
// a test is started (ctest or by hand); ASAN_OPTIONS and UBSAN_OPTIONS in the
// environment still override them. Without the sanitizers nothing calls these.
//  - undefined behaviour ends the test with a stack trace;
//  - an allocation that cannot be had returns null, as it does without
//    AddressSanitizer, so the out-of-memory paths can be tested.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
