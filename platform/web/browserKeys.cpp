// Key codes and key repeat for the browser build.
#include "platform/web/browserKeys.h"

namespace {
struct KeyCode {
    int browser;
    int desktop;
};
// The browser codes that emscripten's SDL passes on unchanged, and the keys they are.
constexpr KeyCode keyCodes[] = {
    {189, '-'}, // Chromium and Safari; Firefox's 173 is already '-'
    {187, '='}, // Chromium and Safari; Firefox's 61 is already '='
    {186, ';'}, // Chromium and Safari; Firefox's 59 is already ';'
};
} // namespace

int desktopKeyCode(int browserCode) {
    for (const KeyCode& k : keyCodes)
        if (k.browser == browserCode) return k.desktop;
    return browserCode;
}

bool keyWentDown(KeyRepeat& repeat, int key, uint32_t now) {
    if (repeat.held && repeat.key == key) return false;
    repeat.held = true;
    repeat.key = key;
    repeat.due = now + static_cast<uint32_t>(repeat.delay);
    return true;
}

void keyWentUp(KeyRepeat& repeat, int key) {
    if (repeat.held && repeat.key == key) repeat.held = false;
}

bool repeatDue(KeyRepeat& repeat, uint32_t now) {
    if (!repeat.held || repeat.delay <= 0) return false;
    if (static_cast<int32_t>(now - repeat.due) < 0) return false;
    // The rhythm is kept from the due time, so that looks at the queue every 20 ms or so still
    // repeat every 30 ms; a look later than a whole step repeats once and starts from now.
    uint32_t step = static_cast<uint32_t>(repeat.interval > 0 ? repeat.interval : repeat.delay);
    repeat.due += step;
    if (static_cast<int32_t>(now - repeat.due) >= 0) repeat.due = now + step;
    return true;
}
