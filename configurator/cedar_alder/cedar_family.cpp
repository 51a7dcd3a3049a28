#include "cedar_family.h"

void register_cedar_family() {}
