#pragma once
// ChangeBallsMessageText: the groups message picture of the tray; changeSprite switches it from its default
// (the stripes message) to `other` (the solids message).

#include <string>

#include "engine/component.h"

namespace verdalis {

class ChangeBallsMessageText : public Component {
public:
    std::string other = "solidsMessage";
    void changeSprite();
};

}  // namespace verdalis
