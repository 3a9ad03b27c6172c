// Compiles the precompiled header of the test programs (test_header.h); the
// program itself does nothing.
int main() { return 0; }
