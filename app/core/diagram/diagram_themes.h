#pragma once
// The five diagram themes: each turns the page's paper and ink colours (and, for "custom", an
// accent colour) into one complete configuration for the Mermaid renderer.
#include <QColor>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zd {

// A small insertion-ordered map; setting an existing key replaces its value in place.
template <typename V> class OrderedMap {
public:
    void set(const QString &key, V value) {
        for (auto &entry : m_entries)
            if (entry.first == key) {
                entry.second = std::move(value);
                return;
            }
        m_entries.emplace_back(key, std::move(value));
    }
    const V *find(const QString &key) const {
        for (const auto &entry : m_entries)
            if (entry.first == key)
                return &entry.second;
        return nullptr;
    }
    bool contains(const QString &key) const { return find(key) != nullptr; }
    const std::vector<std::pair<QString, V>> &entries() const { return m_entries; }
    int size() const { return int(m_entries.size()); }
    bool operator==(const OrderedMap &) const = default;

private:
    std::vector<std::pair<QString, V>> m_entries;
};

using DiagramSettings = OrderedMap<QVariant>;

struct DomPatch {
    QString s;
    OrderedMap<QString> a;
    std::optional<QString> t;
    bool operator==(const DomPatch &) const = default;
};

struct MermaidRenderConfig {
    OrderedMap<QString> themeVariables;
    QString themeCSS;
    OrderedMap<DiagramSettings> subConfig;
    std::vector<DomPatch> domPatches;
    std::optional<QString> effectiveBackground;

    // The explicit background, else the "background" variable, else "#ffffff".
    QString background() const;
    // Compact JSON: "themeVariables", "themeCSS", "subConfig", "domPatches", "effectiveBackground".
    QByteArray toJson() const;
    bool operator==(const MermaidRenderConfig &) const = default;
};

using DiagramThemeBuilder =
    std::function<MermaidRenderConfig(const QColor &paper, const QColor &ink, const std::optional<QColor> &accent)>;

struct DiagramTheme {
    QString id;
    char32_t icon = 0;
    DiagramThemeBuilder builder;

    MermaidRenderConfig buildConfig(const QColor &paper, const QColor &ink,
                                    const std::optional<QColor> &accentColor = std::nullopt) const {
        return builder(paper, ink, accentColor);
    }
};

// "modern", "minimal", "blueprint", "pastel", "custom", in menu order.
const std::vector<DiagramTheme> &diagramThemes();
const DiagramTheme *getDiagramThemeById(const QString &id);
// The theme's label in the interface language ("zh", "de"; anything else English); an unknown
// id is shown as itself.
QString diagramThemeLabel(const QString &id, const QString &localeName);

namespace diagram_colors {
// Ink luma above 0.5: a dark page.
bool isDark(const QColor &ink);
struct Hsl {
    double h = 0, l = 0, s = 0;
};
Hsl rgbToHsl(const QColor &color);
QColor hslToColor(double h, double s, double l);
QColor surfaceTier(const QColor &base, const QColor &ink, int k);
QString hex(const QColor &color);
QString rgba(const QColor &color, double alpha);
} // namespace diagram_colors

} // namespace zd
