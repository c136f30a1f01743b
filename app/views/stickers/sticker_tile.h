#pragma once
// The square tile every sticker of the sticker panel is offered on, drawing the decoration
// the sticker would become; the sticky-note tile's plain coloured square; and the one style
// flag (filled or outline) that a scope hands down to every tile below it.
#include "core/stickers/sticker_pack.h"

#include <QColor>
#include <QString>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QVariantAnimation;

namespace zd {

class DecorationPainter;

// Whether the sticker may be drawn outlined: it has a glyph, no special renderer ("render")
// and is no sticky note.
bool stickerSpecSupportsOutline(const StickerSpec &spec);
// The sticker in the given style: itself when filled or when it cannot be outlined, else a copy
// whose default extras also hold "sticker_style": "outline".
StickerSpec styledStickerSpec(const StickerSpec &spec, bool outline);

// Carries the sticker style over the widgets inside it. A change of style restyles the tiles
// whose nearest scope it is, and nothing else.
class StickerStyleScope : public QWidget {
    Q_OBJECT
public:
    explicit StickerStyleScope(bool outline = false, QWidget *parent = nullptr);

    bool outline() const { return m_outline; }
    void setOutline(bool outline);
    // The style of the nearest scope around `widget`; false when there is none.
    static bool of(const QWidget *widget);
    static StickerStyleScope *nearest(const QWidget *widget);

signals:
    void outlineChanged(bool outline);

private:
    bool m_outline;
};

// The 36 × 36 square of a sticky note's colour, centred in its tile.
class StickyNoteTilePreview : public QWidget {
    Q_OBJECT
public:
    StickyNoteTilePreview(QString resourceId, QColor ink, QWidget *parent = nullptr);
    QColor fillColor() const;
    QSize sizeHint() const override { return {42, 42}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_resourceId;
    QColor m_ink;
};

// The hover frame the tiles share: a 56 × 56 rounded square whose border and fill follow the
// mouse over 120 ms, with a hand pointer; a click calls `clicked`.
class StickerTileFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 56;
    StickerTileFrame(QColor ink, QWidget *parent = nullptr);
    bool hovered() const { return m_hovered; }
    QSize sizeHint() const override { return {kSize, kSize}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void clicked();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Draws the frame; subclasses draw their content over it.
    void paintFrame(QPainter &painter) const;
    QColor ink() const { return m_ink; }

private:
    void setHovered(bool hovered);

    QColor m_ink;
    bool m_hovered = false;
    bool m_pressed = false;
    double m_hoverAmount = 0; // 0 → 1 while hovering
    QVariantAnimation *m_animation;
};

class StickerTile : public StickerTileFrame {
    Q_OBJECT
public:
    StickerTile(StickerSpec spec, QColor ink, QString paperColorHex, std::function<void(const StickerSpec &)> onTap,
                QWidget *parent = nullptr);
    ~StickerTile() override;

    const StickerSpec &spec() const { return m_spec; }
    // The sticker as the tile shows and reports it: in the style of its scope.
    StickerSpec styledSpec() const;
    bool showsOutline() const { return m_outlineShown; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void followScope();

    StickerSpec m_spec;
    QString m_paperColorHex;
    std::function<void(const StickerSpec &)> m_onTap;
    bool m_outlineShown = false;
    QPointer<StickerStyleScope> m_scope;
    DecorationPainter *m_painter = nullptr;
    StickyNoteTilePreview *m_sticky = nullptr;
};

} // namespace zd
