#pragma once
// The page layout of paged exports: paper, orientation, margins (inner = binding side),
// running header and footer, where the page number goes; the A4 preset, the margins that
// keep a minimum of content, and the resolution into the PDF writer's page format.
#include "export/models/page_setup.h"

#include <QSizeF>
#include <QString>

#include <optional>

namespace zd {

struct ExportTheme;

enum class PageNumberPosition { bottomCenter, bottomOuter, bottomInner, none };
QString pageNumberPositionName(PageNumberPosition position);

struct MarginSpec {
    double inner = 0;
    double top = 0;
    double outer = 0;
    double bottom = 0;

    struct Changes {
        std::optional<double> inner = std::nullopt;
        std::optional<double> top = std::nullopt;
        std::optional<double> outer = std::nullopt;
        std::optional<double> bottom = std::nullopt;
    };
    MarginSpec copyWith(const Changes &changes) const;
    QString toString() const;
    bool operator==(const MarginSpec &) const = default;
};

struct HeaderSpec {
    QString templateText = QStringLiteral("{title}");
    bool showOnFirstPage = false;
    double fontScale = 0.8;
    bool showSeparator = true;
    bool operator==(const HeaderSpec &) const = default;
};

struct FooterSpec {
    PageNumberPosition position = PageNumberPosition::bottomCenter;
    std::optional<QString> format;
    bool showTotal = false;
    double fontScale = 0.8;
    bool showSeparator = false;
    bool operator==(const FooterSpec &) const = default;
};

struct LayoutSpec {
    PaperSize paperSize = PaperSize::a4;
    PrintOrientation orientation = PrintOrientation::portrait;
    MarginSpec margins;
    std::optional<HeaderSpec> header;
    std::optional<FooterSpec> footer;
    PageNumberPosition pageNumberPosition = PageNumberPosition::bottomCenter;

    // Width and height of the paper, swapped for landscape.
    QSizeF pageSize() const;
    QString toString() const;
    bool operator==(const LayoutSpec &) const = default;
};

struct LayoutPresets {
    static const LayoutSpec &a4Standard();
};

struct PageFormat {
    double pageWidth = 0;
    double pageHeight = 0;
    double marginTop = 0;
    double marginBottom = 0;
    double marginLeft = 0;
    double marginRight = 0;
    bool operator==(const PageFormat &) const = default;
};

struct ResolvedLayout {
    QSizeF contentSize;
    PageFormat pageFormat;
};

struct MarginCalculator {
    static constexpr double kMinContentWidth = 300;
    static constexpr double kMinContentHeight = 400;
    static constexpr double kMinMargin = 18;
    static MarginSpec ensureMinimumContent(PaperSize paper, const MarginSpec &margins, PrintOrientation orientation);
    static double optimalFontSize(double contentWidth, double largest, double smallest);
};

struct PageLayoutEngine {
    // The theme takes no part: the result depends on the layout asked for alone.
    static ResolvedLayout resolve(const LayoutSpec &spec, const ExportTheme &theme);
};

} // namespace zd
