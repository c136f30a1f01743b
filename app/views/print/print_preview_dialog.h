#pragma once
// The print preview: one printed page at a time with the choice of paper size, orientation,
// margins, the editor's paper colour and the handwriting over the pages, and printing. The
// pages are divided, built off screen and captured by the page generation; the preview shows
// the captured picture of the current page scaled into a page box. Printing paints the page
// views onto the printer through the print service, so text reaches the paper as text; a page
// without its view stops the print ("Print failed") instead of leaving a hole in it, and a
// cancelled system dialog leaves the preview without a word.
#include "export/models/page_ink_export.h"
#include "export/print/print_page_generation.h"
#include "export/print/print_settings.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QToolButton;

namespace zd {

class MarginPresetChips;

// What the editor pane hands the preview.
struct PrintPreviewRequest {
    PageMargins editorMargins = PageMargins::uniform(20);
    QString orientationName = QStringLiteral("portrait");
    QString paperPresetId;
    QString title;
    // The rich editor's body; none in the Markdown source mode.
    std::optional<std::vector<folivane::DocumentNodePtr>> documentNodes;
    // The printable view of the source mode for the layout content size (logical pixels).
    std::function<QWidget *(QSizeF size, QWidget *parent)> contentBuilder;
    std::optional<folivane::TextStyle> baseTextStyle;
    QString headerPresetId;
    std::optional<QString> coverImageId, subtitle, authorLine, abstractText;
    QStringList tags;
    std::optional<QDateTime> updatedAt;
    bool firstLineIndentEnabled = false;
    double editorMarginLeftPx = 0, editorMarginTopPx = 0, editorPageHeightPx = 0;
    QString paperColorHex = QStringLiteral("#FFFFFF");
    bool showDecorations = false;
    QString pageInkBlobId;
    QHash<qint64, PageInkAnchor> pageInkAnchors;
    // The pictures, canvases, ink and diagrams the pages draw (image resolver included).
    PrintPreRenderServices services;
    // The platform's locale for the fallback paper size.
    QString localeName;
};

class PrintPreviewDialog : public QWidget {
    Q_OBJECT
public:
    explicit PrintPreviewDialog(PrintPreviewRequest request, bool narrow = false, QWidget *parent = nullptr);
    ~PrintPreviewDialog() override;

    // Opens the preview over `context`'s window; completes when it closes. Neither a click
    // beside it nor Escape closes it.
    static QCoro::Task<void> show(QWidget *context, PrintPreviewRequest request);
    using QWidget::show;

    // The settings of `request` as the preview opens with them.
    static PrintSettings initialSettings(const PrintPreviewRequest &request);
    // "#RRGGBB" or "RRGGBB" (short values padded on the left) as an opaque colour; white when
    // it does not read.
    static QColor paperColor(const QString &hex);

    const PrintSettings &settings() const { return m_settings; }
    int pageCount() const { return int(m_pageImages.size()); }
    int currentPage() const { return m_currentPage; }
    bool isGenerating() const { return m_generating; }
    bool isPrinting() const { return m_printing; }
    bool useEditorBg() const { return m_useEditorBg; }
    bool includePageInk() const { return m_includePageInk; }
    // The picture shown for the current page; null while none is captured.
    QImage currentPageImage() const;
    // Pages divided in all (past the 100 that are built).
    int dividedPageCount() const { return m_dividedPages; }

    void updateSettings(const PrintSettings &settings);
    void toggleEditorBg(bool on);
    void togglePageInk(bool on);
    void showPage(int page);
    QCoro::Task<void> handlePrint();

    // The size the dialog opens at inside its window.
    QSize sizeHint() const override { return m_preferredSize.isValid() ? m_preferredSize : QWidget::sizeHint(); }

signals:
    void pagesChanged();
    void printFinished(bool printed);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    class PageBox;
    QCoro::Task<void> generatePages();
    void buildUi(bool narrow);
    QWidget *buildSettingsPanel();
    void refresh();
    void closeDialog();
    void reportFailure(const QString &logPrefix, const QString &error);
    QColor editorBgColor() const;
    QSizeF layoutContentSize() const;
    bool hasPageInk() const { return !m_request.pageInkBlobId.isEmpty(); }
    PrintGenerationInputs generationInputs() const;
    // The note header view at `width`; none without a title.
    std::unique_ptr<QWidget> buildPrintHeader(double width) const;

    PrintPreviewRequest m_request;
    QSize m_preferredSize;
    PrintSettings m_settings;
    bool m_useEditorBg = false;
    bool m_includePageInk = false;
    bool m_generating = false;
    bool m_printing = false;
    bool m_regenerate = false;
    int m_currentPage = 0;
    int m_dividedPages = 0;
    std::vector<QByteArray> m_pageImages;
    std::vector<std::optional<QByteArray>> m_pageInkPngs;
    std::shared_ptr<PrintPageGenerator> m_generator;
    // The last generation's page views (for the print capture) and header height.
    std::shared_ptr<PrintGeneratedPages> m_generated;
    double m_headerHeight = 0;

    PageBox *m_pageBox = nullptr;
    QLabel *m_counter = nullptr;
    QLabel *m_truncated = nullptr;
    QToolButton *m_prev = nullptr;
    QToolButton *m_next = nullptr;
    QPushButton *m_print = nullptr;
    std::vector<QRadioButton *> m_paperRows;
    QToolButton *m_portrait = nullptr;
    QToolButton *m_landscape = nullptr;
    MarginPresetChips *m_marginChips = nullptr;
    QCheckBox *m_editorBg = nullptr;
    QCheckBox *m_pageInk = nullptr;
};

} // namespace zd
