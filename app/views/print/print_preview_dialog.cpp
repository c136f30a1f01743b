/*
 * Previews a note as printed pages and sends them to the printer. Changed settings start
 * generatePages(), a coroutine that lays out the document nodes, or failing those one page from
 * the content builder, and stores pictures, handwriting and laid-out views together; refresh()
 * then brings the controls in line with the members. PageBox reads those members directly when it
 * paints. handlePrint() paints the stored views onto the printer and falls back on the pictures.
 * Both coroutines watch the dialog through a QPointer, since it may be destroyed while they wait.
 */
#include "views/print/print_preview_dialog.h"
#include "ui/common/margin_preset_chips.h"
#include "utils/errors.h"

#include "core/header/header_style.h"
#include "core/overlay/app_toast.h"
#include "export/print/print_pagination.h"
#include "l10n/localization_scope.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "views/export/note_header_export_visual.h"
#include "views/print/print_service.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace zd {

namespace {

// An exception from the localised lookup ends here in an English label; otherwise it would leave
// through buildUi() and the dialog's constructor.
QString orientationLabel(PrintOrientation orientation) {
    try {
        return printOrientationLocalizedLabel(orientation);
    } catch (const std::exception &e) {
        qWarning() << "[PrintPreview] orientation label:" << e.what();
        return orientation == PrintOrientation::portrait ? QStringLiteral("Portrait") : QStringLiteral("Landscape");
    }
}

// refresh() pairs kPapers[i] with m_paperRows[i], so the rows have to be created in this order,
// one for each entry.
constexpr PaperSize kPapers[] = {PaperSize::a4, PaperSize::letter, PaperSize::legal, PaperSize::a5};

// A null image and a failed encoding both give an empty array, which generatePages() tests for.
QByteArray toPng(const QImage &image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG")) return {};
    return png;
}

// A switch row: the label on the left, the switch on the right, the whole row tappable.
class SwitchRow : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    // A stock check box takes clicks only on its mark and label, which would leave the rest of the
    // row dead.
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};

// A paper row: the radio mark, the paper's name and size, the whole row tappable.
class PaperRow : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
};

// Empty up to the page cap, and refresh() hides the label for an empty notice.
QString truncatedNotice(int pages) {
    if (pages <= PrintPagination::kMaxPages) return {};
    if (S::hasCurrent()) return PrintPagination::truncatedPagesNotice(size_t(pages));
    return QStringLiteral("%1 of %2 pages").arg(PrintPagination::kMaxPages).arg(pages);
}

} // namespace

// The page box: the current page's picture fitted into the printable area of a sheet of the
// settings' proportions, the handwriting over the whole sheet, a busy mark while generating.
class PrintPreviewDialog::PageBox : public QWidget {
public:
    // Adding the box to the preview's layout in buildUi() gives it another parent, so the dialog
    // is kept in a pointer of its own and not looked up through parentWidget().
    explicit PageBox(PrintPreviewDialog *dialog) : QWidget(dialog), m_dialog(dialog) {
        setObjectName(QStringLiteral("printPreviewPage"));
        setMinimumSize(200, 240);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    // The sheet's rectangle in this widget.
    QRectF sheetRect() const {
        const QSizeF page = m_dialog->m_settings.pageSize();
        // The smaller ratio wins, so the whole sheet fits with 16 free on each side. A page of 600
        // by 800 in a widget of 632 by 432 has ratios 1 and 0.5, which gives a sheet of 300 by 400
        // at (166, 16). A widget smaller than the free border gives scale 0, not a negative size.
        const double scale = std::max(0.0, std::min((width() - 32.0) / page.width(), (height() - 32.0) / page.height()));
        const QSizeF box = page * scale;
        return QRectF(QPointF((width() - box.width()) / 2, (height() - box.height()) / 2), box);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const bool dark = palette().color(QPalette::Window).lightness() < 128;
        p.fillRect(rect(), dark ? QColor(255, 255, 255, 13) : QColor(0, 0, 0, 13));
        const QRectF sheet = sheetRect();
        p.fillRect(sheet.translated(2, 2), QColor(0, 0, 0, 51));
        p.fillRect(sheet, m_dialog->m_useEditorBg ? m_dialog->editorBgColor() : QColor(Qt::white));
        const double scale = sheet.width() / m_dialog->m_settings.pageSize().width();
        const PageMargins m = m_dialog->m_settings.effectiveMargins();
        // Margins are in millimetres and the page in points, so 72 / 25.4 converts before the
        // preview scale applies: a margin of 25.4 at scale 0.5 takes up 36 pixels.
        const double k = 72.0 / 25.4 * scale;
        const QRectF printable = sheet.adjusted(m.left * k, m.top * k, -m.right * k, -m.bottom * k);
        const QImage image = m_dialog->currentPageImage();
        // Margins that leave no printable area make the rectangle invalid, and the sheet then
        // stays blank. Otherwise the picture keeps its proportions and is centred only sideways;
        // it starts at the top, as the text on the page does.
        if (!image.isNull() && printable.isValid()) {
            const QSizeF fitted = QSizeF(image.size()).scaled(printable.size(), Qt::KeepAspectRatio);
            p.drawImage(QRectF(printable.topLeft() + QPointF((printable.width() - fitted.width()) / 2, 0), fitted), image);
        }
        const int page = m_dialog->m_currentPage;
        // The handwriting list can be shorter than the pages, or empty, and an entry can be
        // missing, so both are checked. The picture covers the sheet including its margins, unlike
        // the page picture above.
        if (page >= 0 && size_t(page) < m_dialog->m_pageInkPngs.size() && m_dialog->m_pageInkPngs[size_t(page)]) {
            QImage ink;
            if (ink.loadFromData(*m_dialog->m_pageInkPngs[size_t(page)], "PNG")) p.drawImage(sheet, ink);
        }
        if (m_dialog->m_generating) {
            p.setPen(QPen(palette().color(QPalette::Highlight), 3));
            const QRectF spin(sheet.center() - QPointF(14, 14), QSizeF(28, 28));
            // Qt counts arc angles in sixteenths of a degree: the start at 90 * 16 is twelve
            // o'clock, and the negative span runs three quarters of the circle clockwise.
            p.drawArc(spin, 90 * 16, -270 * 16);
        }
    }

private:
    PrintPreviewDialog *m_dialog;
};

// Called from the constructor's initialiser list, so it works from the request alone and reads no
// dialog state. An orientation name other than "landscape" gives portrait.
PrintSettings PrintPreviewDialog::initialSettings(const PrintPreviewRequest &request) {
    const PaperSize fallback =
        paperSizeDefaultForLocale(request.localeName.isEmpty() ? QLocale().name() : request.localeName);
    // Editor margins equal to a preset are stored as that preset. Others are stored as custom
    // margins beside `standard`, the same pairing the margin chips' callback uses.
    const std::optional<PrintMargin> preset = MarginPresetChips::matchPreset(request.editorMargins);
    const PaperSize paper = paperSizeFromPresetId(request.paperPresetId, fallback);
    const PrintOrientation orientation =
        request.orientationName == QLatin1String("landscape") ? PrintOrientation::landscape : PrintOrientation::portrait;
    if (preset) return PrintSettings(paper, orientation, *preset, std::nullopt);
    return PrintSettings(paper, orientation, PrintMargin::standard, request.editorMargins);
}

// Short values are padded with zeros on the left, not doubled as in CSS: "#ff" is read as 0000ff,
// a blue, and "fff" as 000fff. Empty text, more than six digits and text that is not hexadecimal
// give white.
QColor PrintPreviewDialog::paperColor(const QString &hex) {
    QString digits = hex.trimmed();
    digits.remove(QLatin1Char('#'));
    if (digits.isEmpty() || digits.size() > 6) return Qt::white;
    bool ok = false;
    const uint rgb = digits.rightJustified(6, QLatin1Char('0')).toUInt(&ok, 16);
    if (!ok) return Qt::white;
    return QColor::fromRgb(0xFF000000u | rgb);
}

// m_settings and m_generator are both built from m_request, so m_request has to be declared ahead
// of them in the class. The refresh() here shows the state without pages, with Print disabled,
// until the first generation is done.
PrintPreviewDialog::PrintPreviewDialog(PrintPreviewRequest request, bool narrow, QWidget *parent)
    : QWidget(parent), m_request(std::move(request)), m_settings(initialSettings(m_request)),
      m_generator(std::make_shared<PrintPageGenerator>(m_request.services)) {
    setObjectName(QStringLiteral("printPreviewDialog"));
    buildUi(narrow);
    refresh();
    // The first generation after the first frame.
    QTimer::singleShot(0, this, [this] { runDetachedTask(generatePages(), QStringLiteral("[PrintPreview] page generation")); });
}

PrintPreviewDialog::~PrintPreviewDialog() = default;

QCoro::Task<void> PrintPreviewDialog::show(QWidget *context, PrintPreviewRequest request) {
    MovableDialogOptions options;
    options.barrierDismissible = false;
    options.escapeCloses = false;
    QWidget *window = context ? context->window() : nullptr;
    const bool narrow = window && window->width() < 600;
    // At most 900 by 750, inside the window less an inset of 40 at the sides and 24 above and below.
    const QSize size = window ? (narrow ? window->size()
                                        : QSize(std::min(900, window->width() - 80), std::min(750, window->height() - 48)))
                              : QSize(900, 750);
    // The request is moved out of the closure, so the builder can give a filled dialog only once.
    DialogBuilder builder = [request = std::move(request), narrow, size](QWidget *parent) mutable -> QWidget * {
        auto *dialog = new PrintPreviewDialog(std::move(request), narrow, parent);
        dialog->m_preferredSize = size;
        dialog->resize(size);
        return dialog;
    };
    co_await showMovableDialog(context, std::move(builder), options);
}

void PrintPreviewDialog::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.setBrush(palette().color(QPalette::Window));
    // The half-pixel inset centres the one-pixel outline on whole pixels and keeps it inside the
    // widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}

QColor PrintPreviewDialog::editorBgColor() const { return paperColor(m_request.paperColorHex); }

// Converts points to pixels at 96 to the inch, so a content width of 450 becomes 600.
// generatePages() applies the same factor to its own copy of the settings, and the two have to
// agree for preview and print to match.
QSizeF PrintPreviewDialog::layoutContentSize() const { return m_settings.contentSize() * 4.0 / 3.0; }

// Decodes the stored PNG on each call, and so on each repaint of the page box. Before the first
// pages arrive the index is out of range and the result is a null image.
QImage PrintPreviewDialog::currentPageImage() const {
    if (m_currentPage < 0 || size_t(m_currentPage) >= m_pageImages.size()) return {};
    QImage image;
    image.loadFromData(m_pageImages[size_t(m_currentPage)], "PNG");
    return image;
}

// Creates the controls without their state. refresh() dereferences them unchecked, apart from
// m_pageInk, so it can run only after this.
void PrintPreviewDialog::buildUi(bool narrow) {
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(narrow ? 0 : 16, narrow ? 0 : 12, narrow ? 0 : 16, narrow ? 0 : 12);

    // Header: icon, title, close.
    auto *header = new QHBoxLayout;
    auto *title = new QLabel(S::current().print_print_preview(), this);
    title->setObjectName(QStringLiteral("printPreviewTitle"));
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("printPreviewClose"));
    close->setText(QStringLiteral("✕"));
    connect(close, &QToolButton::clicked, this, &PrintPreviewDialog::closeDialog);
    header->addWidget(title);
    header->addStretch();
    header->addWidget(close);
    outer->addLayout(header);

    // Preview area: the page box, the page row below it.
    auto *preview = new QWidget(this);
    auto *previewLayout = new QVBoxLayout(preview);
    m_pageBox = new PageBox(this);
    previewLayout->addWidget(m_pageBox, 1);
    auto *row = new QHBoxLayout;
    m_prev = new QToolButton(preview);
    m_prev->setObjectName(QStringLiteral("printPreviewPrevious"));
    m_prev->setArrowType(Qt::LeftArrow);
    m_next = new QToolButton(preview);
    m_next->setObjectName(QStringLiteral("printPreviewNext"));
    m_next->setArrowType(Qt::RightArrow);
    m_counter = new QLabel(preview);
    m_counter->setObjectName(QStringLiteral("printPreviewCounter"));
    m_truncated = new QLabel(preview);
    m_truncated->setObjectName(QStringLiteral("printPreviewTruncated"));
    connect(m_prev, &QToolButton::clicked, this, [this] { showPage(m_currentPage - 1); });
    connect(m_next, &QToolButton::clicked, this, [this] { showPage(m_currentPage + 1); });
    row->addStretch();
    row->addWidget(m_prev);
    row->addWidget(m_counter);
    row->addWidget(m_next);
    row->addStretch();
    previewLayout->addLayout(row);
    previewLayout->addWidget(m_truncated, 0, Qt::AlignHCenter);

    QWidget *settings = buildSettingsPanel();
    if (narrow) {
        auto *tabs = new QTabWidget(this);
        tabs->setObjectName(QStringLiteral("printPreviewTabs"));
        tabs->addTab(preview, S::current().print_print_preview());
        auto *scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setWidget(settings);
        tabs->addTab(scroll, S::current().print_settings());
        outer->addWidget(tabs, 1);
    } else {
        auto *body = new QHBoxLayout;
        body->addWidget(preview, 1);
        auto *scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFixedWidth(200);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(settings);
        body->addWidget(scroll);
        outer->addLayout(body, 1);
    }

    // Footer: Cancel and Print at the right.
    auto *footer = new QHBoxLayout;
    footer->addStretch();
    auto *cancel = new QPushButton(S::current().print_cancel(), this);
    cancel->setObjectName(QStringLiteral("printPreviewCancel"));
    cancel->setFlat(true);
    connect(cancel, &QPushButton::clicked, this, &PrintPreviewDialog::closeDialog);
    m_print = new QPushButton(S::current().print_print(), this);
    m_print->setObjectName(QStringLiteral("printPreviewPrint"));
    // The click handler cannot wait for a coroutine, so printing runs as a detached task;
    // m_printing keeps a second click from starting another.
    connect(m_print, &QPushButton::clicked, this, [this] { runDetachedTask(handlePrint(), QStringLiteral("[PrintPreview] print")); });
    footer->addWidget(cancel);
    footer->addSpacing(12);
    footer->addWidget(m_print);
    outer->addLayout(footer);
}

QWidget *PrintPreviewDialog::buildSettingsPanel() {
    // Has no parent yet: the scroll area in buildUi() takes ownership through setWidget(), in the
    // narrow and the wide layout alike.
    auto *panel = new QWidget;
    panel->setObjectName(QStringLiteral("printPreviewSettings"));
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    const auto section = [&](const QString &label) {
        auto *title = new QLabel(label, panel);
        QFont f = title->font();
        f.setWeight(QFont::DemiBold);
        f.setPointSizeF(f.pointSizeF() * 0.9);
        title->setFont(f);
        title->setStyleSheet(QStringLiteral("color: grey"));
        layout->addWidget(title);
    };

    section(S::current().print_paper_size());
    auto *papers = new QButtonGroup(panel);
    for (const PaperSize paper : kPapers) {
        auto *radio = new PaperRow(paperSizeLabel(paper) + QLatin1Char('\n') + paperSizeDescription(paper), panel);
        radio->setObjectName(QStringLiteral("printPaper_") + paperSizeLabel(paper));
        papers->addButton(radio);
        // `clicked` comes from the user and not from setChecked(), so refresh() can set the marks
        // without starting another update. The comparison saves a new generation when the current
        // paper is clicked again.
        connect(radio, &QRadioButton::clicked, this, [this, paper] {
            if (m_settings.paperSize() != paper) updateSettings(m_settings.copyWith({.paperSize = paper}));
        });
        layout->addWidget(radio);
        m_paperRows.push_back(radio);
    }
    layout->addSpacing(12);

    section(S::current().print_orientation());
    auto *tiles = new QHBoxLayout;
    const auto tile = [&](PrintOrientation orientation, const char *name) {
        auto *b = new QToolButton(panel);
        b->setObjectName(QLatin1String(name));
        b->setText(orientationLabel(orientation));
        b->setCheckable(true);
        // Auto-exclusive buttons exclude each other among the children of one parent. The paper
        // rows share this parent but belong to a QButtonGroup, which keeps the two sets from
        // unchecking each other.
        b->setAutoExclusive(true);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(b, &QToolButton::clicked, this, [this, orientation] {
            if (m_settings.orientation() != orientation) updateSettings(m_settings.copyWith({.orientation = orientation}));
        });
        tiles->addWidget(b);
        return b;
    };
    m_portrait = tile(PrintOrientation::portrait, "printOrientationPortrait");
    m_landscape = tile(PrintOrientation::landscape, "printOrientationLandscape");
    layout->addLayout(tiles);
    layout->addSpacing(12);

    section(S::current().ui_chrome_margins_section());
    MarginPresetChips::Config margins;
    margins.margins = m_settings.effectiveMargins();
    margins.editorMargins = m_request.editorMargins;
    margins.name = QStringLiteral("printMargin");
    // A preset is kept as the preset; other margins (the editor's own) as custom margins.
    margins.onChanged = [this](PageMargins m) {
        // Preset and custom margins change as a pair: choosing a preset also clears the custom
        // margins, so that old ones cannot linger beside it.
        const std::optional<PrintMargin> preset = MarginPresetChips::matchPreset(m);
        if (preset)
            updateSettings(m_settings.copyWith({.margin = *preset, .clearCustomMargins = true}));
        else
            updateSettings(PrintSettings(m_settings.paperSize(), m_settings.orientation(), PrintMargin::standard, m));
    };
    m_marginChips = new MarginPresetChips(std::move(margins), panel);
    layout->addWidget(m_marginChips);
    layout->addSpacing(12);

    m_editorBg = new SwitchRow(S::current().print_as_editor(), panel);
    m_editorBg->setObjectName(QStringLiteral("printAsEditor"));
    // A check box draws its mark on the leading side, so the reversed direction is what puts it at
    // the right.
    m_editorBg->setLayoutDirection(Qt::RightToLeft);
    // The new value is derived from the member, not from the box, which Qt has already flipped
    // when this runs.
    connect(m_editorBg, &QCheckBox::clicked, this, [this] { toggleEditorBg(!m_useEditorBg); });
    layout->addWidget(m_editorBg);
    // Without handwriting there is no such row, which is why refresh() tests m_pageInk before
    // using it.
    if (hasPageInk()) {
        m_pageInk = new SwitchRow(S::current().print_include_handwriting(), panel);
        m_pageInk->setObjectName(QStringLiteral("printIncludeHandwriting"));
        m_pageInk->setLayoutDirection(Qt::RightToLeft);
        connect(m_pageInk, &QCheckBox::clicked, this, [this] { togglePageInk(!m_includePageInk); });
        layout->addWidget(m_pageInk);
    }
    layout->addStretch();
    return panel;
}

void PrintPreviewDialog::refresh() {
    // A count of 0 is shown as 1, so before the first pages the counter reads "1 / 1" and both
    // arrows are hidden.
    const int count = std::max(1, pageCount());
    m_counter->setText(QStringLiteral("%1 / %2").arg(m_currentPage + 1).arg(count));
    m_prev->setVisible(count > 1);
    m_next->setVisible(count > 1);
    m_prev->setEnabled(m_currentPage >= 1);
    m_next->setEnabled(m_currentPage < count - 1);
    // The notice goes by the number of pages the document was divided into, which can be above the
    // cap.
    const QString notice = truncatedNotice(m_dividedPages);
    m_truncated->setText(notice);
    m_truncated->setVisible(!notice.isEmpty());
    // updateSettings() empties the pictures, so Print goes off there and comes back only when a
    // generation has delivered new ones.
    m_print->setEnabled(!m_printing && !m_pageImages.empty());
    for (size_t i = 0; i < m_paperRows.size(); ++i) {
        // In an exclusive group the checked button refuses setChecked(false). The old row loses
        // its mark when the new one is checked, which makes the order of the loop unimportant. The
        // orientation tiles below behave alike.
        m_paperRows[i]->setChecked(kPapers[i] == m_settings.paperSize());
        QFont f = m_paperRows[i]->font();
        f.setWeight(kPapers[i] == m_settings.paperSize() ? QFont::DemiBold : QFont::Normal);
        m_paperRows[i]->setFont(f);
    }
    m_portrait->setChecked(m_settings.orientation() == PrintOrientation::portrait);
    m_landscape->setChecked(m_settings.orientation() == PrintOrientation::landscape);
    m_marginChips->setMargins(m_settings.effectiveMargins());
    m_editorBg->setChecked(m_useEditorBg);
    if (m_pageInk) m_pageInk->setChecked(m_includePageInk);
    m_pageBox->update();
}

void PrintPreviewDialog::showPage(int page) {
    // The arrows ask for the page before or after without checking the range; a page out of range
    // is turned away here. Turning a page needs no generation, since the pictures of all generated
    // pages are stored.
    if (page < 0 || page >= pageCount() || page == m_currentPage) return;
    m_currentPage = page;
    refresh();
}

void PrintPreviewDialog::updateSettings(const PrintSettings &settings) {
    // The new settings have to be in place before generatePages() starts, because it copies them
    // at its beginning.
    m_settings = settings;
    // Pictures made for the old paper would be fitted into a sheet of other proportions, so they
    // go at once. The two toggles below leave the sheet as it is and keep their pictures on show
    // until new ones arrive.
    m_pageImages.clear();
    m_pageInkPngs.clear();
    m_currentPage = 0;
    refresh();
    // While a generation is running this only sets m_regenerate. Three quick changes thus lead to
    // one further run with the last settings, not to three.
    runDetachedTask(generatePages(), QStringLiteral("[PrintPreview] page generation"));
}

void PrintPreviewDialog::toggleEditorBg(bool on) {
    // The click has already flipped the box on screen. When the change is turned down, refresh()
    // sets the box back to the member's value. A click during a generation is dropped, not queued.
    if (on == m_useEditorBg || m_generating) {
        refresh();
        return;
    }
    m_useEditorBg = on;
    refresh();
    runDetachedTask(generatePages(), QStringLiteral("[PrintPreview] page generation"));
}

void PrintPreviewDialog::togglePageInk(bool on) {
    // Has to end in refresh() as well, or the handwriting box would show a state the dialog does
    // not have.
    if (on == m_includePageInk || m_generating) {
        refresh();
        return;
    }
    m_includePageInk = on;
    refresh();
    runDetachedTask(generatePages(), QStringLiteral("[PrintPreview] page generation"));
}

// Gives null for a note without a title, even if it has tags or a cover; generationInputs() then
// reserves no header height.
std::unique_ptr<QWidget> PrintPreviewDialog::buildPrintHeader(double width) const {
    if (m_request.title.isEmpty()) return nullptr;
    NoteHeaderExportVisual visual;
    visual.title = m_request.title;
    visual.tags = m_request.tags;
    visual.paperColorHex = m_request.paperColorHex;
    // Despite the field's name the time passed on is the request's updatedAt, or 0 when it has
    // none.
    visual.createdAtMs = m_request.updatedAt ? m_request.updatedAt->toMSecsSinceEpoch() : 0;
    visual.fontSize = 16;
    if (m_request.baseTextStyle) {
        visual.fontFamily = m_request.baseTextStyle->fontFamily;
        // A missing size, 0 or a negative one leaves the 16 set above.
        if (m_request.baseTextStyle->fontSize && *m_request.baseTextStyle->fontSize > 0)
            visual.fontSize = *m_request.baseTextStyle->fontSize;
    }
    visual.headerStyle = headerStyleOrDefault(m_request.headerPresetId.isEmpty() ? std::nullopt
                                                                                 : std::optional(m_request.headerPresetId));
    visual.subtitle = m_request.subtitle;
    visual.authorLine = m_request.authorLine;
    visual.abstractText = m_request.abstractText;
    visual.coverImageId = m_request.coverImageId;
    return visual.build(width);
}

// Collects the inputs by value from the members as they are now. handlePrint() calls it too, just
// for paintHeader, and so gets a header widget of its own.
PrintGenerationInputs PrintPreviewDialog::generationInputs() const {
    PrintGenerationInputs in;
    in.nodes = m_request.documentNodes.value_or(std::vector<folivane::DocumentNodePtr>{});
    in.settings = m_settings;
    in.baseTextStyle = m_request.baseTextStyle;
    in.firstLineIndentEnabled = m_request.firstLineIndentEnabled;
    in.includePageInk = m_includePageInk;
    in.useEditorBg = m_useEditorBg;
    in.paperColorHex = m_request.paperColorHex;
    in.pageInkBlobId = m_request.pageInkBlobId;
    in.pageInkAnchors = m_request.pageInkAnchors;
    in.editor = PrintEditorPageGeometry{m_request.editorMarginTopPx, m_request.editorPageHeightPx};
    in.decorationsShown = m_request.showDecorations;
    const double inset = PrintPreRenderer::kPageInset;
    const QSizeF area = layoutContentSize();
    // The paint function below is copied around and has to own the header, which a unique pointer
    // would not allow; the widget lives until the last copy is gone. The inset comes off at both
    // sides: with an inset of 10, an area 600 wide leaves 580.
    std::shared_ptr<QWidget> header(buildPrintHeader(std::max(0.0, area.width() - 2 * inset)).release());
    // Adds a gap of 16 below the header, so one 84 high reserves 100. Without a header nothing is
    // reserved.
    in.headerHeight = header ? header->height() + 16.0 : 0.0;
    const QColor paper = m_useEditorBg ? editorBgColor() : QColor(Qt::white);
    // Fills the paper even without a header, because page one is painted by this function in place
    // of the plain fill. DrawChildren leaves out the header's own background, so the paper shows
    // behind its content.
    in.paintHeader = [header, paper, inset](QPainter &painter, const QRectF &rect) {
        painter.fillRect(rect, paper);
        if (header) header->render(&painter, QPoint(int(inset), int(inset)), QRegion(), QWidget::DrawChildren);
    };
    return in;
}

QCoro::Task<void> PrintPreviewDialog::generatePages() {
    if (m_generating) {
        // One generation at a time; the settings it ends with are generated again.
        m_regenerate = true;
        co_return;
    }
    QPointer<PrintPreviewDialog> self(this);
    m_generating = true;
    m_regenerate = false;
    refresh();
    // The settings can change while the generator is awaited; this copy is compared with the
    // member at the end to tell whether the result still applies.
    const PrintSettings settings = m_settings;
    std::vector<QByteArray> pages;
    std::vector<std::optional<QByteArray>> ink;
    std::shared_ptr<PrintGeneratedPages> generated;
    int divided = 0;
    if (m_request.documentNodes) {
        // A shared pointer in the coroutine's own frame keeps the generator alive if the dialog is
        // destroyed during the wait.
        auto generator = m_generator;
        PrintGenerationInputs inputs = generationInputs();
        const QColor paper = m_useEditorBg ? editorBgColor() : QColor(Qt::white);
        // The header's height and painter are copied out before `inputs` is moved into the
        // generator; the captures below still need them.
        const double headerHeight = inputs.headerHeight;
        auto paintHeader = inputs.paintHeader;
        std::optional<PrintGeneratedPages> result = co_await generator->generatePages(std::move(inputs));
        // From here on `this` may be gone, so no member can be touched before this check.
        if (!self) co_return;
        // Without a result `pages` stays empty, and the code below then replaces the old preview
        // with none.
        if (result) {
            generated = std::make_shared<PrintGeneratedPages>(std::move(*result));
            divided = int(generated->pages.size());
            ink = generated->pageInkPngs;
            // The captures again on the paper colour of the page views.
            const QSizeF area = settings.contentSize() * 4.0 / 3.0;
            for (size_t i = 0; i < generated->views.size(); ++i) {
                const auto underlay = [&](QPainter &painter, const QRectF &rect) {
                    if (i == 0 && paintHeader) paintHeader(painter, rect);
                    else painter.fillRect(rect, paper);
                };
                const QImage image = PrintPreRenderer::pageImage(*generated->views[i], area,
                                                                 PrintPreRenderer::kPreviewPixelRatio,
                                                                 i == 0 ? headerHeight : 0, underlay);
                const QByteArray png = toPng(image);
                if (png.isEmpty()) {
                    qWarning().noquote() << QStringLiteral("[PrintPreview] capture page %1 failed").arg(i);
                    // One failed page empties the preview. Skipping it would shift the later
                    // pictures against their page numbers and their handwriting, which are matched
                    // by index.
                    pages.clear();
                    break;
                }
                pages.push_back(png);
            }
            // Kept for handlePrint(), which has to reserve the same height on page one that the
            // layout was made with.
            m_headerHeight = headerHeight;
        }
    } else if (m_request.contentBuilder) {
        const QSizeF size = layoutContentSize();
        std::unique_ptr<QWidget> view(new QWidget);
        // Lets show() polish and lay out the widget without a window appearing on screen, so that
        // render() finds the content in its final place.
        view->setAttribute(Qt::WA_DontShowOnScreen);
        view->setAutoFillBackground(true);
        QPalette pal = view->palette();
        pal.setColor(QPalette::Window, m_useEditorBg ? editorBgColor() : QColor(Qt::white));
        view->setPalette(pal);
        auto *layout = new QVBoxLayout(view.get());
        layout->setContentsMargins(0, 0, 0, 0);
        if (QWidget *content = m_request.contentBuilder(size, view.get())) layout->addWidget(content);
        view->resize(size.toSize());
        view->show();
        // Twice the pixels with a pixel ratio of 2: a size of 600 by 800 is drawn into 1200 by
        // 1600 pixels, while the layout still works with 600 by 800.
        QImage image(size.toSize() * 2, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2);
        image.fill(m_useEditorBg ? editorBgColor() : QColor(Qt::white));
        view->render(&image);
        const QByteArray png = toPng(image);
        if (!png.isEmpty()) pages.push_back(png);
        divided = 1;
    }
    // Has to be false before the restart below; otherwise the new call would take this one for
    // still running, set m_regenerate and return.
    m_generating = false;
    // An outdated result is dropped whole: nothing is stored and pagesChanged() is not emitted
    // until a run ends with the settings it began with.
    if (m_regenerate || !(settings == m_settings)) {
        m_regenerate = false;
        runDetachedTask(generatePages(), QStringLiteral("[PrintPreview] page generation"));
        co_return;
    }
    // There is no co_await between these assignments, so pictures, handwriting and views come from
    // the same run whenever other code looks at them.
    m_pageImages = std::move(pages);
    m_pageInkPngs = std::move(ink);
    m_generated = std::move(generated);
    m_dividedPages = divided;
    // The new layout can have fewer pages: index 4 becomes 2 when three pages are left, and 0 when
    // there are none.
    m_currentPage = std::clamp(m_currentPage, 0, std::max(0, pageCount() - 1));
    refresh();
    emit pagesChanged();
}

QCoro::Task<void> PrintPreviewDialog::handlePrint() {
    if (m_printing) co_return;
    QPointer<PrintPreviewDialog> self(this);
    m_printing = true;
    refresh();
    bool printed = false;
    std::exception_ptr failure;
    try {
        // The pages are painted onto the printer itself, so their text prints as text; every
        // page or no print.
        std::optional<QColor> paper;
        // `paper` stays empty unless the editor's background is wanted, while paperFill below is a
        // solid colour in both cases, since the underlays have to fill with something.
        if (m_useEditorBg) paper = editorBgColor();
        const PrintSettings settings = m_settings;
        const QString title = m_request.title;
        const QColor paperFill = m_useEditorBg ? editorBgColor() : QColor(Qt::white);
        const QSizeF area = layoutContentSize();
        if (m_generated && !m_generated->views.empty()) {
            // Holds on to the views while printing waits, even if a new generation replaces
            // m_generated meanwhile.
            std::shared_ptr<PrintGeneratedPages> generated = m_generated;
            // All views are checked before the printer is asked for anything, so a missing page 3
            // stops the job before page 1 is out.
            for (size_t i = 0; i < generated->views.size(); ++i)
                if (!generated->views[i]) {
                    qWarning().noquote() << QStringLiteral("[PrintPreview] print page %1 error: the page has no view").arg(i);
                    throw std::runtime_error("page " + std::to_string(i + 1) + " could not be laid out for print");
                }
            std::vector<std::optional<QByteArray>> ink;
            for (size_t i = 0; i < generated->views.size(); ++i)
                ink.push_back(i < m_pageInkPngs.size() ? m_pageInkPngs[i] : std::nullopt);
            const auto paintHeader = generationInputs().paintHeader;
            const double headerHeight = m_headerHeight;
            // Captures copies, not the dialog, because it is called while this coroutine is
            // suspended. The inner lambda can capture by reference, as it is used only during the
            // paintPage() call.
            const PrintService::PagePainter paint = [generated, paintHeader, paperFill, area, headerHeight](QPainter &painter,
                                                                                                         size_t i) {
                const auto underlay = [&](QPainter &p, const QRectF &rect) {
                    if (i == 0 && paintHeader) paintHeader(p, rect);
                    else p.fillRect(rect, paperFill);
                };
                PrintPreRenderer::paintPage(painter, *generated->views[i], area, i == 0 ? headerHeight : 0, underlay);
            };
            printed = co_await PrintService::printPages(this, generated->views.size(), area, paint, std::move(ink), paper,
                                                        settings, title);
        } else if (!m_request.documentNodes && m_request.contentBuilder && !m_pageImages.empty()) {
            // The source mode's one page, built again and painted onto the printer.
            std::shared_ptr<QWidget> view(new QWidget);
            view->setAttribute(Qt::WA_DontShowOnScreen);
            auto *layout = new QVBoxLayout(view.get());
            layout->setContentsMargins(0, 0, 0, 0);
            if (QWidget *content = m_request.contentBuilder(area, view.get())) layout->addWidget(content);
            view->resize(area.toSize());
            view->show();
            const PrintService::PagePainter paint = [view, paperFill, area](QPainter &painter, size_t) {
                painter.fillRect(QRectF(QPointF(0, 0), area), paperFill);
                // DrawChildren leaves out the widget's own background, which would otherwise cover
                // the paper filled in just before.
                view->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
            };
            printed = co_await PrintService::printPages(this, 1, area, paint, {}, paper, settings, title);
        } else {
            // Reached when there are no views to paint. The exception is caught below and ends as
            // a failed print with a message to the user.
            if (m_pageImages.empty()) throw std::runtime_error("No pages to print");
            // Handwriting is matched to the pictures by index, so it goes along only when the
            // counts agree; two entries for three pages are left out altogether.
            printed = co_await PrintService::printFromImages(this, m_pageImages, m_pageInkPngs.size() == m_pageImages.size()
                                                                                     ? m_pageInkPngs
                                                                                     : std::vector<std::optional<QByteArray>>{},
                                                             paper, settings, title);
        }
    } catch (...) {
        // Stored and handled further down, so that the check of `self` comes before any member is
        // used, on success and failure alike.
        failure = std::current_exception();
    }
    if (!self) co_return;
    m_printing = false;
    refresh();
    if (failure) {
        reportFailure(QStringLiteral("[PrintPreview] print error: "), errorMessage(failure));
        emit printFinished(false);
        co_return;
    }
    // The signal goes out before the dialog closes. A print that returns false without an
    // exception leaves the dialog open with its settings.
    emit printFinished(printed);
    if (printed) closeDialog();
}

// The error's text goes to the log only; the user sees a general localised message.
void PrintPreviewDialog::reportFailure(const QString &logPrefix, const QString &error) {
    qWarning().noquote() << logPrefix + error;
    const QString message = S::current().print_print_failed();
    AppToast::instance().show(message);
}

void PrintPreviewDialog::closeDialog() {
    // Inside a dialog route the route has to be popped; as a plain widget the dialog closes
    // itself.
    if (DialogRoute::of(this)) DialogRoute::pop(this);
    else close();
}

} // namespace zd
