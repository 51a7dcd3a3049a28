// Folding of constant expressions.
#pragma once

#include <string>

#include "types.h"
#include "utf8.h"
#include "values.h"

namespace pascal {

// The value of `l op r` when both are known, else an unknown value. Fails on
// division by zero and on integer overflow.
TValue FoldBinary(TTok op, const TExpr& l, const TExpr& r, const TType* result, TPos pos);
TValue FoldUnary(TTok op, const TExpr& e, TPos pos);
// An ordinal value brought into a type's range the way a cast does.
int64_t WrapOrdinal(int64_t v, const TType* t);

// Longest string constant whose value is kept and folded; longer ones are
// constants without a known value, so that no long text is copied at every use.
constexpr size_t kMaxFoldedString = 4096;

}  // namespace pascal
