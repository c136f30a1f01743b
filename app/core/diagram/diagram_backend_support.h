#pragma once
// The steps the image back ends share: colour parsing, the theme configuration the options ask
// for, the layout overrides, the sankey test; and the placeholder back end, last in the chain.
#include "core/diagram/diagram_render_types.h"
#include "core/diagram/diagram_themes.h"

#include <QColor>
#include <QString>

#include <optional>

namespace zd {

// "#" removed; 3 digits doubled; 6 digits get "FF" in front; read as hexadecimal ARGB; not a
// number: opaque white.
QColor diagramParseHexColor(const QString &text);

// The configuration of the options' theme ("modern" when absent; an unknown id gives "modern"
// without accent) in their paper, ink and accent colours.
MermaidRenderConfig diagramThemeConfig(const std::optional<DiagramRenderOptions> &options);

// Applies "layoutFontSize", "layoutNodeSpacing", "layoutRankSpacing" and "layoutPadding" of the
// options to copies of the theme variables and the sub-configuration. A value that is not a
// number throws std::invalid_argument.
void diagramApplyLayoutOverrides(const std::optional<DiagramRenderOptions> &options, OrderedMap<QString> &themeVariables,
                                 OrderedMap<DiagramSettings> &subConfig);

bool diagramIsSankey(const QString &code);

class PlaceholderBackend final : public DiagramRenderBackend {
public:
    static inline const QString kNotice = QStringLiteral("No diagram renderer available. Showing source code preview.");
    QString name() const override { return QStringLiteral("placeholder"); }
    QCoro::Task<bool> isAvailable() override { co_return true; }
    QCoro::Task<DiagramRenderResult> render(QString code, std::optional<DiagramRenderOptions> options) override;
};

} // namespace zd
