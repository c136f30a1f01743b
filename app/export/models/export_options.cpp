/*
 * Turns export option values into display names, file extensions, changed copies and JSON. Each
 * copyWith starts from a full copy of its object and overlays the entries present in Changes, so a
 * field with no entry there keeps its value unless the method sets it itself. The toJson methods
 * write enums as text, so reordering an enum leaves the output unchanged, and
 * ExportOptions::toJson nests the objects of the format sets under their own keys. Nothing here
 * keeps state or alters the object it is called on.
 */
#include "export/models/export_options.h"

#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Overwrites the field just when the change holds a value; a present false or empty text still
// counts as a change. T is deduced from both arguments, so a field that is itself optional cannot
// be passed here: the two deductions would conflict. The copyWith methods assign such fields by
// hand.
template <typename T> void take(T &field, const std::optional<T> &change) {
    if (change)
        field = *change;
}

} // namespace

// There is no default label, so a compiler that warns about unhandled enumerators can point here
// when a format is added. A value outside the enum ends in the empty string.
QString exportFormatDisplayName(ExportFormat format) {
    switch (format) {
    case ExportFormat::markdownFolder: return QStringLiteral("Markdown Folder");
    case ExportFormat::markdownZip: return QStringLiteral("Markdown ZIP");
    case ExportFormat::pdf: return QStringLiteral("PDF");
    case ExportFormat::html: return QStringLiteral("HTML");
    case ExportFormat::doc: return QStringLiteral("Word Document");
    case ExportFormat::latex: return QStringLiteral("LaTeX");
    case ExportFormat::notesPackage: return QStringLiteral("Notes Package");
    }
    return {};
}

// The dot is part of the result, so it can be appended to a base name as it stands.
QString exportFormatExtension(ExportFormat format) {
    switch (format) {
    case ExportFormat::markdownFolder: return QStringLiteral(".md");
    case ExportFormat::markdownZip: return QStringLiteral(".zip");
    case ExportFormat::pdf: return QStringLiteral(".pdf");
    case ExportFormat::html: return QStringLiteral(".html");
    case ExportFormat::doc: return QStringLiteral(".docx");
    case ExportFormat::latex: return QStringLiteral(".tex");
    case ExportFormat::notesPackage: return QStringLiteral(".qxn");
    }
    return {};
}

// These texts become the listBreakBehavior value in the PDF options' JSON, so changing one changes
// that output.
QString listBreakBehaviorName(ListBreakBehavior b) {
    switch (b) {
    case ListBreakBehavior::headingOnly: return QStringLiteral("headingOnly");
    case ListBreakBehavior::blockLevelOnly: return QStringLiteral("blockLevelOnly");
    case ListBreakBehavior::anyNonList: return QStringLiteral("anyNonList");
    }
    return {};
}

QString imageStrategyName(ImageStrategy s) {
    switch (s) {
    case ImageStrategy::link: return QStringLiteral("link");
    case ImageStrategy::copy: return QStringLiteral("copy");
    case ImageStrategy::embed: return QStringLiteral("embed");
    }
    return {};
}

PdfExportOptions PdfExportOptions::copyWith(const Changes &c) const {
    PdfExportOptions o = *this;
    take(o.paperSize, c.paperSize);
    take(o.orientation, c.orientation);
    take(o.margin, c.margin);
    if (c.customMargins)
        o.customMargins = c.customMargins;
    // Tested after the new margins are applied, so a change that carries both margins and the
    // clear flag ends with no custom margins.
    if (c.clearCustomMargins)
        o.customMargins.reset();
    take(o.showHeader, c.showHeader);
    take(o.showHeaderOnFirstPage, c.showHeaderOnFirstPage);
    take(o.showMetadata, c.showMetadata);
    take(o.pageBreakBetweenNotes, c.pageBreakBetweenNotes);
    take(o.orderedListStyle, c.orderedListStyle);
    take(o.listBreakBehavior, c.listBreakBehavior);
    return o;
}

Json PdfExportOptions::toJson() const {
    Json j = Json::object();
    j["paperSize"] = toStd(paperSizeName(paperSize));
    j["orientation"] = toStd(printOrientationName(orientation));
    j["margin"] = toStd(printMarginName(margin));
    // Without custom margins the key is left out, not written as null, so a reader has to test for
    // its presence.
    if (customMargins)
        j["customMargins"] = customMargins->toJson();
    j["showHeader"] = showHeader;
    j["showHeaderOnFirstPage"] = showHeaderOnFirstPage;
    j["showFooter"] = showFooter;
    j["showMetadata"] = showMetadata;
    j["pageBreakBetweenNotes"] = pageBreakBetweenNotes;
    j["orderedListStyle"] = toStd(orderedListStyle);
    j["listBreakBehavior"] = toStd(listBreakBehaviorName(listBreakBehavior));
    return j;
}

WordExportOptions WordExportOptions::copyWith(const Changes &c) const {
    WordExportOptions o = *this;
    take(o.paperSize, c.paperSize);
    take(o.orientation, c.orientation);
    take(o.margin, c.margin);
    if (c.customMargins)
        o.customMargins = c.customMargins;
    // Clearing wins over margins set in the same change, as in the PDF options.
    if (c.clearCustomMargins)
        o.customMargins.reset();
    take(o.showMetadata, c.showMetadata);
    take(o.mapHeadingStyles, c.mapHeadingStyles);
    return o;
}

// The preset in margin stays stored while custom margins are in force. With margin standard and
// custom margins set, this returns the custom ones; after a copyWith that clears them it returns
// those of standard again.
PageMargins WordExportOptions::effectiveMargins() const {
    return customMargins ? *customMargins : PageMargins::fromPrintMargin(margin);
}

Json WordExportOptions::toJson() const {
    Json j = Json::object();
    j["paperSize"] = toStd(paperSizeName(paperSize));
    j["orientation"] = toStd(printOrientationName(orientation));
    j["margin"] = toStd(printMarginName(margin));
    if (customMargins)
        j["customMargins"] = customMargins->toJson();
    j["showMetadata"] = showMetadata;
    j["mapHeadingStyles"] = mapHeadingStyles;
    return j;
}

HtmlExportOptions HtmlExportOptions::copyWith(const Changes &c) const {
    HtmlExportOptions o = *this;
    take(o.mode, c.mode);
    take(o.embedFonts, c.embedFonts);
    take(o.showMetadata, c.showMetadata);
    // HtmlTheme has a single value, so this loses nothing. A second theme would need an entry in
    // Changes here and a real lookup in toJson, which writes a fixed text.
    o.theme = HtmlTheme::system;
    return o;
}

Json HtmlExportOptions::toJson() const {
    Json j = Json::object();
    j["mode"] = mode == HtmlOutputMode::folder ? "folder" : "singleFile";
    j["theme"] = "system";
    j["embedFonts"] = embedFonts;
    j["showMetadata"] = showMetadata;
    // Both branches are wrapped in Json because a string and nullptr have no common type for the
    // conditional. Unlike customMargins in the other sets, a missing style sheet is written as an
    // explicit null.
    j["customCss"] = customCss ? Json(toStd(*customCss)) : Json(nullptr);
    return j;
}

MarkdownExportOptions MarkdownExportOptions::copyWith(const Changes &c) const {
    MarkdownExportOptions o = *this;
    take(o.includeFrontmatter, c.includeFrontmatter);
    take(o.imageStrategy, c.imageStrategy);
    take(o.preserveWikilinks, c.preserveWikilinks);
    return o;
}

Json MarkdownExportOptions::toJson() const {
    Json j = Json::object();
    j["includeFrontmatter"] = includeFrontmatter;
    j["imageStrategy"] = toStd(imageStrategyName(imageStrategy));
    j["preserveWikilinks"] = preserveWikilinks;
    return j;
}

ExportOptions ExportOptions::copyWith(const Changes &c) const {
    ExportOptions o = *this;
    take(o.pdf, c.pdf);
    take(o.html, c.html);
    take(o.word, c.word);
    take(o.markdown, c.markdown);
    take(o.compressAsZip, c.compressAsZip);
    take(o.colorMode, c.colorMode);
    // These fields are optional themselves, and an absent change means keep. A copy can therefore
    // replace a color or the indent setting but not return it to none.
    if (c.paperColorHex)
        o.paperColorHex = c.paperColorHex;
    if (c.inkColorHex)
        o.inkColorHex = c.inkColorHex;
    if (c.editorFirstLineIndent)
        o.editorFirstLineIndent = c.editorFirstLineIndent;
    take(o.includePageInk, c.includePageInk);
    o.includeImages = true;
    o.includeAttachments = true;
    return o;
}

// Carries the nested sets and the four flags for images, attachments, zip and page ink. Color
// mode, colors and the editor values are not written, so two unequal option objects can give the
// same JSON; use operator== to compare them.
Json ExportOptions::toJson() const {
    Json j = Json::object();
    j["pdf"] = pdf.toJson();
    j["html"] = html.toJson();
    j["word"] = word.toJson();
    j["markdown"] = markdown.toJson();
    j["includeImages"] = includeImages;
    j["includeAttachments"] = includeAttachments;
    j["compressAsZip"] = compressAsZip;
    j["includePageInk"] = includePageInk;
    return j;
}

} // namespace zd
