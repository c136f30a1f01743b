#pragma once
// What the editor keeps for its sections' chrome between builds: the header bars, the section
// remembered as focused (a tap on an empty spot of a board), the empty-area menu and the
// commands both run. It reads the editor's view and rows and hands each body build a new
// section header builder.
#include "views/editor/section_header_bar.h"

#include "folivane/input/content_tap_delegate.h"

#include <QPoint>

#include <memory>
#include <optional>

class QEvent;

namespace folivane {
class FolivaneView;
class MutableDocumentComposer;
}

namespace zd {

class RichDocEditor;
class SectionBlockBuilder;
class SectionCommandRunner;
class SectionEmptyArea;
class SectionSlots;
class FloatingChromeRegistry;
struct BlockSelectionContext;

class SectionChrome final : public SectionBarHost {
public:
    explicit SectionChrome(RichDocEditor &editor);
    ~SectionChrome() override;
    SectionChrome(const SectionChrome &) = delete;
    SectionChrome &operator=(const SectionChrome &) = delete;

    // The header builder of a new body build (its summaries start afresh).
    std::shared_ptr<SectionBlockBuilder> makeBuilder(std::shared_ptr<FloatingChromeRegistry> registry,
                                                     std::shared_ptr<BlockSelectionContext> selection);
    // Makes the tap delegate that goes first among the editor's.
    folivane::ContentTapDelegateFactory tapDelegateFactory();
    // Pointer events on the bars and secondary clicks on empty spots of boards; true when taken.
    bool handlePointer(QEvent *event, folivane::FolivaneView &view);

    SectionHeaderBars &bars() { return *m_bars; }
    SectionEmptyArea &emptyArea() { return *m_emptyArea; }
    SectionSlots &sectionSlots() { return *m_slots; }
    // The section focused as a whole; none while there is a selection or none is.
    std::optional<QString> focusedSection() const;
    void focusSection(const std::optional<QString> &sectionId);
    // The editor goes away or opens another document.
    void dispose();
    void documentChanged();

    // SectionBarHost
    const SectionHeaderInfoMap *headerInfo() const override { return m_headerInfo.get(); }
    std::optional<QString> activeSectionId() const override;
    void rememberSection(const QString &sectionId) override;
    std::optional<bool> narrowOverviewOf(const QString &sectionId) const override;
    void toggleNarrowMode(const QString &sectionId) override;
    bool connectorsHiddenFor(const QString &sectionId) const override;
    QString hoveredSectionId() const override;
    bool freeLayoutEnabled() const override;
    QColor paper() const override;
    std::optional<QRectF> headerRect(const QString &sectionId) const override;
    void repaintDocumentRect(const QRectF &rect) override;
    QWidget *menuContext() const override;
    QPointF documentToGlobal(QPointF documentOffset) const override;
    void runSectionCommand(const QString &sectionId, SectionMenuAction action) override;

private:
    void followSelection();
    void refreshSoon();
    // The section's background colours at a global point (their right edge there with `alignRight`).
    void openBackgroundMenu(const QString &sectionId, QPoint global, bool alignRight);
    RichDocEditor &m_editor;
    std::shared_ptr<SectionHeaderInfoMap> m_headerInfo = std::make_shared<SectionHeaderInfoMap>();
    std::unique_ptr<SectionHeaderBars> m_bars;
    std::unique_ptr<SectionCommandRunner> m_commands;
    std::unique_ptr<SectionEmptyArea> m_emptyArea;
    std::unique_ptr<SectionSlots> m_slots;
    std::optional<QString> m_remembered;
    folivane::MutableDocumentComposer *m_listenedComposer = nullptr;
    int m_selectionListener = 0;
    bool m_refreshQueued = false;
    bool m_disposed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
