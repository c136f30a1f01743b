#pragma once
// The table block in the editor's layout: its view model, the immutable configuration a table's
// live state shows (`TableComponent`), the builder that makes both for every table node, and
// the interface of the editor's table edit host through which a table changes the document.
#include "core/editor/block_selection.h"
#include "core/editor/table_node.h"
#include "views/editor/floating_chrome.h"

#include "folivane/layout/block_components.h"
#include "folivane/layout/layout_view_model.h"
#include "folivane/model/attribution.h"

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace folivane {
class Editor;
class MutableDocument;
} // namespace folivane

namespace zd {

class TableComponentState;
class OpenCellEditRegistry;
struct CellLinkInserter;

// Opens a block's own menu at a global position; `closed` runs once that menu has closed (at
// once when none showed).
using BlockMenuOpener = std::function<void(QPointF globalPosition, std::function<void()> closed)>;

// What the editor lends a table: every document change goes through it as one edit request.
class TableEditHost {
public:
    virtual ~TableEditHost() = default;

    virtual void updateCellText(const QString &table, int row, int col, const QString &text) = 0;
    // Sets several cells in one change of the table (one undo step).
    virtual void updateCellTexts(const QString &table, std::vector<TableCellWrite> writes) = 0;
    virtual void updateCellAttributedText(const QString &table, int row, int col, const folivane::AttributedText &text) = 0;
    virtual void updateCellImage(const QString &table, int row, int col, const std::optional<QString> &imageRef) = 0;
    virtual void insertRow(const QString &table, int index) = 0;
    virtual void removeRow(const QString &table, int index) = 0;
    virtual void insertColumn(const QString &table, int index) = 0;
    virtual void removeColumn(const QString &table, int index) = 0;
    virtual void mergeCells(const QString &table, int startRow, int startCol, int endRow, int endCol) = 0;
    virtual void unmergeCells(const QString &table, int row, int col) = 0;
    virtual void moveRow(const QString &table, int from, int to) = 0;
    virtual void moveColumn(const QString &table, int from, int to) = 0;
    virtual void sortByColumn(const QString &table, int col, bool ascending, bool option = true) = 0;
    virtual void updateMetadata(const QString &table, const QString &key, const QVariant &value) = 0;
    virtual void markDocumentDirty() = 0;
    // The cell the user is in; an empty table id means none.
    virtual void reportActiveCell(const QString &table, int row, int col) = 0;
    virtual std::optional<QString> activeCellTable() const = 0;
    virtual void placeCaretAfterTable(const QString &table) = 0;
    virtual void placeCaretBeforeTable(const QString &table) = 0;
    virtual void suspendEditorImeForOverlay(bool relocateCaret = true) = 0;
    virtual void resumeEditorImeAfterOverlay() = 0;
    virtual void requestEditorUndo() = 0;
    virtual void requestEditorRedo() = 0;
    virtual QString paperColorHex() const = 0;
    virtual bool nightPaper() const = 0;
    // Applies an inline style to the cell being edited; answers whether it did.
    using CellFormatter = std::function<bool(const folivane::AttributionPtr &)>;
    virtual void registerCellFormatter(const QString &table, CellFormatter formatter) = 0;
    virtual void registerCellLinkInserter(const QString &table, std::optional<CellLinkInserter> inserter) = 0;
    // The table's own menu, which the editor opens for its block (an empty menu removes it).
    virtual void registerBlockMenu(const QString &table, BlockMenuOpener menu) = 0;
    // Floating chrome of the editor (the column band); `owner` identifies the table's state.
    virtual void showFloatingChrome(const void *owner, FloatingChromeEntry entry) = 0;
    virtual void hideFloatingChrome(const void *owner) = 0;
    // The table's block in document coordinates; none while it is not laid out.
    virtual std::optional<QRectF> blockDocRect(const QString &nodeId) const = 0;
    // The top of what the editor shows, in document coordinates; none when not known.
    virtual std::optional<double> visibleDocTop() const { return std::nullopt; }
    // The selection of the editor's document and its changes.
    virtual folivane::Editor *editor() const = 0;
    // The table's live states, kept by node id across rebuilds of the layout; made on first use.
    virtual TableComponentState *stateFor(const QString &nodeId) = 0;
    // The last active cell of a table whose state went away, taken once.
    virtual std::optional<std::pair<int, int>> takeSavedActiveCell(const QString &nodeId) = 0;
    virtual void saveActiveCell(const QString &nodeId, int row, int col) = 0;
    // The creation stamps of this editor's tables, by node id.
    QHash<QString, qint64> &createdAtMicros() { return m_createdAt; }
    // Width over height of this editor's cell images, by image id; emptied with the document.
    QHash<QString, double> &imageAspectCache() { return m_imageAspects; }
    // Scrolls the editor so that the band [top, bottom] of the table's block (block coordinates)
    // is in view, animated; set by the editor.
    std::function<void(const QString &nodeId, double top, double bottom)> revealInTable;
    // Opens the editor's link dialog for the active cell (its answer goes to the cell's link
    // inserter); set by the editor, absent where there is no link dialog.
    std::function<void()> insertLinkIntoActiveCell;
    // Loads a cell image's bytes by its reference (none when there are none); set by the editor,
    // which asks its resource reader for `attachmentReference` of the reference.
    using ResourceDone = std::function<void(std::optional<QByteArray>)>;
    std::function<void(const QString &imageId, ResourceDone done)> resolveResourceBytes;
    // The editor's image store (set by the editor; absent where images cannot be stored): keeps
    // the bytes with the note and answers a Markdown image text for them, or none.
    using MarkdownDone = std::function<void(std::optional<QString> markdown)>;
    std::function<void(const QByteArray &bytes, MarkdownDone done)> saveImage;
    // Stores image bytes with the note; `done` gets the stored image's reference (the target
    // of the Markdown image the store answered), or none when nothing was stored.
    void saveImageBytes(const QByteArray &bytes, std::function<void(std::optional<QString> reference)> done);
    // The cell edits open in this editor, which every draft flush commits first; none when the
    // editor keeps no list.
    virtual OpenCellEditRegistry *openCellEdits() { return nullptr; }

private:
    QHash<QString, qint64> m_createdAt;
    QHash<QString, double> m_imageAspects;
};

// The target of the first Markdown image in a text ("![alt](target)"), none when it holds none.
std::optional<QString> markdownImageTarget(const QString &markdown);
// A cell image's reference as the note's resource reader takes it: "att://" in front unless it
// is there already.
QString attachmentReference(const QString &reference);

class TableComponentViewModel final : public folivane::SingleColumnLayoutComponentViewModel {
public:
    TableComponentViewModel(QString nodeId, std::optional<QDateTime> createdAt, std::shared_ptr<const TableNode> node,
                              std::optional<QString> fontFamily, double fontSize, QColor textColor);

    std::shared_ptr<const TableNode> node;
    std::optional<QString> fontFamily;
    double fontSize = 16;
    QColor textColor;
    // The creation stamp in microseconds (`createdAt` keeps milliseconds only).
    qint64 createdAtMicros = 0;

    folivane::MutableComponentViewModelPtr copy() const override;
    std::shared_ptr<TableComponentViewModel> copyWith() const;
    // Node id, node, maximum width, padding, font and colour; the stamp is not compared.
    bool equals(const folivane::SingleColumnLayoutComponentViewModel &other) const override;
    // The node does not enter the hash.
    size_t hash() const override;
};

// The configuration one table's state shows; a new one comes with every rebuild.
struct TableComponent {
    std::shared_ptr<const TableNode> node;
    folivane::Editor *editor = nullptr;
    TableEditHost *tableHost = nullptr;
    std::shared_ptr<BlockSelectionContext> selectionContext;
    std::optional<QString> fontFamily;
    double fontSize = 16;
    QColor textColor;
    double editorWidth = 0;
    // Stands in for the width when the layout gives the table no bounded width.
    double layoutWidthHint = 0;
    // The ruled-line unit of lined paper (0 without ruled lines): the block then takes a whole
    // number of lines, the table at the top.
    double ruleUnit = 0;
    QString key;
};

class TableComponentBuilder final : public folivane::ComponentBuilder {
public:
    TableComponentBuilder(folivane::Editor *editor, TableEditHost *tableHost,
                            std::shared_ptr<BlockSelectionContext> selectionContext, std::optional<QString> fontFamily,
                            double fontSize, QColor textColor, double editorWidth);

    folivane::MutableComponentViewModelPtr createViewModel(
        const folivane::MutableDocument &document, const std::shared_ptr<const folivane::DocumentNode> &node) const override;
    std::unique_ptr<folivane::Component> createComponent(const folivane::SingleColumnDocumentComponentContext &context,
                                                         const folivane::ComponentViewModelPtr &viewModel) const override;

    // The configuration for a view model: within one frame the same one for the same table and
    // stamp; none for view models of other kinds.
    std::shared_ptr<const TableComponent> componentFor(const QString &contextKey,
                                                         const folivane::ComponentViewModelPtr &viewModel) const;

    // Stamps: from 1 January 2200 (local time) on, strictly increasing, never repeated within
    // the process.
    static qint64 kTableCreatedAtBaseMicros();
    static qint64 allocUniqueCreatedAt();
    // The keys and configurations handed out in the current frame (emptied after it).
    static const std::set<QString> &reservedComponentKeysThisFrame();
    static int componentCacheSizeThisFrame();
    // The editor's ruled-line unit (0 without ruled lines), handed to every table it builds.
    void setRuleUnit(double unit) { m_ruleUnit = unit; }

private:
    folivane::Editor *m_editor;
    TableEditHost *m_tableHost;
    std::shared_ptr<BlockSelectionContext> m_selectionContext;
    std::optional<QString> m_fontFamily;
    double m_fontSize;
    QColor m_textColor;
    double m_editorWidth;
    double m_ruleUnit = 0;
};

// The table's block in the document layout: takes the size of its live state's grid and
// places the state over itself. The caret does not enter it: positions are before or after.
class TableBlockComponent final : public folivane::BoxComponent {
public:
    TableBlockComponent(QString key, std::shared_ptr<const TableComponent> component);
    ~TableBlockComponent() override;

    QSizeF layout(double maxWidth) override;
    std::optional<double> estimateHeight(double maxWidth) const override;
    std::optional<folivane::NodePosition> getPositionAtOffset(QPointF offset) const override;
    QRectF getRectForPosition(const folivane::NodePosition &position) const override;
    QRectF getEdgeForPosition(const folivane::NodePosition &position) const override;
    TableComponentState *state() const { return m_state.data(); }
    std::optional<std::vector<QRectF>> takeRepaintRects() override;
    const std::shared_ptr<const TableComponent> &component() const { return m_component; }

protected:
    void paintContent(QPainter &painter, const QRectF &box) const override;

private:
    std::shared_ptr<const TableComponent> m_component;
    QPointer<TableComponentState> m_state;
};

} // namespace zd
