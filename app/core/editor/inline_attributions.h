#pragma once
// The rich editor's inline vocabulary: value-carrying attributions (wiki links, wiki syntax,
// colours, relative font size, inline math), the inline formula placeholder, marker queries
// over an attributed text, the inline-code predicates and the named colour palettes.
#include "folivane/model/attributed_text.h"
#include "folivane/model/attribution.h"

#include <QColor>
#include <QMetaType>
#include <QString>

#include <QHash>

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zd {

using folivane::AttributedText;
using folivane::AttributionPtr;
using folivane::AttributionSpan;

// A plain named attribution, shared per id.
AttributionPtr named(const QString &id);

class WikiLinkAttribution final : public folivane::Attribution {
public:
    explicit WikiLinkAttribution(QString target) : m_target(std::move(target)) {}
    QString id() const override { return QStringLiteral("WikiLink"); }
    const QString &target() const { return m_target; }
    bool equals(const Attribution &other) const override;
    size_t hash() const override;
    QString toString() const override { return id(); }

private:
    QString m_target;
};

// Marks the syntax characters of a typed wiki link. Each instance has its own key.
class WikiSyntaxAttribution final : public folivane::Attribution {
public:
    WikiSyntaxAttribution();
    // The one instance the editor puts on every wiki-syntax run.
    static AttributionPtr shared();
    QString id() const override { return QStringLiteral("WikiSyntax"); }
    const QString &key() const { return m_key; }
    bool equals(const Attribution &other) const override;
    size_t hash() const override;
    QString toString() const override { return id(); }

private:
    QString m_key;
};

class TextColorAttribution final : public folivane::Attribution {
public:
    explicit TextColorAttribution(QString color) : m_color(std::move(color)) {}
    QString id() const override { return QStringLiteral("text_color"); }
    const QString &color() const { return m_color; }
    bool equals(const Attribution &other) const override;
    size_t hash() const override;
    QString toString() const override;

private:
    QString m_color;
};

class HighlightAttribution final : public folivane::Attribution {
public:
    explicit HighlightAttribution(QString color) : m_color(std::move(color)) {}
    QString id() const override { return QStringLiteral("highlight"); }
    const QString &color() const { return m_color; }
    bool equals(const Attribution &other) const override;
    size_t hash() const override;
    QString toString() const override;

private:
    QString m_color;
};

class FontScaleAttribution final : public folivane::Attribution {
public:
    explicit FontScaleAttribution(double scale) : m_scale(scale) {}
    QString id() const override { return QStringLiteral("font_size"); }
    double scale() const { return m_scale; }
    bool equals(const Attribution &other) const override;
    size_t hash() const override;
    QString toString() const override;

private:
    double m_scale;
};

class MathInlineAttribution final : public folivane::Attribution {
public:
    explicit MathInlineAttribution(QString latex) : m_latex(std::move(latex)) {}
    QString id() const override { return QStringLiteral("qx_math_inline"); }
    const QString &latex() const { return m_latex; }
    bool equals(const Attribution &other) const override;
    size_t hash() const override;
    QString toString() const override;

private:
    QString m_latex;
};

// One inline formula; held in an attributed text's placeholder map.
struct InlineMathPlaceholder {
    QString latex;
    bool operator==(const InlineMathPlaceholder &o) const { return latex == o.latex; }
    QString toString() const { return QStringLiteral("InlineMathPlaceholder(") + latex + QLatin1Char(')'); }
};

template <class T>
const T *attrAs(const AttributionPtr &a) {
    return a ? folivane::attributionAs<T>(*a) : nullptr;
}
bool isNamed(const AttributionPtr &a, const QString &id);

// The formula of a placeholder value, when it is an inline formula.
std::optional<QString> mathPlaceholderLatex(const QVariant &v);
QVariant mathPlaceholder(const QString &latex);
// Text form of any placeholder value.
QString placeholderToString(const QVariant &v);

// Marker queries.
using AttributionFilter = std::function<bool(const AttributionPtr &)>;
std::vector<AttributionSpan> attributionSpansInRange(const AttributedText &text, int start, int end,
                                                       const AttributionFilter &filter = {});
bool hasAttributionMarker(const AttributedText &text, const AttributionPtr &attribution);
bool hasAttributionInRange(const AttributedText &text, const AttributionPtr &attribution, int end);

// Adds many spans to one text at once. Each span is checked against the text's spans and the
// spans added before it; commitTo() joins them into the text, normalising once.
class SpanBatch {
public:
    explicit SpanBatch(const AttributedText &text) : m_text(text), m_disjoint(text.spans().empty()) {}
    // A span of the same kind that cannot merge with `attribution` overlaps [start, end].
    bool conflicts(const AttributionPtr &attribution, int start, int end);
    // Adds unless it conflicts; returns whether it was added. The second form takes the
    // attribution over when it is added and leaves it alone when not.
    bool addNoOverwrite(const AttributionPtr &attribution, int start, int end);
    bool addNoOverwrite(AttributionPtr &&attribution, int start, int end);
    // Room for this many spans in all.
    void reserve(size_t spans) { m_added.reserve(spans); }
    bool isEmpty() const { return m_added.empty(); }
    // Adds the collected spans to `text` (the text the batch was made for) and empties the batch.
    void commitTo(AttributedText &text);

private:
    // The spans of one kind: the text's (sorted by start, as the text keeps them) and the added
    // (indices into m_added, by start: in a vector while they come in order, else in a map).
    struct Kind {
        std::vector<const AttributionSpan *> inText;
        std::vector<size_t> addedInOrder;
        std::multimap<int, size_t> addedByStart;
        int longest = 0;
        // While every span of the kind holds one value, spans of that value never conflict.
        const folivane::Attribution *single = nullptr;
        bool severalValues = false;
        void note(const folivane::Attribution &a);
    };
    template <class Ptr>
    bool add(Ptr &&attribution, int start, int end);
    Kind &kind(const AttributionPtr &attribution);
    bool conflictsIn(const Kind &k, const folivane::Attribution &attribution, int start, int end) const;
    // Ends the disjoint run: the spans added so far are sorted into their kinds.
    void leaveDisjoint();

    const AttributedText &m_text;
    std::unordered_map<QString, Kind> m_kinds; // stable addresses: Kind references outlive later inserts
    bool m_indexed = false;
    AttributionPtr m_lastAttribution; // the attribution kind() saw last (held, so its address is not reused), and its kind
    Kind *m_lastKind = nullptr;
    std::vector<AttributionSpan> m_added;
    // While the text holds no span and each added span starts after every span added before it
    // ends, nothing can conflict: spans are only collected, their kinds not looked up.
    bool m_disjoint;
    int m_addedEnd = std::numeric_limits<int>::min(); // the largest end added while disjoint
};

// Inline-code predicates.
bool trimmedRangeIsAllCode(const QString &text, const std::function<bool(int)> &isCode);
bool textIsWhollyInlineCode(const AttributedText &text);
bool codeRangesCoverWholeText(const QString &text, const std::vector<std::pair<int, int>> &ranges);

// Colour palettes, in menu order.
const std::vector<std::pair<QString, QString>> &textColorPalette();
const std::vector<std::pair<QString, QString>> &highlightColorPalette();
std::optional<QString> getTextColorName(const QString &color);
std::optional<QString> getHighlightColorName(const QString &color);
// "#RRGGBB" or "#AARRGGBB"; none for a malformed text (the run is then left uncoloured).
std::optional<QColor> parseColorHex(const QString &color);

} // namespace zd

Q_DECLARE_METATYPE(zd::InlineMathPlaceholder)
