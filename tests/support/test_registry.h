#pragma once
// Tests compiled into one program (tests/support/combined/): each registers its main
// under its own name, and the program runs the one its first argument names.

namespace tarvex::test {

using TestEntry = int (*)(int argc, char** argv);

// True; a second test of the same name aborts the program at its start.
bool register_test(const char* name, TestEntry entry);

// argv[1] names the test; it runs with the rest of the arguments, and with argv[0]
// naming it as its own program did (Qt takes the application's name from it).
int run_named_test(int argc, char** argv);

}  // namespace tarvex::test
