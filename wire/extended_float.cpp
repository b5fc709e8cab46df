#include "wire/extended_float.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace orva::wire {
namespace {

constexpr int kBias = 16383;

Extended80 Pack(bool negative, uint16_t exponent, uint64_t significand) {
  Extended80 e{};
  for (int i = 0; i < 8; ++i) e[i] = static_cast<uint8_t>(significand >> (8 * i));
  const uint16_t se = static_cast<uint16_t>(exponent | (negative ? 0x8000 : 0));
  e[8] = static_cast<uint8_t>(se & 0xFF);
  e[9] = static_cast<uint8_t>(se >> 8);
  return e;
}

using U128 = unsigned __int128;

int BitLength(U128 v) {
  const auto high = static_cast<uint64_t>(v >> 64);
  if (high != 0) return 128 - std::countl_zero(high);
  return 64 - std::countl_zero(static_cast<uint64_t>(v));
}

// An unsigned integer of any size, 32-bit limbs from the lowest, for the
// decimals that do not fit 128 bits.
class BigUint {
 public:
  bool IsZero() const { return limbs_.empty(); }
  int BitLength() const {
    if (limbs_.empty()) return 0;
    return static_cast<int>(32 * limbs_.size()) - std::countl_zero(limbs_.back());
  }
  void MulAdd(uint32_t m, uint32_t a) {
    uint64_t carry = a;
    for (uint32_t& l : limbs_) {
      carry += static_cast<uint64_t>(l) * m;
      l = static_cast<uint32_t>(carry);
      carry >>= 32;
    }
    if (carry != 0) limbs_.push_back(static_cast<uint32_t>(carry));
  }
  void MulPow10(int n) {
    for (; n >= 9; n -= 9) MulAdd(1000000000u, 0);
    uint32_t m = 1;
    while (n-- > 0) m *= 10;
    MulAdd(m, 0);
  }
  void ShiftLeft(int bits) {
    if (limbs_.empty() || bits == 0) return;
    const int whole = bits / 32, part = bits % 32;
    if (part != 0) {
      uint32_t carry = 0;
      for (uint32_t& l : limbs_) {
        const uint32_t next = l >> (32 - part);
        l = (l << part) | carry;
        carry = next;
      }
      if (carry != 0) limbs_.push_back(carry);
    }
    limbs_.insert(limbs_.begin(), static_cast<size_t>(whole), 0u);
  }
  void ShiftRight1() {
    for (size_t i = 0; i < limbs_.size(); ++i) {
      limbs_[i] >>= 1;
      if (i + 1 < limbs_.size()) limbs_[i] |= limbs_[i + 1] << 31;
    }
    Trim();
  }
  friend bool operator<(const BigUint& a, const BigUint& b) {
    if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size();
    return std::lexicographical_compare(a.limbs_.rbegin(), a.limbs_.rend(), b.limbs_.rbegin(),
                                        b.limbs_.rend());
  }
  // *this -= b; b must not be larger.
  void Subtract(const BigUint& b) {
    int64_t borrow = 0;
    for (size_t i = 0; i < limbs_.size(); ++i) {
      int64_t d = static_cast<int64_t>(limbs_[i]) - borrow -
                  (i < b.limbs_.size() ? static_cast<int64_t>(b.limbs_[i]) : 0);
      borrow = d < 0 ? 1 : 0;
      limbs_[i] = static_cast<uint32_t>(d + (borrow << 32));
    }
    Trim();
  }

 private:
  void Trim() {
    while (!limbs_.empty() && limbs_.back() == 0) limbs_.pop_back();
  }
  std::vector<uint32_t> limbs_;
};

// The quotient of a / b, shifted so that it has 65 or 66 bits (below 2^66,
// at or above 2^64): value = (quotient + a fraction) x 2^-shift, and sticky
// tells whether that fraction is not zero.
struct Quotient {
  U128 q = 0;
  int shift = 0;
  bool sticky = false;
};

Quotient Divide(U128 a, U128 b) {
  Quotient r;
  r.shift = 65 - (BitLength(a) - BitLength(b));
  if (r.shift >= 0) {
    a <<= r.shift;
  } else {
    b <<= -r.shift;
  }
  r.q = a / b;
  r.sticky = a % b != 0;
  return r;
}

Quotient Divide(BigUint a, BigUint b) {
  Quotient r;
  r.shift = 65 - (a.BitLength() - b.BitLength());
  if (r.shift >= 0) {
    a.ShiftLeft(r.shift);
  } else {
    b.ShiftLeft(-r.shift);
  }
  // Long division, one bit of the quotient at a time.
  b.ShiftLeft(65);
  for (int bit = 65; bit >= 0; --bit) {
    if (!(a < b)) {
      a.Subtract(b);
      r.q |= U128{1} << bit;
    }
    b.ShiftRight1();
  }
  r.sticky = !a.IsZero();
  return r;
}

// The quotient rounded to 64 bits (ties to even) and packed; false beyond
// the normal range.
bool Round(bool negative, const Quotient& d, Extended80& out) {
  int extra = BitLength(d.q) - 64;  // 1 or 2
  uint64_t significand = static_cast<uint64_t>(d.q >> extra);
  const U128 rest = d.q & ((U128{1} << extra) - 1);
  const U128 half = U128{1} << (extra - 1);
  if (rest > half || (rest == half && (d.sticky || (significand & 1) != 0))) {
    if (++significand == 0) {
      significand = uint64_t{1} << 63;
      ++extra;
    }
  }
  const int exponent = 63 + extra - d.shift + kBias;
  if (exponent < 1 || exponent > 0x7FFE) return false;
  out = Pack(negative, static_cast<uint16_t>(exponent), significand);
  return true;
}

}  // namespace

bool DecimalToExtended(bool negative, std::string_view digits, int exponent10, Extended80& out) {
  const size_t first = std::min(digits.find_first_not_of('0'), digits.size());
  digits.remove_prefix(first);
  if (digits.empty()) {
    out = Pack(negative, 0, 0);
    return true;
  }
  // Too far out for any extended: no need to build the numbers.
  const int64_t magnitude = static_cast<int64_t>(digits.size()) + exponent10;
  if (magnitude > 4940 || magnitude < -4950) return false;
  // In 128 bits where the numbers fit (38 digits, 18 places: shifted for the
  // quotient they stay below 2^128), else in limbs.
  const int places = exponent10 < 0 ? -exponent10 : 0;
  if (digits.size() + static_cast<size_t>(exponent10 > 0 ? exponent10 : 0) <= 38 && places <= 18) {
    U128 a = 0;
    for (char c : digits) a = a * 10 + static_cast<unsigned>(c - '0');
    for (int i = 0; i < exponent10; ++i) a *= 10;
    U128 b = 1;
    for (int i = 0; i < places; ++i) b *= 10;
    return Round(negative, Divide(a, b), out);
  }
  BigUint a;
  for (char c : digits) a.MulAdd(10, static_cast<uint32_t>(c - '0'));
  BigUint b;
  b.MulAdd(1, 1);
  if (exponent10 > 0) a.MulPow10(exponent10);
  b.MulPow10(places);
  return Round(negative, Divide(std::move(a), std::move(b)), out);
}

Extended80 ScaledToExtended(int64_t v, int places) {
  if (v == 0) return Pack(false, 0, 0);
  const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  U128 b = 1;
  for (int i = 0; i < places; ++i) b *= 10;
  Extended80 out{};
  // Within the range for any int64 and places up to 18.
  Round(v < 0, Divide(U128{magnitude}, b), out);
  return out;
}

Extended80 DoubleToExtended(double d) {
  const bool negative = std::signbit(d);
  if (d == 0) return Pack(negative, 0, 0);
  if (std::isinf(d)) return Pack(negative, 0x7FFF, 0x8000000000000000ull);
  if (std::isnan(d)) {
    // Quiet NaN carrying the double's payload in the upper fraction bits.
    const uint64_t payload = std::bit_cast<uint64_t>(d) & 0x000FFFFFFFFFFFFFull;
    return Pack(negative, 0x7FFF, 0xC000000000000000ull | (payload << 11));
  }
  int exp = 0;
  const double m = std::frexp(std::fabs(d), &exp);  // m in [0.5, 1)
  // m has at most 53 significant bits, so the scaled value is exact.
  const uint64_t significand = static_cast<uint64_t>(std::ldexp(m, 64));
  return Pack(negative, static_cast<uint16_t>(exp - 1 + kBias), significand);
}

double ExtendedToDouble(const Extended80& e) {
  uint64_t significand = 0;
  for (int i = 0; i < 8; ++i) significand |= static_cast<uint64_t>(e[i]) << (8 * i);
  const uint16_t se = static_cast<uint16_t>(e[8] | (e[9] << 8));
  const bool negative = (se & 0x8000) != 0;
  const int exponent = se & 0x7FFF;
  double r;
  if (exponent == 0x7FFF) {
    r = (significand << 1) == 0 ? std::numeric_limits<double>::infinity()
                                : std::numeric_limits<double>::quiet_NaN();
  } else if (significand == 0) {
    r = 0;
  } else {
    // Round the 64-bit significand to 53 bits (to nearest, ties to even) so
    // that only one rounding happens for normal results.
    const int lead = std::countl_zero(significand);
    significand <<= lead;
    uint64_t top = significand >> 11;
    const uint64_t rest = significand & 0x7FF;
    if (rest > 0x400 || (rest == 0x400 && (top & 1))) ++top;
    // top may have carried to 2^53; ldexp handles it exactly.
    const int e2 = (exponent == 0 ? 1 : exponent) - kBias - 63 - lead + 11;
    r = std::ldexp(static_cast<double>(top), e2);
  }
  return negative ? -r : r;
}

}  // namespace orva::wire
