#pragma once
// The editor pane's block and text inserts at the caret: rules, diagrams, tables, ink and
// infinite canvases, formulas, characters and Markdown, the paragraphs put at the body's start
// or after recognised handwriting. Each goes through the controller's command wrapper; the
// controller owns it.
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace zd {

class WysController;

class WysInserts {
public:
    explicit WysInserts(WysController &controller) : m_controller(controller) {}
    WysInserts(const WysInserts &) = delete;
    WysInserts &operator=(const WysInserts &) = delete;

    void hrBlock();
    void diagramBlock();
    void appendTodoSkeleton();
    void table(int columns, int rows);
    void inkCanvasBlock();
    void canvasBlock();
    void foldMarker();
    void mathBlock(const QString &latex);
    void mathInline(const QString &latex);
    void character(const QString &text);
    void markdownAtCursor(const QString &markdown);
    void replaceAllMarkdown(const QString &markdown);
    void asset(const QString &name, const QString &resource, bool isImage,
               std::optional<qint64> sizeBytes = std::nullopt);
    void paragraphAtBodyStart(const QString &bodyText, const std::optional<QString> &titleAfter,
                              const std::optional<QString> &titleBefore);
    // Recognised handwriting: each text as a paragraph after its block, the caret left alone.
    void paragraphsAfterBlocks(const std::vector<std::pair<std::optional<QString>, QString>> &items);

private:
    WysController &m_controller;
};

} // namespace zd
