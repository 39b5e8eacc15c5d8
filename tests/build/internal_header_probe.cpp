// Compiled outside every module with ORB_PROBE_HEADER set to a module's
// internal header: the compile must stop with that header's #error.
#include ORB_PROBE_HEADER

int main() { return 0; }
