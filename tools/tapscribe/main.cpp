/*
 * Hands the command line to tapscribe_main and returns its exit code unchanged.
 */
#include "app.h"

int main(int argc, char **argv) { return tapscribe_main(argc, argv); }
