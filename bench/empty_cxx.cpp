// The floor of bench/startup: a C++ program that does nothing but is linked
// to the C++ run-time, as every C++ module's host process is.
#include <string>

int main(int argc, char** argv) { return std::string(argv[argc - 1]).empty() ? 1 : 0; }
