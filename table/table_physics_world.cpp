/*
 * Runs the balls' bodies in the physics world and carries results back to the scene. Each body has
 * an entry in a shared list, and its index there serves as user data, so an event or cast hit can
 * be traced to its object. A fixed step pushes positions, tags and layers changed by the game into
 * the world, steps it, then writes the new positions to the transforms. Contacts and triggers
 * reach the components afterwards, in afterFixedUpdate.
 */
#include "table/table_physics_world.h"

#include <algorithm>

#include "engine/game_object.h"

namespace verdalis {
namespace {

using physics::DVec3;
using F = physics::MatchTableFigures;

// Holds the world weakly, because a ball's component can outlive the scene's world.
class WorldBody final : public BodyBackend {
public:
    WorldBody(std::weak_ptr<TablePhysicsWorld::Shared> shared, std::size_t index)
        : shared_(std::move(shared)), index_(index) {}
    // Marks the entry dead but leaves it in the list: erasing it would shift the indices that
    // other bodies and the user data hold.
    ~WorldBody() override {
        if (auto s = shared_.lock()) {
            TablePhysicsWorld::Entry& e = s->entries[index_];
            s->world.destroyBody(e.id);
            e.alive = false;
            e.body = nullptr;
        }
    }
    Vec3 velocity() const override { return with([](auto& w, auto& e) { return w.velocity(e.id); }); }
    void setVelocity(Vec3 v) override {
        with([&](auto& w, auto& e) { w.setVelocity(e.id, v); return 0; });
    }
    Vec3 angularVelocity() const override { return with([](auto& w, auto& e) { return w.angularVelocity(e.id); }); }
    void setAngularVelocity(Vec3 a) override {
        with([&](auto& w, auto& e) { w.setAngularVelocity(e.id, a); return 0; });
    }
    void setMaxAngularVelocity(float r) override {
        with([&](auto& w, auto& e) { w.setMaxAngularVelocity(e.id, r); return 0; });
    }
    float maxAngularVelocity() const override {
        return with([](auto& w, auto& e) { return float(w.maxAngularVelocity(e.id)); });
    }
    void sleep() override {
        with([](auto& w, auto& e) { w.sleep(e.id); return 0; });
    }
    bool isSleeping() const override { return with([](auto& w, auto& e) { return w.isSleeping(e.id); }); }
    void freezeZ() override {
        with([](auto& w, auto& e) { w.freezeZ(e.id); return 0; });
    }
    void releaseConstraints() override {
        with([](auto& w, auto& e) { w.releaseConstraints(e.id); return 0; });
    }
    bool isZFrozen() const override { return with([](auto& w, auto& e) { return w.isZFrozen(e.id); }); }
    void addImpulseAtPoint(Vec3 impulse, Vec3 point) override {
        with([&](auto& w, auto& e) {
            syncPosition(w, e);
            w.addImpulseAtPoint(e.id, impulse, point);
            return 0;
        });
    }
    void colliderChanged() override {
        with([](auto& w, auto& e) {
            if (!e.body) return 0;
            w.setSphereRadius(e.sphere, e.body->worldRadius());
            w.setTrigger(e.sphere, e.body->isTrigger());
            w.setMaterial(e.sphere, {e.body->material().friction, e.body->material().bounce});
            e.layer = e.body->gameObject().layer();
            w.setLayer(e.sphere, e.layer);
            return 0;
        });
    }
    // A position set by the game since the last step takes effect before the body is struck.
    static void syncPosition(physics::PhysicsWorld& w, TablePhysicsWorld::Entry& e) {
        GameObject* go = e.object.get();
        if (!go) return;
        Vec3 p = go->transform().position();
        // `written` is the position last exchanged with the world. A transform that still equals
        // it was not moved by the game, so the body is left alone; after a move to another spot
        // the two differ and the body follows.
        if (!(p == e.written)) {
            w.setPosition(e.id, p);
            e.written = p;
        }
    }

private:
    // Runs fn on the world and this body's entry. When the world is gone it returns a default
    // value: zero velocity, false, or 0. The setters return a dummy 0 so that there is a type to
    // construct.
    template <class Fn>
    auto with(Fn fn) const -> decltype(fn(std::declval<physics::PhysicsWorld&>(), std::declval<TablePhysicsWorld::Entry&>())) {
        using R = decltype(fn(std::declval<physics::PhysicsWorld&>(), std::declval<TablePhysicsWorld::Entry&>()));
        auto s = shared_.lock();
        if (!s) return R{};
        return fn(s->world, s->entries[index_]);
    }
    std::weak_ptr<TablePhysicsWorld::Shared> shared_;
    std::size_t index_;
};

// Checks each component just before its call, since an earlier hook in the same loop may have
// destroyed or disabled it.
template <class Hook, class Event>
void callHooks(GameObject* to, Hook hook, const Event& ev) {
    if (!to || !to->alive() || !to->activeInHierarchy()) return;
    for (Component* c : to->getComponents<Component>()) {
        if (c->alive() && c->isActiveAndEnabled()) (c->*hook)(ev);
    }
}

}  // namespace

TablePhysicsWorld::TablePhysicsWorld() : shared_(std::make_shared<Shared>()) {}

// Covers the case in which onDestroy did not run. After onDestroy, registered_ is false and the
// system is not removed twice.
TablePhysicsWorld::~TablePhysicsWorld() {
    if (TablePhysics::current() == this) TablePhysics::current() = nullptr;
    if (registered_ && Engine::current()) Engine::current()->removeSystem(*this);
}

// The table is built before the world is registered, so the first body is created in a finished
// world. A TableBody that awakes before this gets a local backend and keeps it.
void TablePhysicsWorld::awake() {
    physics::WorldSettings settings;
    settings.fallFloorZ = F::kFallFloorZ;
    shared_->world.setSettings(settings);
    table_ = physics::buildMatchTable(shared_->world);
    TablePhysics::current() = this;
    Engine::current()->addSystem(*this);
    registered_ = true;
}

void TablePhysicsWorld::onDestroy() {
    if (TablePhysics::current() == this) TablePhysics::current() = nullptr;
    if (registered_ && Engine::current()) Engine::current()->removeSystem(*this);
    registered_ = false;
}

// An index out of range is clamped: -1 gives pocket 0 and 7 gives pocket 5.
Vec3 TablePhysicsWorld::pocketCentre(int index) const {
    return table_.pocketCentres[std::size_t(std::clamp(index, 0, 5))].toFloat();
}

// The index is taken before the entry is appended, so nothing in between may add an entry. Body
// and sphere both carry it as user data. `written` starts at the current position, so the first
// step sees no move to pass on.
std::unique_ptr<BodyBackend> TablePhysicsWorld::createBody(TableBody& body) {
    physics::PhysicsWorld& w = shared_->world;
    GameObject& go = body.gameObject();
    physics::BodyDesc desc;
    desc.position = DVec3(go.transform().position());
    desc.mass = body.mass;
    desc.radius = F::kBallRadius;
    desc.maxAngularVelocity = F::kMaxAngularVelocity;
    desc.freezeZ = body.startFrozenZ;
    std::size_t index = shared_->entries.size();
    desc.userData = index;
    physics::BodyId id = w.createBody(desc);
    physics::SphereDesc sphere;
    sphere.radius = body.worldRadius();
    sphere.isTrigger = body.isTrigger();
    sphere.layer = go.layer();
    sphere.tag = go.tag();
    sphere.material = {body.material().friction, body.material().bounce};
    sphere.userData = index;
    physics::ColliderId col = w.addSphere(id, sphere);
    Entry e;
    e.object = &go;
    e.body = &body;
    e.id = id;
    e.sphere = col;
    e.written = go.transform().position();
    e.tag = go.tag();
    e.layer = go.layer();
    shared_->entries.push_back(std::move(e));
    return std::make_unique<WorldBody>(shared_, index);
}

// Changes go in before the step and positions come out after it. Storing each result in `written`
// as well keeps the next step from mistaking the world's own motion for a move by the game.
void TablePhysicsWorld::fixedStep(float dt) {
    physics::PhysicsWorld& w = shared_->world;
    for (Entry& e : shared_->entries) {
        GameObject* go = e.object.get();
        if (!e.alive || !go) continue;
        WorldBody::syncPosition(w, e);
        if (go->tag() != e.tag) {
            e.tag = go->tag();
            w.setTag(e.sphere, e.tag);
        }
        if (go->layer() != e.layer) {
            e.layer = go->layer();
            w.setLayer(e.sphere, e.layer);
        }
    }
    // Steps are exact multiples of the engine's fixed step (1/240 s by default).
    w.step(double(dt));
    for (Entry& e : shared_->entries) {
        GameObject* go = e.object.get();
        if (!e.alive || !go) continue;
        Vec3 p = w.position(e.id);
        go->transform().setPosition(p);
        e.written = p;
    }
}

// Fixed colliders have no body and so no entry; their tag is the one way to an object. Cushions
// are found by name instead.
GameObject* TablePhysicsWorld::objectForTag(const std::string& tag) const {
    if (tag == "bumper") return GameObject::findAny("Cushions");
    return GameObject::findWithTag(tag);
}

void TablePhysicsWorld::afterFixedUpdate() {
    physics::PhysicsWorld& w = shared_->world;
    auto objectOfBody = [&](std::uint64_t userData, physics::BodyId id) -> GameObject* {
        if (id.isNull() || userData >= shared_->entries.size()) return nullptr;
        return shared_->entries[userData].object.get();
    };
    // Copies: a component's hook may move or strike bodies, which starts a new event list.
    std::vector<physics::ContactEvent> contacts = w.contactEvents();
    std::vector<physics::TriggerEvent> triggers = w.triggerEvents();
    for (const physics::ContactEvent& c : contacts) {
        GameObject* a = objectOfBody(c.userDataA, c.bodyA);
        std::string tagB = w.tagName(c.tagB);
        GameObject* b = c.bodyB.isNull() ? objectForTag(tagB) : objectOfBody(c.userDataB, c.bodyB);
        std::string tagA = w.tagName(c.tagA);
        // Each side gets the contact from its own view. With a relative velocity of (3, 0, 0) in
        // the event, A is given (-3, 0, 0) and the normal as it is, B (3, 0, 0) and the normal
        // reversed.
        Collision forA{b, nullptr, tagB, -c.relativeVelocity, c.point, c.normal};
        callHooks(a, &Component::onCollisionEnter, forA);
        if (!c.bodyB.isNull()) {
            Collision forB{a, nullptr, tagA, c.relativeVelocity, c.point, -c.normal};
            callHooks(b, &Component::onCollisionEnter, forB);
        }
    }
    for (const physics::TriggerEvent& t : triggers) {
        GameObject* ball = objectOfBody(t.userDataOther, t.otherBody);
        std::string triggerTag = w.tagName(t.tagTrigger);
        // A trigger may be a ball's own sphere, switched by setTrigger, or a fixed part of the
        // table. In the first case both objects are told, each with the other's tag; in the second
        // only the ball is.
        bool triggerIsBody = w.colliderKind(t.trigger) == physics::ColliderKind::Sphere;
        GameObject* trigger = triggerIsBody ? objectOfBody(t.userDataTrigger, w.colliderBody(t.trigger))
                                            : objectForTag(triggerTag);
        auto hook = t.kind == physics::TriggerEvent::Kind::Enter ? &Component::onTriggerEnter : &Component::onTriggerExit;
        callHooks(ball, hook, TriggerContact{trigger, nullptr, triggerTag});
        if (triggerIsBody) callHooks(trigger, hook, TriggerContact{ball, nullptr, w.tagName(t.tagOther)});
    }
}

std::optional<TableCastHit> TablePhysicsWorld::sphereCast(Vec3 origin, float radius, Vec3 direction, float maxDistance,
                                                          unsigned layerMask) const {
    const physics::PhysicsWorld& w = shared_->world;
    // The last argument leaves triggers out, as the interface promises.
    auto hit = w.sphereCast(DVec3(origin), radius, DVec3(direction), maxDistance, layerMask, false);
    if (!hit) return std::nullopt;
    TableCastHit out;
    out.distance = float(hit->distance);
    out.tag = w.tagName(hit->tag);
    out.isTrigger = w.isTrigger(hit->collider);
    // The object can be null even on a hit, when the ball's object is gone or no object matches
    // the tag; distance and tag are still filled in.
    if (!hit->body.isNull() && hit->userData < shared_->entries.size()) out.object = shared_->entries[hit->userData].object.get();
    else out.object = objectForTag(out.tag);
    return out;
}

}  // namespace verdalis
