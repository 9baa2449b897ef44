/*
 * Turns SDL's event queue into calls on the engine, its input, the focused text field and the
 * audio mixer. The object registers itself as an engine system, and each input() call drains
 * whatever SDL has queued. Keys and typed text go to the focused field if there is one; without
 * it, only the back keys have an effect. In the other direction, a static hook on InputField lets
 * fields switch SDL's text input on and off, and it lasts as long as this object does.
 */
#include "engine/platform/platform_events.h"

#include <SDL.h>

#include "engine/audio/audio_mixer.h"
#include "engine/input.h"
#include "engine/ui/input_field.h"

namespace verdalis {

PlatformEvents::PlatformEvents(Engine& engine, std::function<void()> onResize)
    : engine_(engine), onResize_(std::move(onResize)) {
    engine_.addSystem(*this);
    // The hook is static, so all fields share it and a second PlatformEvents would replace it. The
    // lambda captures nothing and so doesn't depend on this object's state.
    InputField::onTextInputWanted = [](bool active, Rect where) {
        if (active) {
            SDL_Rect r{int(where.x), int(where.y), int(where.w), int(where.h)};
            SDL_SetTextInputRect(&r);
            SDL_StartTextInput();
        } else {
            SDL_StopTextInput();
        }
    };
    SDL_StopTextInput();  // SDL starts with text input on; only a focused field wants it
}

// Undoes the constructor's registration and clears the hook, so neither outlives this object.
PlatformEvents::~PlatformEvents() {
    engine_.removeSystem(*this);
    InputField::onTextInputWanted = nullptr;
}

void PlatformEvents::input() {
    // screenSaverHeldOff_ remembers what SDL was last told, so SDL is called only when the
    // engine's setting changes, not on each call.
    if (engine_.screenNeverSleeps != screenSaverHeldOff_) {
        screenSaverHeldOff_ = engine_.screenNeverSleeps;
        if (screenSaverHeldOff_)
            SDL_DisableScreenSaver();
        else
            SDL_EnableScreenSaver();
    }
    Input& in = engine_.input();
    SDL_Event e;
    // Drains the whole queue, so several events of one kind, such as mouse moves, are all fed in
    // order within a single call.
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_QUIT: engine_.quit(); break;
            case SDL_WINDOWEVENT:
                // A new size, or a window shown or uncovered whose pixels the system did not keep.
                if ((e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                     e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SHOWN ||
                     e.window.event == SDL_WINDOWEVENT_RESTORED) &&
                    onResize_)
                    onResize_();
                break;
            case SDL_MOUSEMOTION:
                // SDL reports the mouse in window coordinates, and pixelsPerPoint scales them: at
                // a scale of 2, x = 100 is fed as 200. Button events need the same factor, or
                // presses and moves would disagree.
                in.feed(PointerAction::Move,
                        {float(e.motion.x) * pixelsPerPoint, float(e.motion.y) * pixelsPerPoint});
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (e.button.button != SDL_BUTTON_LEFT) break;
                in.feed(e.type == SDL_MOUSEBUTTONDOWN ? PointerAction::Down : PointerAction::Up,
                        {float(e.button.x) * pixelsPerPoint, float(e.button.y) * pixelsPerPoint});
                break;
            case SDL_MOUSEWHEEL: in.feedScroll(e.wheel.preciseY); break;
            case SDL_TEXTINPUT:
                // Typed characters arrive here, already composed by SDL, while SDL_KEYDOWN handles
                // editing keys and shortcuts. Without a focused field the text is dropped.
                if (InputField* f = InputField::focusedField()) f->insertText(e.text.text);
                break;
            case SDL_KEYDOWN: {
                InputField* f = InputField::focusedField();
                if (!f) {
                    // With no field taking keys, Esc and a phone's back button are the screen's "back".
                    if (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK) in.feedBack();
                    break;
                }
                bool shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
                // Either Ctrl or the GUI key (Command on a Mac) counts, so shortcuts work with
                // both conventions.
                bool ctrl = (e.key.keysym.mod & (KMOD_CTRL | KMOD_GUI)) != 0;
                switch (e.key.keysym.sym) {
                    case SDLK_BACKSPACE: f->handleKey(EditKey::Backspace); break;
                    case SDLK_DELETE: f->handleKey(EditKey::Delete); break;
                    case SDLK_LEFT: f->handleKey(EditKey::Left, shift); break;
                    case SDLK_RIGHT: f->handleKey(EditKey::Right, shift); break;
                    case SDLK_HOME: f->handleKey(EditKey::Home, shift); break;
                    case SDLK_END: f->handleKey(EditKey::End, shift); break;
                    case SDLK_RETURN:
                    case SDLK_KP_ENTER: f->handleKey(EditKey::Submit); break;
                    case SDLK_ESCAPE: f->handleKey(EditKey::Cancel); break;
                    // Tab moves on to the next field and Shift+Tab to the previous one; for the
                    // arrows, Home and End, shift is passed along instead.
                    case SDLK_TAB: f->handleKey(shift ? EditKey::Previous : EditKey::Next); break;
                    case SDLK_a:
                        // A plain "a" or "v" does nothing here, since its character comes as
                        // SDL_TEXTINPUT.
                        if (ctrl) f->handleKey(EditKey::SelectAll);
                        break;
                    case SDLK_v:
                        if (ctrl && SDL_HasClipboardText()) {
                            // SDL hands over an allocated copy that must be released with
                            // SDL_free, after insertText has read it. A null result is inserted as
                            // empty text.
                            char* clip = SDL_GetClipboardText();
                            f->insertText(clip ? clip : "");
                            SDL_free(clip);
                        }
                        break;
                    default: break;
                }
                break;
            }
            // A phone can send both events on one trip to the background, so the two pause calls
            // may run twice in a row.
            case SDL_APP_WILLENTERBACKGROUND:
            case SDL_APP_DIDENTERBACKGROUND:
                AudioMixer::get().setPaused(true);
                engine_.setApplicationPaused(true);
                break;
            // Resumes in the reverse order of pausing: the engine first, then the sound.
            case SDL_APP_DIDENTERFOREGROUND:
                engine_.setApplicationPaused(false);
                AudioMixer::get().setPaused(false);
                break;
            default: break;
        }
    }
}

}  // namespace verdalis
