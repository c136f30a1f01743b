#pragma once
// Paints the title tile of one note: the checkbox in multi-selection or the kind glyph,
// the title with the search hits marked, the pin, lock and hidden marks and the updated
// time, over the row tint of the range flash, the current note or the selection.
#include "core/settings/app_settings.h"
#include "theme/color_scheme.h"
#include "ui/library/note_tile_content.h"
#include "ui/library/tile_glyphs.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

class QPainter;
class QTextLayout;

namespace zd {

class NoteEntry;

// Lays `text` out on one line of `width` in `font` into `layout`: whole when it fits, else cut at
// the end with an ellipsis exactly as QFontMetricsF::elidedText cuts it, the hit runs inside the
// kept part in weight 500 on `highlight` at 0.35. Returns how many characters of `text` are kept.
int layOutTitleLine(QTextLayout &layout, const QString &text, const QFont &font, double width,
                    const QList<NoteTiles::HitRun> &runs, const QColor &highlight);

// What the tiles read of the page at paint time.
struct TileContext {
    ColorScheme scheme;
    QString searchText;
    QColor highlightColor;
    std::optional<QString> currentPath;
    bool multiSelect = false;
    std::function<bool(const QString &path)> isSelected;
    QSet<QString> rangeFlashPaths;
    bool rangeFlashActive = false;
    QHash<QString, QString> styleHints;
    AppSettings settings;
    QDateTime now;
    // While searching: the text around a note's hit in its body, shown under its title;
    // none for a note that matched by its title only (unset while not searching).
    std::function<std::optional<QString>(const NoteEntry &note)> snippetOf;
    // Whether a note has an open sync conflict: its leading glyph then becomes the conflict
    // marker (unset: none has).
    std::function<bool(const NoteEntry &note)> hasConflict;
};

// How a note's row stands: the current note, selected in multi-selection, in the range flash.
struct TileRowState {
    bool current = false;
    bool selected = false;
    bool flashed = false;
    // In multi-selection the fill shows what is selected: the current note keeps its bar.
    bool multiSelect = false;
};
TileRowState tileRowStateOf(const TileContext &context, const QString &path);
// Fills the tile's rounded shape with the row tint and the hover tint, and draws the current
// note's bar along its leading edge.
void paintTileBackground(QPainter &painter, const QRectF &tile, const ColorScheme &scheme, TileRowState state,
                         bool hovered);

class TitleTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    // Row height without the 4 gap below it.
    static constexpr int kTileHeight = 34;
    static constexpr int kGap = 4;
    static constexpr int kCheckboxSize = 18;
    // The line of a search hit's snippet under the title.
    static constexpr int kSnippetHeight = 18;

    explicit TitleTileDelegate(std::function<const TileContext &()> context, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    static constexpr int kSectionHeaderHeight = 28;

    // The tile's rectangle inside an item rectangle, and its checkbox there.
    static QRect tileRect(const QRect &itemRect);
    static QRect checkboxRect(const QRect &itemRect);
    // Where the leading glyph (or the conflict marker in its place) stands outside multi-selection.
    static QRect leadingGlyphRect(const QRect &itemRect);
    // The title font: 13.5 px with the CJK fallback families.
    static QFont titleFont(const QFont &base, int weight);

private:
    void paintHeader(QPainter &p, const QRect &rect, const QString &text, const QFont &font) const;
    // The time's ink for the scheme, worked out again only when the colours it is made of
    // change (it is the same for every row).
    QColor timeInk(const ColorScheme &scheme) const;

    std::function<const TileContext &()> m_context;
    struct TimeInk {
        QColor onSurface;
        QColor surface;
        QColor ink;
    };
    mutable std::optional<TimeInk> m_timeInk;

    // The fonts every row uses, made from the view's font once instead of once per row.
    struct RowFonts {
        QFont base;
        QFont time;
        QHash<int, QFont> titleByWeight;
    };
    const RowFonts &rowFonts(const QFont &base) const;
    const QFont &titleFontOf(const QFont &base, int weight) const;
    mutable std::optional<RowFonts> m_fonts;

    // A note's time as the rows show it, laid out in the font the painter draws it with, for
    // the minute `m_timesMinute` (the text changes with the day of the clock only); emptied
    // when that minute or the fonts change.
    struct TimeText {
        QString text;
        PreparedTileLine shown;
    };
    const TimeText &timeTextOf(const NoteEntry &note, const QDateTime &now, const QPainter &painter) const;
    mutable QHash<qint64, QString> m_timeTexts; // by the note's updated time
    // By text: the rows of one day mostly show the same date, laid out once.
    mutable QHash<QString, TimeText> m_times;
    mutable qint64 m_timesMinute = -1;
};

} // namespace zd
