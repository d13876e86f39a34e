// The resampler's arithmetic. It reproduces libsamplerate's medium-quality sinc converter, run
// over a whole stream at a fixed ratio, bit for bit: the same filter, the same fixed-point walk
// along it, the same double sums in the same order, and the same sequence of positions, which
// it steps through with the same floating-point operations. Any reordering of a sum would change
// the lowest bits, so each sum adds its taps one by one in that order (on SSE2, two sums run
// side by side in the lanes of one register, each lane rounding as a lone double does); it is
// built without contracting a multiply and an add into one (song/wav.cmake).
#include "song/sincResample.h"

#include <algorithm>
#include <cmath>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

static constexpr int shiftBits = 12; // the filter position's fixed point: 12 bits of fraction
static constexpr double fixedOne = 1 << shiftBits;
static constexpr double fixedStep = 1.0 / fixedOne;
static constexpr int32_t filterEnd = (sincCoefficientCount - 2) << shiftBits; // the last point used

static int32_t toFixed(double x) { return static_cast<int32_t>(std::lrint(x * fixedOne)); }

// The fractional part, in [0, 1), as the converter takes it.
static double fractionOf(double x) {
    const double rest = x - static_cast<double>(std::lrint(x));
    return rest < 0.0 ? rest + 1.0 : rest;
}

SincPlan sincPlan(double ratio) {
    SincPlan plan{};
    plan.ratio = ratio;
    plan.inputStep = 1.0 / ratio;
    plan.terminate = 1.0 / ratio + 1e-20;
    plan.indexStep = sincCoefficientSteps * (ratio < 1.0 ? ratio : 1.0);
    plan.increment = toFixed(plan.indexStep);
    plan.scale = plan.indexStep / sincCoefficientSteps;
    plan.reach = filterEnd / plan.increment + 2;
    return plan;
}

void sincAdvance(const SincPlan& plan, SincPosition& at) {
    const double index = at.fraction + plan.inputStep;
    const double rest = fractionOf(index);
    at.frame += std::lrint(index - rest);
    at.fraction = rest;
}

bool sincPastEnd(const SincPlan& plan, const SincPosition& at, int64_t inputFrames) {
    // The converter counts its buffer in samples, two to a stereo frame, and compares that count
    // with a position in frames: the comparison is kept as it is. It adds the fraction to its
    // buffer index before comparing, which rounds it to the index's precision (2^-37 for an
    // index near 70,000); this sum does not, so the two could part only for a fraction within
    // about 10^-11 of the bound, never when both are exact (integer and half steps).
    return at.fraction + plan.terminate >= static_cast<double>(2 * (inputFrames - at.frame));
}

// The filter's value between two of its points.
static double coefficientAt(int32_t index) {
    const double fraction = (index & ((1 << shiftBits) - 1)) * fixedStep;
    const int point = index >> shiftBits;
    return sincCoefficients[point] + fraction * (sincCoefficients[point + 1] - sincCoefficients[point]);
}

// One output frame. `Checked` reads frames outside [0, frames) of `input` as silence.
template <bool Checked>
static void renderFrame(const SincPlan& plan, const SincPosition& at, const float* input, int64_t first, int64_t frames,
                        float* out) {
    const int32_t increment = plan.increment;
    const int32_t start = toFixed(at.fraction * plan.indexStep);
    const int64_t centre = at.frame - first;

    // The half before the position, from its far end in.
    int32_t index = start;
    int32_t taps = (filterEnd - index) / increment;
    index += taps * increment;
    int64_t frame = centre - taps;
    double left[2] = {0.0, 0.0};
    for (; index >= 0; index -= increment, ++frame) {
        if (Checked && (frame < 0 || frame >= frames)) continue;
        const double c = coefficientAt(index);
        left[0] += c * input[2 * frame];
        left[1] += c * input[2 * frame + 1];
    }

    // The half after it, from its far end in.
    index = increment - start;
    taps = (filterEnd - index) / increment;
    index += taps * increment;
    frame = centre + 1 + taps;
    double right[2] = {0.0, 0.0};
    do {
        if (!Checked || (frame >= 0 && frame < frames)) {
            const double c = coefficientAt(index);
            right[0] += c * input[2 * frame];
            right[1] += c * input[2 * frame + 1];
        }
        index -= increment;
        --frame;
    } while (index > 0);

    out[0] = static_cast<float>(plan.scale * (left[0] + right[0]));
    out[1] = static_cast<float>(plan.scale * (left[1] + right[1]));
}

#ifdef __SSE2__
// The filter's points with the step to the next one (in float, as coefficientAt takes it) side
// by side, so that one load gives both.
struct FilterPoint {
    float value;
    float step;
};

static const FilterPoint* filterPoints() {
    static const std::vector<FilterPoint> points = [] {
        std::vector<FilterPoint> p(sincCoefficientCount - 1);
        for (int i = 0; i + 1 < sincCoefficientCount; ++i)
            p[i] = {sincCoefficients[i], sincCoefficients[i + 1] - sincCoefficients[i]};
        return p;
    }();
    return points.data();
}

// Two floats from memory, widened to doubles.
static __m128d loadPair(const void* at) {
    return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(static_cast<const __m128i*>(at))));
}

// renderFrame<false> with the two halves side by side in the two lanes of SSE2's registers:
// each half's sum still adds its taps one by one in the same order, with the same roundings,
// but the two run in parallel and the stereo pair of each tap in one instruction.
static void renderInsideFrame(const SincPlan& plan, const FilterPoint* points, const SincPosition& at,
                              const float* input, int64_t first, float* out) {
    const int32_t increment = plan.increment;
    const int32_t start = toFixed(at.fraction * plan.indexStep);
    const int64_t centre = at.frame - first;

    int32_t leftIndex = start;
    const int32_t leftFar = (filterEnd - leftIndex) / increment;
    leftIndex += leftFar * increment;
    const float* leftInput = input + 2 * (centre - leftFar); // moves forward
    const int32_t leftTaps = leftIndex / increment + 1;      // while the index is not negative

    int32_t rightIndex = increment - start;
    const int32_t rightFar = (filterEnd - rightIndex) / increment;
    rightIndex += rightFar * increment;
    const float* rightInput = input + 2 * (centre + 1 + rightFar); // moves back
    const int32_t rightTaps = (rightIndex - 1) / increment + 1;    // while the index is positive

    const __m128i fractionBits = _mm_set1_epi32((1 << shiftBits) - 1);
    const __m128i steps = _mm_set_epi32(0, 0, increment, increment);
    const __m128d toFraction = _mm_set1_pd(fixedStep);
    __m128i indices = _mm_set_epi32(0, 0, rightIndex, leftIndex);
    __m128d left = _mm_setzero_pd(), right = _mm_setzero_pd(); // each {L, R}
    const int32_t both = std::min(leftTaps, rightTaps);
    for (int32_t k = 0; k < both; ++k) {
        // {left, right}: the fraction, the point's value and its step, and so the coefficient.
        const __m128d fraction = _mm_mul_pd(_mm_cvtepi32_pd(_mm_and_si128(indices, fractionBits)), toFraction);
        const __m128 pointPair = _mm_unpacklo_ps(
            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(points + (leftIndex >> shiftBits)))),
            _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(points + (rightIndex >> shiftBits)))));
        const __m128d value = _mm_cvtps_pd(pointPair);
        const __m128d step = _mm_cvtps_pd(_mm_movehl_ps(pointPair, pointPair));
        const __m128d coefficient = _mm_add_pd(value, _mm_mul_pd(fraction, step));
        left = _mm_add_pd(left, _mm_mul_pd(_mm_unpacklo_pd(coefficient, coefficient), loadPair(leftInput)));
        right = _mm_add_pd(right, _mm_mul_pd(_mm_unpackhi_pd(coefficient, coefficient), loadPair(rightInput)));
        indices = _mm_sub_epi32(indices, steps);
        leftIndex -= increment;
        rightIndex -= increment;
        leftInput += 2;
        rightInput -= 2;
    }
    double sums[4];
    _mm_storeu_pd(sums, left);
    _mm_storeu_pd(sums + 2, right);
    for (int32_t k = both; k < leftTaps; ++k, leftIndex -= increment, leftInput += 2) {
        const double c = coefficientAt(leftIndex);
        sums[0] += c * leftInput[0];
        sums[1] += c * leftInput[1];
    }
    for (int32_t k = both; k < rightTaps; ++k, rightIndex -= increment, rightInput -= 2) {
        const double c = coefficientAt(rightIndex);
        sums[2] += c * rightInput[0];
        sums[3] += c * rightInput[1];
    }
    out[0] = static_cast<float>(plan.scale * (sums[0] + sums[2]));
    out[1] = static_cast<float>(plan.scale * (sums[1] + sums[3]));
}
#endif

SincPosition sincRender(const SincPlan& plan, SincPosition at, size_t count, const float* input, int64_t first,
                        int64_t frames, float* out) {
#ifdef __SSE2__
    const FilterPoint* points = filterPoints();
#endif
    for (size_t n = 0; n < count; ++n, out += 2) {
        const bool inside = at.frame - plan.reach >= first && at.frame + plan.reach < first + frames;
#ifdef __SSE2__
        if (inside) renderInsideFrame(plan, points, at, input, first, out);
#else
        if (inside) renderFrame<false>(plan, at, input, first, frames, out);
#endif
        else renderFrame<true>(plan, at, input, first, frames, out);
        sincAdvance(plan, at);
    }
    return at;
}
