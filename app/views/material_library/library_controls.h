#pragma once
// The small controls of the library section and its AI parts: a turning spinner, the 56-pixel
// square tiles (add, paste, AI generate) that show a spinner and ignore taps while their flow
// runs, and the compact pill buttons of the empty-library row.
#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QTimer;
class QVariantAnimation;

namespace zd {

class BusySpinner;

// A square tile with a glyph of the icon font, its tooltip after a 400 ms rest, a hand
// cursor and a faint fill under the pointer; busy, a spinner, the wait cursor, no taps.
class LibrarySquareTile : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSide = 56;
    LibrarySquareTile(char32_t glyph, int glyphSize, QString tooltip, QColor color, std::function<void()> onTap,
                      QWidget *parent = nullptr);

    void setBusy(bool busy);
    bool busy() const { return m_busy; }
    bool hovered() const { return m_hovered; }
    QString tooltipText() const { return m_tooltip; }
    // The fill's current opacity of the ink (animated towards 0.06 or 0).
    double fillOpacity() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void animateFill();

    char32_t m_glyph;
    int m_glyphSize;
    QString m_tooltip;
    QColor m_color;
    std::function<void()> m_onTap;
    bool m_busy = false;
    bool m_hovered = false;
    double m_fill = 0;
    BusySpinner *m_spinner;
    QVariantAnimation *m_fillAnimation;
    QTimer *m_tooltipTimer;
};

class AddPngTile : public LibrarySquareTile {
    Q_OBJECT
public:
    AddPngTile(QColor color, std::function<void()> onTap, QWidget *parent = nullptr);
};

class PasteFromClipboardTile : public LibrarySquareTile {
    Q_OBJECT
public:
    PasteFromClipboardTile(QColor color, std::function<void()> onTap, QWidget *parent = nullptr);
};

// The last tile of the library grid: opens the AI sticker dialog through the section.
class AiGenerateTile : public LibrarySquareTile {
    Q_OBJECT
public:
    AiGenerateTile(QColor color, std::function<void()> onTap, QWidget *parent = nullptr);
};

// A compact pill: a glyph and a label on a faint ink fill; busy, a small spinner with an
// optional text in its place.
class LibraryPillButton : public QWidget {
    Q_OBJECT
public:
    LibraryPillButton(char32_t glyph, QString label, QString busyLabel, QColor ink, QColor muted,
                      std::function<void()> onTap, QWidget *parent = nullptr);
    void setBusy(bool busy);
    bool busy() const { return m_busy; }
    QString label() const { return m_label; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    QSize sizeHint() const override;

private:
    char32_t m_glyph;
    QString m_label;
    QColor m_ink;
    std::function<void()> m_onTap;
    bool m_busy = false;
    BusySpinner *m_spinner;
    QLabel *m_busyLabel;
};

} // namespace zd
