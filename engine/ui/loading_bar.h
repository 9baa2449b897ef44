#pragma once
// A progress bar: a dark track and a fill drawn over `progress` (0 to 1) of its width. While `indeterminate`
// a short segment sweeps back and forth instead (waiting on a service with no known length).

#include "engine/component.h"
#include "engine/object.h"
#include "engine/ui/image.h"

namespace verdalis {

class LoadingBar : public Component {
public:
    static LoadingBar& create(GameObject& parent, const std::string& name, Vec2 position, Vec2 size,
                              Color fill = Color::hex(0x4caf50));

    float progress = 0;
    bool indeterminate = false;
    Ref<Image> fill;

    void lateUpdate() override;

private:
    float phase_ = 0;
};

}  // namespace verdalis
