// register_families() of the program built around the test family.
#include "families.h"
#include "test_family.h"

void register_families() { TestFamily::register_test_family(); }
