#pragma once
// The page geometry that printing and the paged exports share: a paper size, an orientation
// and a margin preset or custom margins, with the page size and printable area they give.
// Lengths are points (1/72 inch) except margins, which are millimetres.
#include "export/models/page_setup.h"
#include "utils/json_util.h"

#include <QPageLayout>
#include <QSizeF>
#include <QString>

#include <optional>

namespace zd {

// Index of every paper size in the order every list shows them (A4, Letter, Legal, A5).
int paperSizeIndex(PaperSize size);
// "A4", "Letter", "Legal", "A5": the same in every language.
QString paperSizeLabel(PaperSize size);
// "210×297mm", "8.5×11\"", "8.5×14\"", "148×210mm".
QString paperSizeDescription(PaperSize size);
// The label followed by the description in parentheses, as the export panel lists a size.
QString paperSizeDisplayText(PaperSize size);
// "PaperSize.a4" and so on.
QString paperSizeText(PaperSize size);
double paperSizeWidth(PaperSize size);
double paperSizeHeight(PaperSize size);
// (height, width) of the paper.
QSizeF paperSizeLandscapePoints(PaperSize size);
// Letter for the United States and Canada, A4 for every other country and for a locale
// that names none. `localeName` is a language, optionally a script, and optionally a country
// ("en_US", "fr-CA", "zh_Hans_CN", "de", "en_US.UTF-8"); retired country codes count as
// their successors (BU as MM, DD as DE, ...).
PaperSize paperSizeDefaultForLocale(const QString &localeName);
// The country part of such a name, upper-cased and with retired codes replaced; empty when
// the name has none.
QString localeCountryCode(const QString &localeName);

// "PrintOrientation.portrait" or "PrintOrientation.landscape".
QString printOrientationText(PrintOrientation orientation);
// The orientation's name in the current interface language; raises the translations' error
// while none are loaded.
QString printOrientationLocalizedLabel(PrintOrientation orientation);

class PrintSettings {
public:
    PrintSettings(PaperSize paperSize, PrintOrientation orientation, PrintMargin margin,
                  std::optional<PageMargins> customMargins)
        : m_paperSize(paperSize), m_orientation(orientation), m_margin(margin), m_customMargins(customMargins) {}

    PaperSize paperSize() const { return m_paperSize; }
    PrintOrientation orientation() const { return m_orientation; }
    PrintMargin margin() const { return m_margin; }
    const std::optional<PageMargins> &customMargins() const { return m_customMargins; }

    // The paper turned for the orientation, in points.
    QSizeF pageSize() const;
    // The page size less the margins; not clamped, so margins wider than the page give a
    // negative size.
    QSizeF contentSize() const;
    // The custom margins, else all four sides of the preset in millimetres.
    PageMargins effectiveMargins() const;

    struct Changes {
        std::optional<PaperSize> paperSize = std::nullopt;
        std::optional<PrintOrientation> orientation = std::nullopt;
        std::optional<PrintMargin> margin = std::nullopt;
        bool clearCustomMargins = false;
    };
    PrintSettings copyWith(const Changes &changes) const;

    // The page of a printer or PDF writer: the named paper size (whole points, so A4 is
    // 595 × 842) in the settings' orientation, and the effective margins.
    QPageLayout pageLayout() const;

    // {"paperSize", "orientation", "margin"[, "customMargins"]} with the names as stored forms.
    Json toJson() const;
    // A stored record read back; an unknown or missing field takes `fallback`'s value, and
    // custom margins that are not four finite non-negative millimetre values are dropped.
    static PrintSettings fromJson(const Json &json, const PrintSettings &fallback);

    bool operator==(const PrintSettings &) const = default;

private:
    PaperSize m_paperSize;
    PrintOrientation m_orientation;
    PrintMargin m_margin;
    std::optional<PageMargins> m_customMargins;
};

} // namespace zd
