/*
 * Computes constant expressions during checking. FoldBinary and FoldUnary return a known TValue
 * only when every operand's value is known and none is a Variant; otherwise they return an unknown
 * value and the expression stays non-constant. Two text operands fold for comparison and
 * concatenation. A real operand or '/' makes double arithmetic. Two integers fold in 64 bits, with
 * zero division and overflow ending the compile through Fail. Comparisons yield 1 or 0 as
 * integers.
 */
#include "fold.h"

namespace pascal {

// Reduces v modulo the type's span, counted from Low. With Low 0 and High 255, v 300 gives span
// 256 and offset 44, so the result is 44; v -1 gives offset 255. In-range values and null or
// non-ordinal types pass unchanged.
int64_t WrapOrdinal(int64_t v, const TType* t) {
  if (!t || !IsOrdinal(t)) return v;
  const uint64_t span = uint64_t(t->High) - uint64_t(t->Low) + 1;  // 0 for the whole 64-bit range
  if (span == 0 || (v >= t->Low && v <= t->High)) return v;
  const uint64_t offset = (uint64_t(v) - uint64_t(t->Low)) % span;
  return int64_t(uint64_t(t->Low) + offset);
}

namespace {

bool IsText(const TExpr& e) { return e.Value.K == TValue::Kind::Str || (e.Type && e.Type->Kind == TTypeKind::Char); }

std::string TextOf(const TExpr& e) {
  return e.Value.K == TValue::Kind::Str ? e.Value.Str : CharText(e.Value.Int);
}

double RealOf(const TValue& v) { return v.K == TValue::Kind::Real ? v.Real : double(v.Int); }

template <class T>
TValue Compare(TTok op, const T& a, const T& b) {
  bool r = false;
  switch (op) {
    case TTok::Eq: r = a == b; break;
    case TTok::NotEq: r = a != b; break;
    case TTok::Less: r = a < b; break;
    case TTok::Greater: r = a > b; break;
    case TTok::LessEq: r = a <= b; break;
    case TTok::GreaterEq: r = a >= b; break;
    default: return TValue();
  }
  return TValue::OfInt(r ? 1 : 0);
}

bool IsComparison(TTok op) {
  return op == TTok::Eq || op == TTok::NotEq || op == TTok::Less || op == TTok::Greater || op == TTok::LessEq ||
         op == TTok::GreaterEq;
}

// +, - and * use the checked builtins, so a result that would wrap fails instead of folding.
TValue FoldIntegers(TTok op, int64_t a, int64_t b, TPos pos) {
  int64_t r = 0;
  switch (op) {
    case TTok::Plus: if (__builtin_add_overflow(a, b, &r)) Fail(pos, msg::Overflow); return TValue::OfInt(r);
    case TTok::Minus: if (__builtin_sub_overflow(a, b, &r)) Fail(pos, msg::Overflow); return TValue::OfInt(r);
    case TTok::Star: if (__builtin_mul_overflow(a, b, &r)) Fail(pos, msg::Overflow); return TValue::OfInt(r);
    case TTok::Div: case TTok::Mod:
      if (b == 0) Fail(pos, msg::DivisionByZero);
      // INT64_MIN div -1 overflows, while the matching mod is exactly 0, so only div fails.
      if (a == INT64_MIN && b == -1) {
        if (op == TTok::Div) Fail(pos, msg::Overflow);
        return TValue::OfInt(0);
      }
      return TValue::OfInt(op == TTok::Div ? a / b : a % b);
    // The shift count is masked to 0..63, so 1 shl 65 folds to 2.
    case TTok::Shl: return TValue::OfInt(int64_t(uint64_t(a) << (uint64_t(b) & 63)));
    case TTok::Shr: return TValue::OfInt(int64_t(uint64_t(a) >> (uint64_t(b) & 63)));
    case TTok::And: return TValue::OfInt(a & b);
    case TTok::Or: return TValue::OfInt(a | b);
    case TTok::Xor: return TValue::OfInt(a ^ b);
    default: return Compare(op, a, b);
  }
}

}  // namespace

TValue FoldBinary(TTok op, const TExpr& l, const TExpr& r, const TType* result, TPos pos) {
  if (!l.Value.Known() || !r.Value.Known() || !result) return TValue();
  if (l.Type->Kind == TTypeKind::Variant || r.Type->Kind == TTypeKind::Variant) return TValue();
  // A Char operand takes part through CharText of its code, so a Char and a string concatenate or
  // compare as strings.
  if (IsText(l) && IsText(r) && (IsComparison(op) || op == TTok::Plus)) {
    const std::string a = TextOf(l), b = TextOf(r);
    if (op != TTok::Plus) return Compare(op, a, b);
    // Results over kMaxFoldedString bytes stay unknown rather than being built.
    if (a.size() + b.size() > kMaxFoldedString) return TValue();
    return TValue::OfStr(a + b);
  }
  // '/' always divides as reals, so 7 / 2 folds to 3.5. Other operators on a real, such as div,
  // fall through to Compare, which returns unknown for anything but a comparison.
  const bool real = l.Value.K == TValue::Kind::Real || r.Value.K == TValue::Kind::Real || op == TTok::Slash;
  if (real) {
    const double a = RealOf(l.Value), b = RealOf(r.Value);
    switch (op) {
      case TTok::Plus: return TValue::OfReal(a + b);
      case TTok::Minus: return TValue::OfReal(a - b);
      case TTok::Star: return TValue::OfReal(a * b);
      case TTok::Slash:
        if (b == 0) Fail(pos, msg::DivisionByZero);
        return TValue::OfReal(a / b);
      default: return Compare(op, a, b);
    }
  }
  if (l.Value.K != TValue::Kind::Int || r.Value.K != TValue::Kind::Int) return TValue();
  return FoldIntegers(op, l.Value.Int, r.Value.Int, pos);
}

TValue FoldUnary(TTok op, const TExpr& e, TPos pos) {
  const TValue& v = e.Value;
  if (!v.Known() || e.Type->Kind == TTypeKind::Variant) return TValue();
  switch (op) {
    case TTok::Minus:
      if (v.K == TValue::Kind::Real) return TValue::OfReal(-v.Real);
      if (v.Int == INT64_MIN) Fail(pos, msg::Overflow);
      return TValue::OfInt(-v.Int);
    case TTok::Plus: return v;
    case TTok::Not:
      if (e.Type->Kind == TTypeKind::Boolean) return TValue::OfInt(v.Int ? 0 : 1);
      return TValue::OfInt(~v.Int);
    default: return TValue();
  }
}

}  // namespace pascal
