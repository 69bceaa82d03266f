/*
 * Keeps a map from test name to entry function and starts the one named on the command line,
 * handing it rebuilt arguments.
 */
#include "support/test_registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace tarvex::test {

namespace {
std::map<std::string, TestEntry>& registry()
{
    // Built on first use, so tests can register from static initialisers in other sources whatever
    // order those run in.
    static std::map<std::string, TestEntry> tests;
    return tests;
}

int list_tests(const char* program, const char* problem)
{
    std::fprintf(stderr, "%s\nUsage: %s TEST [QtTest options]\nTests:\n", problem, program);
    for (const auto& [name, entry] : registry()) {
        std::fprintf(stderr, "  %s\n", name.c_str());
    }
    return 2;
}
}  // namespace

bool register_test(const char* name, TestEntry entry)
{
    if (!registry().emplace(name, entry).second) {
        std::fprintf(stderr, "two tests are named %s\n", name);
        std::abort();
    }
    return true;
}

int run_named_test(int argc, char** argv)
{
    if (argc < 2) {
        return list_tests(argv[0], "No test named.");
    }
    const auto it = registry().find(argv[1]);
    if (it == registry().end()) {
        return list_tests(argv[0], (std::string("No test named ") + argv[1] + ".").c_str());
    }
    std::string self = argv[0];
    const auto slash = self.rfind('/');
    // Keeps the folder and swaps the file name: "bin/all" with test "foo" becomes "bin/foo".
    self = (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + argv[1];
    std::vector<char*> args{self.data()};
    args.insert(args.end(), argv + 2, argv + argc);
    args.push_back(nullptr);
    // The closing null is not counted: "bin/all foo -v1" passes "bin/foo", "-v1" and null with a
    // count of 2. The first pointer refers to self, which lives until the test returns.
    return it->second(static_cast<int>(args.size()) - 1, args.data());
}

}  // namespace tarvex::test
