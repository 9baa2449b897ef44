#include "engine/ui/standard_clips.h"

namespace verdalis::clips {
namespace {

// The match-making screen's moves, in canvas units.
constexpr float kFrameMoveOut = 60, kFrameRise = 20, kPotRise = 350, kPileMoveIn = 40;
// The dialogs' and the match menu's moves, in canvas units (y grows downwards).
constexpr float kDialogRise = 80, kDialogSink = 60, kDrawerTravel = 80;

AnimationClip named(std::string name) {
    AnimationClip c;
    c.name = std::move(name);
    return c;
}

AnimationClip popIn(std::string name, float seconds) {
    AnimationClip c = named(std::move(name));
    c.active("", {{0, true}});
    c.scale("", {{0, 0.2f}, {seconds, 1.0f}}, Ease::OutBack);
    c.alpha("", {{0, 0}, {seconds * 0.6f, 1}});
    return c;
}

AnimationClip shrinkAway(std::string name, float seconds) {
    AnimationClip c = named(std::move(name));
    c.scale("", {{0, 1.0f}, {seconds, 0.3f}}, Ease::InQuad);
    c.alpha("", {{0, 1}, {seconds, 0}});
    c.active("", {{0, true}, {seconds, false}});
    return c;
}

// A dialog's way in: its dim fades in while its "Panel" (and the "PanelShadow" under it) rises into place;
// it takes presses once settled.
AnimationClip dialogIn(std::string name) {
    constexpr float kSeconds = 0.3f;
    AnimationClip c = named(std::move(name));
    c.active("", {{0, true}});
    c.interactable("", {{0, false}, {kSeconds, true}});
    c.alpha("", {{0, 0}, {0.2f, 1}});
    for (const char* part : {"Panel", "PanelShadow"})
        c.slide(part, {{0, {0, kDialogRise, 0}}, {kSeconds, {0, 0, 0}}}, Ease::OutQuad);
    return c;
}

// A dialog's way out: no presses from its start, the panel sinks as everything fades, and it ends switched
// off and back in place (the last key, at the end, puts it back as it goes).
AnimationClip dialogOut(std::string name) {
    constexpr float kSeconds = 0.25f;
    AnimationClip c = named(std::move(name));
    c.interactable("", {{0, false}});
    c.alpha("", {{0, 1}, {kSeconds, 0}});
    for (const char* part : {"Panel", "PanelShadow"})
        c.slide(part, {{0, {0, 0, 0}}, {kSeconds, {0, kDialogSink, 0}}, {kSeconds, {0, 0, 0}}}, Ease::InQuad);
    c.active("", {{0, true}, {kSeconds, false}});
    return c;
}

// A side panel (the match's menu) slides in from the left and back out, taking presses only at rest.
AnimationClip drawer(std::string name, bool in) {
    const float seconds = in ? 0.25f : 0.2f;
    AnimationClip c = named(std::move(name));
    if (in) {
        c.active("", {{0, true}});
        c.interactable("", {{0, false}, {seconds, true}});
        c.alpha("", {{0, 0}, {0.15f, 1}});
        c.slide("", {{0, {-kDrawerTravel, 0, 0}}, {seconds, {0, 0, 0}}}, Ease::OutQuad);
    } else {
        c.interactable("", {{0, false}});
        c.alpha("", {{0, 1}, {seconds, 0}});
        c.slide("", {{0, {0, 0, 0}}, {seconds, {-kDrawerTravel, 0, 0}}, {seconds, {0, 0, 0}}}, Ease::InQuad);
        c.active("", {{0, true}, {seconds, false}});
    }
    return c;
}

AnimationClip fade(std::string name, float from, float to, float seconds, bool offAtEnd) {
    AnimationClip c = named(std::move(name));
    if (to > 0 || !offAtEnd) c.active("", {{0, true}});
    c.alpha("", {{0, from}, {seconds, to}});
    if (offAtEnd) c.active("", {{0, true}, {seconds, false}});
    return c;
}

}  // namespace

std::vector<std::string> names() {
    return {"ShowBubble",
            "HideBubble",
            "ShowBubbleFriend",
            "HideBubbleFriend",
            "MakeVisible",
            "ShotPowerAnimation",
            "CueSpinFade",
            "CueSpinFadeOut",
            "ChangeAlphaBackwards",
            "YouWinMessageAnimation",
            "BallsMessageAnimation",
            "PotedBallsGUIAnimation",
            "CallPocketShowAnimation",
            "WinnerOpponentAnimation",
            "showMessagesDialog",
            "hideMessageDialog",
            "InvitationDialogShow",
            "InvitationDialogHide",
            "ShowMenuAnimation",
            "hideMenuAnimation",
            "MySelector",
            "OpponentSelector",
            "MySelectorMoveOut",
            "OpponentFrameMoveOut",
            "VsTextAnim",
            "CoinsCenter",
            "OppontentCoins",
            "MyCoinsA"};
}

std::optional<AnimationClip> byName(const std::string& name) {
    if (name == "ShowBubble" || name == "ShowBubbleFriend") return popIn(name, 0.3f);
    if (name == "HideBubble" || name == "HideBubbleFriend") return shrinkAway(name, 0.25f);
    if (name == "MakeVisible") return fade(name, 0, 1, 0.3f, false);
    if (name == "ShotPowerAnimation") return fade(name, 1, 0, 0.3f, true);
    if (name == "CueSpinFade") return popIn(name, 0.25f);
    if (name == "CueSpinFadeOut") return shrinkAway(name, 0.25f);
    if (name == "ChangeAlphaBackwards") return fade(name, 1, 0, 0.25f, false);
    if (name == "YouWinMessageAnimation") {
        AnimationClip c = named(name);
        c.active("", {{0, true}});
        c.scale("", {{0, 2.2f}, {0.45f, 1.0f}, {1.6f, 1.06f}, {2.6f, 1.0f}}, Ease::InOutQuad);
        c.tracks.back().keys[1].ease = Ease::OutBack;  // the drop overshoots, the breathing does not
        c.alpha("", {{0, 0}, {0.3f, 1}});
        c.event(3.0f, "end");
        return c;
    }
    if (name == "BallsMessageAnimation") {
        AnimationClip c = named(name);
        c.active("", {{0, true}, {3.0f, false}});
        c.alpha("", {{0, 0}, {0.4f, 1}, {2.4f, 1}, {3.0f, 0}});
        c.scale("", {{0, 0.8f}, {0.4f, 1.0f}}, Ease::OutBack);
        return c;
    }
    if (name == "PotedBallsGUIAnimation") {
        AnimationClip c = named(name);
        c.scale("", {{0, 1.0f}, {0.12f, 1.35f}, {0.35f, 0.0f}}, Ease::OutQuad);
        c.alpha("", {{0, 1}, {0.35f, 0}});
        c.event(0.35f, "end");
        return c;
    }
    if (name == "CallPocketShowAnimation") {
        AnimationClip c = named(name);
        c.loop = true;
        c.active("", {{0, true}});
        c.scale("", {{0, 0.85f}, {0.5f, 1.1f}, {1.0f, 0.85f}}, Ease::InOutQuad);
        c.alpha("", {{0, 0.65f}, {0.5f, 1.0f}, {1.0f, 0.65f}});
        return c;
    }
    if (name == "WinnerOpponentAnimation") {
        AnimationClip c = named(name);
        c.active("", {{0, true}});
        c.scale("", {{0, 1.0f}, {0.3f, 1.15f}, {0.6f, 1.0f}, {0.9f, 1.15f}, {1.2f, 1.0f}}, Ease::InOutQuad);
        return c;
    }
    if (name == "showMessagesDialog") {
        AnimationClip c = named(name);
        c.active("", {{0, true}});
        c.scale("", {{0, 0.85f}, {0.25f, 1.0f}}, Ease::OutBack);
        c.alpha("", {{0, 0}, {0.2f, 1}});
        return c;
    }
    if (name == "hideMessageDialog") {
        AnimationClip c = named(name);
        c.scale("", {{0, 1.0f}, {0.25f, 0.85f}}, Ease::InQuad);
        c.alpha("", {{0, 1}, {0.25f, 0}});
        c.active("", {{0, true}, {0.25f, false}});
        return c;
    }
    if (name == "InvitationDialogShow") return dialogIn(name);
    if (name == "InvitationDialogHide") return dialogOut(name);
    if (name == "ShowMenuAnimation") return drawer(name, true);
    if (name == "hideMenuAnimation") return drawer(name, false);
    if (name == "MySelector" || name == "OpponentSelector") {
        AnimationClip c = named(name);
        c.active("", {{0, true}});
        c.scale("", {{0, 0.85f}, {0.35f, 1.0f}}, Ease::OutBack);
        c.alpha("", {{0, 0}, {0.25f, 1}});
        return c;
    }
    if (name == "MySelectorMoveOut" || name == "OpponentFrameMoveOut") {
        float outwards = name == "MySelectorMoveOut" ? -kFrameMoveOut : kFrameMoveOut;
        AnimationClip c = named(name);
        c.position("", {{0, {0, 0, 0}}, {0.5f, {outwards, -kFrameRise, 0}}}, true, Ease::OutQuad);
        return c;
    }
    if (name == "VsTextAnim") {
        AnimationClip c = named(name);
        c.active("", {{0, true}});
        c.scale("", {{0, 1.0f}, {0.3f, 1.45f}, {0.7f, 1.0f}}, Ease::InOutQuad);
        return c;
    }
    if (name == "CoinsCenter") {
        AnimationClip c = named(name);
        c.active("", {{0, true}});
        c.position("", {{0, {0, 0, 0}}, {0.6f, {0, -kPotRise, 0}}}, true, Ease::OutBack);
        return c;
    }
    if (name == "OppontentCoins" || name == "MyCoinsA") {
        float inwards = name == "OppontentCoins" ? kPileMoveIn : -kPileMoveIn;
        AnimationClip c = named(name);
        c.active("", {{0, true}});
        c.position("", {{0, {0, 0, 0}}, {2.0f, {0, 0, 0}}, {3.0f, {inwards, 0, 0}}}, true, Ease::InOutQuad);
        return c;
    }
    return std::nullopt;
}

}  // namespace verdalis::clips
