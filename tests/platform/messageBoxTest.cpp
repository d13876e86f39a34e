// The message box: what it draws, and that it waits for a confirming key.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <SDL.h>
#include <SDL_ttf.h>

#include "platform/messageBox.h"
#include "screen/text.h"

namespace {

// Draws the message box on a 16-bit SDL screen and reads the pixels back, then feeds the event
// queue from a second thread to learn which events end it. The fixture fills the globals `screen`
// and `font`, which the measuring helpers also use, and sets them back to null. The layout
// function says where the parts belong, and the helpers find what was really drawn there. In the
// waiting tests the main thread sits in the box while the other thread pushes events and sets a
// flag just before the ones that should close it.
const char* const title = "Couldn't open drum sample";
const char* const text = "Error";

// The pitch is in bytes and a pixel takes two, hence the halving: with a pitch of 2000, (3, 2) is
// element 2003. The point must lie on the screen, which must be 16 bits deep.
Uint16 pixel(int x, int y) { return static_cast<const Uint16*>(screen->pixels)[y * screen->pitch / 2 + x]; }

// The right and bottom edges are outside: x = 10 with w = 5 covers columns 10 to 14.
bool inside(const SDL_Rect& r, int x, int y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

// The columns in `area` (rows from `top` to `bottom`) holding a pixel other than the area's
// own colour, the one at its top left corner: first and last, or -1 when there is none.
std::pair<int, int> inkColumns(const SDL_Rect& area, int top, int bottom) {
    // The corner serves as the sample of the background, so it must be free of text and border.
    Uint16 paper = pixel(area.x, area.y);
    int first = -1, last = -1;
    for (int y = top; y < bottom; ++y) {
        for (int x = area.x; x < area.x + area.w; ++x) {
            if (pixel(x, y) == paper) continue;
            // A later row may begin further left than an earlier one, so the minimum is taken over
            // the rows, not from the first hit.
            if (first < 0 || x < first) first = x;
            last = std::max(last, x);
        }
    }
    return {first, last};
}

int widthOf(const char* s) {
    int w = 0;
    TTF_SizeText(font, s, &w, nullptr);
    return w;
}

SDL_Event keyDown(SDLKey key) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    return event;
}

class MessageBox : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER), 0) << SDL_GetError();
        screen = SDL_SetVideoMode(1000, 740, 16, 0);
        ASSERT_NE(screen, nullptr);
        ASSERT_EQ(TTF_Init(), 0);
        font = TTF_OpenFont(GARNOVE_RUN_DIR "/fixedsys.ttf", fontPointSize);
        ASSERT_NE(font, nullptr);
        // The tests take this colour to mean "outside the box", so it must be one the box does not
        // draw with.
        SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 10, 200, 30));
    }
    void TearDown() override {
        if (font != nullptr) TTF_CloseFont(font);
        font = nullptr;
        // The screen surface belongs to SDL and is released by SDL_Quit, so only the pointer is
        // dropped here.
        screen = nullptr;
        TTF_Quit();
        SDL_Quit();
    }
};

} // namespace

TEST_F(MessageBox, DrawsTitleTextAndButtonCentred) {
    Uint16 backdrop = pixel(0, 0);
    drawMessageBox(title, text);
    MessageBoxLayout layout = messageBoxLayout(title, text);
    const SDL_Rect& frame = layout.frame;

    // Compares doubled centres to stay in whole numbers. A frame 301 wide at x = 349 on 1000
    // columns gives 698 + 301 - 1000 = -1, the rounding allowed for an odd remainder.
    EXPECT_LE(std::abs(2 * frame.x + frame.w - screen->w), 1);
    EXPECT_LE(std::abs(2 * frame.y + frame.h - screen->h), 1);
    // Checks both directions: no backdrop colour may show inside the frame, and nothing outside it
    // may have changed.
    for (int y = 0; y < screen->h; ++y) {
        for (int x = 0; x < screen->w; ++x) {
            bool expectBackdrop = !inside(frame, x, y);
            ASSERT_EQ(pixel(x, y) == backdrop, expectBackdrop) << "pixel " << x << "," << y;
        }
    }

    // Each text's ink spans about its rendered width (glyph bearings trim a few pixels).
    struct Line {
        const char* name;
        const char* text;
        SDL_Rect area;
        int top, bottom;
    };
    // The text's rows stop where the button begins, so that the button's own pixels are not
    // counted as ink of the text.
    const Line lines[] = {
        {"title", title, layout.titleBar, layout.titleBar.y, layout.titleBar.y + layout.titleBar.h},
        {"text", text, layout.body, layout.body.y, layout.button.y},
        {"button", "OK", layout.button, layout.button.y + 2, layout.button.y + layout.button.h - 2},
    };
    for (const Line& line : lines) {
        SCOPED_TRACE(line.name);
        SDL_Rect area = line.area;
        // `line` refers into the array, so its address tells which entry it is. Moving the corner
        // inward makes inkColumns sample the button's face, not its border.
        if (&line == &lines[2]) { // inside the button's one-pixel border
            area.x += 2;
            area.w -= 4;
            area.y += 1;
        }
        auto [first, last] = inkColumns(area, line.top, line.bottom);
        ASSERT_GE(first, 0) << "nothing drawn";
        // Both columns are inclusive: ink from 10 to 12 is three wide.
        int width = last - first + 1;
        EXPECT_LE(width, widthOf(line.text));
        EXPECT_GE(width, widthOf(line.text) - cellWidth);
    }
    EXPECT_GE(layout.titleBar.w, widthOf(title));
}

TEST_F(MessageBox, WithoutAFontTheBoxIsStillDrawn) {
    TTF_CloseFont(font);
    // Keeps TearDown from closing the same font a second time.
    font = nullptr;
    Uint16 backdrop = pixel(0, 0);
    drawMessageBox(title, text);
    MessageBoxLayout layout = messageBoxLayout(title, text);
    EXPECT_NE(pixel(layout.titleBar.x + 1, layout.titleBar.y + 1), backdrop);
    EXPECT_NE(pixel(layout.body.x + 1, layout.body.y + 1), backdrop);
    // -1 means the title bar is one plain colour, with no trace of a title.
    EXPECT_EQ(inkColumns(layout.titleBar, layout.titleBar.y, layout.titleBar.y + layout.titleBar.h).first, -1);
}

// The box returns only after a confirming event, which another thread pushes once it has
// queued events that must not end the box. Afterwards the window shows what it showed before.
TEST_F(MessageBox, WaitsForReturnSpaceEscapeOrClose) {
    // A copy of the whole surface, including any padding at the row ends, to compare with once the
    // box has closed.
    std::vector<Uint16> before(static_cast<const Uint16*>(screen->pixels),
                               static_cast<const Uint16*>(screen->pixels) + screen->pitch / 2 * screen->h);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    const SDL_Event confirming[] = {keyDown(SDLK_RETURN), keyDown(SDLK_SPACE), keyDown(SDLK_ESCAPE), quit};
    for (const SDL_Event& confirm : confirming) {
        // A quit event carries no key, so -1 marks it in the trace.
        SCOPED_TRACE(confirm.type == SDL_QUIT ? -1 : confirm.key.keysym.sym);
        std::atomic<bool> pushed{false};
        std::thread user([&] {
            SDL_Event other = keyDown(SDLK_a);
            SDL_PushEvent(&other);
            SDL_Event release = keyDown(SDLK_RETURN);
            release.type = SDL_KEYUP;
            SDL_PushEvent(&release);
            // Leaves the box time to handle the two events above. If either ended it, it would
            // return while `pushed` is still false.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            // Set before the push: the other way round, the box could return and the check run
            // before the flag was up.
            pushed = true;
            // SDL_PushEvent takes a pointer to non-const, so the event is copied first. The queue
            // keeps its own copy, and the local one may go out of scope.
            SDL_Event event = confirm;
            SDL_PushEvent(&event);
        });
        showMessageBox(title, text);
        EXPECT_TRUE(pushed.load()) << "returned before the confirming event";
        // The thread refers to locals of this loop, so it must finish before they go. The check
        // before it is an EXPECT, which lets control reach the join even on failure.
        user.join();
        EXPECT_TRUE(std::equal(before.begin(), before.end(), static_cast<const Uint16*>(screen->pixels)))
            << "the window was not put back";
    }
}

SDL_Event mouse(Uint8 type, Uint8 button, int x, int y) {
    SDL_Event event{};
    event.type = type;
    event.button.type = type;
    event.button.button = button;
    event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = static_cast<Uint16>(x);
    event.button.y = static_cast<Uint16>(y);
    return event;
}

// A left click on OK closes the box; other clicks, and a press that leaves the button before
// its release, do not.
TEST_F(MessageBox, AClickOnOkClosesIt) {
    const SDL_Rect ok = messageBoxLayout(title, text).button;
    const int x = ok.x + ok.w / 2, y = ok.y + ok.h / 2;
    // In order: a right click on OK; a left press one column outside it with the release on it; a
    // left press on it with the release one row below. The last release on OK, without a new
    // press, must not complete the press that was abandoned.
    const std::vector<SDL_Event> ignored = {mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, x, y),
                                            mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_RIGHT, x, y),
                                            mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, ok.x - 1, y),
                                            mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, x, y),
                                            mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, x, y),
                                            mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, x, ok.y + ok.h),
                                            mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, x, y)};
    std::atomic<bool> clicked{false};
    std::thread user([&] {
        for (SDL_Event event : ignored) SDL_PushEvent(&event);
        // As above, a box closed by one of the ignored events would return before `clicked` is
        // set.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        clicked = true;
        // Press and release fall on opposite corner pixels, so the outermost pixels must count as
        // the button, and the pointer may move within it between the two.
        SDL_Event press = mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, ok.x, ok.y + ok.h - 1);
        SDL_Event release = mouse(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, ok.x + ok.w - 1, ok.y);
        SDL_PushEvent(&press);
        SDL_PushEvent(&release);
    });
    showMessageBox(title, text);
    EXPECT_TRUE(clicked.load()) << "returned before the click on OK";
    user.join();
}

// Without video no event can come: the box says its piece on standard error and returns.
TEST(MessageBoxWithoutVideo, WritesToStandardErrorAndReturns) {
    // Capturing has to begin before the box writes. This test stands outside the fixture, so no
    // screen is set up for it.
    testing::internal::CaptureStderr();
    showMessageBox(title, text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Couldn't open drum sample: Error\n");
}
