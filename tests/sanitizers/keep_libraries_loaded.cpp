// Linked into every program of a sanitizer build only. Libraries opened at run time
// (the media engine, Mesa's driver) stay loaded to the end: when they were closed
// first, the leak checker can no longer name them, and their own allocations could
// not be told from ours.
extern "C" int dlclose(void*) { return 0; }
