#pragma once
// The modal sheet that rises from the bottom edge of the window on a frosted panel with
// rounded top corners and, when asked, a small drag handle. It slides up into place when it
// opens. A draggable sheet opens at a
// share of the window's height and is dragged between 40 % and 90 % of it; any other sheet
// takes the height its content needs. A tap above the sheet or Escape closes it.
#include "ui/common/movable_dialog.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

namespace zd {

class FrostedPanel;

struct FrostedBottomSheetOptions {
    bool draggable = false;
    // The share of the window's height a draggable sheet opens at.
    double initialChildSize = 0.6;
    bool showHandle = true;
    bool useRootNavigator = false; // the window has one navigator
};

// Builds the sheet's content inside `parent`.
using SheetBuilder = std::function<QWidget *(QWidget *parent)>;

// The whole layer of an open sheet: transparent over the barrier, with the panel along the
// bottom edge.
class FrostedBottomSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinChildSize = 0.4;
    static constexpr double kMaxChildSize = 0.9;
    static constexpr int kTopRadius = 18;
    static constexpr int kSlideInMs = 250;

    FrostedBottomSheet(QWidget *content, const QColor &onSurface, const QColor &surface,
                       const FrostedBottomSheetOptions &options, QWidget *parent);

    // The sheet that shows `inside`; null when it is in none.
    static FrostedBottomSheet *of(const QWidget *inside);

    // The share of the layer's height the panel takes (draggable sheets).
    double childSize() const { return m_childSize; }
    bool draggable() const { return m_options.draggable; }
    QWidget *content() const { return m_content; }
    FrostedPanel *panel() const { return m_panel; }
    // The handle bar above the content; null when the sheet has none.
    QWidget *handle() const { return m_handle; }
    // The visible rectangle of the panel in this layer's coordinates.
    QRect sheetRect() const;
    // The slide up from the bottom edge on opening; stopped once the sheet is in place.
    QVariantAnimation *slideIn() const { return m_slideIn; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void relayout();

    FrostedBottomSheetOptions m_options;
    QWidget *m_content;
    QWidget *m_handle = nullptr;
    FrostedPanel *m_panel = nullptr;
    double m_childSize;
    // How far the sheet has risen: 0 below the window's edge, 1 in place.
    double m_risen = 0;
    QVariantAnimation *m_slideIn = nullptr;
    std::optional<double> m_dragStartY;
    double m_dragStartSize = 0;
};

DialogRoute *openFrostedBottomSheet(QWidget *context, SheetBuilder builder, const QColor &onSurface,
                                    const QColor &surface, const FrostedBottomSheetOptions &options = {},
                                    DialogDone done = {});
// Completes with the value the sheet was closed with (none when it was dismissed).
QCoro::Task<std::optional<QVariant>> showFrostedBottomSheet(QWidget *context, SheetBuilder builder, QColor onSurface,
                                                            QColor surface, FrostedBottomSheetOptions options = {});

} // namespace zd
