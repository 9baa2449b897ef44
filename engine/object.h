#pragma once
// Base of everything a scene owns (game objects and components) and the weak handle `Ref<T>` that every
// cross-object reference uses. A Ref reads as absent from the moment its target is marked destroyed
// (Destroy, or the unload of its scene); it never dangles, because the liveness record it shares with the
// target outlives the target.

#include <memory>
#include <string>
#include <type_traits>

namespace verdalis {

class Object;
class GameObject;
class Scenes;

namespace detail {
struct Liveness {
    bool alive = true;
};
}  // namespace detail

class Object {
public:
    Object() : life_(std::make_shared<detail::Liveness>()) {}
    virtual ~Object() { life_->alive = false; }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // False once Destroy has been asked for this object (it is freed at the end of the frame).
    bool alive() const { return alive_; }
    const std::shared_ptr<detail::Liveness>& liveness() const { return life_; }

protected:
    void markDead() {
        alive_ = false;
        life_->alive = false;
    }

private:
    friend class GameObject;  // marks its components when it is destroyed
    friend class Scenes;

    std::shared_ptr<detail::Liveness> life_;
    bool alive_ = true;  // same as life_->alive, kept beside the object so hot loops skip the indirection
};

// Non-owning handle. `Ref<T>` may name an incomplete T wherever it is only stored or compared; building one
// from a pointer needs T complete (to reach its Object base).
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) { reset(target); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : life_(other.life_), ptr_(other.ptr_), object_(other.object_) {}

    void reset(T* target = nullptr) {
        ptr_ = target;
        object_ = target;
        life_ = target ? object_->liveness() : nullptr;
    }

    // The target, or nullptr when it was never set or has been destroyed.
    T* get() const { return (life_ && life_->alive) ? ptr_ : nullptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    // The target as an Object, usable where T is only declared (naming it in a state dump, say).
    const Object* object() const { return (life_ && life_->alive) ? object_ : nullptr; }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(std::nullptr_t) const { return get() == nullptr; }

private:
    template <class U>
    friend class Ref;
    std::shared_ptr<detail::Liveness> life_;
    T* ptr_ = nullptr;
    const Object* object_ = nullptr;
};

}  // namespace verdalis
