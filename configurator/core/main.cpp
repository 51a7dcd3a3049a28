/*
 * Families are registered before the host runs, since run_pinloom looks up family keys.
 */
#include "families.h"
#include "hosts.h"

int main(int argc, char** argv)
{
    register_families();
    return run_pinloom(argc, argv);
}
