#pragma once
// The virtual footer's view: a collapsible strip under the note listing the notes that link
// here (incoming) and the notes this one links to (outgoing), one tab each. A tap on the strip
// outside the tabs folds it; a tap on an existing note's row opens that note (at the linked
// block when the link names one).
#include "core/header/note_footer_node.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QWidget>

class QVariantAnimation;

#include <functional>
#include <optional>
#include <vector>

namespace zd {

enum class LinkDirection { incoming, outgoing };

class NoteFooterView : public QWidget {
    Q_OBJECT
public:
    using OpenNote = std::function<void(const QString &noteId, const QString &title)>;
    using OpenNoteBlock = std::function<void(const QString &noteId, const QString &title, const QString &blockId)>;

    explicit NoteFooterView(QWidget *parent = nullptr);

    // New values; the fold and the chosen tab stay.
    void setValues(NoteFooterViewModel::Values values, OpenNote onOpenNote, OpenNoteBlock onOpenNoteBlock);
    const NoteFooterViewModel::Values &values() const { return m_values; }
    bool isExpanded() const { return m_expanded; }
    LinkDirection direction() const { return m_direction; }
    // The height at a width (0 without links); while the list folds or unfolds, the height
    // between the two.
    int heightAt(int width) const;
    // How far the list is shown, 0 (folded) to 1; it cross-fades and resizes over 200 ms.
    double expandProgress() const { return m_progress; }
    QVariantAnimation *expandAnimation() const { return m_animation; }
    static constexpr int kExpandMs = 200;

    // What the strip shows, as it is drawn.
    enum class TabForm { full, badgeOnly, hidden };
    struct Tab {
        LinkDirection direction = LinkDirection::incoming;
        QString label;
        int count = 0;
        bool selected = false;
        TabForm form = TabForm::full;
        QRectF rect;
    };
    struct Row {
        QString title;
        bool missing = false;
        std::optional<QString> chip; // the block id as shown
        bool locationIcon = false;   // trailing icon: location (else a forward arrow); none when missing
        QRectF rect;
    };
    std::vector<Tab> tabs() const;
    // The caption above the rows, or the line shown instead of an empty list; empty while folded.
    QString listText() const;
    std::vector<Row> rows() const;
    QRectF headerRect() const;
    QColor inkColor() const;
    // A block id as its chip shows it: longer than 17 characters, the first 8 and "…".
    static QString shownBlockId(const QString &blockId);
    // Where a wheel turned over the footer goes: the document view scrolls, not the footer.
    QPointer<QWidget> wheelTarget;

signals:
    // Folded or unfolded, or another tab: the footer's height may have changed.
    void heightMayChange();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    struct Geometry {
        QRectF header;
        std::vector<Tab> tabs;
        QRectF chevron;
        QRectF text;
        std::vector<Row> rows;
        int height = 0;
    };
    Geometry compute(int width) const { return compute(width, m_expanded); }
    Geometry compute(int width, bool expanded) const;
    void setExpanded(bool expanded);
    const std::vector<BacklinkEntry> &shownList() const;
    QString listTextFor(bool expanded) const;

    NoteFooterViewModel::Values m_values;
    OpenNote m_onOpenNote;
    OpenNoteBlock m_onOpenNoteBlock;
    bool m_expanded = false;
    double m_progress = 0;
    QVariantAnimation *m_animation = nullptr;
    LinkDirection m_direction = LinkDirection::incoming;
    std::optional<QPointF> m_hover;
};

} // namespace zd
