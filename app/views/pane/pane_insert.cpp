// The editor pane's inserting: the actions of the insert items, the table size dialog, the
// symbol and formula panel above the body, and the toolbar's insert button.
#include "views/pane/pane_insert.h"
#include "l10n/localization_scope.h"

#include "views/pane/editor_pane.h"
#include "views/pane/pane_source_commands.h"
#include "views/pane/pane_header.h"
#include "views/pane/pane_sticker_picker.h"

#include "core/diagnostics/diagnostic_log.h"
#include "theme/colors.h"
#include "views/insert/insert_menu_button.h"
#include "views/insert/table_size_dialog.h"
#include "views/pane/rich_body.h"
#include "views/symbols/symbol_formula_panel.h"

#include <QFileDialog>
#include <algorithm>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace zd {

PaneInsert::PaneInsert(EditorPane &pane, QWidget *symbolPanelSlot) : m_pane(pane), m_symbolPanelSlot(symbolPanelSlot) {}

InsertMenuActions PaneInsert::buildInsertMenuActions() {
    InsertMenuActions a;
    std::weak_ptr<bool> alive = m_pane.m_alive;
    // Each action runs only while the pane lives, on the pane's controller of the moment.
    auto guarded = [this, alive](std::function<void()> action) {
        return [this, alive, action = std::move(action)] {
            if (const auto live = alive.lock(); live && *live && !m_pane.m_disposed)
                action();
        };
    };
    a.onLink = guarded([this] { m_pane.insertLinkUniversal(); });
    // In source mode the formatting items write Markdown into the source. In the rich editor
    // the controller's commands give the editor the keyboard and keep the caret where the
    // command left it (in the new block).
    auto inSource = [this](const char *format) {
        if (m_pane.isWysiwyg() || !m_pane.m_sourceCommands)
            return false;
        m_pane.m_sourceCommands->dispatchFormat(QLatin1String(format));
        return true;
    };
    a.onCodeInline = guarded([this, inSource] {
        if (inSource("code"))
            return;
        m_pane.m_header->controller().formatting().codeInline();
    });
    a.onHr = guarded([this] { m_pane.m_header->controller().inserts().hrBlock(); });
    a.onTable = guarded([this] { handleTable(); });
    a.onFenceCode = guarded([this, inSource] {
        if (inSource("fence"))
            return;
        m_pane.m_header->controller().formatting().fenceCode();
    });
    a.onQuote = guarded([this, inSource] {
        if (inSource("quote"))
            return;
        m_pane.m_header->controller().formatting().quote();
    });
    a.onMath = guarded([this] { openMathFormulaPanel(); });
    a.onImage = guarded([this] { handleImage(true); });
    a.onAttach = guarded([this] { handleImage(false); });
    a.onInkCanvas = guarded([this] { m_pane.m_header->controller().inserts().inkCanvasBlock(); });
    a.onDiagram = guarded([this] { m_pane.m_header->controller().inserts().diagramBlock(); });
    a.onCanvas = guarded([this] { m_pane.m_header->controller().inserts().canvasBlock(); });
    // A collapsible block after the caret's block; the source mode folds its selection instead.
    a.onFold = guarded([this] {
        if (!m_pane.isWysiwyg()) {
            if (m_pane.m_sourceCommands)
                m_pane.m_sourceCommands->toggleFold();
            return;
        }
        m_pane.m_header->controller().inserts().foldMarker();
    });
    a.onDecoration = guarded([this] { openPaneStickerPicker(m_pane); });
    return a;
}

void PaneInsert::handleTable() {
    QPointer<EditorPane> self = &m_pane;
    const QColor paper = colorWithFallback(m_pane.m_paperHex, QColor(Qt::white));
    showTableSizeDialog(&m_pane, paper, [self](std::optional<TableSize> size) {
        if (!self || self->m_disposed)
            return;
        if (!size) {
            self->m_header->controller().caret().returnFocus();
            return;
        }
        self->m_header->controller().inserts().table(size->columns, size->rows);
    });
}

void PaneInsert::handleImage(bool imagesOnly) {
    QPointer<EditorPane> self = &m_pane;
    const int generation = m_pane.m_noteGeneration;
    auto done = [self, generation](const QStringList &paths) {
        if (!self || self->m_disposed)
            return;
        if (paths.isEmpty() || generation != self->m_noteGeneration || !self->m_body) {
            self->m_header->controller().caret().returnFocus();
            return;
        }
        // The picked files are stored one after another; the fresh export runs once the last
        // one is in the document, so the body gets them all.
        const bool taken = self->m_body->insertFilesAsAttachments(paths, [self, generation] {
            if (self && !self->m_disposed && generation == self->m_noteGeneration)
                self->markdownExport().scheduleFreshExport(QStringLiteral("pickAsset"));
        });
        if (!taken)
            DiagnosticLog::instance().record(QStringLiteral("[EditorPane] none of %1 chosen file(s) could be inserted").arg(paths.size()));
    };
    if (m_pane.m_inputs.pickFiles) {
        m_pane.m_inputs.pickFiles(imagesOnly, std::move(done));
        return;
    }
    auto *dialog = new QFileDialog(m_pane.window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFiles);
    if (imagesOnly)
        dialog->setNameFilter(S::current().pane_images() +
                              QStringLiteral(" (*.png *.jpg *.jpeg *.gif *.webp *.bmp)"));
    QObject::connect(dialog, &QFileDialog::filesSelected, &m_pane, [done](const QStringList &paths) { done(paths); });
    QObject::connect(dialog, &QFileDialog::rejected, &m_pane, [done] { done({}); });
    dialog->open();
}

SymbolFormulaPanelState *PaneInsert::symbolPanel() const {
    return m_symbolPanelSlot ? m_symbolPanelSlot->findChild<SymbolFormulaPanelState *>() : nullptr;
}

void PaneInsert::openSymbolPanel(int tab) {
    m_symbolPanelTab = std::clamp(tab, 0, 2);
    if (!m_symbolPanelSlot)
        return;
    delete symbolPanel();
    SymbolFormulaPanel config;
    config.initialTab = m_symbolPanelTab;
    config.favoriteIds = m_pane.m_inputs.settings.latexFavoriteIds;
    config.canvasColor = colorWithFallback(m_pane.m_paperHex, m_pane.palette().color(QPalette::Window));
    std::weak_ptr<bool> alive = m_pane.m_alive;
    config.onInsert = [this, alive](const QString &text, bool isLatex) {
        if (const auto live = alive.lock(); live && *live)
            handleSecondaryToolbarInsert(text, isLatex);
    };
    config.onFavoritesChanged = [this, alive](const QStringList &ids) {
        if (const auto live = alive.lock(); !live || !*live)
            return;
        m_pane.m_inputs.settings.latexFavoriteIds = ids;
        if (m_pane.m_inputs.onLatexFavoritesChanged)
            m_pane.m_inputs.onLatexFavoritesChanged(ids);
    };
    config.onClose = [this, alive] {
        if (const auto live = alive.lock(); live && *live)
            // The close button sits in the panel: it goes after this click is done.
            QTimer::singleShot(0, &m_pane, [this] { closeSymbolPanel(); });
    };
    try {
        auto *panel = new SymbolFormulaPanelState(std::move(config), m_symbolPanelSlot);
        panel->setObjectName(QStringLiteral("sympanel-%1").arg(m_symbolPanelTab));
        m_symbolPanelSlot->layout()->addWidget(panel);
        m_symbolPanelSlot->show();
    } catch (const std::exception &e) {
        DiagnosticLog::instance().record(QStringLiteral("[EditorPane] symbol panel not shown: ") + QString::fromUtf8(e.what()));
    }
}

void PaneInsert::closeSymbolPanel() {
    if (!m_symbolPanelSlot)
        return;
    delete symbolPanel();
    m_symbolPanelSlot->hide();
    m_pane.m_header->controller().caret().returnFocus();
}

void PaneInsert::handleSecondaryToolbarInsert(const QString &text, bool isLatex) {
    // The source mode takes the text as Markdown: a formula between dollar signs.
    if (!m_pane.isWysiwyg() && m_pane.m_sourceCommands) {
        m_pane.m_sourceCommands->insertPlainText(isLatex ? QLatin1Char('$') + text + QLatin1Char('$') : text);
        return;
    }
    WysController &wys = m_pane.m_header->controller();
    if (isLatex)
        wys.inserts().mathInline(text);
    else
        wys.inserts().character(text);
    wys.caret().returnFocus();
}

bool PaneInsert::caretInTableCell() const { return m_pane.m_header->controller().activeFormatting().value().inTableCell; }

void PaneInsert::rebuildInsertButton() {
    delete m_insertButton;
    const QColor surface = colorWithFallback(m_pane.m_paperHex, m_pane.palette().color(QPalette::Window));
    InsertMenuActions actions = buildInsertMenuActions();
    m_insertButton = new InsertMenuButton(
        std::move(actions),
        [this] {
            return caretInTableCell() ? InsertMenuButton::kCellDisabledIds() : QSet<QString>{};
        },
        surface, getHighContrastInkColor(surface), m_pane.m_column->parentWidget());
    m_insertButton->setObjectName(QStringLiteral("paneInsertButton"));
    placeInsertButton();
    m_insertButton->show();
}

void PaneInsert::placeInsertButton() {
    // Once the toolbar row holds the button, the row places it.
    if (!m_insertButton || m_insertButton->parentWidget() != m_pane.m_column->parentWidget())
        return;
    // A child of the page area: it moves with the area when the symbol panel opens above it.
    m_insertButton->move(8, 8);
    m_insertButton->raise();
}

} // namespace zd
