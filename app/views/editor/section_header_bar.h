#pragma once
// The header bar of each section, floating in the band above the section's start at its right
// end: a grip, the title (a tap renames the section), the counts of blocks or cards and of
// links, an overview button while the section is shown narrow in detail, and the menu button
// with the section commands. The bar shows only while the section is in use (the caret in it or
// the section remembered, the pointer over its region or the bar, narrow detail) and otherwise
// is not drawn and lets the pointer through.
#include "views/editor/section_block_builder.h"
#include "views/editor/section_menu_action.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <memory>
#include <optional>

class QEvent;
class QWidget;

namespace folivane {
class FolivaneView;
}

namespace zd {

class EditorHoverCursorController;
class SectionGripDrag;
class SectionPillDragOps;

// Icons of the bar (Material Symbols Outlined).
inline constexpr char32_t kSectionPillMenuIcon = 0xE5D3;
inline constexpr char32_t kSectionPillOverviewIcon = 0xF1CF;
// How long the bar takes to fade in or out.
inline constexpr double kSectionBarFadeMs = 150;

// What the bar asks of the editor.
class SectionBarHost {
public:
    virtual ~SectionBarHost() = default;
    virtual const SectionHeaderInfoMap *headerInfo() const = 0;
    // The section holding the caret, else the one the editor remembers while nothing is selected.
    virtual std::optional<QString> activeSectionId() const = 0;
    virtual void rememberSection(const QString &sectionId) = 0;
    // True: narrow as an overview; false: narrow with a card in detail; none: not narrow.
    virtual std::optional<bool> narrowOverviewOf(const QString &sectionId) const = 0;
    virtual void toggleNarrowMode(const QString &sectionId) = 0;
    // The section's links are not drawn at the current width.
    virtual bool connectorsHiddenFor(const QString &sectionId) const = 0;
    // The section whose region the pointer is over; empty for none.
    virtual QString hoveredSectionId() const = 0;
    virtual bool freeLayoutEnabled() const = 0;
    virtual QColor paper() const = 0;
    // The header's box in document coordinates; none while it is not laid out.
    virtual std::optional<QRectF> headerRect(const QString &sectionId) const = 0;
    virtual void repaintDocumentRect(const QRectF &rect) = 0;
    // The widget menus open from and the global place of a document offset.
    virtual QWidget *menuContext() const = 0;
    virtual QPointF documentToGlobal(QPointF documentOffset) const = 0;
    virtual void runSectionCommand(const QString &sectionId, SectionMenuAction action) = 0;
};

// The parts of a bar in document coordinates, right-aligned in its band.
struct SectionBarParts {
    QRectF pill, grip, title, counts, linksNote, overview, menu;
    QString titleText, countText, linksNoteText;
    bool untitled = false;
};

// The bar's texts and parts for a section in a band.
SectionBarParts sectionBarParts(const SectionHeaderInfo &info, bool narrowDetail, bool connectorsHidden, const QRectF &band);
// "1 card · 2 links", "3 blocks · 0 links" in the interface language.
QString sectionBarCountText(const SectionHeaderInfo &info);

class SectionHeaderBars final : public SectionPillPainter {
public:
    // A drag on a bar's grip moves the whole section through `pillDrag`; none offers no drag.
    SectionHeaderBars(SectionBarHost &host, EditorHoverCursorController *cursor, SectionPillDragOps *pillDrag = nullptr);
    ~SectionHeaderBars() override;

    void paintPill(const QString &sectionId, QPainter &painter, const QRectF &band) override;
    void sectionInfoChanged(const QString &sectionId) override;

    // Whether the bar of the section shows now.
    bool visible(const QString &sectionId) const;
    // The parts of the section's bar where it is laid out now; none while it is not.
    std::optional<SectionBarParts> partsOf(const QString &sectionId) const;
    // Something the bars' visibility hangs on changed (the caret, the pointer's region): the
    // bars that came or went are painted again.
    void refresh();
    // The pointer events on a shown bar; true when taken.
    bool handlePointer(QEvent *event, folivane::FolivaneView &view);
    // Opens the command menu of the section at its menu button.
    void openMenu(const QString &sectionId);
    // The drag of a section by its grip, from the press to the release; none without a drag.
    const SectionGripDrag *gripDrag() const { return m_grip.get(); }

private:
    struct BarState {
        bool hovered = false;
        bool dragging = false;
        bool shownLast = false;
        // When the bar last came or went; 0 before it ever did.
        qint64 changedAtMs = 0;
    };
    std::optional<QString> barAt(QPointF documentOffset) const;
    // A grip drag started or ended: the dragged section's bar stays shown meanwhile.
    void gripDragChanged();
    // The pointer events of a press on a grip, up to its release.
    bool handleGripPointer(QEvent *event);
    SectionBarHost &m_host;
    EditorHoverCursorController *m_cursor;
    std::weak_ptr<const bool> m_cursorLife;
    QHash<QString, BarState> m_bars;
    bool m_pressTaken = false;
    bool m_overviewTip = false;
    std::unique_ptr<SectionGripDrag> m_grip;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
