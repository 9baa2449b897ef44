/*
 * Swaps the picture on its own object; nothing here switches it back to the default.
 */
#include "rules/change_balls_message_text.h"

#include "engine/game_object.h"
#include "match/plain_display.h"

namespace verdalis {

void ChangeBallsMessageText::changeSprite() {
    if (auto* picture = gameObject().getComponent<PlainSprite>()) picture->picture = other;
}

}  // namespace verdalis
