#pragma once

#include <QColor>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <vector>

namespace folivane {

// An inline mark over a stretch of text (bold, a link, a colour...). Attributions are
// immutable and shared; compare them with equals() or sameAs(), never by pointer.
class Attribution {
public:
    Attribution() = default;
    Attribution(const Attribution &) = delete;
    Attribution &operator=(const Attribution &) = delete;
    virtual ~Attribution() { delete m_sortText.load(std::memory_order_relaxed); }
    // The kind of mark: "bold", "link", "script", "fontSize", ...
    virtual QString id() const = 0;
    virtual bool equals(const Attribution &other) const = 0;
    virtual size_t hash() const = 0;
    // Two adjacent or overlapping spans of attributions that can merge become one span.
    virtual bool canMergeWith(const Attribution &other) const { return equals(other); }
    virtual QString toString() const = 0;

    // hash(), computed once. Equal attributions have equal identity hashes.
    size_t identityHash() const {
        size_t h = m_identityHash.load(std::memory_order_relaxed);
        if (h == 0) {
            h = hash();
            if (h == 0)
                h = 1;
            m_identityHash.store(h, std::memory_order_relaxed);
        }
        return h;
    }
    // equals() through the cached hash first: attributions of other values mostly differ there
    // and are told apart without a virtual call.
    bool sameAs(const Attribution &other) const {
        return this == &other || (identityHash() == other.identityHash() && equals(other));
    }
    // toString(), computed once; it orders spans that cover the same range.
    const QString &sortText() const {
        if (const QString *text = m_sortText.load(std::memory_order_acquire))
            return *text;
        return makeSortText();
    }

private:
    const QString &makeSortText() const;

    mutable std::atomic<size_t> m_identityHash{0};
    // Made on first use: most attributions (one per link, by the thousand) are never sorted
    // against another of the same range, and a pointer keeps each of them small.
    mutable std::atomic<const QString *> m_sortText{nullptr};
};

using AttributionPtr = std::shared_ptr<const Attribution>;

// `a` as a T, or null. Attribution classes are final: their type is compared directly, which is
// much cheaper than a cast through the class tree.
template <class T>
const T *attributionAs(const Attribution &a) {
    if constexpr (std::is_final_v<T>)
        return typeid(a) == typeid(T) ? static_cast<const T *>(&a) : nullptr;
    else
        return dynamic_cast<const T *>(&a);
}

bool attributionEquals(const AttributionPtr &a, const AttributionPtr &b);

// Makes many attributions of one class for a reader that creates them by the thousand (a link
// on every word): they are placed in shared blocks, one allocation for many, and each block is
// freed with the last of its attributions. `expected` sizes the first blocks; without it blocks
// start small and grow, so a few attributions never hold much room.
template <class T>
class AttributionBlocks {
public:
    explicit AttributionBlocks(std::size_t expected = 0) : m_expected(expected) {}

    // The pointer made is to `Base` (T or a base class of it): made in place as that, it is
    // not copied again into the type the caller keeps.
    template <class Base = T, class... Args>
    std::shared_ptr<const Base> make(Args &&...args) {
        if (!m_block || m_block->made == m_block->room) {
            std::size_t n = m_expected ? m_expected : (m_block ? m_block->room * 2 : kFirst);
            n = std::min(n, kLargest);
            m_expected -= std::min(m_expected, n);
            m_block = std::make_shared<Block>(n);
        }
        T *made = ::new (static_cast<void *>(m_block->items + m_block->made)) T(std::forward<Args>(args)...);
        ++m_block->made;
        return std::shared_ptr<const Base>(m_block, static_cast<const Base *>(made));
    }

private:
    static constexpr std::size_t kFirst = 4;
    static constexpr std::size_t kLargest = 256;

    // Room for `room` attributions, the first `made` of them made: nothing is written to the
    // rest (a block of placeholders would be written over once before its use).
    struct Block {
        static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
        explicit Block(std::size_t n) : room(n), items(static_cast<T *>(::operator new(n * sizeof(T)))) {}
        Block(const Block &) = delete;
        Block &operator=(const Block &) = delete;
        ~Block() {
            std::destroy_n(items, made);
            ::operator delete(items, room * sizeof(T));
        }

        std::size_t room;
        std::size_t made = 0;
        T *items;
    };

    std::size_t m_expected;
    std::shared_ptr<Block> m_block;
};

// Copies of many short texts for a reader (the addresses of a link on every word), placed
// side by side in shared buffers, one allocation for many: each QString made here is a slice
// of its buffer that holds a share in it, ends in a null character as every QString does, and
// detaches on its first change as any shared QString does. Buffers start small and grow; long
// texts get their own.
class TextBlocks {
public:
    TextBlocks() = default;
    TextBlocks(const TextBlocks &) = delete;
    TextBlocks &operator=(const TextBlocks &) = delete;
    ~TextBlocks();

    // Inline while the text fits the buffer: readers copy texts by the thousand.
    QString copy(QStringView text) {
        const qsizetype n = text.size();
        if (n == 0 || n > kLongestInBlock || m_used + n + 1 > m_room)
            return copyAside(text);
        char16_t *at = m_base + m_used;
        m_used += n + 1;
        // Short: eight units at a time, the last eight overlapping, without a call to memcpy.
        const char16_t *from = text.utf16();
        if (n >= 8) {
            for (qsizetype i = 0; i + 8 <= n; i += 8)
                std::memcpy(at + i, from + i, 16);
            std::memcpy(at + n - 8, from + n - 8, 16);
        } else {
            for (qsizetype i = 0; i < n; ++i)
                at[i] = from[i];
        }
        return slice(at, n);
    }
    QString copy(QLatin1StringView text);

private:
    static constexpr qsizetype kLongestInBlock = 256; // longer texts get their own

    QString copyAside(QStringView text);
    // Room for `n` units and the null after them: where the copy goes.
    char16_t *place(qsizetype n);
    QString slice(char16_t *at, qsizetype n) {
        at[n] = 0;
        --m_shares; // the slice's share, given back when the slice goes
        return QString(QString::DataPointer(m_buffer.data_ptr().d_ptr(), at, n));
    }
    // Gives back the shares taken for slices of the buffer that were not made.
    void release();

    // Each buffer takes a share for every slice it has room for at once, and hands them out
    // one to a slice: one change of its count instead of one per slice.
    qsizetype m_shares = 0;

    QString m_buffer;
    char16_t *m_base = nullptr;
    qsizetype m_used = 0;
    qsizetype m_room = 0; // the buffer's size
};

// An attribution that is only its name ("bold", "italics", "header1", ...).
class NamedAttribution final : public Attribution {
public:
    explicit NamedAttribution(QString id) : m_id(std::move(id)) {}
    QString id() const override { return m_id; }
    // id() without a copy.
    const QString &name() const { return m_id; }
    bool equals(const Attribution &other) const override;
    size_t hash() const override;
    QString toString() const override { return m_id; }

private:
    QString m_id;
};

AttributionPtr namedAttribution(const QString &id);

// A pointer to an attribution that lives as long as the program (a shared style such as bold),
// sharing in no count: copies of it, one per span by the thousand, change no atomic count.
// `owner` must never be released.
inline AttributionPtr lifelongAttribution(const AttributionPtr &owner) { return AttributionPtr(std::shared_ptr<void>(), owner.get()); }

// The named attributions the editor itself uses.
namespace Attributions {
AttributionPtr bold();
AttributionPtr italics();
AttributionPtr underline();
AttributionPtr strikethrough();
AttributionPtr code();
} // namespace Attributions

class LinkAttribution final : public Attribution {
public:
    explicit LinkAttribution(QString linkText, std::optional<QUrl> uri = std::nullopt)
        : m_text(std::move(linkText)), m_uri(std::move(uri)) {}
    // A link whose text is the URI's text form; the URI is kept only when it has a scheme.
    static std::shared_ptr<const LinkAttribution> fromUri(const QUrl &uri);

    QString id() const override { return QStringLiteral("link"); }
    const QString &linkText() const { return m_text; }
    const std::optional<QUrl> &uri() const { return m_uri; }
    // The address to open for this link.
    QUrl launchableUri() const;

    bool equals(const Attribution &other) const override;
    size_t hash() const override;
    QString toString() const override;

private:
    QString m_text;
    std::optional<QUrl> m_uri;
};

class ScriptAttribution final : public Attribution {
public:
    enum class Kind { superscript, subscript };
    explicit ScriptAttribution(Kind kind) : m_kind(kind) {}
    static AttributionPtr superscript();
    static AttributionPtr subscript();

    QString id() const override { return QStringLiteral("script"); }
    Kind kind() const { return m_kind; }
    bool equals(const Attribution &other) const override;
    size_t hash() const override;
    QString toString() const override;

private:
    Kind m_kind;
};

class FontSizeAttribution final : public Attribution {
public:
    explicit FontSizeAttribution(double size) : m_size(size) {}
    QString id() const override { return QStringLiteral("fontSize"); }
    double fontSize() const { return m_size; }
    bool equals(const Attribution &other) const override;
    size_t hash() const override;
    QString toString() const override;

private:
    double m_size;
};

class ColorAttribution final : public Attribution {
public:
    explicit ColorAttribution(QColor color) : m_color(color) {}
    QString id() const override { return QStringLiteral("color"); }
    QColor color() const { return m_color; }
    bool equals(const Attribution &other) const override;
    size_t hash() const override;
    QString toString() const override;

private:
    QColor m_color;
};

class BackgroundColorAttribution final : public Attribution {
public:
    explicit BackgroundColorAttribution(QColor color) : m_color(color) {}
    QString id() const override { return QStringLiteral("backgroundColor"); }
    QColor color() const { return m_color; }
    bool equals(const Attribution &other) const override;
    size_t hash() const override;
    QString toString() const override;

private:
    QColor m_color;
};

// An insertion-ordered set of attributions, unique by equals().
class AttributionSet {
public:
    AttributionSet() = default;
    AttributionSet(std::initializer_list<AttributionPtr> items);

    bool contains(const AttributionPtr &a) const;
    // Adds when absent; returns whether it was added.
    bool insert(const AttributionPtr &a);
    bool remove(const AttributionPtr &a);
    void clear() { m_items.clear(); }
    bool isEmpty() const { return m_items.empty(); }
    int size() const { return int(m_items.size()); }
    const std::vector<AttributionPtr> &items() const { return m_items; }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

    // Same members, order ignored.
    bool operator==(const AttributionSet &other) const;
    QString toString() const;

private:
    std::vector<AttributionPtr> m_items;
};

} // namespace folivane
