#pragma once
// One cell of the note card grid: the note as a cover (its page thumbnail or cover image,
// the lock of a note with its own password) with a strip of kind, pin, lock and date along
// the bottom, or, without a picture, as a text body of title, excerpt, tags and date. The
// open note and the selected notes carry a primary border; the card lifts under the mouse.
#include "theme/color_scheme.h"
#include "ui/library/note_card_preview.h"

#include <QDateTime>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QVariantAnimation;

namespace zd {

class NoteEntry;

// The date label of a card: the time of day within 24 hours (and for future times), "n days
// ago" up to 6 days, then month and day in `now`'s year or the full date.
QString formatNoteDate(const QDateTime &time, const QDateTime &now);

struct NoteCardInputs {
    std::shared_ptr<NoteEntry> note;
    bool isCurrent = false;
    bool isSelected = false;
    bool multiSelectMode = false;
    std::function<std::shared_ptr<CardPreview>(const std::shared_ptr<NoteEntry> &)> loadPreview;
    std::function<void()> onTap;
    std::function<void(QPoint globalPos)> onSecondaryTap;
    std::function<void(QPoint globalPos)> onLongPress;
    QStringList tags;
    QDateTime now;
};

class NoteCard : public QWidget {
    Q_OBJECT
public:
    // Room around the card inside its widget for the lift and the shadow.
    static constexpr int kOuter = 5;
    static constexpr double kHoverScale = 1.02;

    explicit NoteCard(const ColorScheme &scheme, bool dark, QWidget *parent = nullptr);
    ~NoteCard() override;

    void setInputs(NoteCardInputs inputs);
    const NoteCardInputs &inputs() const { return m_inputs; }
    void setColorScheme(const ColorScheme &scheme, bool dark);

    // What the card shows now.
    enum class Face { Loading, Cover, Lock, Body };
    Face face() const;
    bool hovered() const { return m_hovered; }
    double scale() const { return m_scale; }
    // 0 at rest, 1 under the pointer: the shadow between its two looks.
    double shadowLevel() const { return m_shadowLevel; }
    // 0 for a plain card, 1 for the open or a selected note: the border between its two looks.
    double markLevel() const { return m_markLevel; }
    // How many times the card was painted (for the tests of what a change repaints).
    int paintCount() const { return m_paints; }
    // The card's rectangle inside the widget.
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void askPreview();
    void setHovered(bool on);
    void paintCover(QPainter &p, const QRectF &r, const PreviewData *data);
    void paintStrip(QPainter &p, const QRectF &r, const QColor &paper, const QColor &ink, const std::optional<QString> &font);
    void paintBody(QPainter &p, const QRectF &r, const PreviewData *data, bool pending);

    NoteCardInputs m_inputs;
    ColorScheme m_scheme;
    bool m_dark = false;
    std::shared_ptr<CardPreview> m_preview;   // the one asked for last
    std::shared_ptr<CardPreview> m_shown;     // the last finished one (kept while a new one loads)
    QMetaObject::Connection m_noteChanged;
    bool m_hovered = false;
    double m_scale = 1.0;
    QVariantAnimation *m_lift;
    QVariantAnimation *m_shadow;
    QVariantAnimation *m_mark;
    double m_shadowLevel = 0;
    double m_markLevel = 0;
    QTimer m_longPress;
    QPoint m_pressGlobal;
    QPoint m_pressPos;
    bool m_pressed = false;
    bool m_longPressFired = false;
    int m_paints = 0;
};

} // namespace zd
