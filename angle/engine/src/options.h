// Engine option words.
#ifndef ANGLELIB_OPTIONS_H
#define ANGLELIB_OPTIONS_H

struct Context;

// Reads the option words into the context and the library-wide state, picks
// the array and builds the estimator. 0 when the context holds an estimator
// afterwards, else 5.
int parse_options(Context* ctx, int argc, char** argv);

#endif
