/*
 * Describes the paper sizes and orientations offered for printing, picks a default paper from a
 * locale, and derives page geometry from the chosen settings. Page and content sizes are in
 * points, while margins are stored in millimetres and converted where the two meet.
 * `effectiveMargins` is the one place that decides between custom and named margins, and both
 * `contentSize` and `pageLayout` build on it. Settings are written to JSON by name and read back
 * field by field against a fallback.
 */
#include "export/print/print_settings.h"

#include "l10n/localization_scope.h"

#include <QMarginsF>
#include <QPageSize>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <cmath>

namespace zd {

namespace {

// One inch is 72 points or 25.4 mm, so a margin of 12.7 mm becomes 36 points.
constexpr double kMmToPt = 72.0 / 25.4;

} // namespace

int paperSizeIndex(PaperSize size) { return int(size); }

QString paperSizeLabel(PaperSize size) {
    switch (size) {
    case PaperSize::a4: return QStringLiteral("A4");
    case PaperSize::letter: return QStringLiteral("Letter");
    case PaperSize::legal: return QStringLiteral("Legal");
    case PaperSize::a5: return QStringLiteral("A5");
    }
    // Reached only by a value outside the enumerators, such as one cast from a number.
    return QStringLiteral("A4");
}

QString paperSizeDescription(PaperSize size) {
    switch (size) {
    case PaperSize::a4: return QStringLiteral("210\u00D7297mm");
    case PaperSize::letter: return QStringLiteral("8.5\u00D711\"");
    case PaperSize::legal: return QStringLiteral("8.5\u00D714\"");
    case PaperSize::a5: return QStringLiteral("148\u00D7210mm");
    }
    return QString();
}

QString paperSizeDisplayText(PaperSize size) {
    return paperSizeLabel(size) + QStringLiteral(" (") + paperSizeDescription(size) + QLatin1Char(')');
}

QString paperSizeText(PaperSize size) { return QStringLiteral("PaperSize.") + paperSizeName(size); }
double paperSizeWidth(PaperSize size) { return paperSizePoints(size).width(); }
double paperSizeHeight(PaperSize size) { return paperSizePoints(size).height(); }
QSizeF paperSizeLandscapePoints(PaperSize size) { return paperSizePoints(size).transposed(); }

QString localeCountryCode(const QString &localeName) {
    // Drop an encoding or modifier ("en_US.UTF-8", "de_DE@euro"), then read the parts after
    // the language: a four-letter script is skipped, the first two-letter or three-digit
    // part is the country.
    QString name = localeName.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    // Both separators are accepted, and empty parts are dropped, so "en-US" and "en__US" read the
    // same.
    const QStringList parts = name.split(QRegularExpression(QStringLiteral("[_-]")), Qt::SkipEmptyParts);
    static const QRegularExpression country(QStringLiteral("^(?:[A-Za-z]{2}|[0-9]{3})$"));
    // Counting starts after the language, which as a two-letter part would itself match. In
    // "zh_Hant_TW" the loop passes over "Hant" and returns "TW".
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (!country.match(parts[i]).hasMatch())
            continue;
        const QString code = parts[i].toUpper();
        // Withdrawn country codes are mapped to their successors, so "de_DD" gives "DE".
        static const std::pair<const char *, const char *> retired[] = {
            {"BU", "MM"}, {"DD", "DE"}, {"FX", "FR"}, {"TP", "TL"}, {"YD", "YE"}, {"ZR", "CD"}};
        for (const auto &[old, now] : retired)
            if (code == QLatin1String(old))
                return QString::fromLatin1(now);
        return code;
    }
    return QString();
}

// A locale without a country part, such as "en", falls to A4 like every country other than the two
// named here.
PaperSize paperSizeDefaultForLocale(const QString &localeName) {
    const QString country = localeCountryCode(localeName);
    return country == QLatin1String("US") || country == QLatin1String("CA") ? PaperSize::letter : PaperSize::a4;
}

QString printOrientationText(PrintOrientation orientation) {
    return QStringLiteral("PrintOrientation.") + printOrientationName(orientation);
}

QString printOrientationLocalizedLabel(PrintOrientation orientation) {
    (void)S::current(); // raises while no translations are loaded
    if (orientation == PrintOrientation::portrait)
        return S::current().export_portrait();
    return S::current().export_landscape();
}

QSizeF PrintSettings::pageSize() const {
    return m_orientation == PrintOrientation::portrait ? paperSizePoints(m_paperSize)
                                                       : paperSizeLandscapePoints(m_paperSize);
}

PageMargins PrintSettings::effectiveMargins() const {
    // Custom margins win whenever they are set; the named margin is kept but has no effect until
    // they are cleared.
    return m_customMargins ? *m_customMargins : PageMargins::fromPrintMargin(m_margin);
}

QSizeF PrintSettings::contentSize() const {
    const QSizeF page = pageSize();
    const PageMargins m = effectiveMargins();
    // A page 600 points wide with 25.4 mm on both sides leaves 600 - 144 = 456. Nothing is
    // clamped, so large margins give zero or negative sizes, which `pageLayout` checks for.
    return {page.width() - (m.left + m.right) * kMmToPt, page.height() - (m.top + m.bottom) * kMmToPt};
}

PrintSettings PrintSettings::copyWith(const Changes &c) const {
    // Custom margins can only be kept or cleared here, not replaced. Changing `margin` on settings
    // that have them shows no effect unless `clearCustomMargins` is set as well.
    return PrintSettings(c.paperSize.value_or(m_paperSize), c.orientation.value_or(m_orientation),
                         c.margin.value_or(m_margin), c.clearCustomMargins ? std::nullopt : m_customMargins);
}

QPageLayout PrintSettings::pageLayout() const {
    // The paper as the named size it is, turned by the orientation: a printer (and its dialog)
    // then lays a landscape sheet sideways instead of taking it for a portrait one.
    QPageSize::PageSizeId id = QPageSize::A4;
    switch (m_paperSize) {
    case PaperSize::a4: id = QPageSize::A4; break;
    case PaperSize::letter: id = QPageSize::Letter; break;
    case PaperSize::legal: id = QPageSize::Legal; break;
    case PaperSize::a5: id = QPageSize::A5; break;
    }
    const QPageSize size(id);
    const QPageLayout::Orientation orientation =
        m_orientation == PrintOrientation::landscape ? QPageLayout::Landscape : QPageLayout::Portrait;
    const PageMargins m = effectiveMargins();
    // Margins the page cannot hold are given as zero: the writer would refuse the layout.
    QMarginsF margins(m.left * kMmToPt, m.top * kMmToPt, m.right * kMmToPt, m.bottom * kMmToPt);
    if (contentSize().width() <= 0 || contentSize().height() <= 0)
        margins = QMarginsF();
    // The layout starts with zero margins in points, the unit of the values set below. In standard
    // mode `setMargins` rejects margins out of range and leaves the earlier ones, which here are
    // zero.
    QPageLayout layout(size, orientation, QMarginsF(), QPageLayout::Point);
    layout.setMode(QPageLayout::StandardMode);
    layout.setMargins(margins);
    return layout;
}

Json PrintSettings::toJson() const {
    Json j = Json::object();
    j["paperSize"] = toStd(paperSizeName(m_paperSize));
    j["orientation"] = toStd(printOrientationName(m_orientation));
    j["margin"] = toStd(printMarginName(m_margin));
    // The key is written only when custom margins exist, and `fromJson` reads its absence as none.
    if (m_customMargins)
        j["customMargins"] = m_customMargins->toJson();
    return j;
}

PrintSettings PrintSettings::fromJson(const Json &json, const PrintSettings &fallback) {
    if (!json.is_object())
        return fallback;
    // A missing entry and one that is not a string both give a null string, so a wrongly typed
    // field does not raise.
    auto name = [&json](const char *key) -> QString {
        const auto it = json.find(key);
        return it != json.end() && it->is_string() ? fromStd(it->get<std::string>()) : QString();
    };
    const PaperSize paper = paperSizeFromName(name("paperSize")).value_or(fallback.paperSize());
    const PrintOrientation orientation = printOrientationFromName(name("orientation")).value_or(fallback.orientation());
    const PrintMargin margin = printMarginFromName(name("margin")).value_or(fallback.margin());
    // Unlike the three named fields, custom margins are not taken from `fallback`: without the key
    // the result has none.
    std::optional<PageMargins> custom;
    if (const auto it = json.find("customMargins"); it != json.end() && !it->is_null()) {
        custom = PageMargins::fromJson(*it);
        // One NaN, infinite or negative side drops all four, and the named margin then applies;
        // zero is allowed.
        const auto sane = [](double v) { return std::isfinite(v) && v >= 0; };
        if (custom && !(sane(custom->top) && sane(custom->right) && sane(custom->bottom) && sane(custom->left)))
            custom.reset();
    }
    return PrintSettings(paper, orientation, margin, custom);
}

} // namespace zd
