/*
 * Lets the user choose a format and its options for a set of notes, asks where to save and starts
 * the export. ExportPanelDialog::show() puts an ExportPanelView in a dialog and waits for its
 * finished signal. The view's ExportPanelState holds the choices: controls change it through
 * changed(), which queues rebuild() to draw the body again. Saved settings arrive later through a
 * detached task. startExport() asks for a path, flushes the notes, builds a context and opens the
 * progress dialog. After each wait the coroutines check that the view still exists.
 */
#include "views/export/export_panel_dialog.h"
#include "ui/common/margin_preset_chips.h"

#include "core/settings/settings_service.h"
#include "export/print/print_settings.h"
#include "export/renderers/export_renderer.h"
#include "services/notes/note_service.h"
#include "services/vault_registry/vault_registry.h"
#include "core/overlay/app_toast.h"
#include "theme/theme.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/export/export_progress_dialog.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <exception>


namespace zd {


namespace {

constexpr char32_t kExportIcon = 0xEBBE;
constexpr char32_t kCloseIcon = 0xE5CD;
constexpr char32_t kDocIcon = 0xE873;
constexpr char32_t kInfoIcon = 0xE88E;
constexpr char32_t kArchiveIcon = 0xE149;

// The label is a pointer to a member of the localizations and not a finished text, because the
// list below is built once and kept: the text is looked up at each rebuild and so follows the
// language in use then.
struct FormatChip {
    ExportFormat format;
    char32_t icon;
    QString (AppLocalizations::*label)() const;
    const char *name;
};

// The order here is the order of the chips. It also decides the fallback: when the preset format
// has no renderer, ExportPanelState takes the first format of this list that has one.
const QList<FormatChip> &formatChips() {
    static const QList<FormatChip> chips = {
        {ExportFormat::pdf, 0xE415, &AppLocalizations::export_view_format_pdf, "exportChipPdf"},
        {ExportFormat::html, 0xEB7E, &AppLocalizations::export_view_format_html, "exportChipHtml"},
        {ExportFormat::doc, 0xE873, &AppLocalizations::export_view_format_word, "exportChipWord"},
        {ExportFormat::markdownFolder, 0xF552, &AppLocalizations::export_view_format_markdown, "exportChipMarkdown"},
        {ExportFormat::latex, 0xF866, &AppLocalizations::export_view_format_latex, "exportChipLatex"},
        {ExportFormat::notesPackage, 0xE1A1, &AppLocalizations::export_view_notes_package, "exportChipPackage"},
    };
    return chips;
}

// One replaceable picker for the whole process. While the function is empty, startExport() uses
// systemLocationPicker(). The settings loader and the flush hook below follow the same rule, with
// the settings service and the note service as their defaults.
ExportLocationPicker &locationPicker() {
    static ExportLocationPicker picker;
    return picker;
}
std::function<QCoro::Task<AppSettings>()> &settingsLoader() {
    static std::function<QCoro::Task<AppSettings>()> loader;
    return loader;
}
std::function<QCoro::Task<void>()> &flushHook() {
    static std::function<QCoro::Task<void>()> flush;
    return flush;
}

// Qt's static file dialogs return only when the user is done, so this coroutine has its answer
// without suspending. They give an empty string on cancel, which becomes no value here. The
// extension must come without a dot: "zip" makes the filter "*.zip (*.zip)".
QCoro::Task<std::optional<QString>> systemLocationPicker(QWidget *parent, ExportLocationRequest request) {
    QString chosen;
    if (request.folder)
        chosen = QFileDialog::getExistingDirectory(parent, request.title);
    else
        chosen = QFileDialog::getSaveFileName(parent, request.title, request.suggestedName,
                                              QStringLiteral("*.%1 (*.%1)").arg(request.extension));
    co_return chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen);
}

// The characters a file name may not hold become "_".
QString replaceForbidden(QString text) {
    // Each forbidden character gets its own underscore, so "a<>b" becomes "a__b". Line breaks
    // belong to the set, which keeps a title of several lines in one name.
    static const QRegularExpression forbidden(QStringLiteral("[<>:\"/\\\\|?*\\r\\n]"));
    return text.replace(forbidden, QStringLiteral("_"));
}

QString timeStamp(const QDateTime &now) {
    // Makes local time fit for a file name: the milliseconds are cut off, colons become "-" and
    // the "T" becomes "_", so "T14:05:09.123" ends up as "_14-05-09".
    QString iso = now.toLocalTime().toString(Qt::ISODateWithMs);
    const qsizetype dot = iso.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        iso.truncate(dot);
    return iso.replace(QLatin1Char(':'), QLatin1Char('-')).replace(QLatin1Char('T'), QLatin1Char('_'));
}

QLabel *iconLabel(char32_t glyph, int size, QWidget *parent) {
    auto *label = new QLabel(parent);
    // Without the icon font the label stays empty but is still returned, so callers can add it to
    // a layout without a test.
    if (MaterialIcons::available()) {
        label->setFont(MaterialIcons::font(size));
        label->setText(MaterialIcons::text(glyph));
    }
    return label;
}

QFont bodyMedium(const QWidget *w) {
    QFont f = w->font();
    f.setPixelSize(14);
    return f;
}

QLabel *sectionTitle(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(15);
    f.setWeight(QFont::DemiBold);
    label->setFont(f);
    return label;
}

QLabel *smallSecondary(const QString &text, QWidget *parent, const char *name) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont f = label->font();
    f.setPixelSize(12);
    label->setFont(f);
    label->setWordWrap(true);
    QPalette p = label->palette();
    // The colour is copied from the parent's palette at this moment; the label gets it anew when
    // the body is rebuilt.
    p.setColor(QPalette::WindowText, parent->palette().color(QPalette::PlaceholderText));
    label->setPalette(p);
    return label;
}

// A label and its control: side by side when the row has room for both, else stacked.
class OptionRow : public QWidget {
public:
    OptionRow(const QString &label, QWidget *control, int labelWidth, QWidget *parent)
        : QWidget(parent), m_label(new QLabel(label, this)), m_control(control), m_labelWidth(labelWidth) {
        m_label->setFont(bodyMedium(this));
        // The control may have been made with another parent; the row takes it over, since it
        // places the control itself in resizeEvent() instead of using a layout.
        control->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // The control needs at least 300 px beside the label: with a label width of 120 the row is
    // side by side from 420 px and stacked at 419. buildMarkdownOptions() repeats this threshold
    // to line up its description, so the two must change together.
    bool sideBySide(int width) const { return width >= m_labelWidth + 300; }
    bool hasHeightForWidth() const override { return true; }
    // Must agree with the geometry set in resizeEvent(). Side by side the taller part counts;
    // stacked, a label of 18 and a control of 30 need 18 + 8 + 30 = 56 px.
    int heightForWidth(int width) const override {
        const int lh = m_label->sizeHint().height();
        const int ch = m_control->sizeHint().height();
        return sideBySide(width) ? std::max(lh, ch) : lh + 8 + ch;
    }
    // Asks for the smallest width at which label and control still fit side by side.
    QSize sizeHint() const override { return {m_labelWidth + 300, heightForWidth(m_labelWidth + 300)}; }
    QLabel *label() const { return m_label; }

protected:
    void resizeEvent(QResizeEvent *) override {
        const int w = width();
        if (sideBySide(w)) {
            const int h = height();
            m_label->setGeometry(0, 0, m_labelWidth, h);
            m_label->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
            // The control keeps its own height and is centred: in a row 40 px high a control of 30
            // starts at 5.
            m_control->setGeometry(m_labelWidth, (h - m_control->sizeHint().height()) / 2, w - m_labelWidth,
                                   m_control->sizeHint().height());
        } else {
            const int lh = m_label->sizeHint().height();
            m_label->setGeometry(0, 0, w, lh);
            m_control->setGeometry(0, lh + 8, w, m_control->sizeHint().height());
        }
    }

private:
    QLabel *m_label;
    QWidget *m_control;
    int m_labelWidth;
};

// Segmented selector: exactly one part checked.
template <typename T>
QWidget *segmented(const QList<std::pair<T, QString>> &parts, T current, const QString &name,
                   std::function<void(T)> onChange, QWidget *parent) {
    auto *box = new QWidget(parent);
    box->setObjectName(name);
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    // A QButtonGroup is exclusive by default, which unchecks the other parts when one is clicked.
    auto *group = new QButtonGroup(box);
    for (const auto &[value, text] : parts) {
        auto *b = new QToolButton(box);
        b->setText(text);
        b->setCheckable(true);
        b->setChecked(value == current);
        // The object name ends in the text shown, so it changes with the language.
        b->setObjectName(name + QLatin1Char('_') + text);
        group->addButton(b);
        // value refers into the list passed in, which may be gone by the time of a click, so the
        // handler keeps a copy.
        const T v = value;
        // Listens to clicked and not to toggled: setting the checked part during a build reports
        // nothing, and a change of part is reported once, not also for the part that goes off.
        QObject::connect(b, &QToolButton::clicked, box, [onChange, v] { onChange(v); });
        h->addWidget(b);
    }
    h->addStretch(1);
    return box;
}

} // namespace

// ------------------------------------------------------------------------------------ state

ExportPanelState::ExportPanelState(ExportPanelInputs inputs, const ExportService *service)
    : m_inputs(std::move(inputs)), m_options(initialOptions(m_inputs)) {
    // With a vault path the label read from that vault is used, and the given name only when there
    // is no path.
    m_vaultName = m_inputs.vaultPath.isEmpty() ? m_inputs.vaultName : readVaultLabelSync(m_inputs.vaultPath);
    const ExportService &exports = service ? *service : ExportService::instance();
    // A format is offered only when the service has a renderer for it. A service passed in is
    // asked here; without one it is the shared instance.
    for (const FormatChip &chip : formatChips())
        if (exports.rendererFor(chip.format))
            m_offered << chip.format;
    // Keeps the preset format if it is offered, else moves to the first offered one. With no
    // renderer at all the format stays as it was, and the selector shows no chips.
    if (!m_offered.isEmpty() && !m_offered.contains(m_format))
        m_format = m_offered.first();
}

// The options in force until the settings have loaded, and for good if loading them fails. They
// take the look of the editor from the inputs and start with handwriting and zip switched off.
ExportOptions ExportPanelState::initialOptions(const ExportPanelInputs &inputs) {
    ExportOptions o;
    o.colorMode = ExportColorMode::asEditor;
    o.paperColorHex = inputs.paperColorHex;
    o.inkColorHex = inputs.inkColorHex;
    o.editorFontFamily = inputs.editorFontFamily;
    o.editorFontSize = inputs.editorFontSize;
    o.editorLineHeight = inputs.editorLineHeight;
    o.decorationFontScale = inputs.decorationFontScale;
    o.includePageInk = false;
    o.compressAsZip = false;
    return o;
}

ListBreakBehavior ExportPanelState::parseListBreakBehavior(const std::optional<QString> &text) {
    if (text == QStringLiteral("anyNonList"))
        return ListBreakBehavior::anyNonList;
    if (text == QStringLiteral("blockLevelOnly"))
        return ListBreakBehavior::blockLevelOnly;
    // A missing or unknown text ends here too, so headingOnly is the default.
    return ListBreakBehavior::headingOnly;
}

// Lays the saved settings over the initial options. Page values given in the inputs win over the
// settings one by one: with a top margin of 30 in the inputs and 25 for all sides in the settings,
// the result is 30 at the top and 25 at the other three sides.
void ExportPanelState::applySettings(const AppSettings &settings) {
    const ListBreakBehavior breaks = parseListBreakBehavior(settings.listBreakBehavior);
    const PageMargins margins{m_inputs.pageMarginTopMm.value_or(settings.pageMarginTopMm),
                              m_inputs.pageMarginRightMm.value_or(settings.pageMarginRightMm),
                              m_inputs.pageMarginBottomMm.value_or(settings.pageMarginBottomMm),
                              m_inputs.pageMarginLeftMm.value_or(settings.pageMarginLeftMm)};
    // Set only when the four margins together equal one of the presets; otherwise the exact
    // margins are carried in customMargins.
    const std::optional<PrintMargin> preset = MarginPresetChips::matchPreset(margins);
    const PaperSize paper = paperSizeFromPresetId(m_inputs.pagePaperPreset.value_or(settings.pagePaperPreset));
    // Any text other than "landscape" means portrait.
    const PrintOrientation orientation = m_inputs.pageOrientation.value_or(settings.pageOrientation) == QLatin1String("landscape")
                                             ? PrintOrientation::landscape
                                             : PrintOrientation::portrait;
    // Kept apart from the options as the reference that the margin rows offer to return to, even
    // after the user picks other margins.
    m_editorMargins = margins;
    m_options.pdf.paperSize = paper;
    m_options.pdf.orientation = orientation;
    m_options.pdf.listBreakBehavior = breaks;
    m_options.pdf.orderedListStyle = settings.orderedListStyle;
    // Without a match the preset field falls back to standard, but customMargins is set as well
    // and takes precedence where the margin row reads the two.
    m_options.pdf.margin = preset.value_or(PrintMargin::standard);
    if (!preset)
        m_options.pdf.customMargins = margins;
    // Word starts from the same page as PDF; from here on the setters change the two separately.
    m_options.word.paperSize = paper;
    m_options.word.orientation = orientation;
    m_options.word.margin = preset.value_or(PrintMargin::standard);
    if (!preset)
        m_options.word.customMargins = margins;
    m_options.editorFirstLineIndent = settings.editorFirstLineIndent;
}

// Zip wins over the format's own extension. The result includes the dot.
QString ExportPanelState::suggestedExtension() const {
    return m_options.compressAsZip ? QStringLiteral(".zip") : exportFormatExtension(m_format);
}

// Suggests a name from the title for one note, and from the vault's name, the number of notes and
// the time for several. The time is passed in, so the same inputs give the same name.
QString ExportPanelState::suggestedFileName(const QDateTime &now) const {
    QString base;
    if (m_inputs.noteIds.size() == 1) {
        const QString title = m_inputs.noteTitle.value_or(QString());
        if (!title.isEmpty()) {
            static const QRegularExpression spaces(QStringLiteral("\\s+"));
            // Forbidden characters go first, then runs of white space shrink to one space: "A/B
            // plan" becomes "A_B  plan" and then "A_B plan", and with zip chosen the suggestion is
            // "A_B plan.zip".
            base = replaceForbidden(title).replace(spaces, QStringLiteral(" ")).trimmed();
        } else {
            base = QStringLiteral("note_") + timeStamp(now);
        }
    } else {
        // Three notes of a vault "Work" give "Work_3notes_" and then the time. The count is filled
        // in before the parts are joined, so a "%1" in the vault's name is left alone.
        base = replaceForbidden(m_vaultName) + QStringLiteral("_%1notes_").arg(m_inputs.noteIds.size()) + timeStamp(now);
    }
    return base + suggestedExtension();
}

// A Markdown export is a folder of files, so a folder is picked for it; zipped it becomes one file
// and needs a file name like the other formats.
bool ExportPanelState::asksForFolder() const { return m_format == ExportFormat::markdownFolder && !m_options.compressAsZip; }

void ExportPanelState::setPdfPaperSize(std::optional<PaperSize> size) {
    // No value means the list had no valid entry, and the current size stays.
    if (size)
        m_options.pdf.paperSize = *size;
}
void ExportPanelState::setPdfOrientation(PrintOrientation orientation) { m_options.pdf.orientation = orientation; }
void ExportPanelState::setPdfMargins(const PageMargins &reported) {
    // Margins of no preset (the editor's own, offered by the reset link) stay as they are.
    const std::optional<PrintMargin> preset = MarginPresetChips::matchPreset(reported);
    m_options.pdf.margin = preset.value_or(PrintMargin::standard);
    // Cleared when a preset matches, because margins left here would win over the preset in the
    // margin row and bring the old values back.
    m_options.pdf.customMargins = preset ? std::nullopt : std::optional<PageMargins>(reported);
}
// The names are the keys that buildPdfOptions() passes in; an unknown name changes nothing. A new
// switch needs its key in both places.
void ExportPanelState::setPdfSwitch(const QString &name, bool value) {
    PdfExportOptions &p = m_options.pdf;
    if (name == QLatin1String("showHeader"))
        p.showHeader = value;
    else if (name == QLatin1String("showHeaderOnFirstPage"))
        p.showHeaderOnFirstPage = value;
    else if (name == QLatin1String("showMetadata"))
        p.showMetadata = value;
    else if (name == QLatin1String("pageBreakBetweenNotes"))
        p.pageBreakBetweenNotes = value;
}
void ExportPanelState::setWordPaperSize(std::optional<PaperSize> size) {
    if (size)
        m_options.word.paperSize = *size;
}
void ExportPanelState::setWordOrientation(PrintOrientation orientation) { m_options.word.orientation = orientation; }
void ExportPanelState::setWordMargins(const PageMargins &reported) {
    // Margins of no preset (the editor's own, offered by the reset link) stay as they are.
    const std::optional<PrintMargin> preset = MarginPresetChips::matchPreset(reported);
    m_options.word.margin = preset.value_or(PrintMargin::standard);
    // Cleared on a preset match for the same reason as in setPdfMargins().
    m_options.word.customMargins = preset ? std::nullopt : std::optional<PageMargins>(reported);
}
// Takes the keys used in buildWordOptions(); other names are ignored. The HTML and Markdown
// switches below work the same way.
void ExportPanelState::setWordSwitch(const QString &name, bool value) {
    if (name == QLatin1String("showMetadata"))
        m_options.word.showMetadata = value;
    else if (name == QLatin1String("mapHeadingStyles"))
        m_options.word.mapHeadingStyles = value;
}
void ExportPanelState::setHtmlMode(HtmlOutputMode mode) { m_options.html.mode = mode; }
void ExportPanelState::setHtmlSwitch(const QString &name, bool value) {
    if (name == QLatin1String("embedFonts"))
        m_options.html.embedFonts = value;
    else if (name == QLatin1String("showMetadata"))
        m_options.html.showMetadata = value;
}
void ExportPanelState::setImageStrategy(std::optional<ImageStrategy> strategy) {
    // As with the paper size, no value leaves the current choice alone.
    if (strategy)
        m_options.markdown.imageStrategy = *strategy;
}
void ExportPanelState::setMarkdownSwitch(const QString &name, bool value) {
    if (name == QLatin1String("includeFrontmatter"))
        m_options.markdown.includeFrontmatter = value;
    else if (name == QLatin1String("preserveWikilinks"))
        m_options.markdown.preserveWikilinks = value;
}
void ExportPanelState::setColorMode(ExportColorMode mode) {
    m_options.colorMode = mode;
    // The colours are copied from the inputs again only where the inputs have them, so a missing
    // one does not wipe what the options hold.
    if (m_inputs.paperColorHex)
        m_options.paperColorHex = m_inputs.paperColorHex;
    if (m_inputs.inkColorHex)
        m_options.inkColorHex = m_inputs.inkColorHex;
}
void ExportPanelState::setIncludePageInk(bool value) { m_options.includePageInk = value; }
void ExportPanelState::setCompressAsZip(bool value) { m_options.compressAsZip = value; }

// Joins the user's choices with the loaders that came in through the inputs. startExport() calls
// it after the flush, so the options are those in force at that point.
ExportContext ExportPanelState::buildContext() const {
    ExportContextBuilder b;
    b.noteIds = m_inputs.noteIds;
    b.format = m_format;
    b.options = m_options;
    b.vaultPath = m_inputs.vaultPath;
    // The name worked out in the constructor, which may have been read from the vault, and not the
    // one in the inputs.
    b.vaultName = m_vaultName;
    b.loadDraftJson = m_inputs.loadDraftJson;
    b.loadMarkdown = m_inputs.loadMarkdown;
    b.resolveResource = m_inputs.resolveResource;
    b.getMetadata = m_inputs.getMetadata;
    b.listAttachments = m_inputs.listAttachments;
    b.resolveDecorationBlob = m_inputs.resolveDecorationBlob;
    return b.build();
}

// ------------------------------------------------------------------------------------ view

void ExportPanelView::setLocationPickerForTesting(ExportLocationPicker picker) { locationPicker() = std::move(picker); }
void ExportPanelView::setSettingsLoaderForTesting(std::function<QCoro::Task<AppSettings>()> loader) {
    settingsLoader() = std::move(loader);
}
void ExportPanelView::setFlushForTesting(std::function<QCoro::Task<void>()> flush) { flushHook() = std::move(flush); }

// One label width for the option rows, so that their controls start at the same x.
int ExportPanelView::labelWidth(const QWidget *context) {
    const QStringList labels = {S::current().export_view_color_mode(),
                                S::current().export_view_render_mode(),
                                S::current().export_view_paper_size(),
                                S::current().export_view_orientation(),
                                S::current().export_view_output_mode(),
                                S::current().export_view_images()};
    const QFontMetricsF fm(bodyMedium(context));
    // Starts at 120 and grows for the widest single word of the labels plus 12 px: a word of 130.4
    // px gives 131 + 12 = 143. Measuring words and not whole labels keeps long translations from
    // taking the room of the controls.
    double width = 120;
    for (const QString &label : labels)
        for (const QString &word : label.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            width = std::max(width, std::ceil(fm.horizontalAdvance(word)) + 12);
    return int(width);
}

ExportPanelView::ExportPanelView(ExportPanelInputs inputs, QWidget *parent)
    : QWidget(parent), m_state(std::move(inputs)), m_alive(std::make_shared<bool>(true)) {
    setObjectName(QStringLiteral("exportPanel"));
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(20, 16, 20, 16);
    root->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->addWidget(iconLabel(kExportIcon, 22, this));
    auto *title = new QLabel(S::current().export_view_export_notes(), this);
    title->setObjectName(QStringLiteral("exportPanelTitle"));
    QFont tf = title->font();
    tf.setPixelSize(22);
    title->setFont(tf);
    header->addWidget(title, 1);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("exportPanelClose"));
    close->setToolTip(S::current().export_view_close());
    if (MaterialIcons::available()) {
        close->setFont(MaterialIcons::font(20));
        close->setText(MaterialIcons::text(kCloseIcon));
    } else {
        close->setText(QStringLiteral("\u00D7"));
    }
    close->setAutoRaise(true);
    // No value means the panel was left without an export; the Cancel button sends the same.
    connect(close, &QToolButton::clicked, this, [this] { emit finished(std::nullopt); });
    header->addWidget(close);
    root->addLayout(header);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("exportPanelBody"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The body gets the width of the viewport and cannot be scrolled sideways; option rows stack
    // instead when it is narrow.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    root->addWidget(m_scroll, 1);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    m_cancel = new QPushButton(S::current().export_view_cancel(), this);
    m_cancel->setObjectName(QStringLiteral("exportPanelCancel"));
    m_cancel->setFlat(true);
    m_export = new QPushButton(S::current().export_view_export(), this);
    m_export->setObjectName(QStringLiteral("exportPanelExport"));
    m_export->setDefault(true);
    actions->addWidget(m_cancel);
    actions->addWidget(m_export);
    root->addLayout(actions);
    connect(m_cancel, &QPushButton::clicked, this, [this] { emit finished(std::nullopt); });
    // startExport() is a coroutine and a click handler cannot wait for it, so it runs as a
    // detached task.
    connect(m_export, &QPushButton::clicked, this,
            [this] { runDetachedTask(startExport(), QStringLiteral("[Export] starting the export")); });
    // Must come last: rebuild() uses the scroll area and both buttons made above.
    rebuild();
}

// Coroutines hold a copy of this shared flag, so they can still read it after the view is gone.
ExportPanelView::~ExportPanelView() { *m_alive = false; }

// The way for a control to change the state. The change is made at once, so the state is right
// before the handler returns; only the drawing waits for the event loop. Several changes in a row
// queue several rebuilds, each of which draws the latest state.
void ExportPanelView::changed(const std::function<void()> &change) {
    change();
    // Drawn again after the control's own signal has returned.
    QPointer<ExportPanelView> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (self)
            self->rebuild();
    }, Qt::QueuedConnection);
}

QWidget *ExportPanelView::buildFormatSelector(QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(sectionTitle(S::current().export_view_export_format(), box));
    auto *row = new QHBoxLayout;
    for (const FormatChip &chip : formatChips()) {
        // The constructor's choice of format and this test use the same list, so a checked chip is
        // visible whenever any format is offered.
        if (!m_state.offeredFormats().contains(chip.format))
            continue; // a format without a renderer shows no chip
        auto *b = new QToolButton(box);
        b->setObjectName(QString::fromLatin1(chip.name));
        const QString label = (S::current().*chip.label)();
        // Without the icon font the button shows its text alone, as the icon's code would
        // otherwise appear as a stray character.
        b->setText(MaterialIcons::available() ? MaterialIcons::text(chip.icon) + QLatin1Char(' ') + label : label);
        b->setCheckable(true);
        b->setChecked(m_state.format() == chip.format);
        QFont f = b->font();
        f.setWeight(m_state.format() == chip.format ? QFont::DemiBold : QFont::Normal);
        b->setFont(f);
        // Copied for the handler, which runs long after this loop has ended.
        const ExportFormat format = chip.format;
        connect(b, &QToolButton::clicked, this, [this, format] { changed([this, format] { m_state.setFormat(format); }); });
        row->addWidget(b);
    }
    row->addStretch(1);
    v->addLayout(row);
    return box;
}

namespace {

QCheckBox *switchOption(const QString &label, bool value, const QString &name, std::function<void(bool)> onChange,
                        QWidget *parent) {
    auto *box = new QCheckBox(label, parent);
    box->setObjectName(name);
    // Set before the signal is connected. The other way round, building a switch that is on would
    // report a change, and each rebuild would ask for another one.
    box->setChecked(value);
    box->setLayoutDirection(Qt::RightToLeft); // the label fills the row, the switch at its end
    QObject::connect(box, &QCheckBox::toggled, parent, [onChange](bool on) { onChange(on); });
    return box;
}

QComboBox *paperSizes(PaperSize current, const QString &name, std::function<void(std::optional<PaperSize>)> onChange,
                      QWidget *parent) {
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    for (PaperSize s : {PaperSize::a4, PaperSize::letter, PaperSize::legal, PaperSize::a5})
        combo->addItem(paperSizeDisplayText(s), int(s));
    // The index comes from paperSizeIndex(), so the order of the sizes added above has to match
    // the order that function counts in.
    combo->setCurrentIndex(paperSizeIndex(current));
    // activated is sent only for a choice by the user, not for the setCurrentIndex() above, so
    // building the list starts no rebuild.
    QObject::connect(combo, &QComboBox::activated, parent, [combo, onChange](int index) {
        // The size is read back from the item's data, so the handler does not depend on the text
        // or the order of the entries.
        onChange(index < 0 ? std::nullopt : std::optional<PaperSize>(PaperSize(combo->itemData(index).toInt())));
    });
    return combo;
}

// The margin presets as chips; a hint offers the reference margins when they differ.
QWidget *marginRow(PrintMargin margin, const std::optional<PageMargins> &custom, const std::optional<PageMargins> &reference,
                   const QString &name, std::function<void(PageMargins)> onChange, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(S::current().ui_chrome_margin_label(), box);
    title->setFont(bodyMedium(box));
    v->addWidget(title);
    MarginPresetChips::Config config;
    // Custom margins win; the preset is turned into millimetre values only when there are none.
    config.margins = custom.value_or(PageMargins::fromPrintMargin(margin));
    config.editorMargins = reference;
    config.onChanged = std::move(onChange);
    config.name = name;
    v->addWidget(new MarginPresetChips(std::move(config), box));
    return box;
}

QWidget *infoCard(const QString &text, QWidget *parent) {
    auto *card = new QWidget(parent);
    auto *h = new QHBoxLayout(card);
    h->addWidget(iconLabel(kInfoIcon, 16, card), 0, Qt::AlignTop);
    auto *label = new QLabel(text, card);
    label->setWordWrap(true);
    h->addWidget(label, 1);
    return card;
}

} // namespace

void ExportPanelView::buildPdfOptions(QVBoxLayout *into, QWidget *parent) {
    // A reference into the state, read only while the controls are built. The handlers capture
    // just the new value and go through the state's setters, so no control holds on to old
    // options.
    const PdfExportOptions &pdf = m_state.options().pdf;
    const int lw = labelWidth(this);
    into->addWidget(sectionTitle(S::current().export_view_pdf_options(), parent));
    // Only the vector renderer is offered: pages captured as images have no renderer yet.
    into->addWidget(new OptionRow(S::current().export_view_render_mode(),
                                  segmented<PdfRendererType>({{PdfRendererType::semantic, S::current().export_view_vector()}},
                                                             m_state.pdfRendererType(), QStringLiteral("exportRenderMode"),
                                                             [this](PdfRendererType t) { changed([this, t] { m_state.setPdfRendererType(t); }); },
                                                             parent),
                                  lw, parent));
    // The text follows the chosen renderer, which the rebuild after a change brings up to date.
    into->addWidget(smallSecondary(m_state.pdfRendererType() == PdfRendererType::visual
                                       ? S::current().export_view_screenshot_based_matches_editor_style()
                                       : S::current().export_view_vector_text_searchable_copyable(),
                                   parent, "exportRenderModeDescription"));
    into->addWidget(new OptionRow(S::current().export_view_paper_size(),
                                  paperSizes(pdf.paperSize, QStringLiteral("exportPdfPaper"),
                                             [this](std::optional<PaperSize> s) { changed([this, s] { m_state.setPdfPaperSize(s); }); }, parent),
                                  lw, parent));
    into->addWidget(new OptionRow(S::current().export_view_orientation(),
                                  segmented<PrintOrientation>({{PrintOrientation::portrait, S::current().export_view_portrait()},
                                                               {PrintOrientation::landscape, S::current().export_view_landscape()}},
                                                              pdf.orientation, QStringLiteral("exportPdfOrientation"),
                                                              [this](PrintOrientation o) { changed([this, o] { m_state.setPdfOrientation(o); }); }, parent),
                                  lw, parent));
    into->addWidget(marginRow(pdf.margin, pdf.customMargins, m_state.editorMargins(),
                              QStringLiteral("exportPdfMargin"),
                              [this](PageMargins m) { changed([this, m] { m_state.setPdfMargins(m); }); }, parent));
    // Builds one switch and adds it to the column. The key does double duty: it ends the object
    // name and tells setPdfSwitch() which option to change. An indent above 0 shows the switch as
    // belonging to the one above it.
    const auto pdfSwitch = [this, parent, into](const QString &label, bool value, const QString &key, int indent = 0) {
        QCheckBox *box = switchOption(label, value, QStringLiteral("exportPdf_") + key,
                                      [this, key](bool on) { changed([this, key, on] { m_state.setPdfSwitch(key, on); }); }, parent);
        if (indent) {
            auto *wrap = new QWidget(parent);
            auto *h = new QHBoxLayout(wrap);
            h->setContentsMargins(indent, 0, 0, 0);
            // The box was made as a child of the body; it moves into the indented wrapper, which
            // then owns it and places it.
            box->setParent(wrap);
            h->addWidget(box);
            into->addWidget(wrap);
        } else {
            into->addWidget(box);
        }
    };
    pdfSwitch(S::current().export_view_show_header(), pdf.showHeader, QStringLiteral("showHeader"));
    // Offered only while the header is on. Its value is not reset when it is hidden, so it comes
    // back as it was once the header is switched on again.
    if (pdf.showHeader)
        pdfSwitch(S::current().export_view_show_on_first_page(),
                  pdf.showHeaderOnFirstPage, QStringLiteral("showHeaderOnFirstPage"), 24);
    pdfSwitch(S::current().export_view_show_metadata(), pdf.showMetadata, QStringLiteral("showMetadata"));
    // A break between notes has no meaning for a single note, so the switch needs at least two.
    if (m_state.inputs().noteIds.size() >= 2)
        pdfSwitch(S::current().export_view_page_break_between_notes(),
                  pdf.pageBreakBetweenNotes, QStringLiteral("pageBreakBetweenNotes"));
}

// Laid out like the PDF options but bound to the Word options and setters, so a change of paper or
// margins here leaves the PDF choices alone.
void ExportPanelView::buildWordOptions(QVBoxLayout *into, QWidget *parent) {
    const WordExportOptions &word = m_state.options().word;
    const int lw = labelWidth(this);
    into->addWidget(sectionTitle(S::current().export_view_word_options(), parent));
    into->addWidget(new OptionRow(S::current().export_view_paper_size(),
                                  paperSizes(word.paperSize, QStringLiteral("exportWordPaper"),
                                             [this](std::optional<PaperSize> s) { changed([this, s] { m_state.setWordPaperSize(s); }); }, parent),
                                  lw, parent));
    into->addWidget(new OptionRow(S::current().export_view_orientation(),
                                  segmented<PrintOrientation>({{PrintOrientation::portrait, S::current().export_view_portrait()},
                                                               {PrintOrientation::landscape, S::current().export_view_landscape()}},
                                                              word.orientation, QStringLiteral("exportWordOrientation"),
                                                              [this](PrintOrientation o) { changed([this, o] { m_state.setWordOrientation(o); }); }, parent),
                                  lw, parent));
    into->addWidget(marginRow(word.margin, word.customMargins, m_state.editorMargins(),
                              QStringLiteral("exportWordMargin"),
                              [this](PageMargins m) { changed([this, m] { m_state.setWordMargins(m); }); }, parent));
    into->addWidget(switchOption(S::current().export_view_show_metadata(), word.showMetadata,
                                 QStringLiteral("exportWord_showMetadata"),
                                 [this](bool on) { changed([this, on] { m_state.setWordSwitch(QStringLiteral("showMetadata"), on); }); }, parent));
    // The key must be one that setWordSwitch() knows, or the switch would jump back at the next
    // rebuild.
    into->addWidget(switchOption(S::current().export_view_map_heading_styles_for_toc(),
                                 word.mapHeadingStyles, QStringLiteral("exportWord_mapHeadingStyles"),
                                 [this](bool on) { changed([this, on] { m_state.setWordSwitch(QStringLiteral("mapHeadingStyles"), on); }); }, parent));
    into->addWidget(infoCard(S::current().export_view_export_as_word_document_with(),
                             parent));
}

// The only one of the paged or styled formats without paper and margin rows; it has an output mode
// and two switches.
void ExportPanelView::buildHtmlOptions(QVBoxLayout *into, QWidget *parent) {
    const HtmlExportOptions &html = m_state.options().html;
    into->addWidget(sectionTitle(S::current().export_view_html_options(), parent));
    into->addWidget(new OptionRow(S::current().export_view_output_mode(),
                                  segmented<HtmlOutputMode>({{HtmlOutputMode::singleFile, S::current().export_view_single_file()},
                                                             {HtmlOutputMode::folder, S::current().export_view_folder_with_assets()}},
                                                            html.mode, QStringLiteral("exportHtmlMode"),
                                                            [this](HtmlOutputMode m) { changed([this, m] { m_state.setHtmlMode(m); }); }, parent),
                                  labelWidth(this), parent));
    into->addWidget(switchOption(S::current().export_view_embed_fonts(), html.embedFonts,
                                 QStringLiteral("exportHtml_embedFonts"),
                                 [this](bool on) { changed([this, on] { m_state.setHtmlSwitch(QStringLiteral("embedFonts"), on); }); }, parent));
    into->addWidget(switchOption(S::current().export_view_show_metadata(), html.showMetadata,
                                 QStringLiteral("exportHtml_showMetadata"),
                                 [this](bool on) { changed([this, on] { m_state.setHtmlSwitch(QStringLiteral("showMetadata"), on); }); }, parent));
}

void ExportPanelView::buildMarkdownOptions(QVBoxLayout *into, QWidget *parent) {
    const MarkdownExportOptions &md = m_state.options().markdown;
    const int lw = labelWidth(this);
    into->addWidget(sectionTitle(S::current().export_view_markdown_options(), parent));
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("exportMarkdownImages"));
    combo->addItem(S::current().export_view_reference_only(), int(ImageStrategy::link));
    combo->addItem(S::current().export_view_copy_to_subfolder(), int(ImageStrategy::copy));
    combo->addItem(S::current().export_view_embed_in_file(), int(ImageStrategy::embed));
    // The position is looked up by the stored strategy, so the entries can be put in another order
    // without touching this line.
    combo->setCurrentIndex(combo->findData(int(md.imageStrategy)));
    connect(combo, &QComboBox::activated, this, [this, combo](int index) {
        // A negative index gives no value, which setImageStrategy() ignores.
        const std::optional<ImageStrategy> s = index < 0 ? std::nullopt : std::optional<ImageStrategy>(ImageStrategy(combo->itemData(index).toInt()));
        changed([this, s] { m_state.setImageStrategy(s); });
    });
    auto *row = new OptionRow(S::current().export_view_images(), combo, lw, parent);
    into->addWidget(row);
    QString description;
    // The sentence under the list explains the strategy in force; a change of strategy rebuilds
    // the body and so picks a new one.
    switch (md.imageStrategy) {
    case ImageStrategy::link:
        description = S::current().export_view_images_not_exported_internal_reference();
        break;
    case ImageStrategy::copy:
        description = S::current().export_view_image_files_copied_to_assets();
        break;
    case ImageStrategy::embed:
        description = S::current().export_view_images_embedded_as_base64_in();
        break;
    }
    auto *descWrap = new QWidget(parent);
    auto *dh = new QHBoxLayout(descWrap);
    // The width a row will have: the viewport less the 8 px that rebuild() leaves at the right of
    // the body. The row itself cannot be asked, as it has not been laid out yet.
    const int available = m_scroll->viewport()->width() - 8;
    // Puts the description under the control when the row above is side by side, else at the left
    // edge. With a label width of 120, a viewport of 428 gives 420 and an indent of 120, while 427
    // gives 419 and none.
    dh->setContentsMargins(available >= lw + 300 ? lw : 0, 0, 0, 0);
    dh->addWidget(smallSecondary(description, descWrap, "exportImageDescription"));
    into->addWidget(descWrap);
    into->addWidget(switchOption(S::current().export_view_include_frontmatter(),
                                 md.includeFrontmatter, QStringLiteral("exportMd_includeFrontmatter"),
                                 [this](bool on) { changed([this, on] { m_state.setMarkdownSwitch(QStringLiteral("includeFrontmatter"), on); }); }, parent));
    into->addWidget(switchOption(S::current().export_view_preserve_wikilinks(), md.preserveWikilinks,
                                 QStringLiteral("exportMd_preserveWikilinks"),
                                 [this](bool on) { changed([this, on] { m_state.setMarkdownSwitch(QStringLiteral("preserveWikilinks"), on); }); }, parent));
}

// Builds the part that depends on the format: the colour mode where it applies, the format's own
// options, the handwriting switch and last the zip card, which is shown for each format.
void ExportPanelView::buildFormatOptions(QVBoxLayout *into, QWidget *parent) {
    const ExportFormat f = m_state.format();
    // Only these formats are offered a choice of colours; for the others the mode stays in the
    // options without a control.
    if (f == ExportFormat::pdf || f == ExportFormat::html || f == ExportFormat::doc)
        into->addWidget(new OptionRow(S::current().export_view_color_mode(),
                                      segmented<ExportColorMode>({{ExportColorMode::standard, S::current().export_view_standard()},
                                                                  {ExportColorMode::asEditor, S::current().export_view_as_editor()}},
                                                                 m_state.options().colorMode, QStringLiteral("exportColorMode"),
                                                                 [this](ExportColorMode m) { changed([this, m] { m_state.setColorMode(m); }); }, parent),
                                      labelWidth(this), parent));
    switch (f) {
    case ExportFormat::pdf: buildPdfOptions(into, parent); break;
    case ExportFormat::html: buildHtmlOptions(into, parent); break;
    case ExportFormat::doc: buildWordOptions(into, parent); break;
    case ExportFormat::markdownFolder: buildMarkdownOptions(into, parent); break;
    case ExportFormat::notesPackage:
        into->addWidget(sectionTitle(S::current().export_view_package_options(), parent));
        into->addWidget(infoCard(S::current().export_view_creates_a_portable_package_qxn(),
                                 parent));
        break;
    // A format without options of its own, such as LaTeX, adds nothing here and still gets the zip
    // card.
    default: break;
    }
    // Handwriting for HTML, Word and Markdown; the vector PDF draws no page ink yet.
    if (f == ExportFormat::html || f == ExportFormat::doc || f == ExportFormat::markdownFolder)
        into->addWidget(switchOption(S::current().export_view_include_handwriting(),
                                     m_state.options().includePageInk, QStringLiteral("exportIncludeHandwriting"),
                                     [this](bool on) { changed([this, on] { m_state.setIncludePageInk(on); }); }, parent));

    auto *zipCard = new QFrame(parent);
    zipCard->setObjectName(QStringLiteral("exportZipCard"));
    zipCard->setFrameShape(QFrame::StyledPanel);
    auto *zh = new QHBoxLayout(zipCard);
    zh->addWidget(iconLabel(kArchiveIcon, 20, zipCard));
    auto *texts = new QVBoxLayout;
    texts->addWidget(new QLabel(S::current().export_view_compress_as_zip(), zipCard));
    texts->addWidget(smallSecondary(S::current().export_view_bundle_all_output_files_into(),
                                    zipCard, "exportZipDescription"));
    zh->addLayout(texts, 1);
    auto *zip = new QCheckBox(zipCard);
    zip->setObjectName(QStringLiteral("exportCompressAsZip"));
    zip->setChecked(m_state.options().compressAsZip);
    // Connected after the box is set, so building the card reports no change. The zip choice also
    // changes the suggested extension and, for Markdown, whether a folder is asked for.
    connect(zip, &QCheckBox::toggled, this, [this](bool on) { changed([this, on] { m_state.setCompressAsZip(on); }); });
    zh->addWidget(zip);
    into->addWidget(zipCard);
}

// Makes a new body from the state and swaps it in, then brings the two buttons in line with the
// busy flag. No control is updated in place, so whatever the body shows must be read from the
// state here. It replaces the control the user may be working with, which is why changed() queues
// it.
void ExportPanelView::rebuild() {
    // Read before the swap and set again after it, so that the panel does not jump to the top at
    // each change.
    const int scrollY = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("exportPanelContent"));
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 8, 0);
    v->setSpacing(10);

    auto *summary = new QWidget(body);
    auto *sh = new QHBoxLayout(summary);
    sh->addWidget(iconLabel(kDocIcon, 18, summary));
    const qsizetype n = m_state.inputs().noteIds.size();
    m_summaryCount = new QLabel(S::current().export_view_notes_selected(int(n)), summary);
    m_summaryCount->setObjectName(QStringLiteral("exportPanelCount"));
    sh->addWidget(m_summaryCount);
    auto *vault = smallSecondary(m_state.vaultName(), summary, "exportPanelVault");
    vault->setWordWrap(false);
    vault->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sh->addWidget(vault, 1);
    v->addWidget(summary);
    v->addWidget(buildFormatSelector(body));
    buildFormatOptions(v, body);
    v->addStretch(1);

    // Taken out before the new body goes in, because QScrollArea::setWidget() deletes the widget
    // it still holds at once. deleteLater() leaves the old controls alive until running handlers
    // have returned.
    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(body);
    if (old)
        old->deleteLater();
    m_body = body;
    m_scroll->verticalScrollBar()->setValue(scrollY);
    // While an export is being started both buttons are off and the Export button carries a mark
    // in front of its text. Each change of the busy flag therefore needs a rebuild() after it to
    // be seen.
    const bool busy = m_state.busy();
    m_cancel->setEnabled(!busy);
    m_export->setEnabled(!busy);
    m_export->setText(busy ? QStringLiteral("\u25CC ") + S::current().export_view_export()
                           : (MaterialIcons::available() ? MaterialIcons::text(kExportIcon) + QLatin1Char(' ') : QString()) +
                                 S::current().export_view_export());
}

// Runs detached from ExportPanelDialog::show() while the panel is already visible with its initial
// options, and draws it again once the settings are there.
QCoro::Task<void> ExportPanelView::loadSettingsAndInitOptions() {
    // The copy lives in the coroutine's frame, so it can be read even when the view was destroyed
    // during the wait.
    std::shared_ptr<bool> alive = m_alive;
    QPointer<ExportPanelView> self(this);
    AppSettings settings;
    try {
        if (settingsLoader())
            settings = co_await settingsLoader()();
        else
            settings = co_await SettingsService::instance().loadApp();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Export] settings load failed: ") + errorMessage(e);
        co_return; // the initial options stay
    }
    // Nothing of the view may be touched before this test, since the user can close the panel
    // while the settings load.
    if (!*alive || !self)
        co_return;
    m_state.applySettings(settings);
    rebuild();
}

// Goes from the click to the finished signal. A cancelled file dialog or a failed start clears the
// busy flag and leaves the panel open for another try; once the progress dialog has returned, the
// panel reports its result and is done.
QCoro::Task<void> ExportPanelView::startExport() {
    std::shared_ptr<bool> alive = m_alive;
    QPointer<ExportPanelView> self(this);
    // Stops a second start while the first is waiting, for instance in the file dialog.
    if (m_state.busy())
        co_return;
    // The renderer type is a setting of the shared export service and not part of the context, so
    // it has to be set before the export runs.
    if (m_state.format() == ExportFormat::pdf)
        ExportService::instance().setPdfRenderer(m_state.pdfRendererType());
    m_state.setBusy(true);
    rebuild();
    QString failure;
    try {
        ExportLocationRequest request;
        request.folder = m_state.asksForFolder();
        request.title = S::current().export_view_save_export_as();
        request.suggestedName = m_state.suggestedFileName(QDateTime::currentDateTime());
        // Drops the leading dot, ".zip" to "zip", since the file dialog's filter puts its own in
        // front.
        request.extension = m_state.suggestedExtension().mid(1);
        std::optional<QString> path;
        try {
            if (locationPicker())
                path = co_await locationPicker()(this, request);
            else
                path = co_await systemLocationPicker(this, request);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("FilePicker error: ") + errorMessage(e);
            // A picker that fails is handled like one that was cancelled: no path, and the panel
            // becomes usable again below.
            path.reset();
        }
        if (!*alive || !self)
            co_return;
        if (!path || path->isEmpty()) {
            m_state.setBusy(false);
            rebuild();
            co_return;
        }
        // Has the notes' pending changes written out first, so that the export can read them. A
        // failure is logged and does not stop the export. The inner try keeps it away from the
        // outer one, which would report the whole start as failed.
        try {
            if (flushHook())
                co_await flushHook()();
            else
                co_await NoteService::instance().flushAllPrimaryJson();
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[Export] pre-flush failed: ") + errorMessage(e);
        }
        // The flush was another wait, so the view is checked again before its state is read.
        if (!*alive || !self)
            co_return;
        ExportContext context = m_state.buildContext();
        QWidget *host = parentWidget() ? parentWidget() : this;
        std::optional<ExportResult> result = co_await ExportProgressDialog::show(host, std::move(context), *path);
        if (!*alive || !self)
            co_return;
        // No result from the progress dialog becomes no value, which closes the panel just as
        // Cancel does.
        emit finished(result ? std::optional<QVariant>(QVariant::fromValue(*result)) : std::nullopt);
        co_return;
    } catch (const std::exception &e) {
        // Only the text is kept here; the clean-up follows after the block, where the view is
        // first checked like after any other wait.
        failure = errorMessage(e);
    }
    if (!*alive || !self)
        co_return;
    qWarning().noquote() << QStringLiteral("[Export] start failed: ") + failure;
    // Shown by the application's toast while the panel stays open, so the user sees the reason and
    // can try again with the same options.
    AppToast::instance().show(S::current().export_view_export_failed() + failure);
    m_state.setBusy(false);
    rebuild();
}

// Shows the panel and returns the export's result, or no value when it was left, when nothing came
// of the export, or when there are no notes to export.
QCoro::Task<std::optional<ExportResult>> ExportPanelDialog::show(QWidget *context, ExportPanelInputs inputs) {
    if (inputs.noteIds.isEmpty())
        co_return std::nullopt;
    MovableDialogOptions options;
    // Neither a click beside the panel nor Escape closes it, so choices are not lost by accident;
    // the close and Cancel buttons remain.
    options.barrierDismissible = false;
    options.escapeCloses = false;
    options.workbench = true;
    // The inputs are captured by value because the dialog calls the builder on its own terms, not
    // necessarily while the caller's object is still in place.
    DialogBuilder builder = [inputs](QWidget *parent) -> QWidget * {
        auto *view = new ExportPanelView(inputs);
        // The signal is what ends the dialog: its value is passed to the route, and the co_await
        // below then returns it.
        QObject::connect(view, &ExportPanelView::finished, view,
                         [view](std::optional<QVariant> result) { DialogRoute::pop(view, std::move(result)); });
        runDetachedTask(view->loadSettingsAndInitOptions(), QStringLiteral("[Export] loading the export settings"));
        const QPalette palette = parent ? parent->palette() : view->palette();
        // In a narrow window the view fills the parent at the size it has now and paints its own
        // background, as there is no frosted panel behind it.
        if (parent && parent->width() < ExportPanelView::kNarrowWindow) {
            view->setParent(parent);
            view->setAutoFillBackground(true);
            view->setFixedSize(parent->size());
            return view;
        }
        FrostedPanelOptions panelOptions;
        panelOptions.borderRadius = 16;
        auto *panel = FrostedPanel::level(FrostStyle::dialog, view, palette.color(QPalette::WindowText),
                                          palette.color(QPalette::Window), panelOptions, parent);
        // The width is fixed and the height limited; the body's scroll area takes up what does not
        // fit.
        panel->setFixedWidth(ExportPanelView::kPanelWidth);
        panel->setMaximumHeight(ExportPanelView::kPanelMaxHeight);
        panel->resize(ExportPanelView::kPanelWidth, ExportPanelView::kPanelMaxHeight);
        return panel;
    };
    const std::optional<QVariant> value = co_await showMovableDialog(context, std::move(builder), options);
    // Covers both ways of having no result: the dialog closed without a value, or with one that is
    // not an export result.
    if (!value || !value->canConvert<ExportResult>())
        co_return std::nullopt;
    co_return value->value<ExportResult>();
}

} // namespace zd
