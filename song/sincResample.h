// Band-limited resampling of stereo frames to the device rate: a windowed-sinc filter whose
// output frames each depend only on the input frames around them, so that any stretch of the
// output can be computed on its own, on any thread, with the same bits as the whole stream.
#pragma once

#include <cstddef>
#include <cstdint>

// The filter's half, sampled sincCoefficientSteps times per zero crossing (song/sincCoefficients.cpp).
constexpr int sincCoefficientCount = 22438;
constexpr int sincCoefficientSteps = 491;
extern const float sincCoefficients[sincCoefficientCount];

// The constants of one conversion, from its ratio (output rate / input rate, 1/256 to 256).
struct SincPlan {
    double ratio;
    double inputStep;  // input frames per output frame, 1 / ratio
    double terminate;  // how near the end of the input the last output frame may fall
    double scale;      // the filter's gain: its stretch below 1 when the ratio is
    double indexStep;  // filter points per input frame
    int32_t increment; // the same in the filter's fixed point
    int64_t reach;     // input frames a frame's filter reaches on either side, at most
};

// Where an output frame falls in the input: a frame and the fraction of a frame past it.
struct SincPosition {
    int64_t frame;
    double fraction;
};

// Any thread.
SincPlan sincPlan(double ratio);

// The position of the output frame after the one at `at`. Any thread.
void sincAdvance(const SincPlan& plan, SincPosition& at);

// True when the output frame at `at` lies past the last one a stream of `inputFrames` input
// frames gives: the end of the conversion. Any thread.
bool sincPastEnd(const SincPlan& plan, const SincPosition& at, int64_t inputFrames);

// Computes `count` interleaved stereo output frames, the first at `at`, into `out`, from the
// input frames `first` to `first + frames` (interleaved stereo in `input`). Frames outside
// that range count as silence, so it must hold every frame the filter reaches (`reach` on
// either side of each position) that lies inside the stream. Returns the position of the
// frame after the last. Any thread.
SincPosition sincRender(const SincPlan& plan, SincPosition at, size_t count, const float* input, int64_t first,
                        int64_t frames, float* out);
