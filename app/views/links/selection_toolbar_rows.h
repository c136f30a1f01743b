#pragma once
// The rows of the floating format toolbar for text and mixed selections: the formatting
// buttons, the highlight and text colour buttons with their colour panels, the alignment and
// AI writing panels, the "More" toggle and the delete action. The rows hold no document
// logic: every button runs a command of `SelectionToolbarCommands`, which the editor
// implements. The button, swatch and colour-panel builders serve the editor's other menus too.
#include "core/clipboard/editor_colors.h"
#include "core/editor/block_selection.h"
#include "core/editor/editor_formatting.h"

#include <QColor>
#include <QString>
#include <QToolButton>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace zd {

class SelectionToolbarController;

// What the toolbar's buttons do to the editor they float over.
class SelectionToolbarCommands {
public:
    virtual ~SelectionToolbarCommands() = default;
    virtual void bold() = 0;
    virtual void italic() = 0;
    virtual void underline() = 0;
    virtual void strikethrough() = 0;
    virtual void clearFormatting() = 0;
    // Six hex digits without "#"; none removes that kind of colour from the selection.
    virtual void highlight(const std::optional<QString> &hex) = 0;
    virtual void textColor(const std::optional<QString> &hex) = 0;
    // The selection's relative font size (1.0 removes it).
    virtual void fontSize(double scale) = 0;
    virtual void link() = 0;
    virtual void copy() = 0;
    virtual void cut() = 0;
    virtual void paste() = 0;
    virtual void pasteAsPlainText() = 0;
    virtual void selectAll() = 0;
    // "left", "center", "right" or "justify" for the selected paragraphs.
    virtual void setAlign(const QString &align) = 0;
    // Deletes the selection; with nothing deletable tells the user so.
    virtual void deleteSelection() = 0;
    // continueWriting, rewrite, translate, summarize, explain or custom.
    virtual void aiWriting(const QString &action) = 0;
    // The selected blocks side by side in a section of two or three columns.
    virtual void putInSection() {}
    virtual void sideBySideTwoColumns() {}
    virtual void sideBySideThreeColumns() {}
};

// What one build of the rows reads.
struct SelectionToolbarRowsInput {
    SelectionKind kind = SelectionKind::text;
    WysActiveFormatting active;
    ActiveInlineStyles styles;
    // The alignment of the selected paragraphs; none when they differ or there is none.
    std::optional<QString> align;
    // The editor's body font size and the heading factor of the selection's block.
    double bodyFontSize = 16;
    double headingFactor = 1;
    // The AI service has a provider and the note has no password of its own.
    bool aiWriting = false;
    // The window is narrower than 500: the second row also selects all and pastes plain text.
    bool narrowWindow = false;
    // Sections are on and at least two selected blocks can go into one: the first row offers
    // "Put in Section" (a text selection's "Link" moves to the second row), and a mixed
    // selection's the side-by-side sections too.
    bool canMakeSection = false;
    // For the colour names ("zh…", "de…", else English).
    QString localeName;
    // Buttons other tools put at the start of the first text row, each made for the row
    // with the ink colour (the format painter's).
    std::vector<std::function<QWidget *(QWidget *row, const QColor &ink)>> leading;
};

// The toolbar's rows; null for a kind without any (block selections have their own row).
// `commands` stays alive as long as the buttons do.
QWidget *buildSelectionToolbarRows(const SelectionToolbarRowsInput &input, SelectionToolbarController &bar,
                                   EditorColorState &colors, std::shared_ptr<SelectionToolbarCommands> commands,
                                   const QColor &ink, const QColor &surface);

// ---- building blocks

struct ToolbarButtonStyle {
    bool active = false;
    bool filled = false;
    std::optional<QColor> iconColor;
};
// An 18-px icon button of at least 36 x 36 that never takes the keyboard; a button without
// an action is drawn faint and does nothing.
QToolButton *toolbarIconButton(QWidget *parent, char32_t icon, const QString &tooltip, const QColor &ink,
                               std::function<void()> onTap, const ToolbarButtonStyle &style = {});
// The highlight and text colour button: its icon over a bar of the colour (transparent
// without one, or with a colour text that is not hexadecimal).
QToolButton *colorBarButton(QWidget *parent, bool active, const std::optional<QString> &hex, char32_t icon,
                            const QColor &ink, std::function<void()> onTap, const QString &tooltip);
// A round swatch of a colour (six hex digits); an active one is ringed and ticked.
QToolButton *colorSwatchButton(QWidget *parent, const QString &hex, const QString &label, bool active,
                               const QColor &ink, const QColor &surface, std::function<void()> onTap);
// The square that removes the colour.
QToolButton *colorClearButton(QWidget *parent, const QString &tooltip, const QColor &ink, const QColor &surface,
                              std::function<void()> onTap);
// The name a recent colour shows: its palette name in the interface language, else its hex.
QString recentColorLabel(const QString &hex, const QString &localeName);

struct ColorPanelSpec {
    const ColorPalette *palette = nullptr;
    QStringList warmKeys;
    QStringList coolKeys;
    QStringList recentHexList;
    std::optional<QString> activeHex;
    QString localeName;
    // A hex, or none for the clear button.
    std::function<void(const std::optional<QString> &)> onApply;
};
// The colour panel: the recent colours (when any) over the warm row, the cool row and the
// clear button.
QWidget *buildColorPanel(const ColorPanelSpec &spec, const QColor &ink, const QColor &surface);

// The toolbar's icons (code points of the icon font).
namespace seltb_icons {
inline constexpr char32_t clearFormatting = 57913;
inline constexpr char32_t aiWriting = 58975;
inline constexpr char32_t bold = 57912;
inline constexpr char32_t italic = 57919;
inline constexpr char32_t highlight = 57899;
inline constexpr char32_t textColor = 57916;
inline constexpr char32_t link = 57936;
inline constexpr char32_t underline = 57929;
inline constexpr char32_t strikethrough = 57943;
inline constexpr char32_t copy = 57677;
inline constexpr char32_t cut = 57678;
inline constexpr char32_t paste = 57679;
inline constexpr char32_t alignCenter = 57908;
inline constexpr char32_t alignRight = 57911;
inline constexpr char32_t alignJustify = 57909;
inline constexpr char32_t alignLeft = 57910;
inline constexpr char32_t selectAll = 57698;
inline constexpr char32_t pastePlain = 60046;
inline constexpr char32_t more = 58828;
inline constexpr char32_t collapse = 58830;
inline constexpr char32_t deleteSelection = 59694;
inline constexpr char32_t putInSection = 57363;
inline constexpr char32_t sideBySideTwo = 59628;
inline constexpr char32_t sideBySideThree = 59635;
inline constexpr char32_t check = 58984;
inline constexpr char32_t clearColor = 58829;
inline constexpr char32_t aiContinue = 59620;
inline constexpr char32_t aiRewrite = 59205;
inline constexpr char32_t aiTranslate = 59618;
inline constexpr char32_t aiSummarize = 61553;
inline constexpr char32_t aiExplain = 59663;
inline constexpr char32_t aiAsk = 58409;
} // namespace seltb_icons

} // namespace zd
