// Split-array complex FFT: depth-first radix-4 decimation in frequency, then a blocked
// bit-reversal reorder.
//
// Cost model. A breadth-first radix-2 transform streams the whole array through the cache once
// per stage (20 times at 2^20 points) and recomputes a sine and a cosine per butterfly group. Here
// the large spans are split into four quarters and each quarter is finished before the next one,
// so once a block is at most kLeafPoints long all of its remaining stages run inside the cache;
// radix 4 halves the number of passes over the data. Twiddle factors come from tables in which
// every factor was computed from its own angle (cos and sin of 2 pi k / N), never by rotating a
// previous factor, so the error stays that of a single table lookup at every length.
//
// The inverse transform is the forward one with real and imaginary parts exchanged on the way in
// and out (conj(F(conj(x))) written in split form), then scaled by 1/N.
//
// A convolution needs neither the reorder nor the scaling (FftTables.h): its forward transform
// stops in bit-reversed order, and its way back undoes the same network stage by stage in the
// opposite order (each radix-4 butterfly inverted: twiddles taken off by their conjugates, then
// the four values recombined), landing in natural order; N times the inverse, 1/N being folded
// into the taps' spectrum by the caller.
//
// Memory: a quarter-wave cosine table of N/4 + 1 doubles for each span the recursion visits
// (N/4, N/16, ...: 21 MiB in all at 2^23) and 1.4 MiB of tables for the spans up to 2^16. They
// are reference counted: the store keeps one reference, every running transform (and every caller
// of FftQuarterWave) its own, so dropping the store's references when the last FftTablesHold ends
// frees each table as soon as nobody uses it, never under a running transform. When they cannot
// be allocated the transform falls back to a textbook radix-2 pass that computes its factors
// directly: slower, never a failure.

#include "dsp/Fft.h"
#include "dsp/FftTables.h"
#include "dsp/Halves.h"
#include "dsp/LargeArray.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <numbers>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define TESS_FFT_X86 1
#endif

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Blocks of up to this many points are transformed breadth-first with per-span tables:
// 2^12 points of real and imaginary parts are 64 KiB, at home in a second-level cache.
constexpr int kLeafLog2 = 12;
constexpr int kLeafPoints = 1 << kLeafLog2;
// Spans up to this length also have six-run tables (1.4 MiB in all): the passes over them run
// once per block of their length, often enough that gathering their factors again each time
// would cost more than the butterflies.
constexpr int kRunTableLog2 = 16;

// Radix-2 decimation in frequency with every twiddle factor computed from its own angle, then a
// bit-reversal reorder. The fallback when the tables are unavailable.
void FftDirect(double* re, double* im, int n, int log2n, bool inverse)
{
    double unit = (inverse ? std::numbers::pi : -std::numbers::pi) / n;
    for (int stage = 0, span = n; stage < log2n; ++stage, span >>= 1) {
        unit *= 2.0;
        const int half = span / 2;
        for (int j = 0; j < half; ++j) {
            const double c = std::cos(j * unit);
            const double s = std::sin(j * unit);
            for (int k = j; k < n; k += span) {
                const double ar = re[k], ai = im[k];
                const double br = re[k + half], bi = im[k + half];
                re[k] = ar + br;
                im[k] = ai + bi;
                const double dr = ar - br, di = ai - bi;
                re[k + half] = dr * c - di * s;
                im[k + half] = dr * s + di * c;
            }
        }
    }
    for (int i = 1, j = n / 2; i < n - 1; ++i) {
        if (i < j) {
            double t = re[i]; re[i] = re[j]; re[j] = t;
            t = im[i]; im[i] = im[j]; im[j] = t;
        }
        int bit = n / 2;
        while (j & bit) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
    if (inverse) {
        const double scale = 1.0 / n;
        for (int i = 0; i < n; ++i) {
            re[i] *= scale;
            im[i] *= scale;
        }
    }
}

// Bytes of table memory allocated and not yet freed (FftTableBytes).
std::atomic<std::size_t> g_tableBytes{0};

// A shared table: freed, and taken off g_tableBytes, when its last reference goes.
using Table = std::shared_ptr<const double[]>;

// Allocates count doubles for a table; empty when memory runs out.
std::shared_ptr<double[]> NewTable(std::size_t count)
{
    const std::size_t bytes = count * sizeof(double);
    double* p = AllocateDoubles(count);
    if (!p)
        return {};
    g_tableBytes.fetch_add(bytes, std::memory_order_relaxed);
    try {
        // Should the reference count's allocation fail, the deleter has already freed p.
        return std::shared_ptr<double[]>(p, [bytes](double* q) {
            FreeDoubles(q);
            g_tableBytes.fetch_sub(bytes, std::memory_order_relaxed);
        });
    } catch (...) {
        return {};
    }
}

// Per-span tables for spans 8..2^kRunTableLog2: w^j, w^2j, w^3j for j < span/4, w = e^(-2 pi i/span),
// stored as six runs of span/4 doubles (w1 re, w1 im, w2 re, w2 im, w3 re, w3 im).
struct LeafTables {
    Table data;
    const double* span[kRunTableLog2 + 1] = {};
};

// Tables for the spans above 2^kRunTableLog2: for span 2^lg, cos(2 pi k / 2^lg) for k = 0..2^lg / 4,
// one array per span so that a pass reads its factors contiguously (a single table for the
// largest length, read with a stride, costs a cache miss per factor at the smaller spans).
constexpr int kMaxLog2 = 30;
struct SpanTables {
    const double* quarterWave[kMaxLog2 + 1] = {};
};

// What one transform uses: the pointers it reads and the references that keep them alive until
// it returns, whatever happens to the store meanwhile.
struct TablesInUse {
    LeafTables leaf;
    SpanTables spans;
    Table keep[kMaxLog2 + 1];
};

// The shared tables and the number of holds. The holder is created once and never destroyed: a
// detached worker may still be transforming while the process exits, and must not find the
// store destructed under it.
struct TableStore {
    std::mutex mutex;
    LeafTables leaf;
    Table quarterWave[kMaxLog2 + 1];
    int holds = 0;
};

TableStore& Store()
{
    alignas(TableStore) static unsigned char storage[sizeof(TableStore)];
    static TableStore* store = new (storage) TableStore;
    return *store;
}

bool BuildLeaf(LeafTables& leaf)
{
    size_t total = 0;
    for (int lg = 3; lg <= kRunTableLog2; ++lg)
        total += 6 * (size_t(1) << (lg - 2));
    std::shared_ptr<double[]> data = NewTable(total);
    if (!data)
        return false;
    double* p = data.get();
    for (int lg = 3; lg <= kRunTableLog2; ++lg) {
        const int span = 1 << lg;
        const int q = span / 4;
        leaf.span[lg] = p;
        for (int j = 0; j < q; ++j) {
            for (int r = 1; r <= 3; ++r) {
                const double a = kTwoPi * (r * j) / span;
                p[(2 * r - 2) * q + j] = std::cos(a);
                p[(2 * r - 1) * q + j] = -std::sin(a);
            }
        }
        p += 6 * q;
    }
    leaf.data = std::move(data);
    return true;
}

// cos(2 pi k / n) for k = 0..n/4. The upper half from the sine of the complementary angle: both
// arguments stay below pi/4, where the library functions are at their most accurate. Long tables
// are filled by both cores.
void FillQuarterWave(double* c, int n)
{
    const int quarter = n / 4;
    RunInHalves(quarter + 1, 1 << 15, [c, n, quarter](int begin, int end) {
        for (int k = begin; k < end; ++k)
            c[k] = 2 * k <= quarter ? std::cos(kTwoPi * k / n) : std::sin(kTwoPi * (quarter - k) / n);
    });
}

// The quarter wave of 2^log2n in the store, made when missing: every 2^d-th value of a finer
// table when one exists (the very values FillQuarterWave would compute, as the angles
// 2 pi k 2^d / 2^(log2n + d) and 2 pi k / 2^log2n are the same doubles), else computed. Called
// with the store's lock held; empty when memory runs out.
const Table& QuarterWaveLocked(TableStore& store, int log2n)
{
    Table& slot = store.quarterWave[log2n];
    if (slot)
        return slot;
    const int n = 1 << log2n;
    const int quarter = n / 4;
    std::shared_ptr<double[]> c = NewTable(quarter + 1);
    if (!c)
        return slot;
    for (int fine = log2n + 1; fine <= kMaxLog2; ++fine) {
        if (const double* f = store.quarterWave[fine].get()) {
            const int stride = 1 << (fine - log2n);
            for (int k = 0; k <= quarter; ++k)
                c[k] = f[k * static_cast<size_t>(stride)];
            slot = std::move(c);
            return slot;
        }
    }
    FillQuarterWave(c.get(), n);
    slot = std::move(c);
    return slot;
}

// Makes sure the tables for a transform of 2^log2n points exist and takes references to them.
// False when memory runs out (or the lock cannot be taken): the caller then takes the direct path.
bool AcquireTables(int log2n, TablesInUse& use)
{
    TableStore& store = Store();
    try {
        std::lock_guard<std::mutex> lock(store.mutex);
        // A failed build is retried on the next call: running short of memory once must not
        // slow every later transform.
        if (!store.leaf.data && !BuildLeaf(store.leaf))
            return false;
        // Only the spans the recursion visits: it steps down two levels at a time.
        for (int lg = log2n; lg > kRunTableLog2; lg -= 2) {
            const Table& table = QuarterWaveLocked(store, lg);
            if (!table)
                return false;
            use.keep[lg] = table;
            use.spans.quarterWave[lg] = table.get();
        }
        use.leaf = store.leaf;
        return true;
    } catch (...) {
        return false;
    }
}

// One radix-4 DIF butterfly column: a0..a3 at offsets 0, q, 2q, 3q; outputs in the order that
// makes the whole transform bit-reversed (x[j], x[j+q], x[j+2q], x[j+3q] = y0, y2, y1, y3).
inline void Butterfly4(double* __restrict re, double* __restrict im, int j, int q, double w1r,
                       double w1i, double w2r, double w2i, double w3r, double w3i)
{
    const double a0r = re[j], a0i = im[j];
    const double a1r = re[j + q], a1i = im[j + q];
    const double a2r = re[j + 2 * q], a2i = im[j + 2 * q];
    const double a3r = re[j + 3 * q], a3i = im[j + 3 * q];
    const double b0r = a0r + a2r, b0i = a0i + a2i;
    const double b1r = a0r - a2r, b1i = a0i - a2i;
    const double b2r = a1r + a3r, b2i = a1i + a3i;
    const double b3r = a1i - a3i, b3i = a3r - a1r; // (a1 - a3) * -i
    re[j] = b0r + b2r;
    im[j] = b0i + b2i;
    const double c2r = b0r - b2r, c2i = b0i - b2i;
    re[j + q] = c2r * w2r - c2i * w2i;
    im[j + q] = c2r * w2i + c2i * w2r;
    const double c1r = b1r + b3r, c1i = b1i + b3i;
    re[j + 2 * q] = c1r * w1r - c1i * w1i;
    im[j + 2 * q] = c1r * w1i + c1i * w1r;
    const double c3r = b1r - b3r, c3i = b1i - b3i;
    re[j + 3 * q] = c3r * w3r - c3i * w3i;
    im[j + 3 * q] = c3r * w3i + c3i * w3r;
}

// Butterfly columns j = 0..count-1 of a radix-4 pass with quarter q; the twiddles are six runs of
// wq doubles (w1 re, w1 im, w2 re, w2 im, w3 re, w3 im) starting at w.
void ColumnsPortable(double* __restrict re, double* __restrict im, int q, int count,
                     const double* __restrict w, int wq)
{
    const double* __restrict w1r = w;
    const double* __restrict w1i = w + wq;
    const double* __restrict w2r = w + 2 * wq;
    const double* __restrict w2i = w + 3 * wq;
    const double* __restrict w3r = w + 4 * wq;
    const double* __restrict w3i = w + 5 * wq;
    for (int j = 0; j < count; ++j)
        Butterfly4(re, im, j, q, w1r[j], w1i[j], w2r[j], w2i[j], w3r[j], w3i[j]);
}

// The inverse of Butterfly4 times four, for the way back from the transform's own order: the
// twiddles are taken off first (times their conjugates), then the four values are recombined
// with the opposite sign of i, each landing where Butterfly4 took its input.
inline void Butterfly4Inverse(double* __restrict re, double* __restrict im, int j, int q, double w1r,
                              double w1i, double w2r, double w2i, double w3r, double w3i)
{
    const double x1r = re[j + q], x1i = im[j + q];
    const double x2r = re[j + 2 * q], x2i = im[j + 2 * q];
    const double x3r = re[j + 3 * q], x3i = im[j + 3 * q];
    const double c0r = re[j], c0i = im[j];
    const double c2r = x1r * w2r + x1i * w2i, c2i = x1i * w2r - x1r * w2i;
    const double c1r = x2r * w1r + x2i * w1i, c1i = x2i * w1r - x2r * w1i;
    const double c3r = x3r * w3r + x3i * w3i, c3i = x3i * w3r - x3r * w3i;
    const double p0r = c0r + c2r, p0i = c0i + c2i;
    const double p2r = c0r - c2r, p2i = c0i - c2i;
    const double p1r = c1r + c3r, p1i = c1i + c3i;
    const double p3r = c1r - c3r, p3i = c1i - c3i;
    re[j] = p0r + p1r;
    im[j] = p0i + p1i;
    re[j + 2 * q] = p0r - p1r;
    im[j + 2 * q] = p0i - p1i;
    re[j + q] = p2r - p3i; // p2 + i p3
    im[j + q] = p2i + p3r;
    re[j + 3 * q] = p2r + p3i; // p2 - i p3
    im[j + 3 * q] = p2i - p3r;
}

void ColumnsInversePortable(double* __restrict re, double* __restrict im, int q, int count,
                            const double* __restrict w, int wq)
{
    const double* __restrict w1r = w;
    const double* __restrict w1i = w + wq;
    const double* __restrict w2r = w + 2 * wq;
    const double* __restrict w2i = w + 3 * wq;
    const double* __restrict w3r = w + 4 * wq;
    const double* __restrict w3i = w + 5 * wq;
    for (int j = 0; j < count; ++j)
        Butterfly4Inverse(re, im, j, q, w1r[j], w1i[j], w2r[j], w2i[j], w3r[j], w3i[j]);
}

#ifdef TESS_FFT_X86
// The same columns four at a time with AVX2, the complex products with fused multiply-adds
// (rounded once instead of twice: results differ from the portable path in the last bits).
__attribute__((target("avx2,fma"))) void ColumnsAvx2(double* __restrict re, double* __restrict im,
                                                      int q, int count, const double* __restrict w,
                                                      int wq)
{
    if (count == 2) {
        // The span-8 pass of every leaf: its two columns as one 128-bit vector.
        const __m128d a0r = _mm_loadu_pd(re), a0i = _mm_loadu_pd(im);
        const __m128d a1r = _mm_loadu_pd(re + q), a1i = _mm_loadu_pd(im + q);
        const __m128d a2r = _mm_loadu_pd(re + 2 * q), a2i = _mm_loadu_pd(im + 2 * q);
        const __m128d a3r = _mm_loadu_pd(re + 3 * q), a3i = _mm_loadu_pd(im + 3 * q);
        const __m128d b0r = _mm_add_pd(a0r, a2r), b0i = _mm_add_pd(a0i, a2i);
        const __m128d b1r = _mm_sub_pd(a0r, a2r), b1i = _mm_sub_pd(a0i, a2i);
        const __m128d b2r = _mm_add_pd(a1r, a3r), b2i = _mm_add_pd(a1i, a3i);
        const __m128d b3r = _mm_sub_pd(a1i, a3i), b3i = _mm_sub_pd(a3r, a1r);
        _mm_storeu_pd(re, _mm_add_pd(b0r, b2r));
        _mm_storeu_pd(im, _mm_add_pd(b0i, b2i));
        const __m128d c2r = _mm_sub_pd(b0r, b2r), c2i = _mm_sub_pd(b0i, b2i);
        const __m128d c1r = _mm_add_pd(b1r, b3r), c1i = _mm_add_pd(b1i, b3i);
        const __m128d c3r = _mm_sub_pd(b1r, b3r), c3i = _mm_sub_pd(b1i, b3i);
        const __m128d w1r = _mm_loadu_pd(w), w1i = _mm_loadu_pd(w + wq);
        const __m128d w2r = _mm_loadu_pd(w + 2 * wq), w2i = _mm_loadu_pd(w + 3 * wq);
        const __m128d w3r = _mm_loadu_pd(w + 4 * wq), w3i = _mm_loadu_pd(w + 5 * wq);
        _mm_storeu_pd(re + q, _mm_fmsub_pd(c2r, w2r, _mm_mul_pd(c2i, w2i)));
        _mm_storeu_pd(im + q, _mm_fmadd_pd(c2r, w2i, _mm_mul_pd(c2i, w2r)));
        _mm_storeu_pd(re + 2 * q, _mm_fmsub_pd(c1r, w1r, _mm_mul_pd(c1i, w1i)));
        _mm_storeu_pd(im + 2 * q, _mm_fmadd_pd(c1r, w1i, _mm_mul_pd(c1i, w1r)));
        _mm_storeu_pd(re + 3 * q, _mm_fmsub_pd(c3r, w3r, _mm_mul_pd(c3i, w3i)));
        _mm_storeu_pd(im + 3 * q, _mm_fmadd_pd(c3r, w3i, _mm_mul_pd(c3i, w3r)));
        return;
    }
    if (count % 4 != 0) {
        ColumnsPortable(re, im, q, count, w, wq);
        return;
    }
    for (int j = 0; j < count; j += 4) {
        double* r0 = re + j;
        double* i0 = im + j;
        const __m256d a0r = _mm256_loadu_pd(r0), a0i = _mm256_loadu_pd(i0);
        const __m256d a1r = _mm256_loadu_pd(r0 + q), a1i = _mm256_loadu_pd(i0 + q);
        const __m256d a2r = _mm256_loadu_pd(r0 + 2 * q), a2i = _mm256_loadu_pd(i0 + 2 * q);
        const __m256d a3r = _mm256_loadu_pd(r0 + 3 * q), a3i = _mm256_loadu_pd(i0 + 3 * q);
        const __m256d b0r = _mm256_add_pd(a0r, a2r), b0i = _mm256_add_pd(a0i, a2i);
        const __m256d b1r = _mm256_sub_pd(a0r, a2r), b1i = _mm256_sub_pd(a0i, a2i);
        const __m256d b2r = _mm256_add_pd(a1r, a3r), b2i = _mm256_add_pd(a1i, a3i);
        const __m256d b3r = _mm256_sub_pd(a1i, a3i), b3i = _mm256_sub_pd(a3r, a1r);
        _mm256_storeu_pd(r0, _mm256_add_pd(b0r, b2r));
        _mm256_storeu_pd(i0, _mm256_add_pd(b0i, b2i));
        const __m256d c2r = _mm256_sub_pd(b0r, b2r), c2i = _mm256_sub_pd(b0i, b2i);
        const __m256d c1r = _mm256_add_pd(b1r, b3r), c1i = _mm256_add_pd(b1i, b3i);
        const __m256d c3r = _mm256_sub_pd(b1r, b3r), c3i = _mm256_sub_pd(b1i, b3i);
        const __m256d w1r = _mm256_loadu_pd(w + j), w1i = _mm256_loadu_pd(w + wq + j);
        const __m256d w2r = _mm256_loadu_pd(w + 2 * wq + j), w2i = _mm256_loadu_pd(w + 3 * wq + j);
        const __m256d w3r = _mm256_loadu_pd(w + 4 * wq + j), w3i = _mm256_loadu_pd(w + 5 * wq + j);
        _mm256_storeu_pd(r0 + q, _mm256_fmsub_pd(c2r, w2r, _mm256_mul_pd(c2i, w2i)));
        _mm256_storeu_pd(i0 + q, _mm256_fmadd_pd(c2r, w2i, _mm256_mul_pd(c2i, w2r)));
        _mm256_storeu_pd(r0 + 2 * q, _mm256_fmsub_pd(c1r, w1r, _mm256_mul_pd(c1i, w1i)));
        _mm256_storeu_pd(i0 + 2 * q, _mm256_fmadd_pd(c1r, w1i, _mm256_mul_pd(c1i, w1r)));
        _mm256_storeu_pd(r0 + 3 * q, _mm256_fmsub_pd(c3r, w3r, _mm256_mul_pd(c3i, w3i)));
        _mm256_storeu_pd(i0 + 3 * q, _mm256_fmadd_pd(c3r, w3i, _mm256_mul_pd(c3i, w3r)));
    }
}


// Butterfly4Inverse four columns at a time, the products with fused multiply-adds.
__attribute__((target("avx2,fma"))) void ColumnsInverseAvx2(double* __restrict re, double* __restrict im,
                                                             int q, int count, const double* __restrict w,
                                                             int wq)
{
    if (count % 4 != 0) {
        ColumnsInversePortable(re, im, q, count, w, wq);
        return;
    }
    for (int j = 0; j < count; j += 4) {
        double* r0 = re + j;
        double* i0 = im + j;
        const __m256d w1r = _mm256_loadu_pd(w + j), w1i = _mm256_loadu_pd(w + wq + j);
        const __m256d w2r = _mm256_loadu_pd(w + 2 * wq + j), w2i = _mm256_loadu_pd(w + 3 * wq + j);
        const __m256d w3r = _mm256_loadu_pd(w + 4 * wq + j), w3i = _mm256_loadu_pd(w + 5 * wq + j);
        const __m256d c0r = _mm256_loadu_pd(r0), c0i = _mm256_loadu_pd(i0);
        const __m256d x1r = _mm256_loadu_pd(r0 + q), x1i = _mm256_loadu_pd(i0 + q);
        const __m256d x2r = _mm256_loadu_pd(r0 + 2 * q), x2i = _mm256_loadu_pd(i0 + 2 * q);
        const __m256d x3r = _mm256_loadu_pd(r0 + 3 * q), x3i = _mm256_loadu_pd(i0 + 3 * q);
        const __m256d c2r = _mm256_fmadd_pd(x1r, w2r, _mm256_mul_pd(x1i, w2i));
        const __m256d c2i = _mm256_fmsub_pd(x1i, w2r, _mm256_mul_pd(x1r, w2i));
        const __m256d c1r = _mm256_fmadd_pd(x2r, w1r, _mm256_mul_pd(x2i, w1i));
        const __m256d c1i = _mm256_fmsub_pd(x2i, w1r, _mm256_mul_pd(x2r, w1i));
        const __m256d c3r = _mm256_fmadd_pd(x3r, w3r, _mm256_mul_pd(x3i, w3i));
        const __m256d c3i = _mm256_fmsub_pd(x3i, w3r, _mm256_mul_pd(x3r, w3i));
        const __m256d p0r = _mm256_add_pd(c0r, c2r), p0i = _mm256_add_pd(c0i, c2i);
        const __m256d p2r = _mm256_sub_pd(c0r, c2r), p2i = _mm256_sub_pd(c0i, c2i);
        const __m256d p1r = _mm256_add_pd(c1r, c3r), p1i = _mm256_add_pd(c1i, c3i);
        const __m256d p3r = _mm256_sub_pd(c1r, c3r), p3i = _mm256_sub_pd(c1i, c3i);
        _mm256_storeu_pd(r0, _mm256_add_pd(p0r, p1r));
        _mm256_storeu_pd(i0, _mm256_add_pd(p0i, p1i));
        _mm256_storeu_pd(r0 + 2 * q, _mm256_sub_pd(p0r, p1r));
        _mm256_storeu_pd(i0 + 2 * q, _mm256_sub_pd(p0i, p1i));
        _mm256_storeu_pd(r0 + q, _mm256_sub_pd(p2r, p3i));
        _mm256_storeu_pd(i0 + q, _mm256_add_pd(p2i, p3r));
        _mm256_storeu_pd(r0 + 3 * q, _mm256_add_pd(p2r, p3i));
        _mm256_storeu_pd(i0 + 3 * q, _mm256_sub_pd(p2i, p3r));
    }
}

// The last radix-2 stage of a leaf (pairs b, b + 1), four pairs of one array per step; the same
// sums and differences as the portable loop.
__attribute__((target("avx2,fma"))) void PairsAvx2(double* __restrict x, int n)
{
    int b = 0;
    for (; b + 4 <= n; b += 4) {
        const __m256d v = _mm256_loadu_pd(x + b);
        const __m256d p = _mm256_permute_pd(v, 0x5); // neighbours exchanged
        _mm256_storeu_pd(x + b, _mm256_blend_pd(_mm256_add_pd(v, p), _mm256_sub_pd(p, v), 0xA));
    }
    for (; b < n; b += 2) {
        const double a = x[b];
        x[b] = a + x[b + 1];
        x[b + 1] = a - x[b + 1];
    }
}
#endif

void PairsPortable(double* __restrict x, int n)
{
    for (int b = 0; b < n; b += 2) {
        const double a = x[b];
        x[b] = a + x[b + 1];
        x[b + 1] = a - x[b + 1];
    }
}

using ColumnsFn = void (*)(double* __restrict, double* __restrict, int, int, const double* __restrict, int);

// The butterfly code of this process: the vector one when the processor has AVX2 and FMA, unless
// TESS_DSP_PORTABLE is set in the environment (or a test selected a path).
std::atomic<int> g_path{-1};   // -1 not chosen yet, else an FftPath
std::atomic<int> g_threads{0}; // 0 not chosen yet, else 1 or 2

int ChoosePath()
{
    int path = g_path.load(std::memory_order_relaxed);
    if (path >= 0)
        return path;
    path = kFftPathPortable;
#ifdef TESS_FFT_X86
    __builtin_cpu_init();
    const char* portable = std::getenv("TESS_DSP_PORTABLE");
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && !(portable && *portable && *portable != '0'))
        path = kFftPathVector;
#endif
    int expected = -1;
    if (!g_path.compare_exchange_strong(expected, path))
        path = expected;
    return path;
}

struct Kernels {
    ColumnsFn columns;
    void (*pairs)(double* __restrict, int);
    ColumnsFn columnsInverse;
};

Kernels SelectedKernels()
{
#ifdef TESS_FFT_X86
    if (ChoosePath() == kFftPathVector)
        return {ColumnsAvx2, PairsAvx2, ColumnsInverseAvx2};
#endif
    return {ColumnsPortable, PairsPortable, ColumnsInversePortable};
}

// All stages of a block of n <= kLeafPoints points, breadth-first: the block stays in cache.
void LeafTransform(double* __restrict re, double* __restrict im, int n, int log2n,
                   const LeafTables& leaf, const Kernels& kern)
{
    int lg = log2n;
    for (; lg >= 3; lg -= 2) {
        const int span = 1 << lg;
        const int q = span / 4;
        for (int b = 0; b < n; b += span)
            kern.columns(re + b, im + b, q, q, leaf.span[lg], q);
    }
    if (lg == 2) {
        for (int b = 0; b < n; b += 4)
            Butterfly4(re + b, im + b, 0, 1, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0);
    } else if (lg == 1) {
        kern.pairs(re, n);
        kern.pairs(im, n);
    }
}

// The inverse of LeafTransform times n: its stages in the opposite order, each undone.
void LeafInverse(double* __restrict re, double* __restrict im, int n, int log2n, const LeafTables& leaf,
                 const Kernels& kern)
{
    int lg = log2n % 2 == 0 ? 2 : 1;
    if (lg == 2) {
        for (int b = 0; b < n; b += 4)
            Butterfly4Inverse(re + b, im + b, 0, 1, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0);
    } else {
        kern.pairs(re, n);
        kern.pairs(im, n);
    }
    for (lg += 2; lg <= log2n; lg += 2) {
        const int span = 1 << lg;
        const int q = span / 4;
        for (int b = 0; b < n; b += span)
            kern.columnsInverse(re + b, im + b, q, q, leaf.span[lg], q);
    }
}

constexpr int kChunk = 256;

// w^(r j) = e^(-2 pi i r j / N) for j = j0 .. j0 + kChunk - 1 (r = 1..3, so r j < 3N/4) from the
// quarter-wave table q of N (quarter = N/4), into c (real parts) and s (imaginary parts). The
// angle's quadrant decides which entries give the cosine and the sine; each quadrant is a
// straight loop over the j whose r j falls in it.
void GatherTwiddles(const double* __restrict q, int quarter, int r, int j0, double* __restrict c,
                    double* __restrict s)
{
    const int end = j0 + kChunk;
    int j = j0;
    for (const int lim = std::min(end, quarter / r + 1); j < lim; ++j) {
        const int m = r * j;
        c[j - j0] = q[m];
        s[j - j0] = -q[quarter - m];
    }
    for (const int lim = std::min(end, 2 * quarter / r + 1); j < lim; ++j) {
        const int m = r * j;
        c[j - j0] = -q[2 * quarter - m];
        s[j - j0] = -q[m - quarter];
    }
    for (; j < end; ++j) {
        const int m = r * j;
        c[j - j0] = -q[m - 2 * quarter];
        s[j - j0] = q[3 * quarter - m];
    }
}

// Columns [j0, j1) of a span too large for the per-span tables (j0, j1 multiples of kChunk):
// twiddles are gathered from the quarter wave in chunks, so the butterfly loop itself stays a
// plain, vectorisable loop.
void LargePass(double* __restrict re, double* __restrict im, int log2span, const double* cosine,
               const LeafTables& leaf, ColumnsFn columns, int j0, int j1)
{
    const int q = 1 << (log2span - 2);
    if (log2span <= kRunTableLog2) {
        columns(re + j0, im + j0, q, j1 - j0, leaf.span[log2span] + j0, q);
        return;
    }
    alignas(64) double w[6 * kChunk];
    for (; j0 < j1; j0 += kChunk) {
        for (int r = 1; r <= 3; ++r)
            GatherTwiddles(cosine, q, r, j0, w + (2 * r - 2) * kChunk, w + (2 * r - 1) * kChunk);
        columns(re + j0, im + j0, q, kChunk, w, kChunk);
    }
}

void Recurse(double* re, double* im, int log2n, const SpanTables& spans, const LeafTables& leaf,
             const Kernels& kern)
{
    if (log2n <= kLeafLog2) {
        LeafTransform(re, im, 1 << log2n, log2n, leaf, kern);
        return;
    }
    const int q = 1 << (log2n - 2);
    LargePass(re, im, log2n, spans.quarterWave[log2n], leaf, kern.columns, 0, q);
    for (int k = 0; k < 4; ++k)
        Recurse(re + k * q, im + k * q, log2n - 2, spans, leaf, kern);
}

// The inverse of Recurse times 2^log2n: the quarters first, then the large pass undone.
void RecurseInverse(double* re, double* im, int log2n, const SpanTables& spans, const LeafTables& leaf,
                    const Kernels& kern)
{
    if (log2n <= kLeafLog2) {
        LeafInverse(re, im, 1 << log2n, log2n, leaf, kern);
        return;
    }
    const int q = 1 << (log2n - 2);
    for (int k = 0; k < 4; ++k)
        RecurseInverse(re + k * q, im + k * q, log2n - 2, spans, leaf, kern);
    LargePass(re, im, log2n, spans.quarterWave[log2n], leaf, kern.columnsInverse, 0, q);
}

unsigned ReverseBits(unsigned v, int bits)
{
    unsigned r = 0;
    for (int b = 0; b < bits; ++b, v >>= 1)
        r = (r << 1) | (v & 1u);
    return r;
}

// Exchanges the two tiles of one pair of middle values (see BitReverse). Tile A holds the indices
// (h, m, l), tile B the indices (r, mr, c); A(h, l) belongs at B(rev l, rev h) and the other way
// round. Both are copied out row by row first: their rows lie a power of two apart, so touching
// them column-wise would map every row to the same cache set.
template <int kBits>
void SwapTiles(double* x, unsigned m, unsigned mr, int highShift, const unsigned* rev)
{
    constexpr int kTile = 1 << kBits;
    alignas(64) double a[kTile * kTile];
    alignas(64) double b[kTile * kTile];
    const size_t aBase = size_t(m) << kBits;
    const size_t bBase = size_t(mr) << kBits;
    for (int row = 0; row < kTile; ++row) {
        const double* pa = x + (size_t(row) << highShift) + aBase;
        const double* pb = x + (size_t(row) << highShift) + bBase;
        for (int col = 0; col < kTile; ++col) {
            a[row * kTile + col] = pa[col];
            b[row * kTile + col] = pb[col];
        }
    }
    for (int row = 0; row < kTile; ++row) {
        double* pa = x + (size_t(row) << highShift) + aBase;
        for (int col = 0; col < kTile; ++col)
            pa[col] = b[rev[col] * kTile + rev[row]];
    }
    if (m == mr)
        return;
    for (int row = 0; row < kTile; ++row) {
        double* pb = x + (size_t(row) << highShift) + bBase;
        for (int col = 0; col < kTile; ++col)
            pb[col] = a[rev[col] * kTile + rev[row]];
    }
}

// Bit-reversal permutation in tiles: an index is (high b bits, middle, low b bits) and its
// reverse is (rev low, rev middle, rev high), so each pair of middle values exchanges two
// 2^b x 2^b tiles, read and written in runs of 2^b contiguous values, instead of striding over
// the whole array once per element.
// share/shares: this call exchanges the tile pairs whose lower middle value m has
// m % shares == share (tiled lengths only; shorter ones are reordered whole by share 0).
void BitReverse(double* re, double* im, int log2n, unsigned share = 0, unsigned shares = 1)
{
    const int n = 1 << log2n;
    constexpr int kTileBits = 5;
    if (log2n < 2 * kTileBits + 1) {
        if (share != 0)
            return;
        for (int i = 1, j = n / 2; i < n - 1; ++i) {
            if (i < j) {
                std::swap(re[i], re[j]);
                std::swap(im[i], im[j]);
            }
            int bit = n / 2;
            while (j & bit) {
                j ^= bit;
                bit >>= 1;
            }
            j |= bit;
        }
        return;
    }
    constexpr int kTile = 1 << kTileBits;
    unsigned revTile[kTile];
    for (int t = 0; t < kTile; ++t)
        revTile[t] = ReverseBits(t, kTileBits);
    const int midBits = log2n - 2 * kTileBits;
    const int highShift = log2n - kTileBits;
    for (unsigned m = share; m < (1u << midBits); m += shares) {
        const unsigned mr = ReverseBits(m, midBits);
        if (mr < m)
            continue;
        SwapTiles<kTileBits>(re, m, mr, highShift, revTile);
        SwapTiles<kTileBits>(im, m, mr, highShift, revTile);
    }
}

// Transforms of at least this many points are split over two threads when the machine has two
// cores: below it, waking a second thread costs more than half the transform.
constexpr int kSplitLog2 = 16;

// Both halves of a split transform meet here between its phases.
class TwoPartyBarrier {
public:
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const unsigned generation = m_generation;
        if (++m_arrived == 2) {
            m_arrived = 0;
            ++m_generation;
            m_cv.notify_all();
            return;
        }
        m_cv.wait(lock, [&] { return m_generation != generation; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_arrived = 0;
    unsigned m_generation = 0;
};

void Scale(double* re, double* im, int begin, int end, double scale)
{
    for (int i = begin; i < end; ++i) {
        re[i] *= scale;
        im[i] *= scale;
    }
}

} // namespace

void FftSelectPath(int path)
{
    if (path < 0)
        g_path.store(-1);
    else
        g_path.store(path == kFftPathVector && FftVectorPathAvailable() ? kFftPathVector : kFftPathPortable);
}

int FftVectorPathAvailable()
{
#ifdef TESS_FFT_X86
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? 1 : 0;
#else
    return 0;
#endif
}

int FftSelectedPath()
{
    return ChoosePath();
}

int DspThreadCount()
{
    int threads = g_threads.load(std::memory_order_relaxed);
    if (threads > 0)
        return threads;
    const char* env = std::getenv("TESS_DSP_THREADS");
    threads = std::thread::hardware_concurrency() >= 2 ? 2 : 1;
    if (env && *env == '1')
        threads = 1;
    int expected = 0;
    if (!g_threads.compare_exchange_strong(expected, threads))
        threads = expected;
    return threads;
}

void FftSelectThreads(int threads)
{
    g_threads.store(threads <= 0 ? 0 : threads >= 2 ? 2 : 1);
}

std::shared_ptr<const double[]> FftQuarterWave(int log2n)
{
    if (log2n < 2 || log2n > kMaxLog2)
        return {};
    TableStore& store = Store();
    try {
        std::lock_guard<std::mutex> lock(store.mutex);
        return QuarterWaveLocked(store, log2n);
    } catch (...) {
        return {};
    }
}

FftTablesHold::FftTablesHold() noexcept
{
    TableStore& store = Store();
    try {
        std::lock_guard<std::mutex> lock(store.mutex);
        ++store.holds;
        m_taken = true;
    } catch (...) {
        // Without the lock the hold counts for nothing; the tables then simply stay.
    }
}

FftTablesHold::~FftTablesHold()
{
    if (!m_taken)
        return;
    TableStore& store = Store();
    // The store's references are moved out under the lock and dropped after it: a table is freed
    // here unless a transform still runs on it, in which case that transform frees it on return.
    LeafTables leaf;
    Table waves[kMaxLog2 + 1];
    try {
        std::lock_guard<std::mutex> lock(store.mutex);
        if (--store.holds > 0)
            return;
        leaf = std::move(store.leaf);
        store.leaf = LeafTables{};
        for (int lg = 0; lg <= kMaxLog2; ++lg)
            waves[lg] = std::move(store.quarterWave[lg]);
    } catch (...) {
    }
}

std::size_t FftTableBytes()
{
    return g_tableBytes.load(std::memory_order_relaxed);
}

int Fft(double* pdRe, double* pdIm, int nSize, int nLog2, int bInverse)
{
    if (nSize < 2)
        return 0;
    if (nLog2 <= 0) {
        nLog2 = 0;
        for (int m = nSize / 2; m > 0; m /= 2)
            ++nLog2;
    }
    if (nLog2 > 30 || (1 << nLog2) != nSize)
        return 0;

    TablesInUse use;
    if (!AcquireTables(nLog2, use)) {
        FftDirect(pdRe, pdIm, nSize, nLog2, bInverse != 0);
        return 1;
    }
    double* re = bInverse ? pdIm : pdRe;
    double* im = bInverse ? pdRe : pdIm;
    const Kernels kernels = SelectedKernels();
    const double scale = 1.0 / nSize;
    const LeafTables* leaf = &use.leaf;
    const SpanTables& spans = use.spans;

    // Two threads: the first pass split by columns, then two quarters each, then half of the
    // reorder and of the scaling each. Every value goes through the same operations as in the
    // single-threaded order, so the result does not depend on the split.
    if (nLog2 >= kSplitLog2 && DspThreadCount() >= 2) {
        TwoPartyBarrier barrier;
        const int q = nSize / 4;
        auto half = [&](int part) {
            LargePass(re, im, nLog2, spans.quarterWave[nLog2], *leaf, kernels.columns, part * (q / 2), (part + 1) * (q / 2));
            barrier.Wait();
            for (int k = 2 * part; k < 2 * part + 2; ++k)
                Recurse(re + k * q, im + k * q, nLog2 - 2, spans, *leaf, kernels);
            barrier.Wait();
            BitReverse(re, im, nLog2, static_cast<unsigned>(part), 2);
            if (bInverse) {
                barrier.Wait();
                Scale(pdRe, pdIm, part * (nSize / 2), (part + 1) * (nSize / 2), scale);
            }
        };
        std::thread helper;
        try {
            helper = std::thread(half, 1);
        } catch (...) {
        }
        if (helper.joinable()) {
            half(0);
            helper.join();
            return 1;
        }
    }
    Recurse(re, im, nLog2, spans, *leaf, kernels);
    BitReverse(re, im, nLog2);
    if (bInverse)
        Scale(pdRe, pdIm, 0, nSize, scale);
    return 1;
}

namespace {

// Runs half(0) here and half(1) on a second thread; false, with nothing run, when no thread can
// be started.
template <class Half>
bool RunBothHalves(Half& half)
{
    std::thread helper;
    try {
        helper = std::thread(half, 1);
    } catch (...) {
    }
    if (!helper.joinable())
        return false;
    half(0);
    helper.join();
    return true;
}

} // namespace

int FftToBitReversed(double* re, double* im, int log2n)
{
    if (log2n < 1 || log2n > kMaxLog2)
        return 0;
    const int n = 1 << log2n;
    TablesInUse use;
    if (!AcquireTables(log2n, use)) {
        FftDirect(re, im, n, log2n, false);
        BitReverse(re, im, log2n);
        return 1;
    }
    const Kernels kernels = SelectedKernels();
    if (log2n >= kSplitLog2 && DspThreadCount() >= 2) {
        TwoPartyBarrier barrier;
        const int q = n / 4;
        auto half = [&](int part) {
            LargePass(re, im, log2n, use.spans.quarterWave[log2n], use.leaf, kernels.columns, part * (q / 2),
                      (part + 1) * (q / 2));
            barrier.Wait();
            for (int k = 2 * part; k < 2 * part + 2; ++k)
                Recurse(re + k * q, im + k * q, log2n - 2, use.spans, use.leaf, kernels);
        };
        if (RunBothHalves(half))
            return 1;
    }
    Recurse(re, im, log2n, use.spans, use.leaf, kernels);
    return 1;
}

int FftFromBitReversed(double* re, double* im, int log2n)
{
    if (log2n < 1 || log2n > kMaxLog2)
        return 0;
    const int n = 1 << log2n;
    TablesInUse use;
    if (!AcquireTables(log2n, use)) {
        // Into natural order, then the textbook inverse; its 1/n taken back (a power of two: exact).
        BitReverse(re, im, log2n);
        FftDirect(re, im, n, log2n, true);
        Scale(re, im, 0, n, static_cast<double>(n));
        return 1;
    }
    const Kernels kernels = SelectedKernels();
    if (log2n >= kSplitLog2 && DspThreadCount() >= 2) {
        TwoPartyBarrier barrier;
        const int q = n / 4;
        auto half = [&](int part) {
            for (int k = 2 * part; k < 2 * part + 2; ++k)
                RecurseInverse(re + k * q, im + k * q, log2n - 2, use.spans, use.leaf, kernels);
            barrier.Wait();
            LargePass(re, im, log2n, use.spans.quarterWave[log2n], use.leaf, kernels.columnsInverse,
                      part * (q / 2), (part + 1) * (q / 2));
        };
        if (RunBothHalves(half))
            return 1;
    }
    RecurseInverse(re, im, log2n, use.spans, use.leaf, kernels);
    return 1;
}
