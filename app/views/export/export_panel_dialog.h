#pragma once
// The export panel: the user picks the format of one or more notes, sets that format's
// options and starts the export, which the progress dialog then runs and saves. Only formats
// with a registered renderer are offered.
#include "core/settings/app_settings.h"
#include "export/export_service.h"
#include "export/models/export_context.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace zd {

// What the panel is opened with.
struct ExportPanelInputs {
    QStringList noteIds;
    std::optional<QString> noteTitle;
    QString vaultPath;
    QString vaultName;
    std::optional<QString> paperColorHex;
    std::optional<QString> inkColorHex;
    std::optional<QString> editorFontFamily;
    std::optional<double> editorFontSize;
    std::optional<double> editorLineHeight;
    std::optional<QString> pagePaperPreset;
    std::optional<QString> pageOrientation;
    std::optional<double> pageMarginTopMm;
    std::optional<double> pageMarginRightMm;
    std::optional<double> pageMarginBottomMm;
    std::optional<double> pageMarginLeftMm;
    std::optional<double> decorationFontScale;
    ExportCallbacks::LoadDraftJson loadDraftJson;
    ExportCallbacks::LoadMarkdown loadMarkdown;
    ExportCallbacks::ResolveResource resolveResource;
    ExportCallbacks::GetMetadata getMetadata;
    ExportCallbacks::ListAttachments listAttachments;
    ExportCallbacks::ResolveDecorationBlob resolveDecorationBlob;
};

// The panel's model: the chosen format, the options and how each control changes them.
class ExportPanelState {
public:
    explicit ExportPanelState(ExportPanelInputs inputs, const ExportService *service = nullptr);

    const ExportPanelInputs &inputs() const { return m_inputs; }
    ExportFormat format() const { return m_format; }
    const ExportOptions &options() const { return m_options; }
    PdfRendererType pdfRendererType() const { return m_pdfRendererType; }
    bool busy() const { return m_busy; }
    const std::optional<PageMargins> &editorMargins() const { return m_editorMargins; }
    const QString &vaultName() const { return m_vaultName; }
    // Formats whose chip shows, in chip order: those with a registered renderer.
    const QList<ExportFormat> &offeredFormats() const { return m_offered; }

    static ExportOptions initialOptions(const ExportPanelInputs &inputs);
    // "anyNonList", "blockLevelOnly", else headingOnly (exact comparison).
    static ListBreakBehavior parseListBreakBehavior(const std::optional<QString> &text);
    // The settings' part of the starting options (list style, page size, margins).
    void applySettings(const AppSettings &settings);

    // ".zip" with the archive option, else the format's extension.
    QString suggestedExtension() const;
    QString suggestedFileName(const QDateTime &now) const;
    // A Markdown folder export without the archive option asks for a folder.
    bool asksForFolder() const;

    void setFormat(ExportFormat format) { m_format = format; }
    void setPdfRendererType(PdfRendererType type) { m_pdfRendererType = type; }
    void setBusy(bool busy) { m_busy = busy; }
    void setPdfPaperSize(std::optional<PaperSize> size);
    void setPdfOrientation(PrintOrientation orientation);
    void setPdfMargins(const PageMargins &reported);
    void setPdfSwitch(const QString &name, bool value); // showHeader, showHeaderOnFirstPage, showMetadata, pageBreakBetweenNotes
    void setWordPaperSize(std::optional<PaperSize> size);
    void setWordOrientation(PrintOrientation orientation);
    void setWordMargins(const PageMargins &reported);
    void setWordSwitch(const QString &name, bool value); // showMetadata, mapHeadingStyles
    void setHtmlMode(HtmlOutputMode mode);
    void setHtmlSwitch(const QString &name, bool value); // embedFonts, showMetadata
    void setImageStrategy(std::optional<ImageStrategy> strategy);
    void setMarkdownSwitch(const QString &name, bool value); // includeFrontmatter, preserveWikilinks
    void setColorMode(ExportColorMode mode);
    void setIncludePageInk(bool value);
    void setCompressAsZip(bool value);

    ExportContext buildContext() const;

private:
    ExportPanelInputs m_inputs;
    ExportFormat m_format = ExportFormat::pdf;
    ExportOptions m_options;
    PdfRendererType m_pdfRendererType = PdfRendererType::semantic;
    bool m_busy = false;
    std::optional<PageMargins> m_editorMargins;
    QString m_vaultName;
    QList<ExportFormat> m_offered;
};

// How the panel asks where to save: a folder chooser, or the save dialog with a title, a
// suggested name and one extension (without its dot). None when cancelled.
struct ExportLocationRequest {
    bool folder = false;
    QString title;
    QString suggestedName;
    QString extension;
};
using ExportLocationPicker = std::function<QCoro::Task<std::optional<QString>>(QWidget *parent, ExportLocationRequest request)>;

class ExportPanelView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNarrowWindow = 600;
    static constexpr int kPanelWidth = 500;
    static constexpr int kPanelMaxHeight = 600;

    ExportPanelView(ExportPanelInputs inputs, QWidget *parent = nullptr);
    ~ExportPanelView() override;

    ExportPanelState &state() { return m_state; }
    // Draws the panel again from the state.
    void rebuild();
    // Runs the settings load (the panel does it once on opening).
    QCoro::Task<void> loadSettingsAndInitOptions();
    QCoro::Task<void> startExport();
    // The shared label width of the option rows for this widget's font.
    static int labelWidth(const QWidget *context);

    // Replaces the save and folder dialogs (none restores them).
    static void setLocationPickerForTesting(ExportLocationPicker picker);
    // Replaces the settings read (none restores SettingsService).
    static void setSettingsLoaderForTesting(std::function<QCoro::Task<AppSettings>()> loader);
    // Replaces the flush of pending note documents before the run (none restores NoteService).
    static void setFlushForTesting(std::function<QCoro::Task<void>()> flush);

signals:
    // The panel closes with the run's result (none: closed without export).
    void finished(std::optional<QVariant> result);

private:
    QWidget *buildFormatSelector(QWidget *parent);
    void buildFormatOptions(QVBoxLayout *into, QWidget *parent);
    void buildPdfOptions(QVBoxLayout *into, QWidget *parent);
    void buildWordOptions(QVBoxLayout *into, QWidget *parent);
    void buildHtmlOptions(QVBoxLayout *into, QWidget *parent);
    void buildMarkdownOptions(QVBoxLayout *into, QWidget *parent);
    void changed(const std::function<void()> &change);

    ExportPanelState m_state;
    std::shared_ptr<bool> m_alive;
    QLabel *m_summaryCount = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_body = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_export = nullptr;
};

class ExportPanelDialog {
public:
    // Opens the panel over `context`; the export result, or none when closed without export.
    static QCoro::Task<std::optional<ExportResult>> show(QWidget *context, ExportPanelInputs inputs);
};

} // namespace zd
