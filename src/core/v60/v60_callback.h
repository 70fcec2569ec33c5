#pragma once
// A function object for the V60's callbacks. Unlike std::function it is one
// plain pointer, so the processor record that holds three of them stays a
// standard-layout type whose registers native code may reach by offsetof.

#include <cstddef>
#include <type_traits>
#include <utility>

template <typename Signature>
class v60_callback;

template <typename R, typename... Args>
class v60_callback<R(Args...)> {
public:
    v60_callback() = default;
    v60_callback(std::nullptr_t) {}

    template <typename F>
        requires(!std::is_same_v<std::decay_t<F>, v60_callback> && std::is_invocable_r_v<R, std::decay_t<F>&, Args...>)
    v60_callback(F&& f) : m_target(new holder<std::decay_t<F>>(std::forward<F>(f))) {}

    v60_callback(const v60_callback& other) : m_target(other.m_target ? other.m_target->clone() : nullptr) {}
    v60_callback(v60_callback&& other) noexcept : m_target(std::exchange(other.m_target, nullptr)) {}
    v60_callback& operator=(v60_callback other) noexcept {
        std::swap(m_target, other.m_target);
        return *this;
    }
    ~v60_callback() { delete m_target; }

    explicit operator bool() const { return m_target != nullptr; }

    /// Calls the target; the callback must not be empty.
    R operator()(Args... args) const { return m_target->call(std::forward<Args>(args)...); }

private:
    struct base {
        virtual ~base() = default;
        virtual R call(Args... args) = 0;
        virtual base* clone() const = 0;
    };
    template <typename F>
    struct holder final : base {
        template <typename G>
        explicit holder(G&& g) : f(std::forward<G>(g)) {}
        R call(Args... args) override { return static_cast<R>(f(std::forward<Args>(args)...)); }
        base* clone() const override { return new holder(f); }
        F f;
    };

    base* m_target = nullptr;
};
