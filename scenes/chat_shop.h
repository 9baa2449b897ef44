#pragma once
// The chat shop's screen: the phrase packs, four to a page (scenes/cue_shop.h declares buildChatShop with
// the cue shop, as both share one page frame).

#include "scenes/cue_shop.h"
