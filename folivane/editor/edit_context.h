#pragma once

#include "folivane/model/document_change.h"

#include <QString>

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace folivane {

class MutableDocument;
class MutableDocumentComposer;

// The editables of an editor under string keys, in insertion order: "document", "composer"
// and, while an editor view shows it, "layout".
class EditContext {
public:
    using Entries = std::vector<std::pair<QString, std::shared_ptr<Editable>>>;

    EditContext() = default;
    explicit EditContext(Entries entries) : m_entries(std::move(entries)) {}

    // Throws std::runtime_error (and logs at critical level on "editor") when the key is
    // missing or holds another type.
    template <class T> T &find(const QString &key) const {
        Editable *e = lookup(key);
        if (!e)
            missing(key);
        T *t = dynamic_cast<T *>(e);
        if (!t)
            wrongType(key, typeid(T).name(), *e);
        return *t;
    }
    // Null when missing; throws when the key holds another type.
    template <class T> T *findMaybe(const QString &key) const {
        Editable *e = lookup(key);
        if (!e)
            return nullptr;
        T *t = dynamic_cast<T *>(e);
        if (!t)
            wrongType(key, typeid(T).name(), *e);
        return t;
    }
    std::shared_ptr<Editable> get(const QString &key) const;
    void put(const QString &key, std::shared_ptr<Editable> editable);
    // Removes the entry only when it holds this very editable.
    void remove(const QString &key, const Editable *editable);
    const Entries &entries() const { return m_entries; }

    MutableDocument &document() const;
    MutableDocumentComposer &composer() const;
    MutableDocument *maybeDocument() const;
    MutableDocumentComposer *maybeComposer() const;

private:
    Editable *lookup(const QString &key) const;
    [[noreturn]] static void missing(const QString &key);
    [[noreturn]] static void wrongType(const QString &key, const char *requested, const Editable &actual);

    Entries m_entries;
};

} // namespace folivane
