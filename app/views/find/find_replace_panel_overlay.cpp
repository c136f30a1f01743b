/*
 * Lays out and drives the find and replace bar: a query row, a row of option chips with the error
 * text, and a replace row shown on request. The stored config is the one source of state:
 * setConfig replaces it and sync writes it into the widgets. User actions travel the other way,
 * through the callbacks in that config. A click on a toggle does not change its look; that follows
 * when the owner sends a config with the new state. An event filter on both text fields catches
 * the bar's own keys before the fields handle them.
 */
#include "views/find/find_replace_panel_overlay.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/find/find_panel_texts.h"
#include "core/overlay/frost_style.h"
#include "theme/colors.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

// Glyphs of the icon font.
constexpr char32_t kGlyphDrag = 0xE945;       // drag_indicator
constexpr char32_t kGlyphFindReplace = 0xE881; // find_replace
constexpr char32_t kGlyphUp = 0xE5D8;         // arrow_upward
constexpr char32_t kGlyphDown = 0xE5DB;       // arrow_downward
constexpr char32_t kGlyphClose = 0xE5CD;      // close
constexpr char32_t kGlyphReplaceAll = 0xE877; // done_all

// Drawn when the icon font is missing.
QString standInFor(char32_t glyph) {
    // A glyph without a case here shows as a question mark when the icon font is missing, so a new
    // glyph constant needs a new case as well.
    switch (glyph) {
    case kGlyphDrag: return QStringLiteral("\u2237");
    case kGlyphFindReplace: return QStringLiteral("\u21C4");
    case kGlyphUp: return QStringLiteral("\u2191");
    case kGlyphDown: return QStringLiteral("\u2193");
    case kGlyphClose: return QStringLiteral("\u00D7");
    case kGlyphReplaceAll: return QStringLiteral("\u21C9");
    default: return QStringLiteral("?");
    }
}

void drawGlyph(QPainter &painter, const QRectF &box, char32_t glyph, int size, const QColor &color) {
    painter.setPen(color);
    if (MaterialIcons::available()) {
        painter.setFont(MaterialIcons::font(size));
        painter.drawText(box, Qt::AlignCenter, MaterialIcons::text(glyph));
    } else {
        QFont font = painter.font();
        font.setPixelSize(size);
        painter.setFont(font);
        painter.drawText(box, Qt::AlignCenter, standInFor(glyph));
    }
}

// Tells whether a key belongs to the bar, without acting on it. The event filter asks this for
// ShortcutOverride and handleBinding asks it again for the key press, so a key added here needs a
// case in handleBinding too. Ctrl+F and Meta+F belong to the bar, while Ctrl+Shift+F and a plain F
// do not.
bool isBindingKey(const QKeyEvent &event) {
    const Qt::KeyboardModifiers mods = event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier | Qt::AltModifier);
    const bool command = mods & (Qt::ControlModifier | Qt::MetaModifier);
    switch (event.key()) {
    case Qt::Key_Escape:
        return true;
    case Qt::Key_F:
        return command && !(mods & Qt::ShiftModifier);
    case Qt::Key_H:
        return command && !(mods & Qt::ShiftModifier);
    case Qt::Key_F3:
        // Shift is let through because handleBinding reads Shift+F3 as a step back; with Ctrl or
        // Meta the key is left to others.
        return !command;
    default:
        return false;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// The parts of the bar

class FindPanelIconButton : public QAbstractButton {
public:
    // The button is a fixed square of the icon plus the padding on both sides: icon 18 with pad 6
    // gives 30 by 30 pixels. It takes no focus, so a click leaves the caret in the text field.
    FindPanelIconButton(char32_t glyph, int iconSize, int pad, QWidget *parent)
        : QAbstractButton(parent), m_glyph(glyph), m_iconSize(iconSize), m_pad(pad) {
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(iconSize + 2 * pad, iconSize + 2 * pad);
    }
    // The active state is handed in from the config and only affects painting; the button does not
    // toggle itself when clicked.
    void setLook(const QColor &ink, bool active) {
        m_ink = ink;
        m_active = active;
        update();
    }
    bool active() const { return m_active; }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_active) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(colorWithOpacity(m_ink, 0.12));
            painter.drawRoundedRect(QRectF(rect()), 8, 8);
        }
        drawGlyph(painter, QRectF(rect()), m_glyph, m_iconSize, colorWithOpacity(m_ink, 0.9));
    }

private:
    char32_t m_glyph;
    int m_iconSize;
    int m_pad;
    QColor m_ink = Qt::black;
    bool m_active = false;
};

// A text chip for one search option. Like the icon buttons it takes no focus and shows the state
// it was last given through setLook, so a click alone leaves its look as it was.
class FindPanelChip : public QAbstractButton {
public:
    explicit FindPanelChip(const QString &label, QWidget *parent) : QAbstractButton(parent) {
        setText(label);
        setFocusPolicy(Qt::NoFocus);
    }
    void setLook(const QColor &ink, bool active) {
        m_ink = ink;
        m_active = active;
        updateGeometry();
        update();
    }
    bool active() const { return m_active; }
    QSize sizeHint() const override {
        // Measured in the heavier font of the active state whichever state is on, so switching the
        // option does not change the chip's width and push its neighbours along the row.
        const QFontMetrics metrics(labelFont(true));
        return {metrics.horizontalAdvance(text()) + 16, metrics.height() + 8};
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Moved in by half a pixel so that the 1 px outline lies wholly inside the widget instead
        // of being half cut at its edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(colorWithOpacity(m_ink, m_active ? 0.4 : 0.18), 1));
        painter.setBrush(m_active ? QBrush(colorWithOpacity(m_ink, 0.15)) : QBrush(Qt::NoBrush));
        painter.drawRoundedRect(box, 6, 6);
        painter.setFont(labelFont(m_active));
        painter.setPen(colorWithOpacity(m_ink, m_active ? 0.95 : 0.6));
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QFont labelFont(bool active) const {
        QFont f = font();
        f.setPixelSize(12);
        f.setWeight(active ? QFont::DemiBold : QFont::Normal);
        return f;
    }
    QColor m_ink = Qt::black;
    bool m_active = false;
};

// The match counter on its faint chip. Figures are set in cells of the widest digit's
// advance, so the counter keeps its width while the numbers change.
class FindCounterChip : public QWidget {
public:
    explicit FindCounterChip(QWidget *parent) : QWidget(parent) {}
    void setText(const QString &text) {
        // The same text comes back with many a sync, and leaving early spares the layout and the
        // repaint.
        if (text == m_text)
            return;
        m_text = text;
        updateGeometry();
        update();
    }
    QString text() const { return m_text; }
    void setInk(const QColor &ink) {
        m_ink = ink;
        update();
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(counterFont());
        // Leaves 6 px at the left and right of the figures and 2 px above and below. The width
        // goes through tabularWidth, as does the painting, so the two must keep using the same
        // measure.
        return {int(std::ceil(tabularWidth(metrics))) + 12, int(std::ceil(metrics.height())) + 4};
    }
    // With the minimum equal to the hint, the layout does not squeeze the counter below the width
    // of its figures.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colorWithOpacity(m_ink, 0.06));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        const QFont font = counterFont();
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(colorWithOpacity(m_ink, 0.9));
        const double cell = digitCell(metrics);
        double x = (width() - tabularWidth(metrics)) / 2;
        const double baseline = (height() - metrics.height()) / 2 + metrics.ascent();
        for (const QChar ch : m_text) {
            const double advance = metrics.horizontalAdvance(ch);
            if (ch.isDigit()) {
                // A digit narrower than the cell is centred in it: a 6 px figure in an 8 px cell
                // starts 1 px in, and the next character still begins 8 px further on.
                painter.drawText(QPointF(x + (cell - advance) / 2, baseline), QString(ch));
                x += cell;
            } else {
                painter.drawText(QPointF(x, baseline), QString(ch));
                x += advance;
            }
        }
    }

private:
    QFont counterFont() const {
        QFont f = font();
        f.setPixelSize(12);
        return f;
    }
    static double digitCell(const QFontMetricsF &metrics) {
        double cell = 0;
        for (char d = '0'; d <= '9'; ++d)
            cell = std::max(cell, metrics.horizontalAdvance(QLatin1Char(d)));
        return cell;
    }
    // Digits count as full cells and other characters by their own advance. With 8 px cells and a
    // 4 px slash, "3/12" is 3 * 8 + 4 = 28 px wide, and so is "7/45".
    double tabularWidth(const QFontMetricsF &metrics) const {
        const double cell = digitCell(metrics);
        double width = 0;
        for (const QChar ch : m_text)
            width += ch.isDigit() ? cell : metrics.horizontalAdvance(ch);
        return width;
    }
    QString m_text;
    QColor m_ink = Qt::black;
};

// Turns a drag with the left button into a series of movements for the callback. m_last holds the
// previous pointer position while a drag is on and is empty otherwise, so moves without a left
// press report nothing. Positions are global, which keeps the movements right even if the callback
// shifts the grip under the pointer.
class FindPanelGrip : public QWidget {
public:
    FindPanelGrip(std::function<void(QPointF)> onDrag, QWidget *parent) : QWidget(parent), m_onDrag(std::move(onDrag)) {
        setFixedSize(18, 28);
        setCursor(Qt::SizeAllCursor);
    }
    void setInk(const QColor &ink) {
        m_ink = ink;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        drawGlyph(painter, QRectF(rect()), kGlyphDrag, 18, colorWithOpacity(m_ink, 0.35));
    }
    void mousePressEvent(QMouseEvent *event) override {
        if (event->button() == Qt::LeftButton)
            m_last = event->globalPosition();
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent *event) override {
        event->accept();
        if (!m_last)
            return;
        const QPointF now = event->globalPosition();
        const QPointF delta = now - *m_last;
        // Stored before the callback runs, so each movement counts from the previous event: x
        // positions 100, 103 and 107 report 3 and then 4, not 3 and 7.
        m_last = now;
        if (!delta.isNull() && m_onDrag)
            m_onDrag(delta);
    }
    void mouseReleaseEvent(QMouseEvent *event) override {
        // The release of whichever button ends the drag; another left press is needed to start
        // again.
        m_last.reset();
        event->accept();
    }

private:
    std::function<void(QPointF)> m_onDrag;
    std::optional<QPointF> m_last;
    QColor m_ink = Qt::black;
};

// The error after the option chips: 12 px, at most two lines, the last one ended with an
// ellipsis when the text is longer; it takes only the width that is left.
class FindPanelErrorText : public QWidget {
public:
    explicit FindPanelErrorText(QWidget *parent) : QWidget(parent) {
        // The layout disregards the width hint under this policy, so a long error cannot widen the
        // bar.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void set(const QString &text, const QColor &color) {
        if (text == m_text && color == m_color)
            return;
        m_text = text;
        m_color = color;
        // The tooltip carries the full text, since the painted lines may be cut short.
        setToolTip(text);
        updateGeometry();
        update();
    }
    QStringList lines() const { return linesFor(width()); }
    QSize sizeHint() const override { return {0, heightForWidth(width())}; }
    QSize minimumSizeHint() const override { return {0, 0}; }
    bool hasHeightForWidth() const override { return true; }
    // The line count times the line spacing, which is 0 for an empty text or a width of 0.
    // sizeHint asks with the current width, so its answer changes when the widget is resized.
    int heightForWidth(int w) const override {
        return int(linesFor(w).size()) * QFontMetrics(textFont()).lineSpacing();
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setFont(textFont());
        painter.setPen(m_color);
        const QFontMetrics metrics(textFont());
        // The block of lines is centred as a whole: two lines of 15 px in a height of 40 start at
        // y 5, a single one at y 12.
        int y = (height() - heightForWidth(width())) / 2;
        for (const QString &line : lines()) {
            painter.drawText(QRect(0, y, width(), metrics.lineSpacing()), Qt::AlignRight | Qt::AlignVCenter, line);
            y += metrics.lineSpacing();
        }
    }
    // A new width can break the text differently, so the layout has to ask for the height again.
    void resizeEvent(QResizeEvent *) override { updateGeometry(); }

private:
    QFont textFont() const {
        QFont f = font();
        f.setPixelSize(12);
        return f;
    }
    // Breaks the text for the given width into no more than two lines. Painting, height and the
    // lines reported outside all use this, so they agree on the breaks. Words are kept whole where
    // possible, but one wider than the line is split.
    QStringList linesFor(int width) const {
        if (m_text.isEmpty() || width <= 0)
            return {};
        QTextLayout layout(m_text, textFont());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QStringList out;
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            // The width decides where the line ends, so it must be set before textLength is read
            // and before the next line is created, which continues from that end.
            line.setLineWidth(width);
            if (out.size() == 1) {
                // The second line holds the rest, cut with an ellipsis when it does not fit.
                const QString rest = m_text.mid(line.textStart()).simplified();
                // The rest has had its line breaks and runs of spaces turned into single spaces,
                // so it can be drawn as one line. Text that fits comes back without an ellipsis.
                out << QFontMetrics(textFont()).elidedText(rest, Qt::ElideRight, width);
                break;
            }
            out << m_text.mid(line.textStart(), line.textLength()).trimmed();
        }
        layout.endLayout();
        return out;
    }
    QString m_text;
    QColor m_color = Qt::red;
};

// ---------------------------------------------------------------------------------------
// The bar

FindReplacePanelOverlay::FindReplacePanelOverlay(FindReplacePanelConfig config, QWidget *parent)
    : QWidget(parent), m_config(std::move(config)) {
    setObjectName(QStringLiteral("findReplacePanel"));
    // Mouse events that reach the bar are not passed on to its parent, so the view beneath does
    // not react to them.
    setAttribute(Qt::WA_NoMousePropagation);
    // Reading a text first: without translations the bar is not built.
    const QString findHint = FindPanelTexts::find();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(10);

    auto *row1 = new QHBoxLayout;
    row1->setSpacing(4);
    m_grip = new FindPanelGrip(
        [this](QPointF delta) {
            // The callback is looked up in m_config at each movement, so a config set later takes
            // effect without rebuilding the grip.
            if (m_config.onDrag)
                m_config.onDrag(delta);
        },
        this);
    m_mode = new FindPanelIconButton(kGlyphFindReplace, 16, 6, this);
    m_query = new QLineEdit(this);
    m_query->setObjectName(QStringLiteral("findQueryField"));
    m_query->setPlaceholderText(findHint);
    m_counter = new FindCounterChip(this);
    m_counter->setObjectName(QStringLiteral("findCounter"));
    m_previous = new FindPanelIconButton(kGlyphUp, 18, 6, this);
    m_next = new FindPanelIconButton(kGlyphDown, 18, 6, this);
    m_close = new FindPanelIconButton(kGlyphClose, 18, 6, this);
    row1->addWidget(m_grip);
    row1->addWidget(m_mode);
    // The stretch gives the query field the spare width, and the buttons and the counter keep
    // their own.
    row1->addWidget(m_query, 1);
    row1->addWidget(m_counter);
    row1->addWidget(m_previous);
    row1->addWidget(m_next);
    row1->addWidget(m_close);
    column->addLayout(row1);

    auto *row2 = new QHBoxLayout;
    row2->setSpacing(6);
    m_case = new FindPanelChip(QStringLiteral("Aa"), this);
    m_word = new FindPanelChip(FindPanelTexts::wholeWord(), this);
    m_regex = new FindPanelChip(QStringLiteral(".*"), this);
    m_error = new FindPanelErrorText(this);
    m_error->setObjectName(QStringLiteral("findError"));
    row2->addWidget(m_case);
    row2->addWidget(m_word);
    row2->addWidget(m_regex);
    row2->addSpacing(6);
    row2->addWidget(m_error, 1);
    column->addLayout(row2);

    // The replace field and its two buttons share one widget, so sync can show or hide them in a
    // single call and the column gives up the row's height when it is hidden.
    m_replaceRow = new QWidget(this);
    auto *row3 = new QHBoxLayout(m_replaceRow);
    row3->setContentsMargins(0, 0, 0, 0);
    row3->setSpacing(4);
    m_replace = new QLineEdit(m_replaceRow);
    m_replace->setObjectName(QStringLiteral("findReplaceField"));
    m_replace->setPlaceholderText(FindPanelTexts::replace());
    m_replaceOne = new FindPanelIconButton(kGlyphFindReplace, 18, 6, m_replaceRow);
    m_replaceAll = new FindPanelIconButton(kGlyphReplaceAll, 18, 6, m_replaceRow);
    row3->addWidget(m_replace, 1);
    row3->addSpacing(4);
    row3->addWidget(m_replaceOne);
    row3->addWidget(m_replaceAll);
    column->addWidget(m_replaceRow);

    // Only what the user does reaches the editor: texts set from the editor are not echoed.
    connect(m_query, &QLineEdit::textEdited, this, [this](const QString &text) {
        // The stored config follows the field at once, because sync compares the two texts to
        // decide whether to overwrite the field.
        m_config.queryText = text;
        if (m_config.onQueryChanged)
            m_config.onQueryChanged(text);
    });
    connect(m_query, &QLineEdit::returnPressed, this, [this] {
        if (m_config.onQuerySubmitted)
            m_config.onQuerySubmitted(m_query->text());
    });
    connect(m_replace, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_config.replacementText = text;
        if (m_config.onReplacementChanged)
            m_config.onReplacementChanged(text);
    });
    // Enter in the replace field does the same as the button for a single replacement.
    connect(m_replace, &QLineEdit::returnPressed, this, [this] { run(m_config.onReplace); });
    // Takes a pointer to a config member rather than the callback itself. The click then finds the
    // callback in the config held at that moment; one captured here would still be that of the
    // first config after setConfig.
    const auto wire = [this](QAbstractButton *button, std::function<void()> FindReplacePanelConfig::*callback) {
        connect(button, &QAbstractButton::clicked, this, [this, callback] { run(m_config.*callback); });
    };
    wire(m_mode, &FindReplacePanelConfig::onToggleReplace);
    wire(m_previous, &FindReplacePanelConfig::onPrevious);
    wire(m_next, &FindReplacePanelConfig::onNext);
    wire(m_close, &FindReplacePanelConfig::onClose);
    wire(m_case, &FindReplacePanelConfig::onToggleCase);
    wire(m_word, &FindReplacePanelConfig::onToggleWholeWord);
    wire(m_regex, &FindReplacePanelConfig::onToggleRegex);
    wire(m_replaceOne, &FindReplacePanelConfig::onReplace);
    wire(m_replaceAll, &FindReplacePanelConfig::onReplaceAll);
    for (QWidget *field : {static_cast<QWidget *>(m_query), static_cast<QWidget *>(m_replace)})
        field->installEventFilter(this);
    // Must come last, since sync writes to the widgets created above.
    sync();
}

// Creates the bar and puts it in a frosted frame, which is what the caller gets and places; the
// bar itself is found again through of(). The frame's padding is zero because the bar's own layout
// already has its margins.
FrostedPanel *FindReplacePanelOverlay::build(FindReplacePanelConfig config, QWidget *parent) {
    // The colours are copied out first, because the config is moved into the bar before the frame
    // needs them.
    const QColor ink = config.inkColor;
    const QColor surface = config.surfaceColor;
    auto *bar = new FindReplacePanelOverlay(std::move(config));
    FrostedPanelOptions options;
    options.borderRadius = kCornerRadius;
    options.padding = QMarginsF();
    FrostedPanel *panel = FrostedPanel::level(FrostStyle::menu, bar, ink, surface, options, parent);
    panel->setObjectName(QStringLiteral("findReplaceFrame"));
    return panel;
}

// Gives null for a null panel and also for a panel whose child is not a find bar, so callers must
// check the result.
FindReplacePanelOverlay *FindReplacePanelOverlay::of(FrostedPanel *panel) {
    return panel ? qobject_cast<FindReplacePanelOverlay *>(panel->child()) : nullptr;
}

QString FindReplacePanelOverlay::shortcut(const QString &label, const QString &keys) {
    return findPanelShortcut(label, keys);
}

// Puts the panel at the top right of the overlay, kRightInset from its right edge. The + 1 makes
// up for QRect::right() being left + width - 1: an overlay from 0 with width 800 has right() 799,
// and the panel ends at 800 - kRightInset. On a narrow overlay kMinWidth wins over the room there
// is.
QRect FindReplacePanelOverlay::panelGeometry(const QRect &overlay, int height) {
    const int width = std::clamp(overlay.width() - kRightInset, kMinWidth, kMaxWidth);
    return {overlay.right() + 1 - kRightInset - width, overlay.top() + kTopInset, width, height};
}

// Replaces the whole config, texts and callbacks included. A config with an older query text
// overwrites what was typed since, so the owner has to take in the text from onQueryChanged before
// it sends the next one.
void FindReplacePanelOverlay::setConfig(FindReplacePanelConfig config) {
    m_config = std::move(config);
    sync();
}

void FindReplacePanelOverlay::sync() {
    const FindReplacePanelConfig &c = m_config;
    const QColor ink = c.inkColor;
    // Setting the text of a line edit moves the caret to the end and clears the selection and the
    // undo history. Comparing first keeps all three intact when a config merely returns what the
    // user has just typed.
    if (m_query->text() != c.queryText)
        m_query->setText(c.queryText);
    if (m_replace->text() != c.replacementText)
        m_replace->setText(c.replacementText);
    m_grip->setInk(ink);
    m_mode->setLook(ink, c.showReplace);
    // The tooltip names the mode that a click leads to: find while the replace row is open,
    // replace while it is closed.
    m_mode->setToolTip(c.showReplace ? shortcut(FindPanelTexts::find(), FindPanelKeys::find())
                                     : shortcut(FindPanelTexts::replace(), FindPanelKeys::replace()));
    // This button has no lasting on state, so setLook serves only to pass the ink colour; the same
    // goes for the other plain buttons below.
    m_previous->setLook(ink, false);
    m_previous->setToolTip(shortcut(FindPanelTexts::previous(), FindPanelKeys::previous()));
    m_next->setLook(ink, false);
    m_next->setToolTip(shortcut(FindPanelTexts::next(), FindPanelKeys::next()));
    m_close->setLook(ink, false);
    m_close->setToolTip(shortcut(FindPanelTexts::close(), FindPanelKeys::close()));
    m_case->setLook(ink, c.caseSensitive);
    m_case->setToolTip(FindPanelTexts::caseSensitive());
    m_word->setLook(ink, c.wholeWord);
    m_word->setToolTip(FindPanelTexts::wholeWord());
    m_regex->setLook(ink, c.useRegex);
    m_regex->setToolTip(FindPanelTexts::regex());
    m_replaceOne->setLook(ink, false);
    m_replaceOne->setToolTip(FindPanelTexts::replace());
    m_replaceAll->setLook(ink, false);
    m_replaceAll->setToolTip(FindPanelTexts::replaceAll());
    m_counter->setText(findMatchCounterText(c.matchCount, c.currentIndex));
    // No error is passed as an empty text, which takes up no lines and clears the tooltip too.
    m_error->set(c.errorText.value_or(QString()), c.errorColor);
    m_replaceRow->setVisible(c.showReplace);

    QFont base = font();
    base.setPixelSize(14);
    // The arguments follow the placeholder numbers, not their order in the text: the fourth
    // colours the border of a focused field and the fifth the selection, although %5 appears
    // before %4.
    const QString fieldCss = QStringLiteral(
                                 "QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                                 " padding: 4px 8px; font-size: 14px; selection-background-color: %5; }"
                                 " QLineEdit:focus { border: 1px solid %4; }")
                                 .arg(cssColor(c.surfaceColor), cssColor(colorWithOpacity(ink, 0.9)),
                                      cssColor(colorWithOpacity(ink, 0.18)), cssColor(colorWithOpacity(ink, 0.35)),
                                      cssColor(colorWithOpacity(ink, 0.2)));
    for (QLineEdit *field : {m_query, m_replace}) {
        // Setting a style sheet makes Qt restyle the widget, so an unchanged one is left alone;
        // sync runs with each new config.
        if (field->styleSheet() != fieldCss)
            field->setStyleSheet(fieldCss);
        QPalette palette = field->palette();
        // The sheet has no rule for the placeholder, so its fainter colour is given through the
        // palette.
        palette.setColor(QPalette::PlaceholderText, colorWithOpacity(ink, 0.45));
        palette.setColor(QPalette::Text, colorWithOpacity(ink, 0.9));
        field->setPalette(palette);
    }
    m_counter->setInk(ink);
    // The replace row may have appeared or gone, which changes the height the bar asks for.
    updateGeometry();
}

// Selecting the old query lets the next typed character replace it.
void FindReplacePanelOverlay::focusQuery() {
    m_query->setFocus(Qt::OtherFocusReason);
    m_query->selectAll();
}

QString FindReplacePanelOverlay::counterText() const { return m_counter->text(); }
QWidget *FindReplacePanelOverlay::counterChip() const { return m_counter; }
QAbstractButton *FindReplacePanelOverlay::modeToggle() const { return m_mode; }
QAbstractButton *FindReplacePanelOverlay::previousButton() const { return m_previous; }
QAbstractButton *FindReplacePanelOverlay::nextButton() const { return m_next; }
QAbstractButton *FindReplacePanelOverlay::closeButton() const { return m_close; }
QAbstractButton *FindReplacePanelOverlay::caseChip() const { return m_case; }
QAbstractButton *FindReplacePanelOverlay::wholeWordChip() const { return m_word; }
QAbstractButton *FindReplacePanelOverlay::regexChip() const { return m_regex; }
QAbstractButton *FindReplacePanelOverlay::replaceButton() const { return m_replaceOne; }
QAbstractButton *FindReplacePanelOverlay::replaceAllButton() const { return m_replaceAll; }
QWidget *FindReplacePanelOverlay::grip() const { return m_grip; }
// The lines as they break at the label's present width, so the result can change with a resize;
// without an error the list is empty.
QStringList FindReplacePanelOverlay::errorLines() const { return m_error->lines(); }
QWidget *FindReplacePanelOverlay::errorLabel() const { return m_error; }

// Calls a config callback if there is one. A std::exception is logged here rather than let out
// into Qt's event handling, which does not support exceptions passing through it.
void FindReplacePanelOverlay::run(const std::function<void()> &callback) {
    if (!callback)
        return;
    try {
        callback();
    } catch (const std::exception &error) {
        DiagnosticLog::instance().record(QStringLiteral("[FindReplacePanel] action failed: ") + QString::fromUtf8(error.what()));
    }
}

// Runs the callback for one of the bar's keys and tells whether the key was the bar's. The answer
// is true even when the callback is not set, so such a key is still used up and does not reach the
// text field.
bool FindReplacePanelOverlay::handleBinding(const QKeyEvent &event) {
    if (!isBindingKey(event))
        return false;
    switch (event.key()) {
    case Qt::Key_Escape:
        run(m_config.onClose);
        break;
    case Qt::Key_F:
        run(m_config.onFindKey);
        break;
    case Qt::Key_H:
        run(m_config.onReplaceKey);
        break;
    case Qt::Key_F3:
        // F3 steps to the next match and Shift+F3 to the previous one, through the same callbacks
        // as the arrow buttons.
        run(event.modifiers() & Qt::ShiftModifier ? m_config.onPrevious : m_config.onNext);
        break;
    default:
        return false;
    }
    return true;
}

// Qt asks with ShortcutOverride before it lets a shortcut fire, and accepting that makes it
// deliver the key as a normal key press. The press then arrives here and runs the callback, so the
// override branch must only claim the key; acting there as well would run it twice. Other keys go
// on to the field.
bool FindReplacePanelOverlay::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_query || watched == m_replace) {
        if (event->type() == QEvent::ShortcutOverride) {
            // The bar's keys are its own while a field has the focus: no application shortcut
            // takes them first.
            if (isBindingKey(*static_cast<QKeyEvent *>(event))) {
                event->accept();
                return true;
            }
        } else if (event->type() == QEvent::KeyPress) {
            if (handleBinding(*static_cast<QKeyEvent *>(event))) {
                event->accept();
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// A press between the controls ends in the bar instead of being passed on as ignored.
void FindReplacePanelOverlay::mousePressEvent(QMouseEvent *event) { event->accept(); }

// Keys the fields leave unused (Enter after its signal, for one) end here, never in the
// editor under the bar.
void FindReplacePanelOverlay::keyPressEvent(QKeyEvent *event) { event->accept(); }

} // namespace zd
