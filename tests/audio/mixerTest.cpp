// The mixing function against SDL_MixAudio and against its definition, at every volume.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include <SDL.h>

#include "audio/mixer.h"
#include "audioFixture.h"

static std::vector<uint8_t> randomBytes(std::mt19937& rng, std::size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// Without an open device SDL_MixAudio mixes signed 16-bit little-endian, the device format.
TEST(Mixer, MatchesSdlMixAudioBitForBitUpToUnity) {
    std::mt19937 rng(20240611);
    for (int volume = 0; volume <= 128; ++volume) {
        // Every remainder of 16 samples, so the 16-wide loop, the 8-wide loop and the scalar
        // tail all take part; odd lengths and odd starts for the unaligned loads.
        const uint32_t len = 2 * (16 * (1 + volume % 7) + volume % 16) + volume % 2;
        const uint32_t at = rng() % 3;
        auto src = randomBytes(rng, len + 3);
        auto dst = randomBytes(rng, len + 3);
        auto expected = dst;
        SDL_MixAudio(expected.data() + at, src.data() + at, len, volume);
        mixAudio(dst.data() + at, src.data() + at, len, volume);
        ASSERT_EQ(dst, expected) << "volume " << volume << ", " << len << " bytes";
    }
}

TEST(Mixer, AmplifiesAndClipsAboveUnity) {
    int16_t wrapped = 0;
    const int16_t loud = 30000;
    SDL_MixAudio(reinterpret_cast<uint8_t*>(&wrapped), reinterpret_cast<const uint8_t*>(&loud), 2, 255);
    ASSERT_EQ(wrapped, -5771); // the fault this mixer mends
    struct Row {
        int16_t dst, src;
        int volume;
        int16_t expected;
    };
    const Row rows[] = {
        {0, 30000, 255, 32767}, // SDL_MixAudio wraps this to -5771
        {0, -30000, 255, -32768},
        {0, 20000, 200, 31250},      // 20000 * 200 / 128 exactly
        {-10000, 30000, 160, 27500}, // 37500 - 10000
        {30000, 30000, 129, 32767},
        {0, -3, 200, -4}, // -4.6875 truncated toward zero
        {0, -1, 64, 0},   // toward zero, not down
        {100, -32768, 255, -32768},
        {0, 1000, -128, -1000},   // a negative volume inverts, as in SDL
        {0, 1000, 100000, 32767}, // out-of-range volumes stay within 32 bits
    };
    for (const Row& r : rows) {
        // 16 + 8 + 3 copies of the row: through both vector loops and the scalar tail.
        std::vector<int16_t> dst(27, r.dst), src(27, r.src);
        mixAudio(reinterpret_cast<uint8_t*>(dst.data()), reinterpret_cast<const uint8_t*>(src.data()), 54, r.volume);
        for (int16_t v : dst) ASSERT_EQ(v, r.expected) << r.dst << " + " << r.src << " at " << r.volume;
    }
}

// The vector path against the plain definition, for the volumes a track can hold.
TEST(Mixer, EveryTrackVolumeAgreesWithTheSampleByDefinition) {
    std::mt19937 rng(7);
    for (int volume = 0; volume <= 255; ++volume) {
        auto src = randomBytes(rng, 2 * 257);
        auto dst = randomBytes(rng, 2 * 257);
        std::vector<uint8_t> expected = dst;
        if (volume != 0)
            for (uint32_t i = 0; i < 257; ++i) {
                const int32_t sum = sampleAt(dst.data(), 2 * i) + sampleAt(src.data(), 2 * i) * volume / 128;
                const int16_t v = static_cast<int16_t>(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum);
                std::memcpy(&expected[2 * i], &v, 2);
            }
        mixAudio(dst.data(), src.data(), 2 * 257, volume);
        ASSERT_EQ(dst, expected) << "volume " << volume;
    }
}

TEST(Mixer, VolumeZeroAndTrailingOddByteAreLeftAlone) {
    std::vector<uint8_t> src(33, 0x7F), dst(33, 0x11);
    mixAudio(dst.data(), src.data(), 33, 0);
    EXPECT_EQ(dst, std::vector<uint8_t>(33, 0x11));
    mixAudio(dst.data(), src.data(), 33, 128);
    EXPECT_EQ(dst[32], 0x11);
    EXPECT_EQ(sampleAt(dst.data(), 30), 32767); // 0x1111 + 0x7F7F clips
}

// Every source value at every volume up to unity, on destinations near both clipping edges and
// at random, against the plain definition: the loop for those volumes scales in 16 bits.
TEST(Mixer, EverySourceValueUpToUnityAgreesWithTheDefinition) {
    std::mt19937 rng(128);
    std::vector<int16_t> src(65536 + 7), dst(src.size()), expected(src.size());
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<int16_t>(i - 32768);
    for (int volume = 1; volume <= 128; ++volume) {
        for (std::size_t i = 0; i < dst.size(); ++i) {
            const int pick = static_cast<int>(rng() % 3);
            dst[i] = static_cast<int16_t>(pick == 0 ? 32767 - rng() % 64 : pick == 1 ? -32768 + rng() % 64 : rng());
            expected[i] = mixSample(dst[i], src[i], volume);
        }
        mixAudio(reinterpret_cast<uint8_t*>(dst.data()), reinterpret_cast<const uint8_t*>(src.data()),
                 static_cast<uint32_t>(2 * src.size()), volume);
        ASSERT_EQ(dst, expected) << "volume " << volume;
    }
}

// Mixing into silence over old bytes equals clearing them and mixing: at every start within a
// 32-byte line (the streamed loop begins at the next boundary), odd and short lengths, and the
// volumes that take each path.
TEST(Mixer, MixIntoSilenceOverwritesWithWhatMixingIntoSilenceGives) {
    std::mt19937 rng(80);
    auto src = randomBytes(rng, 70000);
    for (int volume : {0, 1, 80, 127, 128, 129, 255}) {
        for (uint32_t at = 0; at < 32; ++at) {
            for (uint32_t len : {0u, 1u, 30u, 33u, 64u, 1001u, 65536u}) {
                auto dst = randomBytes(rng, len + 64);
                auto expected = dst;
                std::memset(expected.data() + at, 0, len);
                mixAudio(expected.data() + at, src.data() + 3, len, volume);
                mixIntoSilence(dst.data() + at, src.data() + 3, len, volume);
                ASSERT_EQ(dst, expected) << "volume " << volume << ", start " << at << ", " << len << " bytes";
            }
        }
    }
}

// Mixing sources in order into silence over old bytes equals clearing them and mixing each in
// turn: loud sources (so sums clip often), runs of volumes 1 to 128 broken by 0 and by volumes
// above unity (which leave the grouped loop), and lengths with and without a tail the vector
// loops leave, including a trailing odd byte.
TEST(Mixer, MixInOrderIntoSilenceEqualsMixingEachInTurn) {
    std::mt19937 rng(81);
    const auto sources = randomBytes(rng, 42 * 20000);
    const uint8_t* from[42];
    for (int k = 0; k < 42; ++k) from[k] = sources.data() + 20000 * k + k % 3;
    for (int count : {0, 1, 2, 7, 9, 17, 42}) {
        for (uint32_t len : {0u, 2u, 30u, 129u, 256u, 4098u, 16384u}) {
            for (int round = 0; round < 4; ++round) {
                int volumes[42];
                for (int k = 0; k < count; ++k) {
                    const uint32_t r = rng() % 16;
                    volumes[k] = r == 0 ? 0 : r == 1 ? 200 : r == 2 ? unityVolume : 1 + static_cast<int>(rng() % 128);
                }
                auto dst = randomBytes(rng, len + 8);
                auto expected = dst;
                std::memset(expected.data(), 0, len);
                for (int k = 0; k < count; ++k) mixAudio(expected.data(), from[k], len, volumes[k]);
                mixInOrderIntoSilence(dst.data(), from, volumes, count, len);
                ASSERT_EQ(dst, expected) << count << " sources, " << len << " bytes, round " << round;
            }
        }
    }
}
