#pragma once

#include "folivane/layout/quote_width.h"
#include "folivane/layout/stylesheet.h"

#include <QColor>
#include <QSet>
#include <QStringList>
#include <QString>

#include <optional>

namespace folivane {
class ParagraphNode;
}

namespace zd {

// What the editor body's stylesheet is made from: the editor's appearance settings.
struct EditorStyleSettings {
    double fontSize = 18;   // runtime body font size
    double lineHeight = 1.6; // body line-height factor
    QColor textColor = Qt::black;
    QColor paperColor = Qt::white;
    // Body font family and its fallback list (empty: the platform's default font).
    QString fontFamily;
    QStringList fontFamilyFallback;
    bool ligature = true;
    // Text colours set on runs are adapted to the (dark) paper.
    bool nightPaper = false;
    bool ruledPaper = false;
    // Height of one body row in px; none takes the font size times the line-height factor.
    std::optional<double> rowHeight;
    QSet<QString> lowerTitles; // known note titles, lower-cased
    std::optional<folivane::EdgeInsets> documentPadding;
};

// The font the body sets its text in, from the note's body-font level and the family the
// user chose (none or a default-family name: the app's own families): the family and fallback
// list of the body-font functions, less the app's families whose faces are missing (with none
// left the platform's default font sets the text), and the quotation-mark policy. The first
// call registers the app's font faces.
struct EditorBodyFont {
    QString family; // empty: the platform's default font
    QStringList fallback;
    folivane::QuotePolicy quotePolicy;
    bool operator==(const EditorBodyFont &) const = default;
};
EditorBodyFont resolveEditorBodyFont(std::optional<int> level, const std::optional<QString> &family);

// The body's stylesheet: block rules for paragraphs, quotes, code, table lines, formulas,
// horizontal rules, list items and tasks, and the inline styler for every span kind.
folivane::StylesheetPtr buildEditorStylesheet(const EditorStyleSettings &settings);
// The body paragraph's style with no inline styles: family, size, line height, colour, features.
folivane::TextStyle editorParagraphBaseStyle(const EditorStyleSettings &settings);

// Block tests the rules use.
bool paragraphLooksLikeCode(const folivane::ParagraphNode &node);
bool paragraphIsTableLine(const folivane::ParagraphNode &node);

// Style key of a block's box decoration (a `BlockDecoration`): a fill, corner radius and
// bottom border drawn behind the block.
inline const QString kBlockDecorationKey = QStringLiteral("decoration");

struct BlockDecoration {
    QColor fill = QColor(0, 0, 0, 0);
    double radius = 0;
    QColor bottomBorder = QColor(0, 0, 0, 0);
    double bottomBorderWidth = 0;
    bool operator==(const BlockDecoration &) const = default;
};

} // namespace zd

namespace zd {

// Builds the paragraphs that carry a box decoration (code, table lines, formulas, horizontal
// rules): the paragraph drawn over its decoration, which spans the block's padded box.
class DecoratedParagraphBuilder : public folivane::ComponentBuilder {
public:
    folivane::MutableComponentViewModelPtr createViewModel(const folivane::MutableDocument &document,
                                                           const std::shared_ptr<const folivane::DocumentNode> &node) const override;
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;
};

} // namespace zd
