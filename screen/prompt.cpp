// The text prompt. It takes key symbols, not typed characters: Shift is never consulted, so
// letters arrive in lower case and Shift with a digit gives the digit.
#include "screen/prompt.h"

#include <cstring>

#include "screen/present.h"
#include "screen/text.h"

constexpr int labelColour = 10;
constexpr int fieldColour = 11;
constexpr int typedColour = 13;
constexpr int blankColour = 7;
static const char field[] = ">_______________<";
static const char blanks[] = "                                "; // 32 cells

bool (*promptInterrupted)() = nullptr;

static bool acceptedSymbol(int sym) {
    return (sym >= 0x20 && sym <= 0x39) || (sym >= 0x41 && sym <= 0x5A) || (sym >= 0x61 && sym <= 0x7A);
}

void promptKey(PromptState& state, SDLKey sym) {
    const int code = static_cast<int>(sym);
    if (sym == SDLK_RETURN) {
        state.ended = true; // the result stays as it is: an earlier Escape still cancels
    } else if (sym == SDLK_ESCAPE) {
        state.result = 0;
        state.ended = true;
    } else if (sym == SDLK_BACKSPACE) {
        if (state.count > 0) state.buffer[--state.count] = '\0';
    } else if (acceptedSymbol(code) && state.count < state.maxChars) {
        state.buffer[state.count++] = static_cast<char>(code);
        state.buffer[state.count] = '\0';
    }
}

void drawPromptField(const PromptState& state) {
    drawText(screen, field, fieldColour, state.labelLength + 2, promptRow);
    drawText(screen, state.buffer, typedColour, state.labelLength + 3, promptRow);
}

int inputData(char* buffer, const char* promptText, int maxChars) {
    PromptState state{buffer, maxChars > 0 ? maxChars : 0, 0, static_cast<int>(std::strlen(promptText)), 1, false};
    buffer[0] = '\0';
    drawText(screen, promptText, labelColour, 0, promptRow);
    drawText(screen, field, fieldColour, state.labelLength + 2, promptRow);
    presentScreen();

    // Keys queued behind Return or Escape in the same cycle are still applied.
    while (!state.ended) {
        if (promptInterrupted != nullptr && promptInterrupted()) {
            state.result = 0;
            break;
        }
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            // Every other event is dropped; a window close asked for now is lost.
            if (event.type == SDL_KEYDOWN) promptKey(state, event.key.keysym.sym);
            SDL_Delay(5);
        }
        SDL_Delay(10);
        drawPromptField(state);
        presentScreen();
    }

    drawText(screen, blanks, blankColour, 0, promptRow);
    drawText(screen, blanks, blankColour, state.labelLength + 3, promptRow);
    presentScreen();
    return state.result;
}
