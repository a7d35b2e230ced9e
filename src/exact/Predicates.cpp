// Orientation determinants, exactly.
//
// Both determinants are written as sums of signed products of the input
// coordinates (the cofactor expansion of the determinant with a column of
// ones), so no rounded difference ever enters the exact paths. A product of
// doubles is split exactly into a few doubles (Dekker's product with
// Veltkamp's split), and the pieces are summed into a nonoverlapping
// expansion, whose largest component has the sign of the sum.
#include "Predicates.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace hullsmith {
namespace exact {
namespace {

// Error-free transformations. They hold while no product overflows or
// underflows, which the callers make sure of by scaling.
inline void TwoSum(double a, double b, double& sum, double& err) {
    sum = a + b;
    const double bVirtual = sum - a;
    const double aVirtual = sum - bVirtual;
    err = (a - aVirtual) + (b - bVirtual);
}

constexpr double kSplitter = 134217729.0;  // 2^27 + 1

inline void Split(double a, double& hi, double& lo) {
    const double c = kSplitter * a;
    const double big = c - a;
    hi = c - big;
    lo = a - hi;
}

inline void TwoProduct(double a, double b, double& product, double& err) {
    product = a * b;
    double ahi, alo, bhi, blo;
    Split(a, ahi, alo);
    Split(b, bhi, blo);
    const double e1 = product - ahi * bhi;
    const double e2 = e1 - alo * bhi;
    const double e3 = e2 - ahi * blo;
    err = alo * blo - e3;
}

// A nonoverlapping expansion in increasing magnitude, zeros dropped.
struct Expansion {
    double c[160];
    int n = 0;

    void Add(double b) {
        if (b == 0.0) return;
        int out = 0;
        double q = b;
        for (int i = 0; i < n; ++i) {
            double sum, err;
            TwoSum(q, c[i], sum, err);
            if (err != 0.0) c[out++] = err;
            q = sum;
        }
        if (q != 0.0) c[out++] = q;
        n = out;
    }

    int Sign() const { return n == 0 ? 0 : (c[n - 1] > 0 ? 1 : -1); }
};

// One signed product of up to three coordinates.
struct Term {
    int sign;
    int count;
    double f[3];
};

// The terms of the determinant of rows (p_i coordinates..., 1): for three
// points in the plane (axes u, v) or four in space.
int Orient2dTerms(const double* const* p, int u, int v, Term* out) {
    // det [[ax ay 1] [bx by 1] [cx cy 1]] = ab + bc + ca, pq = px qy - py qx.
    int n = 0;
    for (int i = 0; i < 3; ++i) {
        const double* s = p[i];
        const double* t = p[(i + 1) % 3];
        out[n++] = {1, 2, {s[u], t[v], 0}};
        out[n++] = {-1, 2, {s[v], t[u], 0}};
    }
    return n;
}

// Every permutation sigma of the four columns (x, y, z, 1) over the four
// rows gives the term sign(sigma) times row i's entry sigma(i), the column
// of ones contributing 1: the rows that take x, y and z, and the sign. That
// determinant is det[a - d, b - d, c - d] = -((b - a) x (c - a)) . (d - a),
// so every term takes the opposite of the permutation's sign.
struct Permutation {
    int sign;
    int row[3];
};

struct PermutationTable {
    Permutation p[24];
};

constexpr PermutationTable MakePermutations() {
    PermutationTable table{};
    int n = 0;
    for (int s0 = 0; s0 < 4; ++s0)
        for (int s1 = 0; s1 < 4; ++s1)
            for (int s2 = 0; s2 < 4; ++s2)
                for (int s3 = 0; s3 < 4; ++s3) {
                    const int s[4] = {s0, s1, s2, s3};
                    bool distinct = true;
                    int inversions = 0;
                    for (int i = 0; i < 4; ++i)
                        for (int j = i + 1; j < 4; ++j) {
                            distinct = distinct && s[i] != s[j];
                            inversions += s[i] > s[j];
                        }
                    if (!distinct) continue;
                    Permutation& perm = table.p[n++];
                    perm.sign = inversions % 2 ? 1 : -1;
                    for (int row = 0; row < 4; ++row)
                        if (s[row] < 3) perm.row[s[row]] = row;
                }
    return table;
}

constexpr PermutationTable kPermutations = MakePermutations();

int Orient3dTerms(const double* const* p, Term* out) {
    for (int t = 0; t < 24; ++t) {
        const Permutation& perm = kPermutations.p[t];
        out[t] = {perm.sign, 3, {p[perm.row[0]][0], p[perm.row[1]][1], p[perm.row[2]][2]}};
    }
    return 24;
}

// When the nine differences to a are exact (as on lattices and on the flat
// faces of CAD models, where orientation is most often exactly zero), the
// six products of the 3x3 determinant of differences are the terms.
bool Orient3dDifferenceTerms(const double* a, const double* b, const double* c, const double* d, Term* out) {
    double m[3][3];
    const double* rows[3] = {b, c, d};
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) {
            double diff, err;
            TwoSum(rows[r][k], -a[k], diff, err);
            if (err != 0.0 || !std::isfinite(diff)) return false;
            m[r][k] = diff;
        }
    // m0 . (m1 x m2) = ((b - a) x (c - a)) . (d - a).
    for (int k = 0; k < 3; ++k) {
        const int i = (k + 1) % 3, j = (k + 2) % 3;
        out[2 * k] = {1, 3, {m[2][k], m[0][i], m[1][j]}};
        out[2 * k + 1] = {-1, 3, {m[2][k], m[0][j], m[1][i]}};
    }
    return true;
}

// Scales every factor by one power of two to bring the largest into [1, 2),
// when every nonzero factor lies within the span the expansion takes;
// otherwise leaves them as they are and returns false.
constexpr int kExpansionSpan = 240;  // binary orders between the largest and a nonzero factor

bool ScaleTerms(Term* terms, int count) {
    double largest = 0.0;
    for (int t = 0; t < count; ++t)
        for (int i = 0; i < terms[t].count; ++i) largest = std::fmax(largest, std::fabs(terms[t].f[i]));
    if (largest == 0.0) return true;
    const int top = std::ilogb(largest);
    for (int t = 0; t < count; ++t)
        for (int i = 0; i < terms[t].count; ++i) {
            const double f = terms[t].f[i];
            if (f != 0.0 && std::ilogb(f) < top - kExpansionSpan) return false;
        }
    for (int t = 0; t < count; ++t)
        for (int i = 0; i < terms[t].count; ++i) terms[t].f[i] = std::ldexp(terms[t].f[i], -top);
    return true;
}

// The sign of the sum of the terms, as an expansion. Every factor is zero
// or lies in [2^-250, 2^250] in magnitude (scaled or as given), so no
// product below overflows or underflows.
int ExpansionSign(const Term* terms, int count) {
    Expansion sum;
    for (int t = 0; t < count; ++t) {
        const Term& term = terms[t];
        const double s = term.sign;
        if (term.count == 2) {
            double p, e;
            TwoProduct(term.f[0], term.f[1], p, e);
            sum.Add(s * e);
            sum.Add(s * p);
        } else {
            double p, e, p1, e1, p2, e2;
            TwoProduct(term.f[0], term.f[1], p, e);
            TwoProduct(p, term.f[2], p1, e1);
            TwoProduct(e, term.f[2], p2, e2);
            sum.Add(s * e2);
            sum.Add(s * p2);
            sum.Add(s * e1);
            sum.Add(s * p1);
        }
    }
    return sum.Sign();
}

// Unsigned big integers in 32-bit limbs, least significant first: enough to
// add shifted products and compare two sums.
using Limbs = std::vector<uint32_t>;

void AddShifted(Limbs& acc, const Limbs& value, int shiftBits) {
    const int limbShift = shiftBits / 32;
    const int bitShift = shiftBits % 32;
    const size_t need = limbShift + value.size() + 2;
    if (acc.size() < need) acc.resize(need, 0);
    uint64_t carry = 0;
    uint32_t spill = 0;
    size_t i = 0;
    for (; i < value.size() + 1; ++i) {
        const uint32_t v = i < value.size() ? value[i] : 0;
        const uint32_t shifted = bitShift ? (v << bitShift) | spill : v;
        spill = bitShift ? v >> (32 - bitShift) : 0;
        const uint64_t s = static_cast<uint64_t>(acc[limbShift + i]) + shifted + carry;
        acc[limbShift + i] = static_cast<uint32_t>(s);
        carry = s >> 32;
    }
    for (size_t j = limbShift + i; carry; ++j) {
        if (j == acc.size()) acc.push_back(0);
        const uint64_t s = static_cast<uint64_t>(acc[j]) + carry;
        acc[j] = static_cast<uint32_t>(s);
        carry = s >> 32;
    }
}

Limbs Multiply(const Limbs& x, const Limbs& y) {
    Limbs r(x.size() + y.size(), 0);
    for (size_t i = 0; i < x.size(); ++i) {
        uint64_t carry = 0;
        for (size_t j = 0; j < y.size(); ++j) {
            const uint64_t t = static_cast<uint64_t>(x[i]) * y[j] + r[i + j] + carry;
            r[i + j] = static_cast<uint32_t>(t);
            carry = t >> 32;
        }
        r[i + y.size()] = static_cast<uint32_t>(carry);
    }
    return r;
}

int Compare(const Limbs& x, const Limbs& y) {
    const size_t n = x.size() > y.size() ? x.size() : y.size();
    for (size_t k = n; k-- > 0;) {
        const uint32_t a = k < x.size() ? x[k] : 0;
        const uint32_t b = k < y.size() ? y[k] : 0;
        if (a != b) return a > b ? 1 : -1;
    }
    return 0;
}

// The sign of the sum of the terms with every factor an integer mantissa
// times a power of two, all powers taken relative to the smallest.
int BigSign(const Term* terms, int count) {
    int lowest = 0;
    bool any = false;
    for (int t = 0; t < count; ++t)
        for (int i = 0; i < terms[t].count; ++i) {
            const double f = terms[t].f[i];
            if (f == 0.0) continue;
            int e;
            std::frexp(f, &e);
            e -= 53;
            if (!any || e < lowest) lowest = e;
            any = true;
        }
    if (!any) return 0;
    Limbs positive, negative;
    for (int t = 0; t < count; ++t) {
        const Term& term = terms[t];
        Limbs product{1};
        int shift = 0;
        int sign = term.sign;
        bool zero = false;
        for (int i = 0; i < term.count; ++i) {
            const double f = term.f[i];
            if (f == 0.0) {
                zero = true;
                break;
            }
            int e;
            const double fraction = std::frexp(std::fabs(f), &e);
            const uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
            shift += e - 53 - lowest;
            if (f < 0) sign = -sign;
            product = Multiply(product, Limbs{static_cast<uint32_t>(mantissa), static_cast<uint32_t>(mantissa >> 32)});
        }
        if (zero) continue;
        AddShifted(sign > 0 ? positive : negative, product, shift);
    }
    return Compare(positive, negative);
}

// Most calls have every factor well inside the range: no scaling needed.
bool ModerateTerms(const Term* terms, int count) {
    constexpr double kLow = 0x1p-250, kHigh = 0x1p250;
    for (int t = 0; t < count; ++t)
        for (int i = 0; i < terms[t].count; ++i) {
            const double f = std::fabs(terms[t].f[i]);
            if (f != 0.0 && !(f >= kLow && f <= kHigh)) return false;
        }
    return true;
}

int SignOf(Term* terms, int count) {
    if (ModerateTerms(terms, count) || ScaleTerms(terms, count)) return ExpansionSign(terms, count);
    return BigSign(terms, count);
}

}  // namespace

int Orient3dExact(const double* a, const double* b, const double* c, const double* d) {
    Term terms[24];
    if (Orient3dDifferenceTerms(a, b, c, d, terms)) return SignOf(terms, 6);
    const double* p[4] = {a, b, c, d};
    const int n = Orient3dTerms(p, terms);
    return SignOf(terms, n);
}

int Orient2dExact(const double* a, const double* b, const double* c, int u, int v) {
    const double* p[3] = {a, b, c};
    Term terms[6];
    const int n = Orient2dTerms(p, u, v, terms);
    return SignOf(terms, n);
}

int Orient3dBig(const double* a, const double* b, const double* c, const double* d) {
    const double* p[4] = {a, b, c, d};
    Term terms[24];
    const int n = Orient3dTerms(p, terms);
    return BigSign(terms, n);
}

int Orient2dBig(const double* a, const double* b, const double* c, int u, int v) {
    const double* p[3] = {a, b, c};
    Term terms[6];
    const int n = Orient2dTerms(p, u, v, terms);
    return BigSign(terms, n);
}

int Orient3d(const double* a, const double* b, const double* c, const double* d) {
    PlaneTest plane;
    plane.Set(a, b, c);
    return plane.Sign(d);
}

int Orient2d(const double* a, const double* b, const double* c, int u, int v) {
    const double abu = b[u] - a[u], abv = b[v] - a[v];
    const double acu = c[u] - a[u], acv = c[v] - a[v];
    const double t1 = abu * acv, t2 = abv * acu;
    const double det = t1 - t2;
    const double perm = std::fabs(t1) + std::fabs(t2);
    if (std::fabs(det) > kOrient2dBound * perm && perm >= kFilterFloor) return det > 0 ? 1 : -1;
    // A rounded difference is zero only for equal coordinates: then a zero
    // factor in each product makes the determinant exactly zero.
    if ((abu == 0 || acv == 0) && (abv == 0 || acu == 0)) return 0;
    return Orient2dExact(a, b, c, u, v);
}

bool Collinear3d(const double* a, const double* b, const double* c) {
    return Orient2d(a, b, c, 0, 1) == 0 && Orient2d(a, b, c, 1, 2) == 0 && Orient2d(a, b, c, 2, 0) == 0;
}

}  // namespace exact
}  // namespace hullsmith
