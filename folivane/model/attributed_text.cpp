#include "folivane/model/attributed_text.h"

#include <QHash>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace folivane {

AttributedText::AttributedText(QString text) : m_text(std::move(text)) {}

AttributedText::AttributedText(QString text, std::vector<AttributionSpan> spans, QMap<int, QVariant> placeholders)
    : m_text(std::move(text)), m_spans(std::move(spans)), m_placeholders(std::move(placeholders)) {
    for (auto it = m_placeholders.begin(); it != m_placeholders.end(); ++it) {
        if (it.key() < 0 || it.key() >= m_text.size())
            throw std::out_of_range("Inline placeholder outside the text");
        m_text[it.key()] = QChar(placeholderCharacter);
    }
    normalize();
}

AttributedText AttributedText::placeholder(const QVariant &object) {
    AttributedText t;
    t.m_text = QString(QChar(placeholderCharacter));
    t.m_placeholders.insert(0, object);
    return t;
}

void AttributedText::normalize() {
    const int len = length();
    std::vector<AttributionSpan> clipped;
    for (auto s : m_spans) {
        if (!s.attribution)
            continue;
        if (len == 0) {
            // Empty text keeps styles waiting at offset 0 for the first inserted text.
            if (s.start <= 0 && s.end >= 0)
                clipped.push_back({s.attribution, 0, 0});
            continue;
        }
        s.start = std::max(0, s.start);
        s.end = std::min(len - 1, s.end);
        if (s.start <= s.end)
            clipped.push_back(s);
    }
    std::stable_sort(clipped.begin(), clipped.end(), [](const AttributionSpan &a, const AttributionSpan &b) {
        return a.start < b.start;
    });
    std::vector<AttributionSpan> merged;
    for (const auto &s : clipped) {
        bool joined = false;
        for (auto &m : merged) {
            if (m.attribution->equals(*s.attribution) && m.attribution->canMergeWith(*s.attribution) &&
                s.start <= m.end + 1 && s.end >= m.start - 1) {
                m.start = std::min(m.start, s.start);
                m.end = std::max(m.end, s.end);
                joined = true;
                break;
            }
        }
        if (!joined)
            merged.push_back(s);
    }
    std::sort(merged.begin(), merged.end(), [](const AttributionSpan &a, const AttributionSpan &b) {
        if (a.start != b.start)
            return a.start < b.start;
        if (a.end != b.end)
            return a.end < b.end;
        return a.attribution->toString() < b.attribution->toString();
    });
    m_spans = std::move(merged);
}

AttributionSet AttributedText::getAllAttributionsAt(int offset) const {
    AttributionSet set;
    for (const auto &s : m_spans)
        if (s.start <= offset && offset <= s.end)
            set.insert(s.attribution);
    return set;
}

bool AttributedText::hasAttributionAt(int offset, const AttributionPtr &attribution) const {
    for (const auto &s : m_spans)
        if (s.start <= offset && offset <= s.end && s.attribution->equals(*attribution))
            return true;
    return false;
}

bool AttributedText::hasAttributionsThroughout(const AttributionSet &attributions, SpanRange range) const {
    for (const auto &a : attributions)
        for (int i = range.start; i <= range.end; ++i)
            if (!hasAttributionAt(i, a))
                return false;
    return true;
}

std::optional<SpanRange> AttributedText::getAttributedRange(const AttributionPtr &attribution, int offset) const {
    for (const auto &s : m_spans)
        if (s.start <= offset && offset <= s.end && s.attribution->equals(*attribution))
            return SpanRange{s.start, s.end};
    return std::nullopt;
}

static void cutSpans(std::vector<AttributionSpan> &spans, SpanRange range,
                     const std::function<bool(const Attribution &)> &matches) {
    std::vector<AttributionSpan> out;
    for (const auto &s : spans) {
        if (!matches(*s.attribution) || s.end < range.start || s.start > range.end) {
            out.push_back(s);
            continue;
        }
        if (s.start < range.start)
            out.push_back({s.attribution, s.start, range.start - 1});
        if (s.end > range.end)
            out.push_back({s.attribution, range.end + 1, s.end});
    }
    spans = std::move(out);
}

void AttributedText::addAttribution(const AttributionPtr &attribution, SpanRange range) {
    if (!attribution || range.start > range.end)
        return;
    cutSpans(m_spans, range, [&](const Attribution &a) {
        return a.id() == attribution->id() && !a.equals(*attribution);
    });
    m_spans.push_back({attribution, range.start, range.end});
    normalize();
}

void AttributedText::removeAttribution(const AttributionPtr &attribution, SpanRange range) {
    if (!attribution)
        return;
    cutSpans(m_spans, range, [&](const Attribution &a) { return a.equals(*attribution); });
    normalize();
}

AttributedText AttributedText::copyText(int start, int end) const {
    if (end < 0)
        end = length();
    start = std::clamp(start, 0, length());
    end = std::clamp(end, start, length());
    AttributedText t;
    t.m_text = m_text.mid(start, end - start);
    for (const auto &s : m_spans) {
        const int ns = std::max(s.start, start), ne = std::min(s.end, end - 1);
        if (ns <= ne)
            t.m_spans.push_back({s.attribution, ns - start, ne - start});
    }
    for (auto it = m_placeholders.begin(); it != m_placeholders.end(); ++it)
        if (it.key() >= start && it.key() < end)
            t.m_placeholders.insert(it.key() - start, it.value());
    t.normalize();
    return t;
}

AttributedText AttributedText::insertString(int offset, const QString &text, const AttributionSet &attributions) const {
    AttributedText inserted(text);
    if (!text.isEmpty())
        for (const auto &a : attributions)
            inserted.addAttribution(a, {0, int(text.size()) - 1});
    return insert(offset, inserted);
}

AttributedText AttributedText::insert(int offset, const AttributedText &text) const {
    if (offset < 0 || offset > length())
        throw std::out_of_range("Insertion offset outside the text");
    const int n = text.length();
    AttributedText t;
    t.m_text = m_text;
    t.m_text.insert(offset, text.m_text);
    for (auto s : m_spans) {
        if (m_text.isEmpty() && n > 0) {
            s.end = n - 1;
        } else if (s.start >= offset) {
            s.start += n;
            s.end += n;
        } else if (s.end >= offset) {
            s.end += n;
        }
        t.m_spans.push_back(s);
    }
    for (const auto &s : text.m_spans)
        t.m_spans.push_back({s.attribution, s.start + offset, s.end + offset});
    for (auto it = m_placeholders.begin(); it != m_placeholders.end(); ++it)
        t.m_placeholders.insert(it.key() >= offset ? it.key() + n : it.key(), it.value());
    for (auto it = text.m_placeholders.begin(); it != text.m_placeholders.end(); ++it)
        t.m_placeholders.insert(it.key() + offset, it.value());
    t.normalize();
    return t;
}

AttributedText AttributedText::removeRegion(int start, int end) const {
    start = std::clamp(start, 0, length());
    end = std::clamp(end, start, length());
    const int n = end - start;
    if (n == 0)
        return *this;
    AttributedText t;
    t.m_text = m_text;
    t.m_text.remove(start, n);
    for (const auto &s : m_spans) {
        const int ns = s.start < start ? s.start : (s.start >= end ? s.start - n : start);
        const int ne = s.end >= end ? s.end - n : (s.end < start ? s.end : start - 1);
        if (ns <= ne)
            t.m_spans.push_back({s.attribution, ns, ne});
    }
    for (auto it = m_placeholders.begin(); it != m_placeholders.end(); ++it) {
        if (it.key() < start)
            t.m_placeholders.insert(it.key(), it.value());
        else if (it.key() >= end)
            t.m_placeholders.insert(it.key() - n, it.value());
    }
    t.normalize();
    return t;
}

AttributedText AttributedText::copyAndAppend(const AttributedText &other) const { return insert(length(), other); }

bool AttributedText::operator==(const AttributedText &other) const {
    if (m_text != other.m_text || m_spans.size() != other.m_spans.size() || m_placeholders != other.m_placeholders)
        return false;
    // Both span lists are canonical; still compare as sets so that equal attributions whose
    // text forms collide cannot make order matter.
    for (const auto &s : m_spans) {
        bool found = false;
        for (const auto &o : other.m_spans)
            if (o.start == s.start && o.end == s.end && o.attribution->equals(*s.attribution)) {
                found = true;
                break;
            }
        if (!found)
            return false;
    }
    return true;
}

size_t AttributedText::hash() const {
    size_t h = qHash(m_text);
    for (const auto &s : m_spans)
        h = h * 31 + (s.attribution->hash() ^ size_t(s.start) * 7 ^ size_t(s.end) * 13);
    return h;
}

QString AttributedText::toDebugString() const {
    QString s = m_text;
    s.replace(QChar(0x200B), QStringLiteral("\\u200B"));
    s.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    if (m_spans.empty())
        return s;
    QStringList parts;
    for (const auto &sp : m_spans)
        parts << QStringLiteral("%1 %2-%3").arg(sp.attribution->toString()).arg(sp.start).arg(sp.end);
    return s + QStringLiteral(" {") + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

} // namespace folivane
