#pragma once

#include <QColor>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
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
    // Lives as long as the program (see makeLifelong()): pointers to it count nothing.
    bool isLifelong() const { return m_home.load(std::memory_order_relaxed) == kLifelong; }
    // toString(), computed once; it orders spans that cover the same range.
    const QString &sortText() const {
        if (const QString *text = m_sortText.load(std::memory_order_acquire))
            return *text;
        return makeSortText();
    }

private:
    template <class T>
    friend class AttributionRef;
    template <class T>
    friend class AttributionBlocks;
    friend void makeLifelong(const Attribution &attribution);

    // Where the count of the pointers to this attribution is kept: kOwn in m_refs (it is
    // deleted with its last pointer), kLifelong nowhere (it lives as long as the program), else
    // the number of bytes from its block's start (see AttributionBlocks): the block counts the
    // pointers to all its attributions and goes with the last of them.
    static constexpr std::int32_t kOwn = 0;
    static constexpr std::int32_t kLifelong = -1;
    void retain() const noexcept;
    void release() const noexcept;

    const QString &makeSortText() const;

    mutable std::atomic<size_t> m_identityHash{0};
    // Made on first use: most attributions (one per link, by the thousand) are never sorted
    // against another of the same range, and a pointer keeps each of them small.
    mutable std::atomic<const QString *> m_sortText{nullptr};
    mutable std::atomic<std::int32_t> m_refs{0};
    mutable std::atomic<std::int32_t> m_home{kOwn};
};

// The start of a block of attributions (see AttributionBlocks): the count of the pointers to all
// of them, and what frees the block when it reaches zero.
struct AttributionBlockHeader {
    std::atomic<std::int64_t> refs{0};
    void (*free)(AttributionBlockHeader *block) = nullptr;
};

inline void Attribution::retain() const noexcept {
    const std::int32_t home = m_home.load(std::memory_order_relaxed);
    if (home == kOwn)
        m_refs.fetch_add(1, std::memory_order_relaxed);
    else if (home > 0)
        reinterpret_cast<AttributionBlockHeader *>(reinterpret_cast<std::uintptr_t>(this) - std::uintptr_t(home))
            ->refs.fetch_add(1, std::memory_order_relaxed);
}

inline void Attribution::release() const noexcept {
    const std::int32_t home = m_home.load(std::memory_order_relaxed);
    if (home == kOwn) {
        if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    } else if (home > 0) {
        auto *block = reinterpret_cast<AttributionBlockHeader *>(reinterpret_cast<std::uintptr_t>(this) - std::uintptr_t(home));
        if (block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
            block->free(block);
    }
}

// A counted pointer to an attribution of class T (or a class derived from it), the count kept
// in the attribution or its block: a pointer's size, so that a span of text (a pointer and two
// offsets) takes 16 bytes. Copies change the count, moves do not.
template <class T>
class AttributionRef {
public:
    using element_type = const T;

    AttributionRef() noexcept = default;
    AttributionRef(std::nullptr_t) noexcept {}
    // Shares in `attribution`, which another pointer holds or which was just made.
    explicit AttributionRef(const T *attribution) noexcept : m_p(attribution) {
        if (m_p)
            base()->retain();
    }
    AttributionRef(const AttributionRef &other) noexcept : AttributionRef(other.m_p) {}
    AttributionRef(AttributionRef &&other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<const U *, const T *>>>
    AttributionRef(const AttributionRef<U> &other) noexcept : AttributionRef(static_cast<const T *>(other.get())) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<const U *, const T *>>>
    AttributionRef(AttributionRef<U> &&other) noexcept : m_p(other.leave()) {}
    ~AttributionRef() {
        if (m_p)
            base()->release();
    }
    AttributionRef &operator=(const AttributionRef &other) noexcept {
        AttributionRef(other).swap(*this);
        return *this;
    }
    AttributionRef &operator=(AttributionRef &&other) noexcept {
        AttributionRef(std::move(other)).swap(*this);
        return *this;
    }
    AttributionRef &operator=(std::nullptr_t) noexcept {
        reset();
        return *this;
    }

    // Takes over a share in `attribution` that the caller holds already.
    static AttributionRef adopt(const T *attribution) noexcept {
        AttributionRef r;
        r.m_p = attribution;
        return r;
    }
    // Gives up the pointer without changing the count: the caller holds the share now.
    const T *leave() noexcept { return std::exchange(m_p, nullptr); }

    const T *get() const noexcept { return m_p; }
    const T *operator->() const noexcept { return m_p; }
    const T &operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    void reset() noexcept { AttributionRef().swap(*this); }
    void swap(AttributionRef &other) noexcept { std::swap(m_p, other.m_p); }

private:
    const Attribution *base() const noexcept { return m_p; }

    const T *m_p = nullptr;
};

template <class T, class U>
bool operator==(const AttributionRef<T> &a, const AttributionRef<U> &b) noexcept {
    return static_cast<const void *>(a.get()) == static_cast<const void *>(b.get());
}
template <class T>
bool operator==(const AttributionRef<T> &a, std::nullptr_t) noexcept {
    return a.get() == nullptr;
}

using AttributionPtr = AttributionRef<Attribution>;

// A new attribution of class T, its count kept in it.
template <class T, class... Args>
AttributionRef<T> makeAttribution(Args &&...args) {
    return AttributionRef<T>(new T(std::forward<Args>(args)...));
}

// The attribution as a T (its class or a base of it), null when it is not one.
template <class T, class U>
AttributionRef<T> attributionCast(const AttributionRef<U> &a) {
    return AttributionRef<T>(a ? dynamic_cast<const T *>(a.get()) : nullptr);
}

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
// start small and grow, so a few attributions never hold much room. A block takes a share for
// each attribution it has room for at once and hands them out one to an attribution: making
// one changes no atomic count.
template <class T>
class AttributionBlocks {
public:
    explicit AttributionBlocks(std::size_t expected = 0) : m_expected(expected) {}
    AttributionBlocks(const AttributionBlocks &) = delete;
    AttributionBlocks &operator=(const AttributionBlocks &) = delete;
    ~AttributionBlocks() { finish(); }

    // The pointer made is to `Base` (T or a base class of it).
    template <class Base = T, class... Args>
    AttributionRef<Base> make(Args &&...args) {
        if (!m_block || m_block->made == m_block->room)
            next();
        T *made = ::new (static_cast<void *>(items(m_block) + m_block->made)) T(std::forward<Args>(args)...);
        const auto offset = reinterpret_cast<std::uintptr_t>(made) - reinterpret_cast<std::uintptr_t>(m_block);
        static_cast<const Attribution *>(made)->m_home.store(std::int32_t(offset), std::memory_order_relaxed);
        ++m_block->made;
        --m_shares;
        return AttributionRef<Base>::adopt(made);
    }

private:
    static constexpr std::size_t kFirst = 4;
    static constexpr std::size_t kLargest = 256;

    // Room for `room` attributions after the header, the first `made` of them made: nothing is
    // written to the rest (a block of placeholders would be written over once before its use).
    struct Block : AttributionBlockHeader {
        std::size_t room = 0;
        std::size_t made = 0;
    };
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);
    static constexpr std::size_t kItemsAt = (sizeof(Block) + alignof(T) - 1) / alignof(T) * alignof(T);
    static_assert(kItemsAt + kLargest * sizeof(T) < std::size_t(INT32_MAX));

    static T *items(Block *block) { return reinterpret_cast<T *>(reinterpret_cast<unsigned char *>(block) + kItemsAt); }
    static void freeBlock(AttributionBlockHeader *header) {
        Block *block = static_cast<Block *>(header);
        std::destroy_n(items(block), block->made);
        block->~Block();
        // Unsized: not every compiler declares the sized form by default.
        ::operator delete(static_cast<void *>(block));
    }

    void next() {
        const std::size_t room = m_block ? m_block->room : 0;
        finish();
        std::size_t n = m_expected ? m_expected : (room ? room * 2 : kFirst);
        n = std::min(n, kLargest);
        m_expected -= std::min(m_expected, n);
        m_block = ::new (::operator new(kItemsAt + n * sizeof(T))) Block;
        m_block->room = n;
        m_block->free = &freeBlock;
        // A share for each attribution it has room for, and the maker's own.
        m_shares = std::int64_t(n);
        m_block->refs.store(m_shares + 1, std::memory_order_relaxed);
    }
    // Gives back the maker's share and those of the attributions not made.
    void finish() {
        if (!m_block)
            return;
        Block *block = std::exchange(m_block, nullptr);
        if (block->refs.fetch_sub(m_shares + 1, std::memory_order_acq_rel) == m_shares + 1)
            freeBlock(block);
        m_shares = 0;
    }

    std::size_t m_expected;
    Block *m_block = nullptr;
    std::int64_t m_shares = 0; // shares of m_block not handed out yet
};

// Copies `n` UTF-16 units that do not overlap, for the short stretches readers copy by the
// thousand: eight units at a time, the last eight overlapping, without a call to memcpy.
inline void copyShortUnits(char16_t *to, const char16_t *from, qsizetype n) {
    if (n >= 8) {
        for (qsizetype i = 0; i + 8 <= n; i += 8)
            std::memcpy(to + i, from + i, 16);
        std::memcpy(to + n - 8, from + n - 8, 16);
    } else {
        for (qsizetype i = 0; i < n; ++i)
            to[i] = from[i];
    }
}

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
        copyShortUnits(at, text.utf16(), n);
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

// From now on `attribution` lives as long as the program (a shared style such as bold) and
// pointers to it share in no count: copies of them, one per span by the thousand, change no
// atomic count.
void makeLifelong(const Attribution &attribution);
// `owner` made lifelong, and a pointer to it.
inline AttributionPtr lifelongAttribution(const AttributionPtr &owner) {
    if (owner)
        makeLifelong(*owner);
    return owner;
}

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
    static AttributionRef<LinkAttribution> fromUri(const QUrl &uri);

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
