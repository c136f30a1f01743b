#pragma once
// The grid of the eleven card style presets: each cell a small sample card ("Aa" over the
// preset's frame and fill) with its label, the current preset outlined. A tap picks the preset.
// Four columns when offered at least 290 wide, else three.
#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace zd {

class SpatialPresetGrid : public QWidget {
    Q_OBJECT
public:
    SpatialPresetGrid(QColor paper, QColor ink, std::optional<QString> selectedId, std::function<QString(const QString &)> labelFor,
                      std::function<void(const QString &)> onPick, double offeredWidth, QWidget *parent = nullptr);
    int columns() const { return m_columns; }
    int cellWidth() const { return m_cell; }

private:
    int m_columns = 4;
    int m_cell = 68;
};

} // namespace zd
