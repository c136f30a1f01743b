#pragma once
// The editor pane's toolbar row above the body, in both editing modes: the strip that holds
// the row (scrolling sideways, faded at its edges in narrow windows), what each control runs
// in the rich editor and in the Markdown source, the format painter's taps and the source
// mode's format brush. Made once per pane; the row is built anew whenever what it shows
// changes.
#include "core/source/format_brush.h"
#include "views/toolbar/mini_md_toolbar.h"

#include <QObject>
#include <QPointer>

#include <optional>

class QScrollArea;

namespace zd {

class EditorPane;
struct AppSettings;

class PaneToolbar : public QObject {
    Q_OBJECT
public:
    // Two painter taps closer than this make the rich painter sticky.
    static constexpr qint64 kStickyTapMs = 400;

    // Puts the toolbar strip into the pane above its body and keeps it up to date.
    static PaneToolbar *install(EditorPane &pane);
    // Takes the row away (it listens to the pane's editor controller).
    ~PaneToolbar() override;

    MiniMdToolbar *row() const { return m_row; }
    QScrollArea *strip() const { return m_strip; }

    // The painter button's tap: in the rich editor it arms, locks or disarms the editor's
    // painter; in the source mode it copies or applies the format brush.
    void onFormatPainter();
    // The source mode's brush: copies the markers around the selection, or applies the copied
    // ones to it.
    void onFormatBrush();
    // Opens the symbol panel on its Unicode tab, or closes it.
    void toggleSymbolPanel();

    bool formatBrushActive() const { return m_brushActive; }
    bool formatBrushLocked() const { return m_brushLocked; }
    const std::optional<MarkerPair> &formatBrushMarkers() const { return m_markers; }

    // Builds the row anew from the pane's state of the moment.
    void rebuild();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit PaneToolbar(EditorPane &pane);
    void scheduleRebuild();
    void applyEdgeFade();
    bool shownFor(const AppSettings &settings) const;
    // Turns the painter and the brush off (a mode switch, another note's body).
    void dropPainter();

    EditorPane &m_pane;
    QScrollArea *m_strip = nullptr;
    QPointer<QWidget> m_symbolSlot;
    QPointer<MiniMdToolbar> m_row;
    bool m_rebuildQueued = false;
    bool m_richMode = true;
    bool m_brushActive = false;
    bool m_brushLocked = false;
    std::optional<qint64> m_lastTap;
    std::optional<MarkerPair> m_markers;
};

} // namespace zd
