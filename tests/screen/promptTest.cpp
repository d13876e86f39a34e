// The text prompt: keys within and across its cycles, the capacity, and what it draws and
// blanks.
#include "screenFixture.h"

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "screen/prompt.h"

namespace {

void push(const SDL_Event& event) {
    while (SDL_PushEvent(const_cast<SDL_Event*>(&event)) < 0) SDL_Delay(1); // the queue holds 127
}
void pushKey(int sym, Uint8 type = SDL_KEYDOWN) {
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.keysym.sym = static_cast<SDLKey>(sym);
    push(event);
}
void pushText(const char* text) {
    for (const char* c = text; *c; ++c) pushKey(*c);
}

constexpr int quitEvent = -1; // a window close in a key list
constexpr int keyUp = -2;     // a release of 'z'

} // namespace

using PromptTest = ScreenTest;

TEST_F(PromptTest, KeysQueuedBeforeTheCycle) {
    struct Case {
        const char* name;
        std::vector<int> keys;
        int result;
        const char* text;
    };
    const Case cases[] = {
        {"typed text", {'h', 'i', ' ', '0', '9', '!', '/', SDLK_RETURN}, 1, "hi 09!/"},
        {"letter symbols from 0x41 to 0x5A are kept", {'A', 'Z', SDLK_RETURN}, 1, "AZ"},
        {"symbols outside the ranges are ignored",
         {0x1F, ':', '@', '[', '`', '{', 0x7F, SDLK_LSHIFT, SDLK_F1, SDLK_KP1, SDLK_UP, 'x', SDLK_RETURN},
         1,
         "x"},
        {"backspace removes the last character", {'a', 'b', 'c', SDLK_BACKSPACE, SDLK_RETURN}, 1, "ab"},
        {"backspace at 0 does nothing", {SDLK_BACKSPACE, SDLK_BACKSPACE, 'a', SDLK_RETURN}, 1, "a"},
        {"return with nothing typed", {SDLK_RETURN}, 1, ""},
        {"escape after text keeps it", {'a', 'b', 'c', SDLK_ESCAPE}, 0, "abc"},
        {"keys behind return are applied", {'a', SDLK_RETURN, 'b', SDLK_BACKSPACE, 'c'}, 1, "ac"},
        {"escape behind return cancels", {'a', SDLK_RETURN, SDLK_ESCAPE}, 0, "a"},
        {"return behind escape still cancels", {SDLK_ESCAPE, SDLK_RETURN}, 0, ""},
        {"other events are dropped", {quitEvent, keyUp, 'k', quitEvent, SDLK_RETURN}, 1, "k"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int key : c.keys) {
            if (key == quitEvent) {
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                push(quit);
            } else if (key == keyUp) {
                pushKey('z', SDL_KEYUP);
            } else {
                pushKey(key);
            }
        }
        char buffer[256];
        std::strcpy(buffer, "left over");
        EXPECT_EQ(inputData(buffer, "Enter Track Name", 19), c.result);
        EXPECT_STREQ(buffer, c.text);
        SDL_Event rest;
        EXPECT_EQ(SDL_PollEvent(&rest), 0) << "the prompt takes every queued event";
    }
}

// Typing stops at the room of the destination and nothing is written past it. More keys
// than the event queue holds, so a second thread feeds them while the prompt runs.
TEST_F(PromptTest, TypingStopsAtTheCapacity) {
    for (int capacity : {19, 15, 251, 0}) {
        SCOPED_TRACE(testing::Message() << "capacity " << capacity);
        std::thread feeder([capacity] {
            for (int i = 0; i < capacity + 20; ++i) pushKey('a' + i % 26);
            pushKey(SDLK_BACKSPACE);
            pushKey('z');
            pushKey(SDLK_RETURN);
        });
        char buffer[300];
        std::memset(buffer, 0x55, sizeof buffer);
        const int result = inputData(buffer, "SAVE: Enter Filename", capacity);
        feeder.join();
        EXPECT_EQ(result, 1);
        ASSERT_EQ(std::strlen(buffer), static_cast<size_t>(capacity));
        for (int i = 0; i + 1 < capacity; ++i) ASSERT_EQ(buffer[i], 'a' + i % 26) << "at " << i;
        if (capacity > 0) {
            EXPECT_EQ(buffer[capacity - 1], 'z') << "backspace made room for one more";
        }
        for (size_t i = capacity + 1; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0x55) << "written at " << i;
    }
}

// The prompt stays open over many cycles until Return arrives.
TEST_F(PromptTest, KeysOverSeveralCycles) {
    std::thread feeder([] {
        for (const char* part : {"ab", "c", "de"}) {
            SDL_Delay(40);
            pushText(part);
        }
        SDL_Delay(40);
        pushKey(SDLK_RETURN);
    });
    char buffer[256];
    EXPECT_EQ(inputData(buffer, "LOAD: Enter Filename"), 1);
    feeder.join();
    EXPECT_STREQ(buffer, "abcde");
}

// The field starts two cells after the label, the text one cell further in, and each cycle
// redraws the field before the text, so a backspaced character is wiped inside the field.
TEST_F(PromptTest, FieldAndTextFollowTheLabel) {
    char label[64];
    std::snprintf(label, sizeof label, "LOAD SAMPLE #%d: Enter Filename", 2 + 1);
    ASSERT_EQ(std::strlen(label), 30u);
    char buffer[16] = "";
    PromptState state{buffer, 15, 0, static_cast<int>(std::strlen(label)), 1, false};
    for (SDLKey key : {SDLK_a, SDLK_b, SDLK_c}) promptKey(state, key);
    drawPromptField(state);
    EXPECT_TRUE(cellBackground(31, promptRow, marker));
    EXPECT_TRUE(shows(32, promptRow, ">", 11));
    EXPECT_TRUE(shows(33, promptRow, "abc", 13));
    EXPECT_TRUE(shows(36, promptRow, "____________<", 11));
    EXPECT_TRUE(cellBackground(49, promptRow, marker));
    promptKey(state, SDLK_BACKSPACE);
    drawPromptField(state);
    EXPECT_TRUE(shows(33, promptRow, "ab", 13));
    EXPECT_TRUE(shows(35, promptRow, "_", 11));
}

// Closing blanks 32 cells from column 0 and 32 from the text's column; what lies beyond them
// stays until the main screen repaints the row.
TEST_F(PromptTest, ClosingBlanksTheRow) {
    struct Case {
        const char* label;
        const char* typed;
    };
    for (const Case& c :
         {Case{"Enter Track Name", "name"}, Case{"LOAD SAMPLE #1: Enter Filename", "abc"},
          Case{"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn", "0123456789abcdefghijklmnopqrstuvwxyz1234"}}) {
        SCOPED_TRACE(c.label);
        fill(marker);
        pushText(c.typed);
        pushKey(SDLK_RETURN);
        char buffer[256];
        ASSERT_EQ(inputData(buffer, c.label), 1);
        ASSERT_STREQ(buffer, c.typed);
        const int L = static_cast<int>(std::strlen(c.label));
        const int typed = static_cast<int>(std::strlen(c.typed));
        for (int col = 0; col < 121; ++col) {
            const bool blanked = col < 32 || (col >= L + 3 && col < L + 35);
            if (blanked) {
                ASSERT_TRUE(shows(col, promptRow, " ", 7)) << "column " << col;
            } else if (col < L) {
                ASSERT_TRUE(shows(col, promptRow, std::string(1, c.label[col]), 10)) << "label at " << col;
            } else if (col == L + 2) {
                ASSERT_TRUE(shows(col, promptRow, ">", 11));
            } else if (col >= L + 3 && col < L + 3 + typed) { // text past the blanked cells
                ASSERT_TRUE(shows(col, promptRow, std::string(1, c.typed[col - L - 3]), 13)) << "text at " << col;
            } else {
                ASSERT_TRUE(cellBackground(col, promptRow, marker)) << "column " << col;
            }
        }
    }
}
