#pragma once
// The frame-rate display: every updateInterval seconds it shows the mean frames per second of the interval
// ("{0:F2} FPS", e.g. "59.94 FPS"), green at 30 or more and yellow below. It writes into the Text on its
// object; without one it logs "UtilityFramesPerSecond needs a GUIText component!" and turns itself off.

#include "engine/component.h"

namespace verdalis {

class HUDFPS : public Component {
public:
    float updateInterval = 0.5f;  // seconds

    void start() override;
    void update() override;
    float shownFps() const { return shown_; }

private:
    float accum_ = 0;
    int frames_ = 0;
    float timeleft_ = 0;
    float shown_ = 0;
};

}  // namespace verdalis
