#pragma once
// An immutable JSON value held by value in records whose headers see only the forward
// declaration of the JSON type. Copies share the value. A value may also be made on first use
// (on whichever thread asks first), so that a long note's document is built where it is read.
#include "utils/json_util.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <string>

namespace zd {

class SharedJson {
public:
    SharedJson(); // an empty object
    SharedJson(const Json &value);
    SharedJson(Json &&value);
    // Moving shares like copying, so a moved-from value still holds its JSON.
    SharedJson(const SharedJson &) = default;
    SharedJson(SharedJson &&other) noexcept : m_value(other.m_value), m_deferred(other.m_deferred), m_text(other.m_text) {}
    SharedJson &operator=(const SharedJson &) = default;
    SharedJson &operator=(SharedJson &&other) noexcept {
        m_value = other.m_value;
        m_deferred = other.m_deferred;
        m_text = other.m_text;
        return *this;
    }
    // A value made by `make` when it is first read, once for all copies, from any thread (a
    // null result reads as an empty object). `make` must only read what nothing changes.
    // `weight` tells how large it will be, in its maker's own unit (a document's blocks), for a
    // reader choosing where to have it made.
    static SharedJson deferred(std::function<std::shared_ptr<const Json>()> make, size_t weight = 0);
    // The weight a deferred value was given (0 for any other).
    size_t weight() const;
    // Whether the value is there without being made now: false for a deferred value not read yet.
    bool built() const;
    // The member `key` of `owner`'s object (null when there is none), sharing `owner`'s value
    // instead of copying the member.
    static SharedJson member(const SharedJson &owner, const char *key);
    // Shares a value already held elsewhere (null: an empty object).
    static SharedJson adopt(std::shared_ptr<const Json> value) {
        return value ? SharedJson(std::move(value)) : SharedJson();
    }
    // `value` sharing its JSON, with `text` its compact text (dumpJson of it, or a text that
    // reads back as it), kept so that a writer takes the text instead of writing it again.
    static SharedJson withText(const SharedJson &value, QByteArray text);
    // The same with the text made by `make` when it is first asked for (on whichever thread
    // asks first); an empty text made stands for none.
    static SharedJson withDeferredText(const SharedJson &value, std::function<QByteArray()> make);
    // The text given with the value; null when none was.
    const QByteArray *text() const;
    // Whether a text given to be made on first use is still to be made.
    bool textPending() const;
    const Json &get() const { return *value(); }
    const Json &operator*() const { return get(); }
    const Json *operator->() const { return &get(); }
    bool operator==(const SharedJson &o) const;
    // Whether both hold the very same value (not only an equal one). A deferred value is not
    // made for the answer.
    bool sameValue(const SharedJson &o) const;

private:
    struct Deferred;
    struct Text;
    explicit SharedJson(std::shared_ptr<const Json> value) : m_value(std::move(value)) {}
    const std::shared_ptr<const Json> &value() const;
    // Exactly one of the two is set.
    std::shared_ptr<const Json> m_value;
    std::shared_ptr<Deferred> m_deferred;
    std::shared_ptr<Text> m_text;
};

// A draft's JSON text, given made or made by its maker where it is first read (on whichever
// thread reads first), once for all copies. Every read of the text makes it; `made` and
// `weight` tell a reader where to have it made.
class DraftText {
public:
    DraftText() = default;
    DraftText(QString text) : m_text(std::move(text)) {}
    // `make` must only read what nothing changes; `weight` tells how large the text will be,
    // in its maker's own unit (the editor gives about the text's length).
    static DraftText deferred(std::function<QString()> make, size_t weight);
    const QString &get() const;
    operator const QString &() const { return get(); }
    // Whether the text is there without being made now.
    bool made() const;
    // The weight a deferred text was given (0 for a text given made).
    size_t weight() const;
    qsizetype size() const { return get().size(); }
    bool isEmpty() const { return get().isEmpty(); }
    std::string toStdString() const { return get().toStdString(); }
    QByteArray toUtf8() const { return get().toUtf8(); }
    template <class T>
    bool contains(const T &what) const {
        return get().contains(what);
    }
    void clear() { *this = DraftText(); }

private:
    struct Deferred;
    QString m_text;
    std::shared_ptr<Deferred> m_deferred;
};

} // namespace zd
