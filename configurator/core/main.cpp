#include "hosts.h"

int main(int argc, char** argv) { return run_pinloom(argc, argv); }
