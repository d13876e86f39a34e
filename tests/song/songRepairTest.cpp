// The repair of a loaded record: each rule alone, and a sound record left byte for byte.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <random>

#include "song/songFile.h"

namespace {

// A record that needs no repair, with every byte that no rule reads holding noise.
Song soundRecord() {
    // The generator starts from the same seed on each call and the loop overwrites the whole
    // static, so every call returns an equal record, whatever a test did to its own copy.
    static Song record;
    std::mt19937 random(99);
    auto* bytes = reinterpret_cast<uint8_t*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i) bytes[i] = static_cast<uint8_t>(random());
    record.tempo = 120;
    // Tracks past drumTrack keep their noise, so a repair that reached beyond the drum channel
    // would show up as a changed byte.
    for (int t = 0; t <= drumTrack; ++t) {
        // The values stay inside the limits that the table below tests: samples 0 to 3, volumes 0
        // to 255 (track 7 gets 259 % 256 = 3), lengths 1 to 32.
        record.tracks[t].sample = t % 4;
        record.tracks[t].volume = (t * 37) % 256;
        record.tracks[t].length = 1 << (t % 6);
        // The terminator moves through bytes 0 to 19 as t grows, track 21 having it at byte 1, and
        // the noise after it must survive the repair.
        record.trackNames[t][t % 20] = '\0';
    }
    for (int s = 0; s < slotCount; ++s) record.sampleNames[s][5] = '\0';
    return record;
}

struct Rule {
    const char* name;
    std::function<void(Song&)> breakIt;  // puts one bad (or borderline) value in
    std::function<void(Song&)> repaired; // what repair must make of it; nothing for a value that stays
};

// The tempo limits are tested from both sides: 14 becomes 15 and 15 stays, 1000 becomes 999 and
// 999 stays. A nullptr leaves the std::function empty, which the test reads as no change expected.
const Rule rules[] = {
    {"tempo below 15", [](Song& s) { s.tempo = 14; }, [](Song& s) { s.tempo = 15; }},
    {"tempo zero", [](Song& s) { s.tempo = 0; }, [](Song& s) { s.tempo = 15; }},
    {"tempo most negative", [](Song& s) { s.tempo = INT_MIN; }, [](Song& s) { s.tempo = 15; }},
    {"tempo above 999", [](Song& s) { s.tempo = 1000; }, [](Song& s) { s.tempo = 999; }},
    {"tempo largest", [](Song& s) { s.tempo = INT_MAX; }, [](Song& s) { s.tempo = 999; }},
    {"tempo 15 stays", [](Song& s) { s.tempo = 15; }, nullptr},
    {"tempo 999 stays", [](Song& s) { s.tempo = 999; }, nullptr},
    {"sample -1", [](Song& s) { s.tracks[3].sample = -1; }, [](Song& s) { s.tracks[3].sample = 0; }},
    {"sample 4", [](Song& s) { s.tracks[39].sample = 4; }, [](Song& s) { s.tracks[39].sample = 0; }},
    {"drum channel sample", [](Song& s) { s.tracks[40].sample = 1000; }, [](Song& s) { s.tracks[40].sample = 0; }},
    {"sample 3 stays", [](Song& s) { s.tracks[0].sample = 3; }, nullptr},
    {"length 0", [](Song& s) { s.tracks[1].length = 0; }, [](Song& s) { s.tracks[1].length = 4; }},
    {"length negative", [](Song& s) { s.tracks[2].length = -32; }, [](Song& s) { s.tracks[2].length = 4; }},
    {"length 3 stays", [](Song& s) { s.tracks[4].length = 3; }, nullptr},
    // At tempo 120 a loop is 705600 bytes: 176400 slices are 4 bytes each, one more is too many.
    {"length of 4-byte slices stays", [](Song& s) { s.tracks[5].length = 176400; }, nullptr},
    {"length of 3-byte slices", [](Song& s) { s.tracks[5].length = 176401; }, [](Song& s) { s.tracks[5].length = 4; }},
    {"length largest", [](Song& s) { s.tracks[40].length = INT_MAX; }, [](Song& s) { s.tracks[40].length = 4; }},
    // At the tempo that repair brings 5000 to, 999, a loop is 84756 bytes: 21189 slices at most.
    {"length against the repaired tempo",
     [](Song& s) {
         s.tempo = 5000;
         s.tracks[6].length = 21190;
     },
     [](Song& s) {
         s.tempo = 999;
         s.tracks[6].length = 4;
     }},
    {"length at the repaired tempo stays",
     [](Song& s) {
         // This row fails if the length is checked before the tempo is repaired: at 5000 a loop
         // would be about 16934 bytes, less than one byte for each of 21189 slices, and the length
         // would become 4.
         s.tempo = 5000;
         s.tracks[6].length = 21189;
     },
     [](Song& s) { s.tempo = 999; }},
    {"volume -1", [](Song& s) { s.tracks[7].volume = -1; }, [](Song& s) { s.tracks[7].volume = 0; }},
    {"volume most negative", [](Song& s) { s.tracks[7].volume = INT_MIN; }, [](Song& s) { s.tracks[7].volume = 0; }},
    {"volume 256", [](Song& s) { s.tracks[8].volume = 256; }, [](Song& s) { s.tracks[8].volume = 255; }},
    {"drum channel volume", [](Song& s) { s.tracks[40].volume = 9999; }, [](Song& s) { s.tracks[40].volume = 255; }},
    {"volume 255 stays", [](Song& s) { s.tracks[9].volume = 255; }, nullptr},
    {"on above 1 stays", [](Song& s) { s.tracks[10].on = 200; }, nullptr},
    {"offset stays", [](Song& s) { s.tracks[11].offset = 0xFFFFFFFFu; }, nullptr},
    {"pattern byte stays", [](Song& s) { s.tracks[12].pattern[1023] = 77; }, nullptr},
    {"sample name without NUL", [](Song& s) { std::memset(s.sampleNames[2], 'w', nameBytes); },
     [](Song& s) { s.sampleNames[2][19] = '\0'; }},
    {"track name without NUL", [](Song& s) { std::memset(s.trackNames[0], 't', nameBytes); },
     [](Song& s) { s.trackNames[0][19] = '\0'; }},
    {"drum channel name without NUL", [](Song& s) { std::memset(s.trackNames[40], 'd', nameBytes); },
     [](Song& s) { s.trackNames[40][19] = '\0'; }},
    {"name with its NUL at byte 19 stays",
     [](Song& s) {
         std::memset(s.trackNames[1], 'a', 19);
         s.trackNames[1][19] = '\0';
     },
     nullptr},
    {"track 41 stays whole",
     [](Song& s) {
         // Values as bad as these are repaired in the tracks up to 40; one track past the drum
         // channel they must come back unchanged.
         s.tracks[41].sample = -9;
         s.tracks[41].volume = 5000;
         s.tracks[41].length = 0;
         std::memset(s.trackNames[41], 'x', nameBytes);
     },
     nullptr},
};

} // namespace

// Each row starts from a fresh sound record, so no damage carries over from the row before. The
// comparison covers the whole record, which also catches a repair that touches a neighbouring
// field.
TEST(SongRepair, EachRuleChangesItsFieldAndNothingElse) {
    static Song record;
    static Song expected;
    for (const Rule& rule : rules) {
        record = soundRecord();
        rule.breakIt(record);
        // Copied after the damage, so that the noise and a bad value that should stay are expected
        // exactly as repair receives them.
        expected = record;
        if (rule.repaired) rule.repaired(expected);
        repairSong(record);
        const auto* got = reinterpret_cast<const uint8_t*>(&record);
        const auto* want = reinterpret_cast<const uint8_t*>(&expected);
        // Ends at sizeof(Song) when the records agree; a smaller value is the offset of the first
        // wrong byte, which the message gives for lookup in the file layout.
        std::size_t firstDifference = 0;
        while (firstDifference < sizeof(Song) && got[firstDifference] == want[firstDifference]) ++firstDifference;
        EXPECT_EQ(firstDifference, sizeof(Song)) << rule.name << ": byte " << firstDifference << " differs";
    }
}

TEST(SongRepair, ASoundRecordStaysByteForByte) {
    static Song record;
    record = soundRecord();
    static Song before;
    before = record;
    repairSong(record);
    EXPECT_EQ(std::memcmp(&record, &before, sizeof(Song)), 0);
}
