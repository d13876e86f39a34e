// garnove-song map: a picture of the arrangement of a range of steps, drawn with cairo into a
// PNG file: a title, a time ruler, one lane per sounding track with its set steps as blocks,
// and the waveform of the mixdown. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "cli/songTool.h"

constexpr const char mapFontFile[] = "fixedsys.ttf"; // the instrument's font

// Where everything sits, in pixels from the picture's top left corner.
struct MapLayout {
    int width;
    int height;
    int gridLeft;   // x of the first step of the range, in lanes, ruler and waveform alike
    int stepPixels; // the width of one step
    int rulerTop;
    int laneTop; // y of the first lane
    int laneHeight;
    int waveTop;    // the waveform's box: waveHeight pixels from waveTop, its centre row is
    int waveHeight; // waveTop + waveHeight / 2
};

// The layout for `lanes` lanes over `measures` steps: a step is 16 pixels wide up to 64
// steps, narrower for longer ranges (1024 / measures), and never under 1. Any thread.
MapLayout mapLayout(int lanes, uint32_t measures);

// Colours as 0xRRGGBB. The lanes take the instrument's row colours by sample slot (0..3); the
// drum channel's lane its own. Any thread.
uint32_t mapBlockColour(int slot); // a set step of a track on `slot`
uint32_t mapLaneColour(int slot);  // the lane behind it
constexpr uint32_t mapDrumBlockColour = 0x00CCCC;
constexpr uint32_t mapDrumLaneColour = 0x003333;
constexpr uint32_t mapBackgroundColour = 0x101010;
constexpr uint32_t mapWaveBackgroundColour = 0x000000;
constexpr uint32_t mapWaveColour = 0xE0E0A0;

extern const std::string mapUsage;

// Runs `garnove-song map SONG.lll OUT.png` with its range options. Main thread.
int runMap(const Arguments& args);
