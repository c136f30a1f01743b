/*
 * Gives attributions their identity: equality, hash and text for each kind, the shared instances
 * of the plain styles, and the small set that gathers them. Comparison runs from AttributionSet
 * through attributionEquals() to sameAs(), with the equals() of each kind deciding on its value
 * alone, so separately made objects can count as the same attribution. TextBlocks stands apart
 * from this: it packs short strings into shared buffers, where place() reserves the room and
 * slice() makes the string from it.
 */
#include "folivane/model/attribution.h"

#include <QHash>
#include <QStringList>

#include <algorithm>

namespace folivane {

// Threads may race here without a lock: each builds its own string, and the first to swap it in
// for null wins. On failure the exchange loads the winner's pointer into `before`, and acquire
// ordering makes that string's contents visible to the loser.
const QString &Attribution::makeSortText() const {
    auto *made = new QString(toString());
    const QString *before = nullptr;
    if (m_sortText.compare_exchange_strong(before, made, std::memory_order_acq_rel, std::memory_order_acquire))
        return *made;
    delete made; // another thread made it first
    return *before;
}

// Two nulls are equal, a null and an object are not. The pointer test also spares shared instances
// such as bold() the comparison by value.
bool attributionEquals(const AttributionPtr &a, const AttributionPtr &b) {
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return a->sameAs(*b);
}

TextBlocks::~TextBlocks() { release(); }

// Gives back the shares still counted in m_shares. Zeroing the counter keeps a later call, from
// place() or the destructor, from subtracting them twice.
void TextBlocks::release() {
    if (m_base && m_shares > 0)
        m_buffer.data_ptr().d_ptr()->ref_.fetchAndSubOrdered(int(m_shares)); // the buffer's own share stays
    m_shares = 0;
}

// Reserves n units plus one for the null and returns where they start. With the first room of 64,
// five strings of 10 units use 55; a sixth would need 66, so a new block of 128 is started.
// Doubling stops at 4096, but a longer request still gets n + 1.
char16_t *TextBlocks::place(qsizetype n) {
    constexpr qsizetype kFirst = 64, kLargest = 4096;
    if (!m_base || m_used + n + 1 > m_room) {
        release();
        const qsizetype room = m_base ? std::min(m_room * 2, kLargest) : kFirst;
        m_buffer = QString(std::max(room, n + 1), Qt::Uninitialized);
        m_base = reinterpret_cast<char16_t *>(m_buffer.data()); // not shared yet: no copy
        m_used = 0;
        m_room = m_buffer.size();
        // A slice takes at least two units: one at least and the null after it.
        m_shares = m_room / 2;
        // The shares are added in one step, 32 for a room of 64, rather than one per slice. This
        // has to follow the data() call above, which would detach and copy the buffer once its
        // count exceeded one.
        m_buffer.data_ptr().d_ptr()->ref_.fetchAndAddRelaxed(int(m_shares));
    }
    char16_t *at = m_base + m_used;
    m_used += n + 1;
    return at;
}

// Empty text and text over kLongestInBlock get a string of their own and take nothing from the
// block.
QString TextBlocks::copyAside(QStringView text) {
    const qsizetype n = text.size();
    if (n == 0 || n > kLongestInBlock)
        return text.toString();
    char16_t *at = place(n);
    std::copy(text.utf16(), text.utf16() + n, at);
    return slice(at, n);
}

QString TextBlocks::copy(QLatin1StringView text) {
    const qsizetype n = text.size();
    if (n == 0 || n > kLongestInBlock)
        return QString(text);
    char16_t *at = place(n);
    const char *from = text.data();
    // Going through unsigned char keeps Latin-1 above 0x7F intact: 0xE9 becomes U+00E9, where a
    // signed char would be extended to 0xFFE9.
    for (qsizetype i = 0; i < n; ++i)
        at[i] = static_cast<unsigned char>(from[i]);
    return slice(at, n);
}

bool NamedAttribution::equals(const Attribution &other) const {
    auto *o = folivane::attributionAs<NamedAttribution>(other);
    return o && o->m_id == m_id;
}

size_t NamedAttribution::hash() const { return qHash(m_id); }

void makeLifelong(const Attribution &attribution) { attribution.m_home.store(Attribution::kLifelong, std::memory_order_relaxed); }

AttributionPtr namedAttribution(const QString &id) { return makeAttribution<NamedAttribution>(id); }

namespace Attributions {
// Each is made once and lives as long as the program; texts hold pointers to it without
// a count.
AttributionPtr bold() {
    static const AttributionPtr a = lifelongAttribution(namedAttribution(QStringLiteral("bold")));
    return a;
}
AttributionPtr italics() {
    static const AttributionPtr a = lifelongAttribution(namedAttribution(QStringLiteral("italics")));
    return a;
}
AttributionPtr underline() {
    static const AttributionPtr a = lifelongAttribution(namedAttribution(QStringLiteral("underline")));
    return a;
}
AttributionPtr strikethrough() {
    static const AttributionPtr a = lifelongAttribution(namedAttribution(QStringLiteral("strikethrough")));
    return a;
}
AttributionPtr code() {
    static const AttributionPtr a = lifelongAttribution(namedAttribution(QStringLiteral("code")));
    return a;
}
} // namespace Attributions

// A URI without a scheme is kept only as text, leaving launchableUri() to work out a scheme when
// it is needed.
AttributionRef<LinkAttribution> LinkAttribution::fromUri(const QUrl &uri) {
    std::optional<QUrl> kept;
    if (!uri.scheme().isEmpty())
        kept = uri;
    return folivane::makeAttribution<LinkAttribution>(uri.toString(), kept);
}

// The order of the tests matters: text holding both "://" and "@" is a full URL with user
// information, not a mail address. Text with neither gets https.
QUrl LinkAttribution::launchableUri() const {
    if (m_uri)
        return *m_uri;
    if (m_text.contains(QStringLiteral("://")))
        return QUrl(m_text);
    if (m_text.contains(QLatin1Char('@')))
        return QUrl(QStringLiteral("mailto:") + m_text);
    return QUrl(QStringLiteral("https://") + m_text);
}

// Only the text counts, not m_uri, and hash() uses the same field so that equal links hash alike.
bool LinkAttribution::equals(const Attribution &other) const {
    auto *o = folivane::attributionAs<LinkAttribution>(other);
    return o && o->m_text == m_text;
}

// The constant sets a link's hash apart from that of a NamedAttribution whose id is the same text.
size_t LinkAttribution::hash() const { return qHash(m_text) ^ 0x5bd1e995u; }

QString LinkAttribution::toString() const {
    QString s = QStringLiteral("[LinkAttribution]: ") + m_text;
    if (m_uri)
        s += QStringLiteral(" (") + m_uri->toString() + QLatin1Char(')');
    return s;
}

AttributionPtr ScriptAttribution::superscript() {
    static const AttributionPtr a = folivane::makeAttribution<ScriptAttribution>(Kind::superscript);
    return a;
}

AttributionPtr ScriptAttribution::subscript() {
    static const AttributionPtr a = folivane::makeAttribution<ScriptAttribution>(Kind::subscript);
    return a;
}

bool ScriptAttribution::equals(const Attribution &other) const {
    auto *o = folivane::attributionAs<ScriptAttribution>(other);
    return o && o->m_kind == m_kind;
}

size_t ScriptAttribution::hash() const { return m_kind == Kind::superscript ? 0x51u : 0x52u; }

QString ScriptAttribution::toString() const {
    return m_kind == Kind::superscript ? QStringLiteral("superscript") : QStringLiteral("subscript");
}

// Sizes are compared exactly, with no tolerance.
bool FontSizeAttribution::equals(const Attribution &other) const {
    auto *o = folivane::attributionAs<FontSizeAttribution>(other);
    return o && o->m_size == m_size;
}

size_t FontSizeAttribution::hash() const { return qHash(m_size); }

QString FontSizeAttribution::toString() const { return QStringLiteral("fontSize(%1)").arg(m_size); }

// QColor's comparison includes the colour model, so the same red given as RGB and as HSV is two
// different values here. They share a hash, since that is taken from rgba(), which is harmless:
// equal colours still hash alike.
bool ColorAttribution::equals(const Attribution &other) const {
    auto *o = folivane::attributionAs<ColorAttribution>(other);
    return o && o->m_color == m_color;
}

size_t ColorAttribution::hash() const { return qHash(m_color.rgba()); }

QString ColorAttribution::toString() const { return QStringLiteral("color(%1)").arg(m_color.name(QColor::HexArgb)); }

bool BackgroundColorAttribution::equals(const Attribution &other) const {
    auto *o = folivane::attributionAs<BackgroundColorAttribution>(other);
    return o && o->m_color == m_color;
}

size_t BackgroundColorAttribution::hash() const { return qHash(m_color.rgba()) ^ 0x9e3779b9u; }

QString BackgroundColorAttribution::toString() const {
    return QStringLiteral("backgroundColor(%1)").arg(m_color.name(QColor::HexArgb));
}

AttributionSet::AttributionSet(std::initializer_list<AttributionPtr> items) {
    for (const auto &a : items)
        insert(a);
}

bool AttributionSet::contains(const AttributionPtr &a) const {
    for (const auto &x : m_items)
        if (attributionEquals(x, a))
            return true;
    return false;
}

// Refuses null and anything equal to an item already held, so the first of several equal objects
// is the one kept. The other methods rely on both rules.
bool AttributionSet::insert(const AttributionPtr &a) {
    if (!a || contains(a))
        return false;
    m_items.push_back(a);
    return true;
}

// At most one item can match because insert() admits no duplicates, so the loop returns right
// after erase(), which invalidates the iterator.
bool AttributionSet::remove(const AttributionPtr &a) {
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (attributionEquals(*it, a)) {
            m_items.erase(it);
            return true;
        }
    }
    return false;
}

// Order does not matter. With no duplicates on either side, equal sizes and one-way containment
// are enough to prove equality.
bool AttributionSet::operator==(const AttributionSet &other) const {
    if (size() != other.size())
        return false;
    for (const auto &a : m_items)
        if (!other.contains(a))
            return false;
    return true;
}

// Items appear in insertion order, so two equal sets may print differently.
QString AttributionSet::toString() const {
    QStringList parts;
    for (const auto &a : m_items)
        parts << a->toString();
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace folivane
