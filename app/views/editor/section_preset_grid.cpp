/*
 * Builds a grid of clickable sample cards, one for each preset in spatialCardPresets, and reports
 * the picked id through a callback. The constructor settles the column count and cell width from
 * the offered width, then fixes the grid's own width to match. Each cell paints from its own
 * copies of the preset, colours and selected flag, so showing another selection or palette takes a
 * new grid.
 */
#include "views/editor/section_preset_grid.h"

#include "core/canvas/spatial_card_look.h"
#include "theme/colors.h"
#include "views/spatial/spatial_card_frame.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

constexpr int kCellGap = 6;
constexpr int kPresetRowGap = 8;
constexpr int kSampleHeight = 38;
constexpr int kLabelHeight = 16;

class PresetCell : public QAbstractButton {
public:
    PresetCell(const SpatialCardPreset &preset, bool selected, QString label, QColor paper, QColor ink, int width, QWidget *parent)
        : QAbstractButton(parent), m_preset(preset), m_selected(selected), m_paper(paper), m_ink(ink) {
        setText(label);
        setAccessibleName(label);
        // The height matches what paintEvent stacks up: a sample box of 44, a gap of 3 and a label
        // of 16, 63 in total.
        setFixedSize(width, kSampleHeight + 6 + 3 + kLabelHeight);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF all = rect();
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(colorWithOpacity(m_ink, 0.06));
            p.drawRoundedRect(all, 8, 8);
        }
        const QRectF box(0, 0, width(), kSampleHeight + 6);
        if (m_selected) {
            p.setPen(QPen(colorWithOpacity(m_ink, 0.55), 1.5));
            p.setBrush(Qt::NoBrush);
            // Half the pen width comes off each side, so the outline is not cut at the widget's
            // edge.
            p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
        }
        const QRectF sample(box.left() + 6, box.top() + 3, std::max(0.0, box.width() - 12), kSampleHeight);
        // A preset that resolves to no look still gets its "Aa" and its label. The frame painter
        // is handed a size without a position, so the origin is moved to the sample first.
        if (const auto look = resolveSpatialCardLook(SpatialAppearance::quiet, m_preset.color, m_preset.frame, m_ink, m_paper,
                                                     m_preset.shape)) {
            p.save();
            p.translate(sample.topLeft());
            SpatialCardFramePainter(*look, m_paper, spatialCardSeed(m_preset.id)).paint(p, sample.size());
            p.restore();
        }
        QFont f = font();
        f.setPixelSize(11);
        p.setFont(f);
        p.setPen(m_ink);
        p.drawText(sample, Qt::AlignCenter, QStringLiteral("Aa"));
        // The weight changes after "Aa" is drawn, so selection makes the label bolder but not the
        // sample.
        f.setWeight(m_selected ? QFont::DemiBold : QFont::Normal);
        p.setFont(f);
        p.setPen(colorWithOpacity(m_ink, m_selected ? 0.9 : 0.7));
        const QRectF label(0, box.bottom() + 3, width(), kLabelHeight);
        p.drawText(label, Qt::AlignHCenter | Qt::AlignTop, QFontMetrics(f).elidedText(text(), Qt::ElideRight, width()));
    }
    void enterEvent(QEnterEvent *event) override {
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent *event) override {
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    SpatialCardPreset m_preset;
    bool m_selected;
    QColor m_paper, m_ink;
};

} // namespace

SpatialPresetGrid::SpatialPresetGrid(QColor paper, QColor ink, std::optional<QString> selectedId,
                                     std::function<QString(const QString &)> labelFor, std::function<void(const QString &)> onPick,
                                     double offeredWidth, QWidget *parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("sectionPresetGrid"));
    const double w = std::isfinite(offeredWidth) ? offeredWidth : 290;
    m_columns = w >= 290 ? 4 : 3;
    // Offered 290, four columns give (290 - 18) / 4 = 68. Offered 200, three columns give (200 -
    // 12) / 3, floored to 62. The lower bound keeps a tiny offer from producing a negative cell
    // width.
    m_cell = std::clamp(int(std::floor((w - kCellGap * (m_columns - 1)) / m_columns)), 0, 68);
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(kCellGap);
    grid->setVerticalSpacing(kPresetRowGap);
    int i = 0;
    for (const SpatialCardPreset &preset : spatialCardPresets()) {
        auto *cell = new PresetCell(preset, selectedId == preset.id, labelFor(preset.id), paper, ink, m_cell, this);
        cell->setObjectName(QStringLiteral("section-preset:") + preset.id);
        // The callback and the id are copied into the connection, because both outlive the
        // constructor's arguments and the loop.
        connect(cell, &QAbstractButton::clicked, this, [onPick, id = preset.id] { onPick(id); });
        grid->addWidget(cell, i / m_columns, i % m_columns);
        ++i;
    }
    setFixedWidth(m_columns * m_cell + kCellGap * (m_columns - 1));
}

} // namespace zd
