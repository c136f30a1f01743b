/*
 * Implements JSON values and draft texts that copies share and that can be built late. Both rest
 * on one once-only holder: copies reach it through a shared pointer, the first reader runs the
 * maker under a lock, and later readers take the finished value without locking. A compact text
 * may travel beside a JSON value in a holder of its own.
 */
#include "models/note/shared_json.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <string>

namespace zd {

namespace {

// A value made by its maker on the first ask, under a lock, once for every thread that asks.
template <class T>
struct MadeOnce {
    std::mutex making;
    std::atomic<bool> made = false;
    std::function<T()> make;
    T value;

    const T &get() {
        // Pairs with the release store below: a thread that sees true here also sees the finished
        // value.
        if (!made.load(std::memory_order_acquire)) {
            const std::lock_guard lock(making);
            // Another thread may have finished while this one waited for the lock.
            if (!made.load(std::memory_order_relaxed)) {
                // If the maker throws, the flag stays false and the maker is kept, so the next ask
                // runs it again. A maker must not ask its own holder, since the mutex is not
                // recursive.
                if (make)
                    value = make();
                make = nullptr; // what it read is let go
                made.store(true, std::memory_order_release);
            }
        }
        return value;
    }
    bool isMade() const { return made.load(std::memory_order_acquire); }
};

} // namespace

struct SharedJson::Deferred : MadeOnce<std::shared_ptr<const Json>> {
    size_t weight = 0;
};

struct SharedJson::Text : MadeOnce<QByteArray> {};

SharedJson SharedJson::withText(const SharedJson &value, QByteArray text) {
    SharedJson out = value;
    // A new holder, so a text that the source value carries is left alone.
    out.m_text = std::make_shared<Text>();
    out.m_text->value = std::move(text);
    out.m_text->made.store(true, std::memory_order_release);
    return out;
}

SharedJson SharedJson::withDeferredText(const SharedJson &value, std::function<QByteArray()> make) {
    SharedJson out = value;
    out.m_text = std::make_shared<Text>();
    out.m_text->make = std::move(make);
    return out;
}

const QByteArray *SharedJson::text() const {
    // An empty text stands for none.
    const QByteArray *made = m_text ? &m_text->get() : nullptr;
    return made && !made->isEmpty() ? made : nullptr;
}

bool SharedJson::textPending() const { return m_text && !m_text->isMade(); }

SharedJson SharedJson::deferred(std::function<std::shared_ptr<const Json>()> make, size_t weight) {
    SharedJson out(std::shared_ptr<const Json>{});
    out.m_deferred = std::make_shared<Deferred>();
    // Nothing made reads as an empty object.
    out.m_deferred->make = [make = std::move(make)] {
        std::shared_ptr<const Json> made = make ? make() : nullptr;
        return made ? made : std::make_shared<const Json>(Json::object());
    };
    out.m_deferred->weight = weight;
    return out;
}

size_t SharedJson::weight() const { return m_deferred ? m_deferred->weight : 0; }

bool SharedJson::built() const { return !m_deferred || m_deferred->isMade(); }

const std::shared_ptr<const Json> &SharedJson::value() const { return m_deferred ? m_deferred->get() : m_value; }

SharedJson::SharedJson() : m_value(std::make_shared<const Json>(Json::object())) {}
SharedJson::SharedJson(const Json &value) : m_value(std::make_shared<const Json>(value)) {}
SharedJson::SharedJson(Json &&value) : m_value(std::make_shared<const Json>(std::move(value))) {}

namespace {

// The member `key` of `whole`'s object, sharing `whole` (null when there is none).
std::shared_ptr<const Json> memberOf(const std::shared_ptr<const Json> &whole, const char *key) {
    static const Json none;
    const auto it = whole->is_object() ? whole->find(key) : whole->end();
    // A pointer that owns nothing but is not null. A null pointer would be turned into an empty
    // object by deferred, and the missing member would no longer read as null.
    if (!whole->is_object() || it == whole->end())
        return std::shared_ptr<const Json>(std::shared_ptr<const Json>(), &none);
    // Points at the member while sharing ownership of the whole value, which keeps the member
    // alive.
    return std::shared_ptr<const Json>(whole, &*it);
}

} // namespace

SharedJson SharedJson::member(const SharedJson &owner, const char *key) {
    if (!owner.built())
        // The member of a value not made yet is made with it.
        return deferred([owner, name = std::string(key)] { return memberOf(owner.value(), name.c_str()); }, owner.weight());
    return SharedJson(memberOf(owner.value(), key));
}

bool SharedJson::sameValue(const SharedJson &o) const {
    if (m_deferred && m_deferred == o.m_deferred)
        return true;
    // A value not made yet is no other value.
    if (!built() || !o.built())
        return false;
    return value() == o.value();
}

// Identity is tried first, so copies of one value are equal without a deep comparison; otherwise
// deferred values are made here.
bool SharedJson::operator==(const SharedJson &o) const { return sameValue(o) || get() == o.get(); }

struct DraftText::Deferred : MadeOnce<QString> {
    size_t weight = 0;
};

DraftText DraftText::deferred(std::function<QString()> make, size_t weight) {
    DraftText out;
    out.m_deferred = std::make_shared<Deferred>();
    out.m_deferred->make = std::move(make);
    out.m_deferred->weight = weight;
    return out;
}

const QString &DraftText::get() const { return m_deferred ? m_deferred->get() : m_text; }

bool DraftText::made() const { return !m_deferred || m_deferred->isMade(); }

size_t DraftText::weight() const { return m_deferred ? m_deferred->weight : 0; }

} // namespace zd
