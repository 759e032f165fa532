// The two curves the synthesiser evaluates on every sample, the hyperbolic tangent of its saturations and the sine
// of its oscillator phase, computed inline in double precision instead of through the C library's calls.
//
// Both are worked out to about 1e-10, far below the single-precision samples they feed, so a sample differs from
// the library's by a unit or two in its last place now and then: more than a hundred decibels below full scale.
// They use nothing but IEEE double arithmetic and integer bit moves, so every machine gives the same samples.
#pragma once

#include <cstdint>
#include <cstring>

namespace vesk::curves
{

constexpr double shifter = 6755399441055744.0; // 1.5 x 2^52
constexpr double twoOverLn2 = 2.8853900817779268; // 2 / ln 2
constexpr double ln2 = 0.69314718055994531;

/** Rounds to the nearest integer (halves to even) for |x| < 2^51: adding and taking away 1.5 x 2^52 leaves no
    bits below the point. */
inline double nearestInteger (double x) noexcept
{
    return (x + shifter) - shifter;
}

/** e^y - 1 for |y| <= 0.347 by its Taylor series to the ninth term, into result. T is a double or a vector of
    doubles, whose lanes each take the operations of a double, so that tanh() and tanhRun() agree to the bit; taken
    and given by reference, for no function may pass a 256-bit vector by value where the caller lacks AVX. */
template <typename T>
__attribute__ ((always_inline)) inline void expMinusOneSeries (const T& y, T& result) noexcept
{
    T q = y * (1.0 / 362880.0) + 1.0 / 40320.0;
    q = q * y + 1.0 / 5040.0;
    q = q * y + 1.0 / 720.0;
    q = q * y + 1.0 / 120.0;
    q = q * y + 1.0 / 24.0;
    q = q * y + 1.0 / 6.0;
    q = q * y + 0.5;
    q = q * y + 1.0;
    result = q * y;
}

/** e^(2x) - 1 for |x| <= 20, to about 2e-10 relative, and to the last bits for small x too, where e^(2x) itself
    would round the answer away. */
inline double expOfTwiceMinusOne (double x) noexcept
{
    // 2x / ln 2 = n + f with an integer n and |f| <= 1/2, so e^(2x) = 2^n e^(f ln 2).
    const double t = x * twoOverLn2;
    const double shifted = t + shifter;
    const double n = shifted - shifter;
    const double y = (t - n) * ln2; // |y| <= 0.347

    double q;
    expMinusOneSeries (y, q);

    // 2^n: n sits in the low bits of shifted; moved up into the exponent field of 1, it becomes the exponent.
    std::uint64_t low, bits;
    std::memcpy (&low, &shifted, sizeof (low));
    const double one = 1.0;
    std::memcpy (&bits, &one, sizeof (bits));
    bits += low << 52;
    double scale;
    std::memcpy (&scale, &bits, sizeof (scale));

    // 2^n (1 + q) - 1, with no rounding of 1 + q when n is 0.
    return scale * q + (scale - 1.0);
}

/** tanh (x), within a unit in the last place of the exact tangent rounded to a float. */
inline float tanh (float x) noexcept
{
    // Beyond 20 the tangent is 1 in any precision; a NaN stays a NaN.
    double v = x;
    v = v > 20.0 ? 20.0 : v;
    v = v < -20.0 ? -20.0 : v;

    const double em1 = expOfTwiceMinusOne (v);
    return (float) (em1 / (em1 + 2.0));
}

#if defined(__GNUC__) || defined(__clang__)
/** tanh() on the samples in[0 .. n - 1] into out, as many at a time as a vector V of doubles holds, with every
    operation of tanh() done lane by lane; returns how many it took (a multiple of the lanes), leaving the rest. Always
    inlined, so that it is compiled for the vectors of its caller. */
template <typename V>
__attribute__ ((always_inline)) inline int tanhLanes (const float* in, float* out, int n) noexcept
{
    constexpr int lanes = (int) (sizeof (V) / sizeof (double));
    typedef long long Bits __attribute__ ((vector_size (sizeof (V))));
    typedef float Floats __attribute__ ((vector_size (sizeof (V) / 2)));

    const V limit = V{} + 20.0;
    const V one = V{} + 1.0;
    int i = 0;

    for (; i + lanes <= n; i += lanes)
    {
        Floats samples;
        std::memcpy (&samples, in + i, sizeof (samples));
        V v = __builtin_convertvector (samples, V);

        // The clamps of tanh(): a lane above 20 becomes 20, one below -20 becomes -20, a NaN stays.
        const Bits above = v > limit;
        v = (V) (((Bits) v & ~above) | ((Bits) limit & above));
        const Bits below = v < -limit;
        v = (V) (((Bits) v & ~below) | ((Bits) (-limit) & below));

        const V t = v * twoOverLn2;
        const V shifted = t + shifter;
        const V whole = shifted - shifter;
        const V y = (t - whole) * ln2;

        V q;
        expMinusOneSeries (y, q);

        const V scale = (V) ((Bits) one + ((Bits) shifted << 52));
        const V em1 = scale * q + (scale - 1.0);
        const V r = em1 / (em1 + 2.0);
        const Floats results = __builtin_convertvector (r, Floats);
        std::memcpy (out + i, &results, sizeof (results));
    }

    return i;
}
#endif

/** out[i] = tanh (in[i]) for n samples, each exactly as tanh() gives it: where the compiler offers vectors, two
    samples at a time. */
inline void tanhRun (const float* in, float* out, int n) noexcept
{
    int i = 0;

#if defined(__GNUC__) || defined(__clang__)
    typedef double Pair __attribute__ ((vector_size (16)));
    i = tanhLanes<Pair> (in, out, n);
#endif

    for (; i < n; ++i)
        out[i] = tanh (in[i]);
}

#if defined(__x86_64__) || defined(__i386__)
#define VESK_WIDE_TANH 1

/** tanhRun four samples at a time, for processors with 256-bit vectors (AVX) only. */
__attribute__ ((target ("avx"))) inline void tanhRunWide (const float* in, float* out, int n) noexcept
{
    typedef double Quad __attribute__ ((vector_size (32)));
    int i = tanhLanes<Quad> (in, out, n);

    for (; i < n; ++i)
        out[i] = tanh (in[i]);
}
#else
#define VESK_WIDE_TANH 0
#endif

/** sin (2 pi p) for a phase p of 0 <= p < 1 (any p with |p| < 2^50 works), to about 1e-13. */
inline double sinOfTurns (double p) noexcept
{
    // Into -1/2..1/2 of a turn, then folded into -1/4..1/4, where the sine is its own mirror image. Every step
    // here is exact.
    double u = p - nearestInteger (p);
    u = u > 0.25 ? 0.5 - u : u;
    u = u < -0.25 ? -0.5 - u : u;

    constexpr double twoPi = 6.283185307179586476925286766559;
    const double x = twoPi * u; // |x| <= pi / 2
    const double x2 = x * x;

    // The Taylor series to the x^17 term: the first one left out is below 5e-14 here.
    double s = 1.0 / 355687428096000.0;
    s = s * x2 - 1.0 / 1307674368000.0;
    s = s * x2 + 1.0 / 6227020800.0;
    s = s * x2 - 1.0 / 39916800.0;
    s = s * x2 + 1.0 / 362880.0;
    s = s * x2 - 1.0 / 5040.0;
    s = s * x2 + 1.0 / 120.0;
    s = s * x2 - 1.0 / 6.0;
    return x + x * x2 * s;
}

} // namespace vesk::curves
