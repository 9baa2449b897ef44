#pragma once
// FindNewWhiteBallPosition: a probe with a trigger sphere that searches a free spot for the cue ball, from
// the centre spot towards -x in steps of 0.1, one step a frame, and puts the cue ball there. No code path of
// the table starts the search; a scene may.

#include "base/math.h"
#include "engine/component.h"
#include "engine/object.h"

namespace verdalis {

class FindNewWhiteBallPosition : public Component {
public:
    static constexpr Vec3 kStart{0.0f, -0.69f, -0.24f};

    Ref<GameObject> ballHand;
    bool triggerCollides = true;
    bool findNew = false;
    Vec3 newPos;

    void findNewPosition();
    void update() override;
    void onTriggerEnter(const TriggerContact& trigger) override;
    void onTriggerExit(const TriggerContact& trigger) override;

private:
    bool overlapsBall() const;
};

}  // namespace verdalis
