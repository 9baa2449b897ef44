#pragma once
// YouWinMessageChangeSprite: the end-of-frame banner. changeSprite shows the losing picture (`other`);
// loadWinnerScene runs when the banner's animation "YouWinMessageAnimation" ends.

#include <string>

#include "engine/component.h"

namespace verdalis {

class YouWinMessageChangeSprite : public Component {
public:
    std::string other = "youLoseBanner";
    // On one device both players watch the same banner, so it names the winner ("Jugador 1" or "Jugador 2")
    // instead of saying "you won" or "you lost"; empty online.
    std::string winnerName;
    void changeSprite();
    void loadWinnerScene();
};

}  // namespace verdalis
