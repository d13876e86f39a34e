// The message box: a framed panel with a title bar, one line of text and an OK button, drawn
// with SDL and SDL_ttf over the window's contents, and a small event loop of its own.
#include "platform/messageBox.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <SDL_ttf.h>

#include "platform/endSignals.h"
#include "screen/text.h"

// Sizes in pixels.
constexpr int minBoxWidth = 280;
constexpr int boxPadding = 16;
constexpr int boxBorder = 2;
constexpr int buttonWidth = 72;
constexpr int fallbackLineHeight = 15; // the cell height, used when no font is open
constexpr int fallbackCharWidth = 8;
constexpr int pollDelay = 10; // ms between looks at the event queue

struct Rgb {
    Uint8 r, g, b;
};
constexpr Rgb borderColour{64, 64, 64};
constexpr Rgb titleBarColour{0, 0, 128};
constexpr Rgb titleTextColour{255, 255, 255};
constexpr Rgb bodyColour{192, 192, 192};
constexpr Rgb bodyTextColour{0, 0, 0};

static int lineHeight() { return font != nullptr ? TTF_FontHeight(font) : fallbackLineHeight; }

static int textWidth(const char* text) {
    int width = 0;
    if (font == nullptr || TTF_SizeText(font, text, &width, nullptr) != 0) {
        width = static_cast<int>(std::strlen(text)) * fallbackCharWidth;
    }
    return width;
}

static SDL_Rect rect(int x, int y, int w, int h) {
    return SDL_Rect{static_cast<Sint16>(x), static_cast<Sint16>(y), static_cast<Uint16>(w), static_cast<Uint16>(h)};
}

MessageBoxLayout messageBoxLayout(const char* title, const char* text) {
    int screenWidth = screen != nullptr ? screen->w : 0;
    int screenHeight = screen != nullptr ? screen->h : 0;
    int line = lineHeight();
    int width = std::max({minBoxWidth, textWidth(title) + 2 * boxPadding, textWidth(text) + 2 * boxPadding});
    width = std::min(width, screenWidth);
    int titleHeight = line + 6;
    int buttonHeight = line + 8;
    int height = 2 * boxBorder + titleHeight + 3 * boxPadding + line + buttonHeight;
    int x = (screenWidth - width) / 2;
    int y = std::max(0, (screenHeight - height) / 2);
    int innerWidth = width - 2 * boxBorder;

    MessageBoxLayout layout;
    layout.frame = rect(x, y, width, height);
    layout.titleBar = rect(x + boxBorder, y + boxBorder, innerWidth, titleHeight);
    int bodyTop = y + boxBorder + titleHeight;
    layout.body = rect(x + boxBorder, bodyTop, innerWidth, height - 2 * boxBorder - titleHeight);
    layout.button = rect(x + (width - buttonWidth) / 2, bodyTop + 2 * boxPadding + line, buttonWidth, buttonHeight);
    return layout;
}

static void fill(SDL_Rect area, Rgb colour) {
    SDL_FillRect(screen, &area, SDL_MapRGB(screen->format, colour.r, colour.g, colour.b));
}

// Draws `text` with its top left corner at (x, y), cut off at the edges of `area`.
static void drawLine(const char* text, int x, int y, SDL_Rect area, Rgb ink, Rgb paper) {
    if (font == nullptr || text[0] == '\0') return;
    SDL_Surface* rendered =
        TTF_RenderText_Shaded(font, text, SDL_Color{ink.r, ink.g, ink.b, 0}, SDL_Color{paper.r, paper.g, paper.b, 0});
    if (rendered == nullptr) return;
    // The size too: emscripten's SDL clips a blit to the destination rectangle's size, which SDL
    // itself ignores.
    SDL_Rect at = rect(x, y, rendered->w, rendered->h);
    SDL_SetClipRect(screen, &area);
    SDL_BlitSurface(rendered, nullptr, screen, &at);
    SDL_SetClipRect(screen, nullptr);
    SDL_FreeSurface(rendered);
}

void drawMessageBox(const char* title, const char* text) {
    if (screen == nullptr) return;
    MessageBoxLayout layout = messageBoxLayout(title, text);
    int line = lineHeight();

    fill(layout.frame, borderColour);
    fill(layout.titleBar, titleBarColour);
    fill(layout.body, bodyColour);
    drawLine(title, layout.titleBar.x + boxPadding / 2, layout.titleBar.y + 3, layout.titleBar, titleTextColour,
             titleBarColour);
    drawLine(text, layout.body.x + boxPadding - boxBorder, layout.body.y + boxPadding, layout.body, bodyTextColour,
             bodyColour);

    SDL_Rect button = layout.button;
    fill(button, bodyTextColour);
    SDL_Rect face = rect(button.x + 1, button.y + 1, button.w - 2, button.h - 2);
    fill(face, bodyColour);
    int labelWidth = textWidth("OK");
    drawLine("OK", button.x + (button.w - labelWidth) / 2, button.y + (button.h - line) / 2, face, bodyTextColour,
             bodyColour);
}

// Copies what lies under `area` so it can be put back; null when it cannot.
static SDL_Surface* saveArea(SDL_Rect area) {
    SDL_PixelFormat* format = screen->format;
    SDL_Surface* saved = SDL_CreateRGBSurface(SDL_SWSURFACE, area.w, area.h, format->BitsPerPixel, format->Rmask,
                                              format->Gmask, format->Bmask, format->Amask);
    if (saved != nullptr) SDL_BlitSurface(screen, &area, saved, nullptr);
    return saved;
}

static bool confirms(const SDL_Event& event) {
    if (event.type == SDL_QUIT) return true; // closing the window answers the box too
    if (event.type != SDL_KEYDOWN) return false;
    SDLKey key = event.key.keysym.sym;
    return key == SDLK_RETURN || key == SDLK_SPACE || key == SDLK_ESCAPE;
}

// A click on OK: the left button pressed on it and released on it, as a button takes a click.
// `pressed` remembers the press in between. The rest of the program takes no mouse input.
static bool clicksOk(const SDL_Event& event, const SDL_Rect& button, bool& pressed) {
    if ((event.type != SDL_MOUSEBUTTONDOWN && event.type != SDL_MOUSEBUTTONUP) ||
        event.button.button != SDL_BUTTON_LEFT)
        return false;
    const int x = event.button.x, y = event.button.y;
    const bool onButton = x >= button.x && x < button.x + button.w && y >= button.y && y < button.y + button.h;
    if (event.type == SDL_MOUSEBUTTONDOWN) {
        pressed = onButton;
        return false;
    }
    const bool clicked = pressed && onButton;
    pressed = false;
    return clicked;
}

void showMessageBox(const char* title, const char* text) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        std::fprintf(stderr, "%s: %s\n", title, text);
        return;
    }
    SDL_Surface* saved = nullptr;
    SDL_Rect frame{};
    SDL_Rect button{}; // empty without a screen: nothing to click
    if (screen != nullptr) {
        const MessageBoxLayout layout = messageBoxLayout(title, text);
        frame = layout.frame;
        button = layout.button;
        saved = saveArea(frame);
        drawMessageBox(title, text);
        SDL_Flip(screen);
    }

    // One event at a time, so that whatever follows the confirming key stays queued.
    bool confirmed = false;
    bool pressed = false;
    while (!confirmed) {
        // A run ended from outside (SIGTERM, say) takes the box as confirmed.
        if (endSignal() != 0) break;
        SDL_Event event;
        if (SDL_PollEvent(&event) == 0) {
            SDL_Delay(pollDelay);
            continue;
        }
        if (event.type == SDL_VIDEOEXPOSE && screen != nullptr) {
            drawMessageBox(title, text);
            SDL_Flip(screen);
        }
        confirmed = confirms(event) || clicksOk(event, button, pressed);
    }

    if (saved != nullptr) {
        SDL_BlitSurface(saved, nullptr, screen, &frame);
        SDL_FreeSurface(saved);
        SDL_Flip(screen);
    }
}
