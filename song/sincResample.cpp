// The resampler's arithmetic. It reproduces libsamplerate's medium-quality sinc converter, run
// over a whole stream at a fixed ratio, bit for bit: the same filter, the same fixed-point walk
// along it, the same double sums in the same order, and the same sequence of positions, which
// it steps through with the same floating-point operations. Any reordering of a sum would change
// the lowest bits, so the code keeps each one a plain left-to-right loop; it is built without
// contracting a multiply and an add into one (song/wav.cmake).
#include "song/sincResample.h"

#include <cmath>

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
    // with a position in frames: the comparison is kept as it is.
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

void sincRender(const SincPlan& plan, SincPosition at, size_t count, const float* input, int64_t first, int64_t frames,
                float* out) {
    for (size_t n = 0; n < count; ++n, out += 2) {
        const bool inside = at.frame - plan.reach >= first && at.frame + plan.reach < first + frames;
        if (inside) renderFrame<false>(plan, at, input, first, frames, out);
        else renderFrame<true>(plan, at, input, first, frames, out);
        sincAdvance(plan, at);
    }
}
