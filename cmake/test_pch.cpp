// The test program that makes the precompiled header test programs share
// (suite_test_pch in Suite.cmake); it has no tests of its own.
