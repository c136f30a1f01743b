/*
 * Wraps a single unique_ptr whose null state means empty. Copy assignment and assignment from a
 * value or a filled std::optional end in assignValue, which writes into an existing allocation
 * before making a new one. Overloads for std::optional and nullopt let a field change between the
 * two types with little change to the code around it. Moving hands over the pointer, which differs
 * from std::optional in what the source is left with.
 */
#pragma once
// An optional value kept on the heap: one pointer wide whatever the value's size, nothing
// allocated while it is empty. Reads and writes like std::optional (copies copy the value),
// for record fields that are large or rarely set, so that a record held per note stays small.
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace zd {

template <typename T>
class BoxedOptional {
    // True only for an optional of exactly T, whatever its reference or const; it keeps such
    // arguments out of the overloads for plain values.
    template <typename O>
    static constexpr bool isStdOptional = std::is_same_v<std::remove_cvref_t<O>, std::optional<T>>;

public:
    using value_type = T;

    BoxedOptional() noexcept = default;
    BoxedOptional(std::nullopt_t) noexcept {}
    BoxedOptional(const T &value) : m_value(std::make_unique<T>(value)) {}
    BoxedOptional(T &&value) : m_value(std::make_unique<T>(std::move(value))) {}
    BoxedOptional(const std::optional<T> &value) {
        if (value)
            m_value = std::make_unique<T>(*value);
    }
    BoxedOptional(std::optional<T> &&value) {
        if (value)
            m_value = std::make_unique<T>(std::move(*value));
    }
    BoxedOptional(const BoxedOptional &other) : m_value(other.m_value ? std::make_unique<T>(*other.m_value) : nullptr) {}
    // The source is empty afterwards, whereas a moved std::optional still holds a moved-from
    // value. References to the value stay valid, as it does not change its address.
    BoxedOptional(BoxedOptional &&) noexcept = default;
    ~BoxedOptional() = default;

    BoxedOptional &operator=(std::nullopt_t) noexcept {
        m_value.reset();
        return *this;
    }
    BoxedOptional &operator=(const BoxedOptional &other) {
        if (this != &other)
            assign(other.m_value.get());
        return *this;
    }
    BoxedOptional &operator=(BoxedOptional &&) noexcept = default;
    // Forwarding keeps the value category: a temporary optional has its value moved, a named one
    // has it copied.
    template <typename O>
        requires isStdOptional<O>
    BoxedOptional &operator=(O &&other) {
        if (!other)
            m_value.reset();
        else
            assignValue(std::forward<O>(other).value());
        return *this;
    }
    // The exclusions send boxes, nullopt and std::optional to their own overloads. The default U =
    // T lets a braced value such as {1, 2} be assigned.
    template <typename U = T>
        requires(!std::is_same_v<std::remove_cvref_t<U>, BoxedOptional> && !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t>
                 && !isStdOptional<U> && std::is_constructible_v<T, U &&> && std::is_assignable_v<T &, U &&>)
    BoxedOptional &operator=(U &&value) {
        assignValue(std::forward<U>(value));
        return *this;
    }

    bool has_value() const noexcept { return m_value != nullptr; }
    explicit operator bool() const noexcept { return m_value != nullptr; }
    // Unchecked like std::optional: using * or -> on an empty box is undefined, while value()
    // throws.
    T &operator*() & { return *m_value; }
    const T &operator*() const & { return *m_value; }
    T *operator->() { return m_value.get(); }
    const T *operator->() const { return m_value.get(); }
    T &value() & {
        if (!m_value)
            throw std::bad_optional_access();
        return *m_value;
    }
    const T &value() const & {
        if (!m_value)
            throw std::bad_optional_access();
        return *m_value;
    }
    template <typename U>
    T value_or(U &&fallback) const {
        // Returns a copy in both cases, so the result never refers into the box.
        return m_value ? *m_value : static_cast<T>(std::forward<U>(fallback));
    }
    void reset() noexcept { m_value.reset(); }
    template <typename... Args>
    T &emplace(Args &&...args) {
        // The new value is built before the old one is freed, so the arguments may refer to the
        // old value, and a throwing constructor leaves it in place. The address changes, unlike in
        // assignValue.
        m_value = std::make_unique<T>(std::forward<Args>(args)...);
        return *m_value;
    }

    // A plain optional holding a copy, for code that takes one.
    operator std::optional<T>() const { return m_value ? std::optional<T>(*m_value) : std::nullopt; }

    friend bool operator==(const BoxedOptional &a, const BoxedOptional &b) {
        // Two empty boxes are equal; an empty and a filled one are not.
        if (!a.m_value || !b.m_value)
            return !a.m_value && !b.m_value;
        return *a.m_value == *b.m_value;
    }
    friend bool operator==(const BoxedOptional &a, std::nullopt_t) noexcept { return !a.m_value; }
    friend bool operator==(const BoxedOptional &a, const std::optional<T> &b) {
        if (!a.m_value || !b)
            return !a.m_value && !b;
        return *a.m_value == *b;
    }
    template <typename U>
        requires(!std::is_same_v<U, BoxedOptional> && !std::is_same_v<U, std::nullopt_t> && !isStdOptional<U>)
    friend bool operator==(const BoxedOptional &a, const U &b) {
        // An empty box equals no value: an empty box of int compared with 0 gives false.
        return a.m_value && *a.m_value == b;
    }

private:
    void assign(const T *value) {
        if (!value)
            m_value.reset();
        else
            assignValue(*value);
    }
    template <typename U>
    void assignValue(U &&value) {
        // Assigning in place saves an allocation and keeps references to the value valid.
        if (m_value)
            *m_value = std::forward<U>(value);
        else
            m_value = std::make_unique<T>(std::forward<U>(value));
    }

    std::unique_ptr<T> m_value;
};

} // namespace zd
