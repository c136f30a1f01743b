#pragma once
// An immutable JSON value held by value in records whose headers see only the forward
// declaration of the JSON type. Copies share the value.
#include "utils/json_util.h"

#include <QByteArray>

#include <memory>

namespace zd {

class SharedJson {
public:
    SharedJson(); // an empty object
    SharedJson(const Json &value);
    SharedJson(Json &&value);
    // Moving shares like copying, so a moved-from value still holds its JSON.
    SharedJson(const SharedJson &) = default;
    SharedJson(SharedJson &&other) noexcept : m_value(other.m_value), m_text(other.m_text) {}
    SharedJson &operator=(const SharedJson &) = default;
    SharedJson &operator=(SharedJson &&other) noexcept {
        m_value = other.m_value;
        m_text = other.m_text;
        return *this;
    }
    // The member `key` of `owner`'s object (null when there is none), sharing `owner`'s value
    // instead of copying the member.
    static SharedJson member(const SharedJson &owner, const char *key);
    // Shares a value already held elsewhere (null: an empty object).
    static SharedJson adopt(std::shared_ptr<const Json> value) {
        return value ? SharedJson(std::move(value)) : SharedJson();
    }
    // `value` sharing its JSON, with `text` its compact text (dumpJson of it, or a text that
    // reads back as it), kept so that a writer takes the text instead of writing it again.
    static SharedJson withText(const SharedJson &value, QByteArray text) {
        SharedJson out = value;
        out.m_text = std::make_shared<const QByteArray>(std::move(text));
        return out;
    }
    // The text given with the value; null when none was.
    const QByteArray *text() const { return m_text.get(); }
    const Json &get() const { return *m_value; }
    const Json &operator*() const { return *m_value; }
    const Json *operator->() const { return m_value.get(); }
    bool operator==(const SharedJson &o) const;
    // Whether both hold the very same value (not only an equal one).
    bool sameValue(const SharedJson &o) const { return m_value == o.m_value; }

private:
    explicit SharedJson(std::shared_ptr<const Json> value) : m_value(std::move(value)) {}
    std::shared_ptr<const Json> m_value;
    std::shared_ptr<const QByteArray> m_text;
};

} // namespace zd
