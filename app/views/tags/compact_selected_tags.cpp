/*
 * Shows the selected tags as wrapping chips that can be removed, dragged into a new order and
 * given other parents. CompactSelectedTags drives this: rebuild makes a fresh body with one chip
 * per visible tag, and the chips report removals and drops through callbacks that end in
 * runChange, which works on the shared TagSelection. Rebuilds asked for while a chip is being
 * dragged are put off and caught up on dragEnded. A chip's extra-parent marker opens
 * ParentPickerPopover on the overlay, which edits the tag graph directly and then starts a save.
 */
#include "views/tags/compact_selected_tags.h"

#include "core/overlay/app_toast.h"
#include "l10n/localization_scope.h"
#include "core/tags/tag_graph.h"
#include "core/tags/tag_service.h"
#include "theme/colors.h"
#include "theme/status_color.h"
#include "ui/common/flow_layout.h"
#include "ui/common/material_icons.h"
#include "ui/common/overlay_layer.h"
#include "views/tags/tag_chip.h"
#include "views/tags/tag_view_support.h"

#include <QCheckBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>

namespace zd {

namespace {

constexpr char32_t kSelCloseGlyph = 0xE5CD;
constexpr char32_t kSelChevronGlyph = 0xE5CC;
constexpr char32_t kSelCollapseGlyph = 0xE5CE;
constexpr char32_t kSelWarningGlyph = 0xE002;

QString noParentsText() {
    return S::current().tag_view_no_tags_available_to_belong();
}
QString wouldCycleText() {
    return S::current().tag_view_would_create_a_cycle();
}
QString cannotAddCycleText() {
    return S::current().tag_view_cannot_add_would_create_a();
}

QLabel *selLabel(const QString &text, int pixelSize, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(pixelSize);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent;").arg(color.name(QColor::HexArgb)));
    // Lets presses fall through to the widget behind the text, so a labelled chip, toggle or
    // picker row reacts over its whole face.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A grip of dots on the chip's drag handle.
class GripMark : public QWidget {
public:
    GripMark(const QColor &color, QWidget *parent) : QWidget(parent), m_color(color) {
        setFixedSize(12, 16);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(m_color);
        // Two columns at x = 4 and 8 and three rows at y = 4, 8 and 12 centre the six dots in the
        // fixed 12 by 16 area.
        for (int col = 0; col < 2; ++col) {
            for (int row = 0; row < 3; ++row)
                p.drawEllipse(QPointF(4 + col * 4, 4 + row * 4), 1.1, 1.1);
        }
    }

private:
    QColor m_color;
};

// A flat button holding a text or glyph.
class FlatButton : public QToolButton {
public:
    FlatButton(const QString &text, const QFont &font, const QColor &color, QWidget *parent) : QToolButton(parent) {
        setText(text);
        setFont(font);
        setAutoRaise(true);
        setCursor(Qt::PointingHandCursor);
        // A click must not pull the keyboard focus away from wherever the user is typing.
        setFocusPolicy(Qt::NoFocus);
        setStyleSheet(QStringLiteral("QToolButton{border:none;padding:0px;background:transparent;color:%1;}")
                          .arg(color.name(QColor::HexArgb)));
    }
};

// The "+N" and collapse chips of the wrap.
class WrapToggleChip : public QAbstractButton {
public:
    WrapToggleChip(const QString &text, bool glyph, const ColorScheme &scheme, QWidget *parent)
        : QAbstractButton(parent), m_scheme(scheme) {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 3, 8, 3);
        row->addWidget(glyph ? tagIconLabel(kSelCollapseGlyph, 14, scheme.onSurface, this)
                             : selLabel(text, 11, scheme.onSurface, this));
    }
    QSize sizeHint() const override { return layout()->sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(Qt::NoPen);
        p.setBrush(colorWithOpacity(m_scheme.onSurface, underMouse() ? 0.12 : 0.06));
        p.drawRoundedRect(r, 8, 8);
    }

private:
    ColorScheme m_scheme;
};

} // namespace

// ---- the chip -------------------------------------------------------------------------------

int SelectedTagChip::s_dragsRunning = 0;

// Builds the face once from the graph and style as they are now; the chip does not watch for later
// changes.
SelectedTagChip::SelectedTagChip(TagService &tags, Config config, QWidget *parent)
    : QWidget(parent), m_tags(tags), m_config(std::move(config)) {
    setObjectName(QStringLiteral("selectedTagChip"));
    setAcceptDrops(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_face = new QWidget(this);
    row->addWidget(m_face);
    const QStringList parents = tagParentsOf(m_tags.graph(), m_config.tagId);
    // The first parent is named on the chip and the marker counts the rest: three parents give a
    // marker of 2, while one parent or none gives 0 and no marker.
    buildChipContent(m_face, parents.size() >= 2 ? int(parents.size()) - 1 : 0, false);
    m_lift = new QTimer(this);
    m_lift->setSingleShot(true);
    m_lift->setInterval(kLiftMs);
    // A drag starts only when the left button stays down for kLiftMs; a release before that stops
    // the timer, so a short click does not lift the chip.
    connect(m_lift, &QTimer::timeout, this, &SelectedTagChip::startDrag);
    m_shiftAnimation = new QVariantAnimation(this);
    m_shiftAnimation->setDuration(150);
    // The animated value becomes the left margin, which pushes the face to the right and opens a
    // gap where paintEvent draws the drop bar.
    connect(m_shiftAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_shift = v.toDouble();
        layout()->setContentsMargins(int(m_shift), 0, 0, 0);
        update();
    });
}

SelectedTagChip::~SelectedTagChip() {
    // The picker is a child of the overlay, not of this chip, so Qt's parent cleanup would leave
    // it open after the chip is gone.
    if (m_picker)
        delete m_picker.data();
}

QString SelectedTagChip::buildParentsTooltip(const QStringList &parents) {
    return tagBelongsToText() + QStringLiteral(": ") + parents.join(QStringLiteral(", "));
}

// Fills `host` with the grip, first parent, marker, tag chip and close button. It serves both the
// live face and the temporary drag picture; with `isDragging` set it must not store pointers in
// the members, because that host is destroyed as soon as the picture is taken.
void SelectedTagChip::buildChipContent(QWidget *host, int extraParentCount, bool isDragging) {
    const ColorScheme &scheme = m_config.scheme;
    auto *row = new QHBoxLayout(host);
    row->setContentsMargins(4, 2, 2, 2);
    row->setSpacing(3);
    row->addWidget(new GripMark(colorWithOpacity(scheme.onSurface, 0.3), host));
    const QStringList parents = tagParentsOf(m_tags.graph(), m_config.tagId);
    const QColor muted = colorWithOpacity(scheme.onSurface, 0.55);
    if (!parents.isEmpty()) {
        auto *parentLabel = selLabel(parents.first(), 10, muted, host);
        parentLabel->setObjectName(QStringLiteral("parentLabel"));
        row->addWidget(parentLabel);
        if (!isDragging)
            m_parentLabel = parentLabel;
        // The drag picture passes 0 here, which also keeps m_marker pointing at the live chip's
        // marker.
        if (extraParentCount > 0) {
            QFont f = font();
            f.setPixelSize(9);
            auto *marker = new FlatButton(QStringLiteral("\u207A%1").arg(extraParentCount), f, muted, host);
            marker->setObjectName(QStringLiteral("extraParentMarker"));
            marker->setToolTip(buildParentsTooltip(parents));
            connect(marker, &QToolButton::clicked, this, &SelectedTagChip::showParentPicker);
            row->addWidget(marker, 0, Qt::AlignTop);
            m_marker = marker;
        }
        row->addWidget(tagIconLabel(kSelChevronGlyph, 12, muted, host));
    }
    TagChipOptions chipOptions;
    chipOptions.dense = true;
    TagChip *chip = TagChip::fromStyle(m_config.tagId, m_tags.getStyle(m_config.tagId), chipOptions, host);
    chip->setColorScheme(scheme);
    // The inner chip lets the mouse through so that a press on it reaches this widget and starts
    // the lift timer.
    chip->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(chip);
    if (!isDragging) {
        auto *close = new FlatButton(QString(), QFont(), muted, host);
        close->setObjectName(QStringLiteral("removeSelectedTag"));
        close->setText(MaterialIcons::text(kSelCloseGlyph));
        close->setFont(MaterialIcons::font(14));
        // Removing usually ends in a rebuild that discards this chip while its click is still
        // being handled; rebuild therefore deletes the old body later, not at once.
        connect(close, &QToolButton::clicked, this, [this] {
            if (m_config.remove)
                m_config.remove();
        });
        row->addWidget(close);
        m_close = close;
    }
}

void SelectedTagChip::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &scheme = m_config.scheme;
    const QRectF face = QRectF(m_face->geometry()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_dragging)
        p.setOpacity(0.3);
    p.setPen(Qt::NoPen);
    p.setBrush(colorWithOpacity(scheme.onSurface, 0.06));
    p.drawRoundedRect(face, 8, 8);
    // The bar marks the left edge because a dropped tag is inserted in front of this one. Opacity
    // is set back to 1 so the bar stays solid whatever the face was drawn with.
    if (m_dropHover) {
        p.setOpacity(1);
        p.setBrush(scheme.primary);
        p.drawRect(QRectF(0, face.top(), 2, face.height()));
    }
}

void SelectedTagChip::mousePressEvent(QMouseEvent *event) {
    // Only the left button arms the drag. The event is accepted for every button, so no press
    // travels on to the parent widgets.
    if (event->button() == Qt::LeftButton)
        m_lift->start();
    event->accept();
}

void SelectedTagChip::mouseReleaseEvent(QMouseEvent *event) {
    m_lift->stop();
    event->accept();
}

// Renders a second copy of the chip's content off screen. The temporary parent lives on the stack
// and takes the face with it on return, so only the pixmap survives.
QPixmap SelectedTagChip::dragPicture() const {
    QWidget picture;
    picture.setAttribute(Qt::WA_DontShowOnScreen);
    QWidget *face = new QWidget(&picture);
    // The dragged copy shows no marker and no close button, so nothing of this chip changes.
    const_cast<SelectedTagChip *>(this)->buildChipContent(face, 0, true);
    face->setAutoFillBackground(true);
    QPalette pal = face->palette();
    pal.setColor(QPalette::Window, alphaBlend(colorWithOpacity(m_config.scheme.primary, 0.1), m_config.scheme.surface));
    face->setPalette(pal);
    face->adjustSize();
    // The pixmap is sized in device pixels but painted in logical ones: a face of 100 by 24 at
    // ratio 2 gets 200 by 48 pixels. Without the ratio set on it the picture would be drawn at the
    // wrong size on scaled displays.
    QPixmap pixmap(face->size() * devicePixelRatioF());
    pixmap.setDevicePixelRatio(devicePixelRatioF());
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setOpacity(0.9);
    face->render(&painter);
    painter.setPen(QPen(m_config.scheme.primary, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(QPointF(0.5, 0.5), QSizeF(face->size()) - QSizeF(1, 1)), 8, 8);
    return pixmap;
}

// Runs the whole drag inside this call: `exec` returns only after the drop or cancel, and the drop
// handler of the target chip runs in between. The payload is just this chip's index as decimal
// text, which payloadOf reads back.
void SelectedTagChip::startDrag() {
    auto *mime = new QMimeData();
    mime->setData(QString::fromLatin1(kMimeType), QByteArray::number(m_config.index));
    // The drag takes ownership of the mime data, and Qt disposes of the drag object itself, so
    // neither is deleted here.
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(dragPicture());
    m_dragging = true;
    // Counted before `exec`, since a drop calls runChange, and possibly rebuild, while the drag is
    // still running.
    ++s_dragsRunning;
    update();
    // The wraps hold their rebuilds until the drag ends, so this chip outlives `exec`.
    drag->exec(Qt::MoveAction);
    // The count has to fall before dragEnded goes out: the wrap answers the signal with the
    // rebuild it had put off, and rebuild would postpone itself again while a drag still counts as
    // running.
    --s_dragsRunning;
    m_dragging = false;
    update();
    emit dragEnded();
}

// Returns the dragged index, or none when there is no mime data, the format is foreign or the
// bytes are not a number. The index is not checked against the list here; reorder does that.
std::optional<int> SelectedTagChip::payloadOf(const QMimeData *mime) {
    if (!mime || !mime->hasFormat(QString::fromLatin1(kMimeType)))
        return std::nullopt;
    bool ok = false;
    const int index = mime->data(QString::fromLatin1(kMimeType)).toInt(&ok);
    return ok ? std::optional<int>(index) : std::nullopt;
}

void SelectedTagChip::dragEnterEvent(QDragEnterEvent *event) {
    const std::optional<int> payload = payloadOf(event->mimeData());
    // A chip refuses foreign data and its own index, so hovering over itself shows no drop bar.
    if (!payload || *payload == m_config.index) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDropHover(true);
}

void SelectedTagChip::dragMoveEvent(QDragMoveEvent *event) {
    const std::optional<int> payload = payloadOf(event->mimeData());
    if (!payload || *payload == m_config.index) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void SelectedTagChip::dragLeaveEvent(QDragLeaveEvent *) { setDropHover(false); }

void SelectedTagChip::dropEvent(QDropEvent *event) {
    // Qt sends no leave event after a drop, so the hover state has to be cleared here.
    setDropHover(false);
    const std::optional<int> payload = payloadOf(event->mimeData());
    if (!payload || *payload == m_config.index) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    if (m_config.reorder)
        m_config.reorder(*payload, m_config.index);
}

// Switches the drop bar and the slide of the face. The early return keeps repeated calls with the
// same state from restarting the animation.
void SelectedTagChip::setDropHover(bool on) {
    if (m_dropHover == on)
        return;
    m_dropHover = on;
    m_shiftAnimation->stop();
    // Starting from the current shift avoids a jump when the pointer leaves midway: at a shift of
    // 2.5 the face slides back from 2.5, not from 4.
    m_shiftAnimation->setStartValue(m_shift);
    m_shiftAnimation->setEndValue(on ? 4.0 : 0.0);
    m_shiftAnimation->start();
    update();
}

// Opens the parent picker at the marker, replacing one that is already open. m_picker stays null
// when the widget has no overlay to show it on.
void SelectedTagChip::showParentPicker() {
    if (m_picker)
        delete m_picker.data();
    if (!m_marker || !m_marker->isVisible())
        return;
    const QPoint anchor = m_marker->mapToGlobal(QPoint(0, 0));
    // The callback is held by the picker, so it guards against a chip that no longer exists.
    QPointer<SelectedTagChip> self(this);
    ParentPickerPopover::Config config;
    config.tagId = m_config.tagId;
    config.anchor = anchor;
    config.scheme = m_config.scheme;
    config.close = [self] {
        if (self && self->m_picker) {
            self->m_picker->hide();
            // The picker calls this from its own mouse and key handlers, so it is hidden now and
            // deleted only once control is back in the event loop.
            self->m_picker->deleteLater();
            self->m_picker = nullptr;
        }
    };
    m_picker = ParentPickerPopover::open(m_tags, std::move(config), this);
}

// ---- the wrap -------------------------------------------------------------------------------

CompactSelectedTags::CompactSelectedTags(TagService &tags, CompactSelectedTagsConfig config, QWidget *parent)
    : QWidget(parent), m_tags(tags), m_config(std::move(config)) {
    setObjectName(QStringLiteral("compactSelectedTags"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

// Moves an entry so that it lands in front of the one at `to`; indices out of range and equal ones
// change nothing. From [a, b, c, d], moving 0 to 2 takes out a and inserts at 1, giving [b, a, c,
// d], and moving 3 to 1 gives [a, d, b, c].
void CompactSelectedTags::reorder(QStringList &list, int from, int to) {
    if (from < 0 || from >= list.size() || to < 0 || to >= list.size() || from == to)
        return;
    const QString moved = list.takeAt(from);
    // Taking out an earlier entry shifts the target one place to the left, hence the -1. Dropping
    // on the right-hand neighbour thus leaves the order as it was.
    list.insert(from < to ? to - 1 : to, moved);
}

// With an `update` callback the change is only handed over, and applying it and refreshing the
// view is left to that callback. Without one the change is applied here and the chips are rebuilt
// straight away.
void CompactSelectedTags::runChange(std::function<void()> change) {
    if (m_config.update) {
        m_config.update(std::move(change));
        return;
    }
    change();
    rebuild();
}

// Replaces the whole body with chips for the current selection. During a drag it only notes the
// request, because the source chip must survive until its `exec` returns.
void CompactSelectedTags::rebuild() {
    if (SelectedTagChip::dragRunning()) {
        m_rebuildPending = true;
        return;
    }
    m_rebuildPending = false;
    m_chips.clear();
    m_toggle = nullptr;
    if (m_body) {
        m_layout->removeWidget(m_body);
        m_body->hide();
        // A rebuild can be set off by a click on a child of this body, so the body is deleted
        // later and hidden meanwhile.
        m_body->deleteLater();
    }
    m_body = new QWidget(this);
    auto *wrap = new FlowLayout({.itemGap = 6, .lineGap = 6, .centreInLine = true, .fitToWidth = true, .oneLineHint = true,
                                   .hintPlacedLines = true, .skipHidden = true, .holdHostHeight = true},
                                  m_body);
    // The callbacks below keep their own share of the selection, so it lives at least as long as
    // they do. A null selection shows as an empty wrap.
    const std::shared_ptr<TagSelection> selection = m_config.selection;
    const QStringList tags = selection ? selection->list : QStringList();
    const qsizetype n = tags.size();
    // m_expanded is not reset here, so an expanded wrap stays expanded across rebuilds until the
    // collapse chip is clicked.
    const bool collapsed = n > kCollapseAbove && !m_expanded;
    // A collapsed wrap shows the first two tags and counts the others: with seven tags the toggle
    // reads +5.
    const qsizetype shown = collapsed ? 2 : n;
    for (qsizetype i = 0; i < shown; ++i) {
        const QString id = tags.at(i);
        SelectedTagChip::Config chipConfig;
        chipConfig.tagId = id;
        chipConfig.scheme = m_config.scheme;
        chipConfig.index = int(i);
        // Removal goes by id, not index, so it still hits the right tag if the order has changed.
        // The set and the list hold the same ids and must change together; a reorder touches only
        // the list.
        chipConfig.remove = [this, selection, id] {
            runChange([selection, id] {
                selection->set.remove(id);
                selection->list.removeAll(id);
            });
        };
        chipConfig.reorder = [this, selection](int dragged, int target) {
            runChange([selection, dragged, target] { reorder(selection->list, dragged, target); });
        };
        auto *chip = new SelectedTagChip(m_tags, std::move(chipConfig), m_body);
        // Catches up on a rebuild that was asked for during the drag, such as the one after a
        // drop.
        connect(chip, &SelectedTagChip::dragEnded, this, [this] {
            if (m_rebuildPending)
                rebuild();
        });
        wrap->addWidget(chip);
        m_chips.append(chip);
    }
    if (collapsed) {
        auto *more = new WrapToggleChip(QStringLiteral("+%1").arg(n - 2), false, m_config.scheme, m_body);
        more->setObjectName(QStringLiteral("expandSelectedTags"));
        connect(more, &QAbstractButton::clicked, this, [this] {
            m_expanded = true;
            rebuild();
        });
        wrap->addWidget(more);
        m_toggle = more;
    } else if (m_expanded && n > kCollapseAbove) {
        auto *less = new WrapToggleChip(QString(), true, m_config.scheme, m_body);
        less->setObjectName(QStringLiteral("collapseSelectedTags"));
        connect(less, &QAbstractButton::clicked, this, [this] {
            m_expanded = false;
            rebuild();
        });
        wrap->addWidget(less);
        m_toggle = less;
    }
    m_layout->addWidget(m_body);
    updateGeometry();
}

// ---- the parent picker ----------------------------------------------------------------------

ParentPickerPopover *ParentPickerPopover::open(TagService &tags, Config config, QWidget *context) {
    // The picker is parented to the overlay and covers all of it, so that presses outside the
    // panel also reach the picker and can close it. Without an overlay nothing opens and the
    // caller gets null.
    QWidget *overlay = overlayFor(context);
    if (!overlay)
        return nullptr;
    auto *picker = new ParentPickerPopover(tags, std::move(config), overlay);
    picker->setGeometry(overlay->rect());
    picker->show();
    picker->raise();
    return picker;
}

ParentPickerPopover::ParentPickerPopover(TagService &tags, Config config, QWidget *overlay)
    : QWidget(overlay), m_tags(tags), m_config(std::move(config)) {
    setObjectName(QStringLiteral("parentPickerLayer"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    // Has to run before buildRows, which reads the candidates and the ticked parents gathered
    // here.
    initState();
    const ColorScheme &scheme = m_config.scheme;
    m_panel = new QFrame(this);
    m_panel->setObjectName(QStringLiteral("parentPicker"));
    m_panel->setStyleSheet(QStringLiteral("QFrame#parentPicker{background:%1;border:1px solid %2;border-radius:12px;}")
                               .arg(scheme.surface.name(QColor::HexArgb),
                                    colorWithOpacity(scheme.onSurface, 0.12).name(QColor::HexArgb)));
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(12, 10, 12, 10);
    auto *heading = selLabel(tagBelongsToText().toUpper(), 10, colorWithOpacity(scheme.onSurface, 0.6), m_panel);
    QFont hf = heading->font();
    hf.setBold(true);
    heading->setFont(hf);
    column->addWidget(heading);
    auto *scroll = new QScrollArea(m_panel);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("background:transparent;"));
    m_rowsHost = new QWidget(scroll);
    m_rows = new QVBoxLayout(m_rowsHost);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(2);
    scroll->setWidget(m_rowsHost);
    column->addWidget(scroll);
    buildRows();
    m_panel->setFixedWidth(kWidth);
    // Adds the height of the rows to the panel's own hint and caps the sum at kMaxHeight; rows
    // that do not fit are reached by scrolling.
    const int wanted = m_panel->sizeHint().height() + m_rowsHost->sizeHint().height();
    m_panel->setFixedHeight(std::min(kMaxHeight, wanted));
    // The anchor arrives in global coordinates, while the panel is placed in those of the overlay.
    const QPoint anchor = overlay->mapFromGlobal(m_config.anchor);
    m_panel->move(placement(anchor, overlay->size()));
    // Takes the keyboard focus so that Escape arrives in keyPressEvent.
    setFocus();
}

ParentPickerPopover::~ParentPickerPopover() = default;

// Puts the panel 24 below the anchor, or 300 above it when 300 would not fit underneath. In an
// area 800 high, an anchor at y = 100 gives top 124, and one at y = 600 gives 300, since 924
// exceeds 800. A panel that would cross the right edge starts 268 before that edge.
QPoint ParentPickerPopover::placement(const QPoint &anchor, const QSize &area) {
    const int left = anchor.x() + kWidth > area.width() ? area.width() - 268 : anchor.x();
    const int top = anchor.y() + 24 + 300 > area.height() ? anchor.y() - 300 : anchor.y() + 24;
    return {left, top};
}

// Records the tag's present parents and the tags on offer. The tag itself and its descendants are
// left out, as making one of them a parent would close a cycle. A tag without a node in the graph
// starts with nothing ticked.
void ParentPickerPopover::initState() {
    const TagGraph &graph = m_tags.graph();
    m_selectedParents.clear();
    if (const TagNode *node = graph.getNode(m_config.tagId)) {
        for (const QString &p : node->parents)
            m_selectedParents.insert(p);
    }
    const OrderedSet below = graph.getDescendants(m_config.tagId);
    m_allCandidates.clear();
    for (const TagNode *node : graph.nodes()) {
        if (node->tagId != m_config.tagId && !below.contains(node->tagId))
            m_allCandidates.append(node->tagId);
    }
    // Case-sensitive order puts capitals before small letters, so "Zoo" comes before "apple".
    std::sort(m_allCandidates.begin(), m_allCandidates.end(),
              [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; });
}

// Rebuilds the rows from m_selectedParents and a fresh cycle check for each candidate. The
// candidate list itself is not gathered again.
void ParentPickerPopover::buildRows() {
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            // toggleParent calls this from a click on one of these very rows, so they must outlive
            // the current event. The trailing stretch has no widget, and only its layout item is
            // deleted.
            w->deleteLater();
        }
        delete item;
    }
    const ColorScheme &scheme = m_config.scheme;
    if (m_allCandidates.isEmpty()) {
        auto *empty = selLabel(noParentsText(), 12, colorWithOpacity(scheme.onSurface, 0.6), m_rowsHost);
        empty->setObjectName(QStringLiteral("noParentCandidates"));
        m_rows->addWidget(empty);
        return;
    }
    const TagGraph &graph = m_tags.graph();
    for (const QString &candidate : m_allCandidates) {
        const bool cycle = graph.wouldCreateCycle(m_config.tagId, candidate).hasCycle;
        auto *row = new QWidget(m_rowsHost);
        row->setObjectName(QStringLiteral("parentRow:") + candidate);
        // rowFor and eventFilter identify a row by this property.
        row->setProperty("candidate", candidate);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(2, 2, 2, 2);
        auto *box = new QCheckBox(row);
        box->setChecked(m_selectedParents.contains(candidate));
        // Keeps the focus on the popover when a box is clicked.
        box->setFocusPolicy(Qt::NoFocus);
        h->addWidget(box);
        auto *label = selLabel(candidate, 12, colorWithOpacity(scheme.onSurface, cycle ? 0.3 : 1.0), row);
        h->addWidget(label, 1);
        if (cycle) {
            // Disabling the row disables its check box as well, so a parent that would close a
            // cycle cannot be ticked.
            row->setEnabled(false);
            auto *warning = tagIconLabel(kSelWarningGlyph, 14, StatusColor::warning(scheme, scheme.surface, 3.0), row);
            // The icon has to receive the mouse for its tooltip to appear.
            warning->setAttribute(Qt::WA_TransparentForMouseEvents, false);
            warning->setObjectName(QStringLiteral("cycleWarning"));
            warning->setToolTip(wouldCycleText());
            h->addWidget(warning);
        } else {
            // `clicked` fires for user clicks but not for the setChecked call above, so building
            // the rows does not toggle anything.
            connect(box, &QCheckBox::clicked, this, [this, candidate] { toggleParent(candidate); });
            row->setCursor(Qt::PointingHandCursor);
            // Makes the rest of the row act like the box: the label passes the mouse through to
            // the row, whose release eventFilter turns into a toggle.
            row->installEventFilter(this);
        }
        m_rows->addWidget(row);
    }
    m_rows->addStretch(1);
}

QCheckBox *ParentPickerPopover::checkBoxFor(const QString &candidate) const {
    QWidget *row = rowFor(candidate);
    return row ? row->findChild<QCheckBox *>() : nullptr;
}

// Searches the layout and not the child widgets, because rows replaced by buildRows can still
// exist until their deferred deletion. The stretch yields a null widget and is skipped.
QWidget *ParentPickerPopover::rowFor(const QString &candidate) const {
    for (int i = 0; i < m_rows->count(); ++i) {
        QWidget *w = m_rows->itemAt(i)->widget();
        if (w && w->property("candidate").toString() == candidate)
            return w;
    }
    return nullptr;
}

// Adds or removes one parent in the graph at once; there is no separate confirm step.
// m_selectedParents follows only after the graph has taken the change, so the two stay in step.
void ParentPickerPopover::toggleParent(const QString &candidate) {
    TagService &service = m_tags;
    if (m_selectedParents.contains(candidate)) {
        service.graph().removeParent(m_config.tagId, candidate);
        m_selectedParents.remove(candidate);
    } else {
        // Checked again at the moment of the click, because the graph may have changed since the
        // rows were built. Removing a parent needs no such check, as taking away a link cannot
        // close a cycle.
        if (service.graph().wouldCreateCycle(m_config.tagId, candidate).hasCycle) {
            AppToast::instance().showLegacySnackBar(SnackBarDescription{cannotAddCycleText(), std::nullopt}, 2'000);
            // The clicked box has already flipped itself, so the rows are rebuilt to show the
            // unchanged state.
            buildRows();
            return;
        }
        // addParent can still refuse; the text it returns is shown as it is, and nothing is ticked
        // or saved.
        if (const std::optional<QString> refusal = service.graph().addParent(m_config.tagId, candidate)) {
            AppToast::instance().showLegacySnackBar(SnackBarDescription{*refusal, std::nullopt}, 2'000);
            buildRows();
            return;
        }
        m_selectedParents.insert(candidate);
    }
    // Reached only after a real change. The save runs detached, so the rows below refresh without
    // waiting for it.
    runTagTaskDetached(service.saveStyles(), QStringLiteral("saving the tag files"));
    buildRows();
}

// Toggles on a left release inside an enabled row; dragging off the row before letting go cancels
// the click. The handled release is swallowed.
bool ParentPickerPopover::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        auto *row = qobject_cast<QWidget *>(watched);
        if (row && row->isEnabled() && row->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint())) {
            const QString candidate = row->property("candidate").toString();
            toggleParent(candidate);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Accepts each press so that none passes to the widgets under the overlay. Presses that the
// panel's children leave unhandled also arrive here, and the geometry test keeps those from
// closing the picker.
void ParentPickerPopover::mousePressEvent(QMouseEvent *event) {
    event->accept();
    if (!m_panel->geometry().contains(event->position().toPoint()) && m_config.close)
        m_config.close();
}

void ParentPickerPopover::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && m_config.close) {
        event->accept();
        m_config.close();
        return;
    }
    // Other keys, and Escape when no close callback is set, get the default handling.
    QWidget::keyPressEvent(event);
}

} // namespace zd
