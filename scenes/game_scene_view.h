#pragma once
// What a person sees and hears of "GameScene" in the window. The scene's controllers keep their display
// state in plain components (PlainSprite, PlainText, PlainLine, PlainAnimator, PlainSound) so they run the
// same headless; this system, installed by the windowed game only, gives those objects real renderers,
// animators and sounds when the scene loads (and for objects made later, such as tray icons), and copies the
// plain state into them every frame, after the controllers' late updates and before the frame is drawn.
//
// It also carries the scene's display behaviours: CameraAdjustSize (14.2 or 16.2 units across),
// SetTableTexture (the cloth of the table number), FakeShadowController (ball shadows), CircleLineRenderer
// (the ghost-ball ring), lockHandRotation (the hand marker stays upright) and the HUDFPS display.

#include <cstdint>
#include <map>
#include <string>

#include "engine/audio/audio_mixer.h"
#include "engine/engine.h"
#include "engine/object.h"
#include "engine/render/picture.h"
#include "engine/render/renderable.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/text_renderer.h"
#include "engine/ui/animator.h"

namespace verdalis {

// The match camera (fitMatchCamera), centred a little below the table's middle, or as close to that as keeps
// the player plates' clock rings and the table's lower rail on the screen.
class CameraAdjustSize : public Component {
public:
    Vec2 centre{0.0187f, -0.35f};  // preferred: the table sits a little low, leaving the top for the plates
    void update() override;
    Vec2 centreFor(const Camera& camera) const;  // the centre used for a camera of that size
};

// The cloth picture: entry GameManager.tableNumber of `sprites` (0 for a one-device match).
class SetTableTexture : public Component {
public:
    std::vector<PicturePtr> sprites;
    void start() override;
};

// A ball's soft shadow on the cloth, pushed 0.04 units away from the table's centre like the lamp's light.
class FakeShadowController : public Renderable {
public:
    PicturePtr shadow;
    Vec3 tableCentre;
    float size = 0.61f;  // world units
    void draw(RenderContext& context) override;
    float depth() const override { return -0.05f; }  // on the cloth, under every ball
};

// The ghost-ball ring: `segments` + 1 points on a circle of 0.95 × the cue ball's radius.
class CircleLineRenderer : public Component {
public:
    int segments = 20;
    float xradius = 0.18f, yradius = 0.18f;
    void start() override;
    void CreatePoints();
};

// A mask over part of the cue takes the colour behind the table, so the cue seems to pass under the frame.
class CueHideSetColor : public Component {
public:
    void start() override;
};

// Keeps the hand marker upright whatever its parent does.
class lockHandRotation : public Component {
public:
    void lateUpdate() override;
};

class GameSceneView final : public EngineSystem {
public:
    explicit GameSceneView(Engine& engine);
    ~GameSceneView() override;
    void animate(float dt) override;
    void sceneUnloaded() override;

private:
    void decorate();
    void sync();
    void fitBubble(TextRenderer& text);

    Engine& engine_;
    int sceneId_ = -1;
    std::map<const void*, int> soundPlays_;       // plain sound → plays seen
    std::map<const void*, VoiceId> soundVoices_;  // plain sound → its looping voice
    std::map<const void*, std::size_t> animatorPlays_;
    Ref<GameObject> spinPointView_;  // the spin button's contact marker, drawn at the scaled offset
    Vec3 spinPointRest_;
    Ref<SpriteRenderer> bubbleSprite_;        // the message bubble's picture, sized to its text
    std::vector<Ref<Animator>> startHidden_;  // hidden once their renderers exist (end of the next sync)
};

}  // namespace verdalis
