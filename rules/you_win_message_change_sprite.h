#pragma once
// YouWinMessageChangeSprite: the end-of-frame banner. changeSprite shows the losing picture (`other`);
// loadWinnerScene runs when the banner's animation "YouWinMessageAnimation" ends.

#include <string>

#include "engine/component.h"

namespace verdalis {

class YouWinMessageChangeSprite : public Component {
public:
    std::string other = "youLoseBanner";
    void changeSprite();
    void loadWinnerScene();
};

}  // namespace verdalis
