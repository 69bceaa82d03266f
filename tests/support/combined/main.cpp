/*
 * Hands the command line to the registry, which returns the exit code.
 */
#include "support/test_registry.h"

int main(int argc, char** argv)
{
    return tarvex::test::run_named_test(argc, argv);
}
