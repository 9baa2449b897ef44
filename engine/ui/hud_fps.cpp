#include "engine/ui/hud_fps.h"

#include <cstdio>

#include "engine/game_object.h"
#include "engine/log.h"
#include "engine/time.h"
#include "engine/ui/text.h"

namespace verdalis {

void HUDFPS::start() {
    if (!gameObject().getComponent<Text>()) {
        Log::info("UtilityFramesPerSecond needs a GUIText component!");
        setEnabled(false);
        return;
    }
    timeleft_ = updateInterval;
}

void HUDFPS::update() {
    float dt = Time::deltaTime();
    if (dt <= 0) return;
    timeleft_ -= dt;
    accum_ += Time::timeScale() / dt;
    ++frames_;
    if (timeleft_ > 0) return;
    shown_ = accum_ / float(frames_);
    if (Text* t = gameObject().getComponent<Text>()) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f FPS", double(shown_));
        t->text = buf;
        t->color = shown_ >= 30 ? Color::hex(0x34c759) : Color::hex(0xffcc00);
    }
    timeleft_ = updateInterval;
    accum_ = 0;
    frames_ = 0;
}

}  // namespace verdalis
