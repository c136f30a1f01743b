/*
 * Declares the plain value types that carry a caller's choices into an export. Each option set
 * pairs its fields with a nested Changes struct, in which an absent entry means keep the current
 * value. A caller starts from the defaults given here, derives variants through copyWith, and can
 * compare two sets or turn one into JSON. ExportOptions gathers the sets, so one object describes
 * a run whichever format is chosen.
 */
#pragma once
// What an export run writes and how: the formats, the option sets of each format and the
// options all formats share. Values are immutable; copyWith makes changed copies.
#include "export/models/page_setup.h"
#include "utils/json_util.h"

#include <QString>

#include <optional>

namespace zd {

// A new format needs a case in both functions below; without one they return the empty string for
// it.
enum class ExportFormat { markdownFolder, markdownZip, pdf, html, doc, latex, notesPackage };
QString exportFormatDisplayName(ExportFormat format);
// ".md", ".zip", ".pdf", ".html", ".docx", ".tex", ".qxn".
QString exportFormatExtension(ExportFormat format);

enum class ExportColorMode { standard, asEditor };
// The enumerators are turned into text by listBreakBehaviorName, which needs a case for each new
// one.
enum class ListBreakBehavior { headingOnly, blockLevelOnly, anyNonList };
QString listBreakBehaviorName(ListBreakBehavior behavior);
enum class HtmlOutputMode { singleFile, folder };
enum class HtmlTheme { system };
// A new strategy needs a case in imageStrategyName, or the Markdown options' JSON carries an empty
// text for it.
enum class ImageStrategy { link, copy, embed };
QString imageStrategyName(ImageStrategy strategy);

struct PdfExportOptions {
    PaperSize paperSize = PaperSize::a4;
    PrintOrientation orientation = PrintOrientation::portrait;
    PrintMargin margin = PrintMargin::standard;
    std::optional<PageMargins> customMargins;
    bool showHeader = true;
    bool showHeaderOnFirstPage = false;
    bool showFooter = true;
    bool showMetadata = true;
    bool pageBreakBetweenNotes = true;
    // Free text, not an enum: copyWith and toJson pass it on without checking it.
    QString orderedListStyle = QStringLiteral("simple");
    ListBreakBehavior listBreakBehavior = ListBreakBehavior::headingOnly;

    // Every member has a default, so a caller can name just what changes, as in copyWith({.margin
    // = m, .showHeader = false}). Designated initializers must follow the declaration order, so
    // moving a member here can break callers.
    struct Changes {
        std::optional<PaperSize> paperSize = std::nullopt;
        std::optional<PrintOrientation> orientation = std::nullopt;
        std::optional<PrintMargin> margin = std::nullopt;
        std::optional<PageMargins> customMargins = std::nullopt;
        std::optional<bool> showHeader = std::nullopt;
        std::optional<bool> showHeaderOnFirstPage = std::nullopt;
        std::optional<bool> showMetadata = std::nullopt;
        std::optional<bool> pageBreakBetweenNotes = std::nullopt;
        std::optional<QString> orderedListStyle = std::nullopt;
        std::optional<ListBreakBehavior> listBreakBehavior = std::nullopt;
        // Needed because an absent customMargins already means keep; without this flag a copy
        // could not go back to the preset.
        bool clearCustomMargins = false;
    };
    PdfExportOptions copyWith(const Changes &c) const;
    Json toJson() const;
    // The defaulted comparison covers each field, so a new field joins it by itself but its type
    // must be comparable too.
    bool operator==(const PdfExportOptions &) const = default;
};

struct WordExportOptions {
    PaperSize paperSize = PaperSize::a4;
    PrintOrientation orientation = PrintOrientation::portrait;
    PrintMargin margin = PrintMargin::standard;
    // When present, these take precedence over margin in effectiveMargins.
    std::optional<PageMargins> customMargins;
    bool showMetadata = true;
    bool mapHeadingStyles = true;

    struct Changes {
        std::optional<PaperSize> paperSize = std::nullopt;
        std::optional<PrintOrientation> orientation = std::nullopt;
        std::optional<PrintMargin> margin = std::nullopt;
        std::optional<PageMargins> customMargins = std::nullopt;
        std::optional<bool> showMetadata = std::nullopt;
        std::optional<bool> mapHeadingStyles = std::nullopt;
        // The separate flag tells "remove the custom margins" apart from "leave them alone", which
        // the absent optional stands for.
        bool clearCustomMargins = false;
    };
    WordExportOptions copyWith(const Changes &c) const;
    // The custom margins, else all four sides of the preset's points in millimetres.
    PageMargins effectiveMargins() const;
    Json toJson() const;
    bool operator==(const WordExportOptions &) const = default;
};

struct HtmlExportOptions {
    HtmlOutputMode mode = HtmlOutputMode::singleFile;
    HtmlTheme theme = HtmlTheme::system;
    bool embedFonts = false;
    bool showMetadata = true;
    std::optional<QString> customCss;

    // Holds no entry for customCss, so a copy carries over the style sheet of its source.
    struct Changes {
        std::optional<HtmlOutputMode> mode = std::nullopt;
        std::optional<bool> embedFonts = std::nullopt;
        std::optional<bool> showMetadata = std::nullopt;
    };
    HtmlExportOptions copyWith(const Changes &c) const;
    Json toJson() const;
    bool operator==(const HtmlExportOptions &) const = default;
};

struct MarkdownExportOptions {
    bool includeFrontmatter = true;
    ImageStrategy imageStrategy = ImageStrategy::link;
    bool preserveWikilinks = true;

    struct Changes {
        std::optional<bool> includeFrontmatter = std::nullopt;
        std::optional<ImageStrategy> imageStrategy = std::nullopt;
        std::optional<bool> preserveWikilinks = std::nullopt;
    };
    MarkdownExportOptions copyWith(const Changes &c) const;
    Json toJson() const;
    bool operator==(const MarkdownExportOptions &) const = default;
};

// The font family, font size, line height and decoration scale below have no entry in Changes.
// They are set on the object directly, and copies then carry them along.
struct ExportOptions {
    PdfExportOptions pdf;
    HtmlExportOptions html;
    WordExportOptions word;
    MarkdownExportOptions markdown;
    bool includeImages = true;
    bool includeAttachments = true;
    bool compressAsZip = false;
    ExportColorMode colorMode = ExportColorMode::standard;
    std::optional<QString> paperColorHex;
    std::optional<QString> inkColorHex;
    std::optional<QString> editorFontFamily;
    std::optional<double> editorFontSize;
    std::optional<double> editorLineHeight;
    std::optional<bool> editorFirstLineIndent;
    std::optional<double> decorationFontScale;
    bool includePageInk = false;

    // An entry for a format set replaces that whole set; its fields are not merged. To change one
    // PDF field, build the new set from the current one: o.copyWith({.pdf =
    // o.pdf.copyWith({.showHeader = false})}). Passing a fresh PdfExportOptions instead would
    // reset the other PDF fields to their defaults.
    struct Changes {
        std::optional<PdfExportOptions> pdf = std::nullopt;
        std::optional<HtmlExportOptions> html = std::nullopt;
        std::optional<WordExportOptions> word = std::nullopt;
        std::optional<MarkdownExportOptions> markdown = std::nullopt;
        std::optional<bool> compressAsZip = std::nullopt;
        std::optional<ExportColorMode> colorMode = std::nullopt;
        std::optional<QString> paperColorHex = std::nullopt;
        std::optional<QString> inkColorHex = std::nullopt;
        std::optional<bool> editorFirstLineIndent = std::nullopt;
        std::optional<bool> includePageInk = std::nullopt;
    };
    // Images and attachments are always included in the copy.
    ExportOptions copyWith(const Changes &c) const;
    Json toJson() const;
    bool operator==(const ExportOptions &) const = default;
};

} // namespace zd
