// The whole run of the logger, from the command line to the exit code.
#pragma once

int tapscribe_main(int argc, char **argv);
