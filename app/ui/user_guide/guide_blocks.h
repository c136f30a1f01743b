#pragma once
// The building blocks of the user guide's section bodies: paragraphs, tips, boxes, lists,
// cards, key and shortcut rows, grids, the toolbar demo, the export formats, headings, the
// tinted panel and the interface layout diagram; and the frame of every section card. Each
// builder shows the texts it is given (already in the guide language) in the colours of the
// scheme and holds no state; only the card frame reacts to the pointer.
#include "theme/color_scheme.h"

#include <QColor>
#include <QFrame>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

class QGraphicsDropShadowEffect;
class QScrollArea;
class QVariantAnimation;

namespace zd {

class GuideContent;

// One tile of an info grid.
struct InfoItem {
    char32_t icon = 0;
    QString title;
    QString description;
    QColor color;
};

// The colour roles a scheme may lack, with the plain role in their place.
namespace guide_colors {
QColor primaryFixed(const ColorScheme &scheme);
QColor surfaceTone(const ColorScheme &scheme, const std::optional<QColor> &tone);
QColor outlineVariant(const ColorScheme &scheme);
QColor muted(const ColorScheme &scheme);
// A role by its content name (primary, secondary, tertiary, error, on_surface,
// on_surface_variant, outline); the on-surface colour for an unknown name.
QColor role(const ColorScheme &scheme, const QString &name);
// The raised surface of chips, key boxes, pills and cards.
QColor raised(const ColorScheme &scheme, bool dark);
} // namespace guide_colors

class GuideBlocks {
public:
    struct Run {
        QString text;
        bool bold = false;
        bool operator==(const Run &) const = default;
    };
    // "**text**" with no asterisk or line break inside, compiled once.
    static const QRegularExpression &inlineBold();
    static QList<Run> boldSpans(const QString &text);
    // The runs as rich text: escaped, bold runs semibold, line breaks kept.
    static QString boldSpansHtml(const QString &text);

    static QWidget *buildParagraph(const QString &text, const ColorScheme &scheme);
    static QWidget *buildTip(const QString &text, const ColorScheme &scheme);
    static QWidget *buildInfoBox(const QString &text, const ColorScheme &scheme, char32_t icon, const QString &title);
    static QWidget *buildWarningBox(const QString &text, const ColorScheme &scheme);
    static QWidget *buildBulletList(const QStringList &items, const ColorScheme &scheme);
    static QWidget *buildStepList(const QStringList &items, const ColorScheme &scheme);
    static QWidget *buildFeatureCard(const ColorScheme &scheme, const QString &description, char32_t icon,
                                     const QString &title, const std::optional<QString> &example = std::nullopt);
    static QWidget *buildKeyRow(const QString &label, const QString &value, const ColorScheme &scheme, bool dark);
    static QWidget *buildShortcutRow(const QString &keys, const QString &action, const ColorScheme &scheme, bool dark);
    static QWidget *buildShortcutTable(const QList<QPair<QString, QString>> &rows, const ColorScheme &scheme, bool dark);
    static QWidget *buildInfoGrid(const QList<InfoItem> &items, const ColorScheme &scheme);
    static QWidget *buildToolbarItem(char32_t icon, const QString &label, const QString &keys, const ColorScheme &scheme,
                                     bool dark);
    // The fixed texts come from the guide's page texts in the language of the flag.
    static QWidget *buildToolbarDemo(const ColorScheme &scheme, bool dark, bool chinese, const GuideContent &content);
    static QWidget *buildExportFormatGrid(const ColorScheme &scheme, bool chinese, const GuideContent &content);
    static QWidget *buildSecurityCard(const ColorScheme &scheme, const QString &description, char32_t icon,
                                      const QString &title);
    static QWidget *buildFeaturePill(char32_t icon, const QString &label, const ColorScheme &scheme, bool dark);
    // A semibold line, 15 px unless given, in the on-surface colour unless given.
    static QWidget *buildHeading(const QString &text, const ColorScheme &scheme, double size = 15,
                                 const std::optional<QColor> &color = std::nullopt);
    // A box holding the given blocks (bullet lists and minor headings) in a column.
    static QWidget *buildTintedPanel(const QList<QWidget *> &children, const ColorScheme &scheme);
    // The interface section's diagram of the window's regions.
    static QWidget *buildLayoutDiagram(const ColorScheme &scheme, bool chinese, const GuideContent &content);
    static QWidget *buildLayoutBlock(const QColor &color, const ColorScheme &scheme, const QString &label,
                                     std::optional<int> width = std::nullopt);

    // (available − 12) / 2 within 100..160; 160 when unbounded.
    static int infoGridTileWidth(std::optional<int> available);
    // The diagram is narrow when the width offered minus its insets is below 314.
    static bool layoutDiagramNarrow(int offeredWidth) { return offeredWidth - 48 < 314; }
};

// The frame of a section card: a rounded surface with a soft shadow that deepens while the
// pointer is over it.
class HoverLiftCard : public QFrame {
    Q_OBJECT
public:
    struct Shadow {
        double opacity = 0;
        double offsetY = 0;
        double blur = 0;
    };
    static constexpr int kAnimationMs = 160;
    static Shadow shadowFor(bool dark, bool hovered);

    HoverLiftCard(QWidget *child, bool isDark, const ColorScheme &scheme, QWidget *parent = nullptr);
    bool hovered() const { return m_hovered; }
    // The shadow as drawn now (between the two states while the animation runs).
    Shadow currentShadow() const { return m_current; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovered(bool hovered);
    void applyShadow(const Shadow &shadow);

    bool m_isDark;
    bool m_hovered = false;
    Shadow m_current;
    QGraphicsDropShadowEffect *m_effect;
    QVariantAnimation *m_animation;
};

} // namespace zd
