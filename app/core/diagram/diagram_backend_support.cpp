/*
 * Turns loosely typed render options into the values a diagram renderer needs. Colours and theme
 * id become a theme configuration, with defaults for absent options, while numeric layout options
 * are written over the theme variables and the per-diagram settings the caller passes in. A prefix
 * test picks out sankey sources, and the placeholder back end answers with a notice instead of an
 * image.
 */
#include "core/diagram/diagram_backend_support.h"

#include <stdexcept>

namespace zd {

QColor diagramParseHexColor(const QString &text) {
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    // "#f80" becomes "ff8800" here and "FFff8800" below, which is opaque orange. Eight digits are
    // taken as they stand, alpha first.
    if (digits.size() == 3)
        digits = QString(2, digits[0]) + QString(2, digits[1]) + QString(2, digits[2]);
    if (digits.size() == 6)
        digits.prepend(QStringLiteral("FF"));
    bool ok = false;
    quint64 value = digits.toULongLong(&ok, 16);
    // Reached for empty text, for non-hex characters and for numbers too large for 64 bits.
    if (!ok)
        value = 0xFFFFFFFFu;
    const quint32 argb = quint32(value & 0xFFFFFFFFu);
    return QColor(int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF), int(argb >> 24));
}

MermaidRenderConfig diagramThemeConfig(const std::optional<DiagramRenderOptions> &options) {
    auto text = [&](const char *key) { return options ? options->text(QString::fromLatin1(key)) : std::nullopt; };
    const QString id = text("theme").value_or(QStringLiteral("modern"));
    const QColor paper = diagramParseHexColor(text("paperColor").value_or(QStringLiteral("#ffffff")));
    const QColor ink = diagramParseHexColor(text("inkColor").value_or(QStringLiteral("#1a1a1a")));
    std::optional<QColor> accent;
    if (auto a = text("accentColor"))
        accent = diagramParseHexColor(*a);
    if (const DiagramTheme *theme = getDiagramThemeById(id))
        return theme->buildConfig(paper, ink, accent);
    // The accent is dropped along with the unknown theme. The result is dereferenced unchecked, so
    // a theme with the id "modern" must exist.
    return getDiagramThemeById(QStringLiteral("modern"))->buildConfig(paper, ink);
}

namespace {

// An absent option gives nullopt and leaves the theme's value in place. Fractions are cut off, so
// 14.9 gives 14, and a number held as a string throws.
std::optional<int> layoutValue(const std::optional<DiagramRenderOptions> &options, const char *key) {
    if (!options || !options->contains(QString::fromLatin1(key)))
        return std::nullopt;
    const QVariant v = options->value(QString::fromLatin1(key));
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double: return int(v.toDouble());
    default: throw std::invalid_argument(std::string(key) + " is not a number");
    }
}

// Copies the section, changes one key and stores it back, so the section's other settings survive;
// a missing section is created.
void setIn(OrderedMap<DiagramSettings> &sub, const char *section, const char *key, const QVariant &value) {
    const QString name = QString::fromLatin1(section);
    DiagramSettings copy = sub.find(name) ? *sub.find(name) : DiagramSettings{};
    copy.set(QString::fromLatin1(key), value);
    sub.set(name, copy);
}

} // namespace

// Changes both maps in place, option by option, so when a later value throws, the earlier
// overrides have already been applied.
void diagramApplyLayoutOverrides(const std::optional<DiagramRenderOptions> &options, OrderedMap<QString> &vars,
                                 OrderedMap<DiagramSettings> &sub) {
    if (auto n = layoutValue(options, "layoutFontSize")) {
        // The theme variable takes a string with a unit, the sections a bare number: 14 gives
        // "14px" here and 14 below.
        vars.set(QStringLiteral("fontSize"), QString::number(*n) + QStringLiteral("px"));
        setIn(sub, "gantt", "fontSize", *n);
        setIn(sub, "er", "fontSize", *n);
    }
    if (auto n = layoutValue(options, "layoutNodeSpacing")) {
        setIn(sub, "flowchart", "nodeSpacing", *n);
        setIn(sub, "sequence", "actorMargin", *n);
    }
    if (auto n = layoutValue(options, "layoutRankSpacing")) {
        setIn(sub, "flowchart", "rankSpacing", *n);
        setIn(sub, "sequence", "messageMargin", *n);
    }
    if (auto n = layoutValue(options, "layoutPadding")) {
        for (const char *section : {"flowchart", "class", "state", "mindmap", "block"})
            setIn(sub, section, "padding", *n);
        setIn(sub, "er", "entityPadding", *n);
        // The gantt top padding stays 20 above the common value: 15 gives 35.
        setIn(sub, "gantt", "topPadding", *n + 20);
    }
}

bool diagramIsSankey(const QString &code) {
    qsizetype i = 0;
    while (i < code.size() && code[i].isSpace())
        ++i;
    // Compares six characters after leading white space, in any case, so "  Sankey-beta" matches;
    // shorter text simply fails to match.
    return code.mid(i, 6).toLower() == QStringLiteral("sankey");
}

// Ignores both arguments and returns normally, with the notice as an info diagnostic rather than
// an error.
QCoro::Task<DiagramRenderResult> PlaceholderBackend::render(QString, std::optional<DiagramRenderOptions>) {
    DiagramRenderResult result;
    result.backend = name();
    result.diagnostics.push_back({DiagramDiagnosticLevel::info, kNotice});
    co_return result;
}

} // namespace zd
