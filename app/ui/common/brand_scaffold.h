#pragma once
// The branded full-window page (leaf, product name, tagline above the caller's content and
// footer, in a column of limited width that scrolls when the window is too short), the
// page frame of step-by-step forms on narrow windows, and the product's leaf mark.
#include <QColor>
#include <QList>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;
class QFrame;

namespace zd {

struct ColorScheme;

inline constexpr QRgb kBrandGreen = 0xFF5B7553;
inline constexpr QRgb kBrandGreenDark = 0xFF8FA886;

// True when the widget's palette is a dark one.
bool isDarkPalette(const QWidget *widget);
// The brand's light or dark colour scheme, as the widget's palette is (light without one).
ColorScheme brandScheme(const QWidget *widget);
// The page colour of branded screens: white, or 141414 in the dark theme.
QColor brandPageColor(bool dark);

// Where the brand layout puts its three blocks, for a width W and the heights measured.
struct BrandLayoutInput {
    double width = 0;
    double viewportHeight = 0; // infinite or NaN: laid out as if 800 high
    double safeTop = 0;
    double safeBottom = 0;
    double maxWidth = 480;
    double brandHeight = 0;
    double bodyHeight = 0;
    std::optional<double> footerHeight;
};
struct BrandLayoutGeometry {
    double columnWidth = 0;
    double sideMargin = 0;
    double usableHeight = 0;
    double brandTop = 0;
    double bodyTop = 0;
    double footerTop = 0;
    double height = 0;
};
BrandLayoutGeometry brandLayoutGeometry(const BrandLayoutInput &in);

class QuenLeafIcon : public QWidget {
    Q_OBJECT
public:
    QuenLeafIcon(double size, QColor color, QWidget *parent = nullptr);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_size;
    QColor m_color;
};

class BrandScaffold : public QWidget {
    Q_OBJECT
public:
    // `body` and the `footer` views become children of the scaffold.
    BrandScaffold(QWidget *body, QList<QWidget *> footer, std::optional<double> bodyMinHeight, double maxWidth,
                  QWidget *parent = nullptr);

    QWidget *body() const { return m_body; }
    const BrandLayoutGeometry &geometryUsed() const { return m_geometry; }

    // Whether the page is drawn for the dark theme (its host's palette is a dark one).
    bool darkPage() const { return m_dark; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void relayout();
    // Takes the theme of the host (the application's before the page has one): page colour
    // and leaf colour follow it, also when it changes after the page was made.
    void followTheme();

    QScrollArea *m_scroll;
    QWidget *m_canvas;
    QWidget *m_brand;
    QWidget *m_body;
    QWidget *m_footer = nullptr;
    std::optional<double> m_bodyMinHeight;
    double m_maxWidth;
    BrandLayoutGeometry m_geometry;
    bool m_laying = false;
    bool m_dark = false;
    bool m_themed = false;
};

// A top bar with the title, the form scrolling under it and an action bar at the bottom:
// the secondary actions, then the primary one taking the remaining width. The divider over
// the action bar shows while the form is taller than its viewport.
class MobileFormScaffold : public QWidget {
    Q_OBJECT
public:
    MobileFormScaffold(const QString &title, QWidget *body, QWidget *primaryAction, QList<QWidget *> secondaryActions,
                       QWidget *parent = nullptr);

    bool scrollable() const { return m_scrollable; }
    QWidget *actionBar() const { return m_actionBar; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void onScrollMetrics();

    QScrollArea *m_scroll;
    QWidget *m_actionBar;
    QFrame *m_divider;
    bool m_scrollable = false;
};

} // namespace zd
