#include "scenes/game_scene_view.h"

#include <algorithm>
#include <cmath>

#include "engine/audio/synth/sound_bank.h"
#include "engine/game_object.h"
#include "engine/render/ball_renderer.h"
#include "engine/render/fonts.h"
#include "engine/render/line_renderer.h"
#include "engine/render/pictures/catalog.h"
#include "engine/render/render_system.h"
#include "engine/render/sprite_renderer.h"
#include "engine/render/text_renderer.h"
#include "engine/ui/animator.h"
#include "engine/ui/hud_fps.h"
#include "engine/ui/standard_clips.h"
#include "engine/ui/ui_factory.h"
#include "match/game_manager.h"
#include "match/plain_display.h"
#include "rules/you_win_message_change_sprite.h"
#include "scenes/game_scene.h"
#include "scenes/match_menu.h"
#include "table/pointer_area.h"

namespace verdalis {
namespace {

constexpr float kBallRadius = 0.19f;
constexpr float kBallZ = -0.24f;  // a ball's centre on the bed
constexpr float kTableZ = 0.0f;   // the table picture's plane
// The message bubble (world units): its width follows the text up to the room between the tray's rows.
constexpr float kBubbleMaxWidth = 4.2f;
constexpr float kBubbleHeight = 0.52f;
constexpr float kBubblePadding = 0.24f;
constexpr float kBubbleText = 0.22f;             // text size when it fits
constexpr float kBubbleMinText = 0.15f;          // the smallest it is set to fit
constexpr float kSpinButtonRatio = 0.9f / 3.8f;  // the spin button's width over the big selector's
// The player plates: the one to shoot lighter, with a gold rim; the other darker and fainter.
constexpr Vec2 kPlateSize{3.2f, 0.72f};
constexpr float kPlateRim = 0.05f;
constexpr Color kPlateRimColor = Color::hex(0xffd54f);  // the game's gold
constexpr Color kActivePlateColor{0.09f, 0.15f, 0.22f, 0.92f};
constexpr Color kIdlePlateColor{0.03f, 0.05f, 0.08f, 0.55f};
// The HUD's see-through panels (the slider's groove, the plates, the spin button's disc) each have an opaque
// backing of the colour behind the table just behind them, so they look as they do over the background even
// where the cue or a line passes under them, and nothing of the table shows through.
constexpr float kBackingBehind =
    0.005f;  // world z behind its panel, still far in front of every table object
// Past every view's edge, for a clip that only bounds one side.
constexpr float kFarAway = 100.0f;
// The top of the HUD (the clock rings round the avatars, 0.43 above the plates' middle) and the bottom of the
// table's rails, with a little margin: the match camera keeps both in view.
constexpr float kHudTop = 3.3f + 0.43f + 0.06f;
constexpr float kTableViewBottom = -3.968f - 0.06f;
// The groups message between the plates, in its picture's proportions (4:1), below the top of a 16:9 view.
constexpr Vec2 kGroupsMessageSize{2.6f, 0.65f};

// The renderers the view gave one object, and what they last showed.
class PlainView : public Component {
public:
    Ref<SpriteRenderer> sprite;
    Ref<GameObject> spriteHolder;  // a child that carries the sprite when it needs its own offset or turn
    Ref<BallRenderer> ball;
    Ref<TextRenderer> text;
    Ref<LineRenderer> line;
    Ref<Animator> animator;
    std::string picture = "\x01";  // never a real picture name
};

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

int trailingNumber(const std::string& s, int fallback) {
    std::size_t i = s.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
    return i < s.size() ? std::stoi(s.substr(i)) : fallback;
}

// Clips for the scene's animators: only what is seen changes (alpha, and scale on purely visual objects),
// never the active flag or the scale of objects whose children the controllers place.
AnimationClip visualClip(AnimationClip c, bool keepScale) {
    std::erase_if(c.tracks, [keepScale](const AnimationTrack& t) {
        return t.property == AnimProperty::Active || (!keepScale && t.property == AnimProperty::Scale);
    });
    return c;
}

struct Look {
    PicturePtr picture;
    Vec2 size;
    Vec2 pivot{0.5f, 0.5f};
};

Look lookFor(const std::string& name) {
    const auto& L = pictures::tableLayout();
    if (name == "wrongBall") return {pictures::wrongBall(), {0.44f, 0.44f}};
    // The hand sits beside the cue ball, up and to the right of it, so the ball itself stays in sight.
    if (name == "hand") return {pictures::handMarker(), {0.5f, 0.5f}, {-0.25f, 1.25f}};
    if (name == "placementRefused") return {pictures::wrongBall(), {0.4f, 0.4f}};
    if (name == "headStringArea") {
        float right = -2.735605f + kBallRadius, width = right - L.bedLeft;
        return {
            pictures::headStringArea(), {width, L.bedTop - L.bedBottom}, {(-4.0f - L.bedLeft) / width, 0.5f}};
    }
    if (name == "spinButton") return {pictures::spinButton(), {0.9f, 0.9f}};
    if (name == "fineAimLeft" || name == "fineAimRight")
        return {pictures::fineAimButton(name == "fineAimRight"), {0.8f, 0.8f}};
    if (name == "spinMarker") return {pictures::spinMarker(), {0.42f, 0.42f}};
    if (name == "clockInit") return {pictures::clockFace(false), {0.86f, 0.86f}};
    if (name == "clockLimit") return {pictures::clockFace(true), {0.86f, 0.86f}};
    if (startsWith(name, "avatar")) return {pictures::avatarPlaceholder(), {0.62f, 0.62f}};
    if (name == "stripesMessage") return {pictures::groupMessage(false), kGroupsMessageSize};
    if (name == "solidsMessage") return {pictures::groupMessage(true), kGroupsMessageSize};
    if (name == "plateActive" || name == "plateIdle") return {pictures::panel(0.5f), kPlateSize};
    if (startsWith(name, "ballIcon")) return {pictures::ballIcon(trailingNumber(name, 1)), {0.34f, 0.34f}};
    if (name == "callPocketButton") return {pictures::pocketButton(), {0.95f, 0.95f}};
    if (name == "calledPocket") return {pictures::calledPocketMarker(), {0.8f, 0.8f}};
    if (name == "youWinBanner") return {pictures::banner(true), {6.4f, 2.0f}};
    if (name == "youLoseBanner") return {pictures::banner(false), {6.4f, 2.0f}};
    return {};
}

SpriteRenderer& spriteOn(GameObject& go, PicturePtr picture, Vec2 size) {
    return go.addComponent<SpriteRenderer>(std::move(picture), size);
}

// An opaque rounded backing of `size` (the shape of panel(0.5f)) behind a see-through HUD panel on `go`.
void addBacking(GameObject& go, Vec2 size) {
    RenderSystem* r = RenderSystem::current();
    GameObject& backing = GameObject::create("HudBacking", &go);
    backing.transform().setLocalPosition({0, 0, kBackingBehind});
    spriteOn(backing, pictures::panel(0.5f), size).color =
        (r ? r->background : Color::hex(0x0d1b2a)).withAlpha(1);
}

AudioClipPtr clipFor(const std::string& name) {
    if (name == "cushionHit") return sounds::cushionThud();
    if (name == "turnStart") return sounds::turn();
    return sounds::byName(name);
}

}  // namespace

void CameraAdjustSize::update() {
    Camera& cam = Engine::current()->camera();
    fitMatchCamera(cam);
    cam.centre = centreFor(cam);
}

Vec2 CameraAdjustSize::centreFor(const Camera& camera) const {
    // As near the preferred centre as keeps the HUD's top and the table's lower rail both on the screen;
    // a view taller than both needs is centred between them.
    float half = camera.orthographicSize;
    float lowest = kHudTop - half, highest = kTableViewBottom + half;
    float y = lowest <= highest ? std::clamp(centre.y, lowest, highest) : (lowest + highest) * 0.5f;
    return {centre.x, y};
}

void SetTableTexture::start() {
    int n = GameManager::Instance().tableNumber;
    if (sprites.empty()) return;
    if (auto* s = gameObject().getComponent<SpriteRenderer>())
        s->picture = sprites[std::size_t(std::clamp(n, 0, int(sprites.size()) - 1))];
}

void FakeShadowController::draw(RenderContext& context) {
    const Transform& t = transform();
    if (!shadow) return;
    auto* ball = gameObject().getComponent<BallRenderer>();
    if (ball && (!ball->enabled() || ball->tint.a * ball->opacity <= 0)) return;
    Vec3 p = t.position();
    Vec3 away = Vec3{p.x - tableCentre.x, p.y - tableCentre.y, 0}.normalized();
    Vec3 c{p.x + 0.04f * away.x + 0.03f, p.y + 0.04f * away.y - 0.04f, p.z + 0.04f};
    float h = size * 0.5f;
    Vec2 s0 = context.camera.worldToScreen({c.x - h, c.y + h, c.z});
    Vec2 s1 = context.camera.worldToScreen({c.x + h, c.y - h, c.z});
    Vec2 corners[4] = {s0, {s1.x, s0.y}, s1, {s0.x, s1.y}};
    context.renderer.drawQuad(shadow.get(), corners, Color::white());
}

void CircleLineRenderer::start() {
    // The radii stay those the view gave (0.95 of the cue ball's solid radius, 0.5 local): the collider
    // itself grows to 1 while the ball is in hand, and the ring must not grow with it.
    CreatePoints();
}

void CueHideSetColor::start() {
    RenderSystem* r = RenderSystem::current();
    if (!r) return;
    if (auto* s = gameObject().getComponent<SpriteRenderer>()) s->color = r->background.withAlpha(1);
}

void CircleLineRenderer::CreatePoints() {
    auto* line = gameObject().getComponent<LineRenderer>();
    if (!line) return;
    line->useWorldSpace = false;
    line->positions.clear();
    for (int i = 0; i <= segments; ++i) {
        float a = (20.0f + float(i) * 360.0f / float(segments)) * kDeg2Rad;
        line->positions.push_back({std::sin(a) * xradius, std::cos(a) * yradius, 0});
    }
}

void lockHandRotation::lateUpdate() { transform().setRotation(Quat::identity()); }

GameSceneView::GameSceneView(Engine& engine) : engine_(engine) { engine_.addSystem(*this); }

GameSceneView::~GameSceneView() { engine_.removeSystem(*this); }

void GameSceneView::sceneUnloaded() {
    sceneId_ = -1;
    spinPointView_.reset(nullptr);
    for (auto& [key, voice] : soundVoices_) AudioMixer::get().stop(voice);
    soundVoices_.clear();
    soundPlays_.clear();
    animatorPlays_.clear();
}

void GameSceneView::animate(float) {
    if (engine_.scenes().activeSceneName() != "GameScene") return;
    decorate();
    sync();
}

void GameSceneView::decorate() {
    const auto& L = pictures::tableLayout();
    bool fresh = sceneId_ != engine_.scenes().activeSceneId();
    if (fresh) {
        sceneId_ = engine_.scenes().activeSceneId();
        if (GameObject* table = GameObject::find("Table")) {
            table->addComponent<CameraAdjustSize>().update();
            spriteOn(*table, pictures::table(0), {L.outerWidth(), L.outerHeight()});
            SetTableTexture& cloth = table->addComponent<SetTableTexture>();
            for (int n = 0; n < 8; ++n) cloth.sprites.push_back(pictures::table(n));
            cloth.start();
            table->addComponent<PlainView>().picture = "cloth";
        }
        if (GameObject* slider = GameObject::find("ShotPowerInd")) {
            SpriteRenderer& track = spriteOn(*slider, pictures::powerTrack(), {0.62f, 4.9f});
            track.sortingOrder = -1;
            addBacking(*slider, track.size);
        }
        if (GameObject* backdrop = GameObject::find("BlackRect")) {
            // Far past the widest and tallest view, so no screen shape leaves a strip of table undimmed.
            spriteOn(*backdrop, pictures::white(), {60.0f, 40.0f}).color = Color(0, 0, 0, 0);
        }
        if (GameObject* selector = GameObject::findAny("cueSpinBallBig"))
            spriteOn(*selector, pictures::spinBall(), {3.8f, 3.8f});
        if (GameObject* button = GameObject::findAny("CueSpin"))
            addBacking(*button, lookFor("spinButton").size);
        if (GameObject* point = GameObject::findAny("SpinPoint")) {
            // The controllers move the point by the marker's offset on the big selector; the button is
            // kSpinButtonRatio of its size, so the picture sits on a child pulled back to that fraction.
            GameObject& holder = GameObject::create("SpinPointView", point);
            spriteOn(holder, pictures::spinMarker(), {0.9f, 0.9f});
            spinPointView_.reset(&holder);
            spinPointRest_ = point->transform().localPosition();
        }
        if (GameObject* bubble = GameObject::findAny("MessageBubble")) {
            GameObject& holder = GameObject::create("BubbleView", bubble);
            holder.transform().setLocalPosition({0, 0, 0.02f});
            bubbleSprite_.reset(&spriteOn(holder, pictures::bubble(), {kBubbleMaxWidth, kBubbleHeight}));
        }
        if (GameObject* ring = GameObject::findAny("Circle")) {
            // The ring's points live in a child scaled like the cue ball, radius 0.95 of its collider.
            GameObject& holder = GameObject::create("CircleView", ring);
            holder.transform().setLocalScale({0.38f, 0.38f, 0.38f});
            LineRenderer& l = holder.addComponent<LineRenderer>();
            l.setWidth(0.03f / 0.38f);
            l.setColor(Color(1, 1, 1, 0.95f));
            l.loop = true;
            CircleLineRenderer& c = holder.addComponent<CircleLineRenderer>();
            c.xradius = c.yradius = 0.95f * 0.5f;
            c.CreatePoints();
        }
        if (GameObject* hand = GameObject::findAny("BallHand")) hand->addComponent<lockHandRotation>();
        // The highlighted plate's gold rim: a slightly larger panel behind the plate, shown while its player
        // is to shoot.
        for (int i = 1; i <= 2; ++i) {
            GameObject* plate = GameObject::findAny("Plate" + std::to_string(i));
            if (!plate) continue;
            GameObject& rim = GameObject::create("PlateRimView", plate);
            rim.transform().setLocalPosition({0, 0, 0.01f});
            spriteOn(rim, pictures::panel(0.5f), kPlateSize + Vec2{2 * kPlateRim, 2 * kPlateRim}).color =
                kPlateRimColor;
            addBacking(*plate, kPlateSize);
        }
        // The frame-rate display.
        GameObject& canvas = ui::canvas("ViewCanvas", 10);
        Text& fps =
            ui::text(canvas, "HUDFPS", {{12, -6}, {220, 26}, {0, 1}, {0, 1}}, "", 18, Color::hex(0x34c759));
        fps.hAlign = HAlign::Left;
        fps.gameObject().addComponent<HUDFPS>();
    }

    // A copy: components are added while the list is walked.
    std::vector<Component*> snapshot = engine_.scenes().componentsSnapshot();
    for (Component* c : snapshot) {
        if (!c->alive()) continue;
        GameObject& go = c->gameObject();
        bool isPlain = dynamic_cast<PlainSprite*>(c) || dynamic_cast<PlainText*>(c) ||
                       dynamic_cast<PlainLine*>(c) || dynamic_cast<PlainAnimator*>(c);
        if (!isPlain || go.getComponent<PlainView>()) continue;
        PlainView& view = go.addComponent<PlainView>();
        if (auto* text = go.getComponent<PlainText>()) {
            TextRenderer& t = go.addComponent<TextRenderer>("", 0.3f);
            t.bold = true;
            if (go.name() == "BubbleText") {
                t.color = Color::hex(0x1b1b1b);
                t.size = kBubbleText;
                t.shadow = Color::clear();
            } else if (go.name() == "prizeText") {
                t.color = Color::hex(0xffd54f);
                t.size = 0.26f;
            } else if (startsWith(go.name(), "PlayerName")) {
                bool first = go.name() == "PlayerName1";
                t.align = first ? TextRenderer::Align::Left : TextRenderer::Align::Right;
                go.transform().setPosition(go.transform().position() + Vec3{first ? -0.6f : 0.6f, 0, 0});
            }
            view.text.reset(&t);
            (void)text;
        }
        if (auto* line = go.getComponent<PlainLine>(); line && go.name() != "Circle") {
            LineRenderer& l = go.addComponent<LineRenderer>();
            float alpha = go.name() == "Line" ? 0.9f : go.name() == "Line3" ? 0.75f : 0.45f;
            l.setWidth(go.name() == "Line" ? 0.035f : 0.03f);
            l.setColor(Color(1, 1, 1, alpha));
            view.line.reset(&l);
        }
    }
    // Animators last, so their fades reach every renderer made above.
    for (Component* c : snapshot) {
        if (!c->alive()) continue;
        GameObject& go = c->gameObject();
        auto* plainAnim = dynamic_cast<PlainAnimator*>(c);
        PlainView* view = go.getComponent<PlainView>();
        if (!plainAnim || !view || view->animator) continue;
        Animator& a = go.addComponent<Animator>();
        bool visualOnly = go.name() == "MessageBubble" || go.name() == "YouWinMessage" ||
                          go.name() == "BallsTypeMessage" || go.name() == "PotedBallIcon" ||
                          go.tag() == "callPocket";  // the pocket buttons pulse in size
        for (const std::string& name : clips::names())
            a.addClip(visualClip(*clips::byName(name), visualOnly));
        view->animator.reset(&a);
        // Objects that start hidden until their show clip plays; a state played before the view came is
        // played now.
        if (go.name() == "MessageBubble" || go.name() == "cueSpinBallBig") startHidden_.emplace_back(&a);
        animatorPlays_[&go] = 0;
    }
}

void GameSceneView::fitBubble(TextRenderer& text) {
    // The bubble hugs its text and keeps within the gap between the tray's two rows: a long text is set
    // smaller instead.
    int width = 0, height = 0;
    if (!text.text.empty()) Fonts::measure(text.text, 100, text.bold, width, height);
    float perUnitSize = float(width) / 100.0f;  // text width in world units at size 1
    float room = kBubbleMaxWidth - 2 * kBubblePadding;
    text.size = perUnitSize > 0 ? std::clamp(room / perUnitSize, kBubbleMinText, kBubbleText) : kBubbleText;
    // A text too long even at the smallest size (a long player name) widens the bubble rather than spill out.
    if (SpriteRenderer* s = bubbleSprite_.get())
        s->size.x = std::max(perUnitSize * text.size + 2 * kBubblePadding, kBubbleHeight * 2);
}

void GameSceneView::sync() {
    AudioMixer& mixer = AudioMixer::get();
    // The player's sound switch: while it is off nothing new plays and what loops stops.
    const bool soundAllowed = soundOn();
    // A copy: components are added while the list is walked.
    std::vector<Component*> snapshot = engine_.scenes().componentsSnapshot();
    for (Component* c : snapshot) {
        if (!c->alive()) continue;
        if (auto* sound = dynamic_cast<PlainSound*>(c)) {
            int& seen = soundPlays_.try_emplace(sound, sound->plays).first->second;
            bool loops = sound->clip == "clockTick";
            if (sound->plays > seen && !soundAllowed) {
                seen = sound->plays;
            } else if (sound->plays > seen) {
                VoiceId v = mixer.play(clipFor(sound->clip), sound->volume, loops);
                if (loops) {
                    if (auto it = soundVoices_.find(sound); it != soundVoices_.end()) mixer.stop(it->second);
                    soundVoices_[sound] = v;
                }
                seen = sound->plays;
            }
            if (!sound->playing || !soundAllowed) {
                if (auto it = soundVoices_.find(sound); it != soundVoices_.end()) {
                    mixer.stop(it->second);
                    soundVoices_.erase(it);
                }
            }
            continue;
        }
        auto* view = dynamic_cast<PlainView*>(c);
        if (!view) continue;
        GameObject& go = view->gameObject();
        if (auto* plain = go.getComponent<PlainSprite>(); plain && view->picture != "cloth") {
            // A one-device banner names its winner: the same picture name, painted with the name.
            auto* banner = go.getComponent<YouWinMessageChangeSprite>();
            std::string winner = banner ? banner->winnerName : std::string();
            std::string shown = winner.empty() ? plain->picture : plain->picture + "\x01" + winner;
            if (shown != view->picture) {
                view->picture = shown;
                const std::string& name = plain->picture;
                bool ballLike =
                    name == "cueBall" || (startsWith(name, "ball") && !startsWith(name, "ballIcon"));
                if (ballLike && !view->ball) {
                    int number =
                        go.tag() == "WhiteBall" ? 0 : trailingNumber(go.tag(), trailingNumber(name, 0));
                    BallRenderer& b = go.addComponent<BallRenderer>(number);
                    b.rollFromMotion = true;
                    view->ball.reset(&b);
                    FakeShadowController& s = go.addComponent<FakeShadowController>();
                    s.shadow = pictures::ballShadow();
                    const auto& L = pictures::tableLayout();
                    s.tableCentre = {L.centreX(), L.centreY(), 0};
                } else if (BallRenderer* b = view->ball.get()) {
                    int number =
                        go.tag() == "WhiteBall" ? 0 : trailingNumber(go.tag(), trailingNumber(name, 0));
                    b->setNumber(number);
                } else if (startsWith(name, "cue") || name == "powerHandle") {
                    bool handle = name == "powerHandle";
                    GameObject* holder = view->spriteHolder.get();
                    if (!holder) {
                        holder = &GameObject::create(handle ? "HandleView" : "CueView", &go);
                        view->spriteHolder.reset(holder);
                        SpriteRenderer& s =
                            spriteOn(*holder, nullptr, handle ? Vec2{4.5f, 0.2f} : Vec2{7.6f, 0.19f});
                        s.pivot = {1.0f, 0.5f};  // the tip at the holder's position
                        view->sprite.reset(&s);
                        if (handle) {
                            // Tip up inside the slider's groove: pulling the handle down slides the cue down.
                            holder->transform().setLocalPosition({0, 0.2f, -0.05f});
                            holder->transform().setLocalEulerAngles({0, 0, 90});
                            // The frame masks what a pull slides past its groove's lower end: the cue shows
                            // only between the groove's ends, across the track's whole width.
                            Transform* slider = go.transform().parent();
                            if (auto* track =
                                    slider ? slider->gameObject().getComponent<SpriteRenderer>() : nullptr) {
                                Vec3 mid = slider->position(), k = slider->lossyScale();
                                float halfW = track->size.x * std::fabs(k.x) * 0.5f;
                                float halfH =
                                    (track->size.y * 0.5f - track->size.x * pictures::kPowerTrackGrooveEnd) *
                                    std::fabs(k.y);
                                s.clip =
                                    WorldRect{{mid.x - halfW, mid.y - halfH}, {mid.x + halfW, mid.y + halfH}};
                            }
                        } else {
                            holder->transform().setLocalPosition({-kBallRadius - 0.02f, 0, -0.3f});
                            // The cue ends at the power slider's frame: the strip of screen left of the
                            // frame belongs to the HUD, which the table's cue never crosses.
                            if (GameObject* slider = GameObject::findAny("ShotPowerInd")) {
                                auto* track = slider->getComponent<SpriteRenderer>();
                                // A little inside the frame's edge, whose smoothed pixels would let
                                // the cue through.
                                float left = slider->transform().position().x -
                                             (track ? track->size.x * 0.5f : 0.0f) + 0.04f;
                                s.clip = WorldRect{{left, -kFarAway}, {kFarAway, kFarAway}};
                            }
                        }
                    }
                    view->sprite->picture = pictures::cue(handle ? 0 : trailingNumber(name, 0));
                } else {
                    Look look = lookFor(name);
                    if (!winner.empty()) look.picture = pictures::winnerBanner(winner);
                    if (!view->sprite) view->sprite.reset(&spriteOn(go, nullptr, look.size));
                    view->sprite->picture = look.picture;
                    view->sprite->size = look.size;
                    view->sprite->pivot = look.pivot;
                }
            }
            Color tint{plain->color[0], plain->color[1], plain->color[2], plain->color[3]};
            if (BallRenderer* b = view->ball.get()) {
                // A pocketed ball sinks below the bed (z grows into the table): it darkens as it drops and is
                // not drawn once under the table's surface, which hides it inside the table's outline but
                // not on its way along the return tray, which runs past the outline.
                float z = go.transform().position().z;
                float sunk = std::clamp((z - kBallZ) / (kTableZ - kBallZ), 0.0f, 1.0f);
                b->setEnabled(plain->visible && z < kTableZ);
                b->tint = Color::white().scaledRgb(1.0f - 0.6f * sunk);
            } else if (SpriteRenderer* s = view->sprite.get()) {
                if (go.name() == "PowerIndicator") {
                    // The power gauge beside the slider: the controllers darken it as the pull grows.
                    if (!s->picture) {
                        s->picture = pictures::powerGauge();
                        s->size = {0.12f, 4.4f};
                        go.transform().setLocalPosition(go.transform().localPosition() +
                                                        Vec3{0.22f, 0, -0.01f});
                    }
                }
                s->setEnabled(plain->visible);
                // The gauge keeps its own colours; the controllers' grey level for it is a shade, not a hue.
                s->color = go.name() == "PowerIndicator" ? Color::white() : tint;
                if (startsWith(go.name(), "Plate")) {
                    bool active = plain->picture == "plateActive";
                    s->color = active ? kActivePlateColor : kIdlePlateColor;
                    if (Transform* rim = go.transform().find("PlateRimView"))
                        if (auto* r = rim->gameObject().getComponent<SpriteRenderer>())
                            r->setEnabled(active && plain->visible);
                }
                if (go.name().rfind("AvatarClock", 0) == 0) s->radialFill = plain->fillAmount;
            }
        }
        if (auto* plain = go.getComponent<PlainText>(); plain && view->text) {
            // The controllers' alpha goes in the colour: opacity is the animators' (the bubble fades its
            // text).
            view->text->color.a = plain->alpha;
            if (view->text->text != plain->text) {
                view->text->text = plain->text;
                if (go.name() == "BubbleText") fitBubble(*view->text);
            }
        }
        if (auto* plain = go.getComponent<PlainLine>(); plain && view->line) {
            view->line->positions = plain->points;
            view->line->setEnabled(plain->enabled);
        }
        if (go.name() == "Circle") {
            if (auto* plain = go.getComponent<PlainLine>()) {
                if (Transform* holder = go.transform().find("CircleView"))
                    if (auto* l = holder->gameObject().getComponent<LineRenderer>())
                        l->setEnabled(plain->enabled);
            }
        }
        if (auto* plainAnim = go.getComponent<PlainAnimator>(); plainAnim && view->animator) {
            std::size_t& seen = animatorPlays_[&go];
            if (plainAnim->played.size() > seen) {
                seen = plainAnim->played.size();
                if (view->animator->hasClip(plainAnim->current)) view->animator->play(plainAnim->current);
            }
        }
    }
    for (Ref<Animator>& a : startHidden_) {
        if (!a) continue;
        auto* plain = a->gameObject().getComponent<PlainAnimator>();
        if (plain && !plain->played.empty()) continue;  // its show state came before the view
        a->play(a->gameObject().name() == "MessageBubble" ? "HideBubble" : "CueSpinFadeOut");
        a->advance(10);
    }
    startHidden_.clear();
    if (GameObject* holder = spinPointView_.get()) {
        Transform& point = *holder->transform().parent();
        Vec3 d = point.localPosition() - spinPointRest_;
        Vec3 scale = point.localScale();
        holder->transform().setLocalPosition({d.x * (kSpinButtonRatio - 1) / std::max(scale.x, 1e-3f),
                                              d.y * (kSpinButtonRatio - 1) / std::max(scale.y, 1e-3f), 0});
    }
    // The groups message shows where the pot label is: the label gives way while the message is up.
    GameObject* message = GameObject::findAny("BallsTypeMessage");
    GameObject* prize = GameObject::findAny("prizeText");
    auto* messageSprite = message ? message->getComponent<SpriteRenderer>() : nullptr;
    auto* prizeText = prize ? prize->getComponent<TextRenderer>() : nullptr;
    if (prizeText) {
        bool up = messageSprite && message->activeInHierarchy() && messageSprite->enabled();
        prizeText->opacity = up ? std::clamp(1.0f - messageSprite->opacity, 0.0f, 1.0f) : 1.0f;
    }
    // The spin backdrop dims the table while the selector is open.
    if (GameObject* backdrop = GameObject::find("BlackRect")) {
        auto* area = backdrop->getComponent<PointerArea>();
        auto* s = backdrop->getComponent<SpriteRenderer>();
        if (area && s) {
            float target = area->enabled() ? 0.55f : 0.0f;
            s->color.a += (target - s->color.a) * 0.25f;
            // Snap when close: a faint leftover would still cost a full-screen blend every frame.
            if (std::fabs(target - s->color.a) < 0.01f) s->color.a = target;
        }
    }
}

}  // namespace verdalis
