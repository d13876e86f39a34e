// The one mixing function of the system, inline because the callback, the premix and the loop
// builders all run it. Nothing in this header allocates, locks, logs or waits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

constexpr int unityVolume = 128; // SDL_MIX_MAXVOLUME: volume 128 adds the source unchanged

// One signed 16-bit sample: the source scaled by volume / 128 (integer division, toward zero)
// added to the destination, the sum clipped to 16 bits. Any thread; real-time safe.
inline int16_t mixSample(int16_t dst, int16_t src, int volume) {
    return static_cast<int16_t>(std::clamp(dst + src * volume / unityVolume, -32768, 32767));
}

// The vector loops compute mixSample exactly: 32-bit products from the low and high halves of
// the 16-bit multiply, 127 added to the negative ones so that the shift by 7 truncates toward
// zero, the destination widened, and the saturating pack as the clip. Each returns how many
// samples it did; the rest is left to the next, narrower loop. Any thread; real-time safe.
#if defined(__x86_64__)
// Sixteen samples at a time. The unpacks and the pack work within each 128-bit half, so the
// samples come out in their order.
__attribute__((target("avx2"))) inline uint32_t mixAvx2(uint8_t* dst, const uint8_t* src, uint32_t samples,
                                                        int16_t volume) {
    const __m256i vol = _mm256_set1_epi16(volume);
    const __m256i roundUp = _mm256_set1_epi32(unityVolume - 1);
    uint32_t i = 0;
    for (; i + 16 <= samples; i += 16) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + 2 * i));
        const __m256i lo = _mm256_mullo_epi16(s, vol);
        const __m256i hi = _mm256_mulhi_epi16(s, vol);
        __m256i p0 = _mm256_unpacklo_epi16(lo, hi);
        __m256i p1 = _mm256_unpackhi_epi16(lo, hi);
        p0 = _mm256_srai_epi32(_mm256_add_epi32(p0, _mm256_and_si256(_mm256_srai_epi32(p0, 31), roundUp)), 7);
        p1 = _mm256_srai_epi32(_mm256_add_epi32(p1, _mm256_and_si256(_mm256_srai_epi32(p1, 31), roundUp)), 7);
        const __m256i sum0 = _mm256_add_epi32(p0, _mm256_srai_epi32(_mm256_unpacklo_epi16(d, d), 16));
        const __m256i sum1 = _mm256_add_epi32(p1, _mm256_srai_epi32(_mm256_unpackhi_epi16(d, d), 16));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i), _mm256_packs_epi32(sum0, sum1));
    }
    return i;
}

// Sixteen samples at a time for volumes 1 to 128, where the scaled source fits 16 bits and one
// saturating add is the clip. At 128 the source is added as it is. Below it, the magnitude is
// scaled unsigned: the high half of |s| times volume x 512 (at most 65024, so 16 bits) is
// floor(|s| volume / 128), which with the sign put back is the truncation toward zero (the
// magnitude of -32768 is 0x8000, unsigned). A few instructions a vector where the general loop
// takes twenty, for the volumes tracks mostly hold.
__attribute__((target("avx2"))) inline uint32_t mixAvx2UpToUnity(uint8_t* dst, const uint8_t* src, uint32_t samples,
                                                                 int16_t volume) {
    uint32_t i = 0;
    if (volume == unityVolume) {
        for (; i + 16 <= samples; i += 16) {
            const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i));
            const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + 2 * i));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i), _mm256_adds_epi16(d, s));
        }
        return i;
    }
    const __m256i factor = _mm256_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(volume << 9)));
    for (; i + 16 <= samples; i += 16) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i));
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + 2 * i));
        const __m256i scaled = _mm256_mulhi_epu16(_mm256_abs_epi16(s), factor);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * i),
                            _mm256_adds_epi16(d, _mm256_sign_epi16(scaled, s)));
    }
    return i;
}

// Eight samples at a time; every x86-64 processor has SSE2.
inline uint32_t mixSse2(uint8_t* dst, const uint8_t* src, uint32_t samples, int16_t volume) {
    const __m128i vol = _mm_set1_epi16(volume);
    const __m128i roundUp = _mm_set1_epi32(unityVolume - 1);
    uint32_t i = 0;
    for (; i + 8 <= samples; i += 8) {
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * i));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst + 2 * i));
        const __m128i lo = _mm_mullo_epi16(s, vol);
        const __m128i hi = _mm_mulhi_epi16(s, vol);
        __m128i p0 = _mm_unpacklo_epi16(lo, hi);
        __m128i p1 = _mm_unpackhi_epi16(lo, hi);
        p0 = _mm_srai_epi32(_mm_add_epi32(p0, _mm_and_si128(_mm_srai_epi32(p0, 31), roundUp)), 7);
        p1 = _mm_srai_epi32(_mm_add_epi32(p1, _mm_and_si128(_mm_srai_epi32(p1, 31), roundUp)), 7);
        const __m128i sum0 = _mm_add_epi32(p0, _mm_srai_epi32(_mm_unpacklo_epi16(d, d), 16));
        const __m128i sum1 = _mm_add_epi32(p1, _mm_srai_epi32(_mm_unpackhi_epi16(d, d), 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * i), _mm_packs_epi32(sum0, sum1));
    }
    return i;
}
#endif

// Mixes `len` bytes of signed 16-bit little-endian samples from `src` into `dst`, with the
// signature of SDL_MixAudio. For volumes 0 to 128 the result is bit for bit SDL_MixAudio's;
// above 128 the scaled source is kept in 32 bits and the sum clips, where SDL_MixAudio wraps
// the scaled sample around. Volume 0 does nothing; a trailing odd byte is left alone, as SDL
// leaves it. Volumes beyond the 16-bit range (no track holds them) are taken as its bounds, so
// the products stay in 32 bits. Any thread; real-time safe.
inline void mixAudio(uint8_t* dst, const uint8_t* src, uint32_t len, int volume) {
    if (volume == 0) return;
    const auto vol = static_cast<int16_t>(std::clamp(volume, -32768, 32767));
    const uint32_t samples = len / 2;
    uint32_t i = 0;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx2"))
        i = vol > 0 && vol <= unityVolume ? mixAvx2UpToUnity(dst, src, samples, vol) : mixAvx2(dst, src, samples, vol);
    i += mixSse2(dst + 2 * i, src + 2 * i, samples - i, vol);
#endif
    for (; i < samples; ++i) {
        int16_t s;
        int16_t d;
        std::memcpy(&s, src + 2 * i, 2);
        std::memcpy(&d, dst + 2 * i, 2);
        const int16_t out = mixSample(d, s, vol);
        std::memcpy(dst + 2 * i, &out, 2);
    }
}

// Up to this many sources mixed in one pass over the destination.
constexpr int mixGroupSize = 8;

#if defined(__x86_64__)
// One step of mixGroupAvx2: `lanes` vectors of the destination from sample `at`, each loaded
// once (or silence), taking every source in order with its own clip (as it is at unity,
// otherwise with mixAvx2UpToUnity's truncating scale), and stored once.
template <int lanes>
__attribute__((target("avx2"))) inline void mixGroupStep(uint8_t* dst, const uint8_t* const* srcs,
                                                         const __m256i* factor, const bool* unity, int count,
                                                         uint32_t at, bool silent) {
    __m256i d[lanes];
#pragma GCC unroll 4
    for (int v = 0; v < lanes; ++v)
        d[v] = silent ? _mm256_setzero_si256()
                      : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst + 2 * at + 32 * v));
    for (int k = 0; k < count; ++k) {
        const uint8_t* src = srcs[k] + 2 * at;
        __m256i s[lanes];
#pragma GCC unroll 4
        for (int v = 0; v < lanes; ++v) s[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32 * v));
        if (!unity[k]) {
#pragma GCC unroll 4
            for (int v = 0; v < lanes; ++v)
                s[v] = _mm256_sign_epi16(_mm256_mulhi_epu16(_mm256_abs_epi16(s[v]), factor[k]), s[v]);
        }
#pragma GCC unroll 4
        for (int v = 0; v < lanes; ++v) d[v] = _mm256_adds_epi16(d[v], s[v]);
    }
#pragma GCC unroll 4
    for (int v = 0; v < lanes; ++v) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 2 * at + 32 * v), d[v]);
}

// `count` (1..mixGroupSize) sources at volumes 1 to 128 mixed into `dst` in one pass, which is
// what mixing them one after the other does to each sample. Four vectors (two cache lines) of
// a source are taken before the next source, so that each source is read whole lines at a time
// and the scaling of one vector overlaps the loads of the next; then single vectors. With
// `silent` the destination is taken as silence and not read. Returns the samples done.
__attribute__((target("avx2"))) inline uint32_t
mixGroupAvx2(uint8_t* dst, const uint8_t* const* srcs, const int* volumes, int count, uint32_t samples, bool silent) {
    __m256i factor[mixGroupSize];
    bool unity[mixGroupSize];
    for (int k = 0; k < count; ++k) {
        unity[k] = volumes[k] == unityVolume;
        factor[k] = _mm256_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(volumes[k] << 9)));
    }
    uint32_t i = 0;
    for (; i + 64 <= samples; i += 64) mixGroupStep<4>(dst, srcs, factor, unity, count, i, silent);
    for (; i + 16 <= samples; i += 16) mixGroupStep<1>(dst, srcs, factor, unity, count, i, silent);
    return i;
}
#endif

// Writes over `len` bytes of `dst`, whatever they held, what mixing `count` sources of `len`
// bytes into silence in their order with their volumes gives: the same bytes as clearing `dst`
// and calling mixAudio for each in turn, in fewer passes where the processor allows. Any
// thread; real-time safe.
inline void mixInOrderIntoSilence(uint8_t* dst, const uint8_t* const* srcs, const int* volumes, int count,
                                  uint32_t len) {
    bool silent = true; // nothing written to dst yet
    int k = 0;
    while (k < count) {
#if defined(__x86_64__)
        int run = 0;
        while (k + run < count && volumes[k + run] > 0 && volumes[k + run] <= unityVolume) ++run;
        if (run > 1 && __builtin_cpu_supports("avx2")) {
            // Groups of even size: a last group of one or two would cost a pass over the
            // destination for little.
            const int passes = (run + mixGroupSize - 1) / mixGroupSize;
            const int group = (run + passes - 1) / passes;
            const uint32_t done = mixGroupAvx2(dst, srcs + k, volumes + k, group, len / 2, silent);
            if (silent) std::memset(dst + 2 * done, 0, len - 2 * done);
            silent = false;
            for (int g = 0; g < group; ++g)
                mixAudio(dst + 2 * done, srcs[k + g] + 2 * done, len - 2 * done, volumes[k + g]);
            k += group;
            continue;
        }
#endif
        if (silent) std::memset(dst, 0, len);
        silent = false;
        mixAudio(dst, srcs[k], len, volumes[k]);
        ++k;
    }
    if (silent) std::memset(dst, 0, len);
}

#if defined(__x86_64__)
// mixIntoSilence's vector loop for volumes 1 to 128 (mixAvx2UpToUnity's arithmetic), 16 samples
// at a time into a 32-byte aligned destination with streaming stores, which skip reading the
// destination into the cache first: a fresh loop is written once and not read back soon.
// Returns the samples done.
__attribute__((target("avx2"))) inline uint32_t scaleAvx2Streaming(uint8_t* dst, const uint8_t* src, uint32_t samples,
                                                                   int16_t volume) {
    const __m256i factor = _mm256_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(volume << 9)));
    const bool unity = volume == unityVolume;
    uint32_t i = 0;
    for (; i + 16 <= samples; i += 16) {
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 2 * i));
        const __m256i scaled = unity ? s : _mm256_sign_epi16(_mm256_mulhi_epu16(_mm256_abs_epi16(s), factor), s);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + 2 * i), scaled);
    }
    _mm_sfence(); // the streamed bytes are seen before anything this thread stores later
    return i;
}
#endif

// Writes over `len` bytes of `dst`, whatever they held, what mixing `src` into silence at
// `volume` gives (a trailing odd byte becomes 0). Any thread; real-time safe.
inline void mixIntoSilence(uint8_t* dst, const uint8_t* src, uint32_t len, int volume) {
    uint32_t done = 0;
#if defined(__x86_64__)
    if (volume > 0 && volume <= unityVolume && __builtin_cpu_supports("avx2")) {
        // Up to the first 32-byte boundary the plain way, then streamed.
        const uint32_t head = std::min<uint32_t>(len & ~1u, (32 - reinterpret_cast<std::uintptr_t>(dst) % 32) % 32);
        if (head % 2 == 0) {
            std::memset(dst, 0, head);
            mixAudio(dst, src, head, volume);
            done =
                head + 2 * scaleAvx2Streaming(dst + head, src + head, (len - head) / 2, static_cast<int16_t>(volume));
        }
    }
#endif
    // The rest: cleared and mixed a cache-sized piece at a time, so each byte is written once
    // from the processor's view.
    constexpr uint32_t piece = 16384;
    for (uint32_t at = done; at < len; at += piece) {
        const uint32_t n = std::min(piece, len - at);
        std::memset(dst + at, 0, n);
        mixAudio(dst + at, src + at, n, volume);
    }
}
