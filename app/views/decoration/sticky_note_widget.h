#pragma once
// The look of a sticky note: a small coloured square of paper (corner radius 4, soft
// shadow) with the user's text, laid out at its unscaled size and scaled as a picture; a
// locked note gets a thin dark outline. `paintStickyNote` draws it for every host (layer,
// canvas, export); `StickyNoteWidget` is the same as a widget.
#include "core/decorations/decoration.h"
#include "views/decoration/sticky_note_layout.h"

#include <QWidget>

#include <optional>

namespace zd {

struct StickyNoteLook {
    std::optional<QString> text;
    std::optional<QString> bgColorHex;
    std::optional<QString> textColorHex;
    // The decoration's transform scale × the host's zoom.
    double scale = 1.0;
    bool locked = false;

    // The decoration's extras "text", "bg_color", "text_color" and its locked flag, at
    // transform scale × `hostScale`.
    static StickyNoteLook fromDecoration(const Decoration &decoration, double hostScale);

    QColor backgroundColor() const;
    QColor textColor() const;
    StickyNoteLayout layout() const { return stickyNoteLayoutFor(text); }
    // Layout size × scale.
    QSizeF scaledSize() const;
    bool operator==(const StickyNoteLook &) const = default;
};

// Draws the note with its unscaled top-left at `topLeft` (painter coordinates) and the
// look's scale; nothing for an unusable scale.
void paintStickyNote(QPainter &painter, const StickyNoteLook &look, QPointF topLeft = {});

class StickyNoteWidget : public QWidget {
    Q_OBJECT
public:
    explicit StickyNoteWidget(StickyNoteLook look, QWidget *parent = nullptr);
    void setLook(StickyNoteLook look);
    const StickyNoteLook &look() const { return m_look; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    StickyNoteLook m_look;
};

} // namespace zd
