// LeakSanitizer's suppressions for the tests that draw figures as PDF:
// fontconfig (under Pango, under librsvg) keeps the machine's font
// configuration for the life of the process in memory that LeakSanitizer
// cannot trace back to a root, and counts it as leaked at exit.  Read only
// by the sanitizer's runtime (the debug-asan build); elsewhere unused.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
