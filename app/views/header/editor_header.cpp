/*
 * Builds the strip above a note (title, backlink count, tags, lock, date, pin and menu button)
 * entirely from one EditorHeaderInputs value. New inputs or a change of hover make rebuild()
 * discard the whole row of child widgets and create another, so state that must outlast a rebuild
 * lives in m_inputs and m_hovering, not in the widgets. Presses and title edits go out through the
 * callbacks in m_inputs, and the strip changes its look when the owner answers with setInputs().
 * Since such an answer can arrive while a callback is still running, old widgets are deleted late
 * and several callbacks are copied before the call.
 */
#include "views/header/editor_header.h"

#include "views/header/header_meta_row.h"

#include "l10n/localization_scope.h"
#include "models/note/note_entry.h"
#include "theme/colors.h"
#include "ui/common/frosted_menu.h"
#include "utils/date_display.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

namespace zd {

namespace {

// These code points lie in Unicode's private use area, so they show as icons only in a font that
// assigns them.
constexpr char32_t kEhPinGlyph = 0xF10D;
constexpr char32_t kEhLockGlyph = 0xE897;
constexpr char32_t kEhAlarmGlyph = 0xE855;
constexpr char32_t kEhAlarmOnGlyph = 0xE858;
constexpr char32_t kEhCalendarGlyph = 0xE935;
constexpr char32_t kEhMoreGlyph = 0xE5D4; // more_vert
constexpr char32_t kEhLabelGlyph = 0xE892;
constexpr char32_t kEhLinkGlyph = 0xE157;
constexpr char32_t kEhPrintGlyph = 0xE8AD;
constexpr char32_t kEhEditNoteGlyph = 0xE745;
constexpr char32_t kEhReaderGlyph = 0xE8F4; // visibility

// Replaces the alpha of the colour instead of multiplying it: ink that is already at 0.5 comes
// back at 0.75 when 0.75 is asked for.
QColor ehAlpha(QColor c, double a) {
    c.setAlphaF(std::clamp(a, 0.0, 1.0));
    return c;
}

// QFont rejects pixel sizes of zero or less, hence the floor of 1 after rounding; 12.5 becomes 13.
QFont ehFont(double size, int weight) {
    QFont f = QApplication::font();
    f.setPixelSize(std::max(1, int(std::lround(size))));
    f.setWeight(QFont::Weight(weight));
    return f;
}

} // namespace

EditorHeader::EditorHeader(EditorHeaderInputs inputs, QWidget *parent) : QWidget(parent), m_inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("editorHeader"));
    rebuild();
}

// Rebuilds even when the new inputs equal the old ones, so button pointers got from part() must
// not be kept across this call.
void EditorHeader::setInputs(EditorHeaderInputs inputs) {
    m_inputs = std::move(inputs);
    rebuild();
}

QColor EditorHeader::ink() const { return getSubtleInkColor(m_inputs.canvas); }

// Measures the top-level window, not the strip, so a narrow pane in a wide window keeps its row.
// The limit is exclusive: 500 is too narrow, 501 is enough.
bool EditorHeader::wideEnough() const {
    const QWidget *top = window();
    return (top ? top->width() : width()) > 500;
}

// An empty hint lets the parent layout collapse the strip while the row is hidden. isVisible() is
// also false while an ancestor is hidden, so the hint is empty then too.
QSize EditorHeader::sizeHint() const { return m_content && m_content->isVisible() ? m_content->sizeHint() : QSize(0, 0); }

// Finds glyph buttons only; the title label and field are of other types and give null. Tag chips
// share one name, so with two tags the first chip is returned.
HeaderGlyphButton *EditorHeader::part(const QString &objectName) const {
    if (!m_content)
        return nullptr;
    for (HeaderGlyphButton *b : m_content->findChildren<HeaderGlyphButton *>(objectName))
        if (!b->property("dropped").toBool())
            return b;
    return nullptr;
}

void EditorHeader::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // No layout manages m_content, so it has to follow the strip's size by hand here and in
    // rebuild().
    if (m_content)
        m_content->setGeometry(rect());
    const bool wide = wideEnough();
    // Acts only when the width crosses the limit. The hint changes with the visibility, and
    // updateGeometry() makes the parent layout ask for it again.
    if (m_content && m_content->isVisible() != wide) {
        m_content->setVisible(wide);
        updateGeometry();
    }
}

void EditorHeader::rebuild() {
    if (m_content) {
        // A control may be rebuilt away from inside its own press.
        for (HeaderGlyphButton *b : m_content->findChildren<HeaderGlyphButton *>())
            b->setProperty("dropped", true);
        // Deletion waits for the event loop because the call may come from a button inside this
        // row. Hiding it now keeps the old row from showing together with the new one until then.
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    m_content->setGeometry(rect());
    auto *row = new QHBoxLayout(m_content);
    row->setContentsMargins(12, 3, 12, 3);
    row->setSpacing(0);
    const QColor inkColour = ink();
    const auto &t = S::current();
    // Captures the locals by reference, so it may be used only while this rebuild() runs and must
    // not be stored in a callback.
    auto glyph = [&](QWidget *parent, const char *name, char32_t code, int size, double alpha, std::function<void()> press,
                     const QString &tip, bool filled = false) {
        HeaderGlyphButton::Look look;
        look.glyph = code;
        look.glyphSize = size;
        look.filled = filled;
        look.ink = ehAlpha(inkColour, alpha);
        look.padX = look.padY = 2;
        auto *b = new HeaderGlyphButton(look, tip, std::move(press), parent);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };

    // Left group: title, backlinks, tags.
    const QString trimmed = m_inputs.title.trimmed();
    // The two forms of the title exclude each other: a line edit while the owner reports editing,
    // otherwise a label that asks for editing when clicked.
    if (m_inputs.isEditingTitle) {
        m_titleField = new QLineEdit(m_content);
        m_titleField->setObjectName(QStringLiteral("title_edit"));
        m_titleField->setFrame(false);
        m_titleField->setFont(ehFont(13, 600));
        m_titleField->setText(trimmed);
        m_titleField->setPlaceholderText(t.header_untitled_note());
        QPalette p = m_titleField->palette();
        p.setColor(QPalette::Text, inkColour);
        // A transparent base lets the canvas behind the strip show through the field.
        p.setColor(QPalette::Base, Qt::transparent);
        p.setColor(QPalette::PlaceholderText, ehAlpha(inkColour, 0.75));
        m_titleField->setPalette(p);
        m_titleField->setMinimumWidth(200);
        m_titleField->setMaximumWidth(260);
        // Connected after setText(), so filling the field during a rebuild is not reported to the
        // owner as a change of the title.
        connect(m_titleField, &QLineEdit::textChanged, this, [this](const QString &text) {
            if (m_inputs.onTitleChanged)
                m_inputs.onTitleChanged(text);
        });
        // eventFilter() watches this field for Enter and for loss of focus, the two ways an edit
        // is committed.
        m_titleField->installEventFilter(this);
        row->addWidget(m_titleField, 0, Qt::AlignBottom);
        // The focus waits one turn of the event loop, when the finished row has been shown.
        // Another rebuild may delete the field before that, hence the guarded pointer.
        QPointer<QLineEdit> field(m_titleField);
        QTimer::singleShot(0, this, [field] {
            if (field)
                field->setFocus(Qt::OtherFocusReason);
        });
    } else {
        m_titleLabel = new QLabel(m_content);
        m_titleLabel->setObjectName(QStringLiteral("title_read"));
        m_titleLabel->setFont(ehFont(13, 600));
        // A title of spaces alone counts as empty after trimming: it shows the faded untitled
        // text, and its tooltip invites a click.
        const bool empty = trimmed.isEmpty();
        const QString shown = empty ? t.header_untitled_note() : trimmed;
        // Elided to the same 260 pixels as the maximum width below; the tooltip carries the full
        // title.
        m_titleLabel->setText(QFontMetrics(m_titleLabel->font()).elidedText(shown, Qt::ElideRight, 260));
        QPalette p = m_titleLabel->palette();
        p.setColor(QPalette::WindowText, empty ? ehAlpha(inkColour, 0.75) : inkColour);
        m_titleLabel->setPalette(p);
        m_titleLabel->setToolTip(empty ? t.editor_header_click_to_edit() : t.editor_header_view_title() + QStringLiteral(": ") + trimmed);
        m_titleLabel->setMinimumWidth(200);
        m_titleLabel->setMaximumWidth(260);
        m_titleLabel->setCursor(Qt::PointingHandCursor);
        // QLabel has no clicked signal, so eventFilter() turns the mouse release into a press.
        m_titleLabel->installEventFilter(this);
        row->addWidget(m_titleLabel, 0, Qt::AlignBottom);
    }
    if (m_inputs.backlinkCount > 0) {
        row->addSpacing(6);
        HeaderGlyphButton::Look look;
        look.glyph = kEhLinkGlyph;
        look.glyphSize = 10;
        look.text = QString::number(m_inputs.backlinkCount);
        look.textSize = 9;
        look.textWeight = 500;
        look.ink = ehAlpha(inkColour, 0.4);
        look.pill = ehAlpha(inkColour, 0.05);
        look.padX = 5;
        look.padY = 2;
        std::function<void()> press;
        // Without a callback the press stays empty and the button just shows the count. The copy
        // of the callback does not depend on m_inputs, which the press may cause to be replaced.
        if (m_inputs.onOpenBacklinks)
            press = [f = m_inputs.onOpenBacklinks] { f(); };
        // The tooltip text takes an int, so a larger count is capped: 3000000000 gives 2147483647
        // instead of wrapping. The number on the button itself is not capped.
        auto *b = new HeaderGlyphButton(look, t.header_backlinks(int(std::min<qint64>(m_inputs.backlinkCount, INT_MAX))),
                                        std::move(press), m_content);
        b->setObjectName(QStringLiteral("editorHeaderBacklinks"));
        row->addWidget(b, 0, Qt::AlignBottom);
    }
    row->addSpacing(10);
    {
        auto *tags = new QWidget(m_content);
        auto *tagRow = new QHBoxLayout(tags);
        tagRow->setContentsMargins(0, 10, 0, 0);
        tagRow->setSpacing(2);
        QPointer<EditorHeader> self(this);
        // Reads the callback when pressed, not when built, and passes the strip itself along. The
        // add button, the chips and the "+N" button share it, so a chip opens the same tag editing
        // whichever tag it shows.
        auto edit = [self] {
            if (self && self->m_inputs.onEditTags)
                self->m_inputs.onEditTags(self);
        };
        const QStringList &names = m_inputs.tagNames;
        if (names.isEmpty()) {
            auto *b = glyph(tags, "editorHeaderAddTag", kEhLabelGlyph, 14, 0.35, edit, t.header_add_tag());
            tagRow->addWidget(b);
        } else {
            // At most two tags get a chip. With five tags, two chips are followed by "+3", whose
            // tooltip lists the third to the fifth.
            for (int i = 0; i < std::min<int>(2, int(names.size())); ++i) {
                HeaderGlyphButton::Look look;
                look.text = names[i];
                look.textSize = 9;
                look.ink = ehAlpha(inkColour, 0.5);
                // Without a colour lookup the dot takes the same faded ink as the text.
                look.dot = m_inputs.tagColor ? m_inputs.tagColor(names[i]) : ehAlpha(inkColour, 0.5);
                look.padX = 3;
                look.padY = 2;
                auto *chip = new HeaderGlyphButton(look, names[i], edit, tags);
                chip->setObjectName(QStringLiteral("editorHeaderTag"));
                tagRow->addWidget(chip);
            }
            if (names.size() > 2) {
                HeaderGlyphButton::Look look;
                look.text = QStringLiteral("+%1").arg(names.size() - 2);
                look.textSize = 9;
                look.textWeight = 700;
                look.ink = ehAlpha(inkColour, 0.4);
                look.padX = 3;
                look.padY = 2;
                auto *more = new HeaderGlyphButton(look, names.mid(2).join(QStringLiteral(", ")), edit, tags);
                more->setObjectName(QStringLiteral("editorHeaderTagMore"));
                tagRow->addWidget(more);
            }
        }
        row->addWidget(tags, 0, Qt::AlignBottom);
    }
    // The stretch takes up the spare width and so pushes the right group to the far edge.
    row->addStretch(1);

    // Right group: note password, date, pin, menu.
    m_right = new QWidget(m_content);
    m_right->setObjectName(QStringLiteral("editorHeaderRight"));
    m_right->setAttribute(Qt::WA_Hover);
    // Enter and Leave of this group drive setHovering(), which reveals the pin button of an
    // unpinned note.
    m_right->installEventFilter(this);
    auto *right = new QHBoxLayout(m_right);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    // Keeps a missing callback missing: wrapping an empty function would give a non-empty one that
    // throws when called.
    auto fire = [](const std::function<void()> &f) -> std::function<void()> {
        if (!f)
            return nullptr;
        return [f] { f(); };
    };
    if (m_inputs.hasNotePassword)
        right->addWidget(glyph(m_right, "editorHeaderLock", kEhLockGlyph, 14, 0.5, fire(m_inputs.onToggleLock),
                               t.header_locked_status(), true));
    if (m_inputs.note) {
        const NoteMeta &meta = m_inputs.note->meta();
        // A note without a creation time shows its update time instead.
        const QDateTime when = meta.createdMs ? QDateTime::fromMSecsSinceEpoch(*meta.createdMs) : m_inputs.note->updated();
        const QString date = dateText(when);
        right->addWidget(glyph(m_right, "editorHeaderDate", kEhCalendarGlyph, 14, 0.6, fire(m_inputs.onPickDate),
                               m_inputs.onPickDate ? t.createdAtWithAction(date) : t.createdAtReadOnly(date)));
        right->addSpacing(4);
    }
    // A pinned note shows its pin at all times, even without a callback, when it is a disabled
    // mark. An unpinned one shows it only while the group is hovered and pinning is possible.
    if (m_inputs.isPinned || (m_hovering && m_inputs.onTogglePin)) {
        auto *pin = glyph(m_right, "editorHeaderPin", kEhPinGlyph, 16, m_inputs.isPinned ? 0.7 : 0.35, fire(m_inputs.onTogglePin),
                          m_inputs.isPinned ? t.header_unpin_note() : t.header_pin_note(), m_inputs.isPinned);
        pin->setEnabled(bool(m_inputs.onTogglePin));
        right->addWidget(pin);
    }
    {
        QPointer<EditorHeader> self(this);
        auto *more = glyph(m_right, "editorHeaderMore", kEhMoreGlyph, 18, 0.4, nullptr, t.editor_header_more_actions());
        // Connected after creation instead of passed as the press, because the menu needs the
        // button itself as its anchor.
        connect(more, &QAbstractButton::clicked, this, [self, more] {
            if (self)
                self->openMenu(more);
        });
        more->setCursor(Qt::PointingHandCursor);
        right->addWidget(more);
    }
    row->addWidget(m_right, 0, Qt::AlignVCenter);
    // Children added to a strip already on screen start hidden, so this call is what shows the new
    // row, or leaves it hidden in a narrow window.
    m_content->setVisible(wideEnough());
    updateGeometry();
}

// Pairs a value with its label and leaves out actions without a callback. The values are keys
// shared with openMenu() and runMenuValue(): a new one needs a branch in both, since openMenu()
// gives any unknown value the preview icon.
std::vector<std::pair<QString, QString>> EditorHeader::menuEntries() const {
    const auto &t = S::current();
    std::vector<std::pair<QString, QString>> out;
    if (m_inputs.onTogglePin)
        out.emplace_back(QStringLiteral("pin"), m_inputs.isPinned ? t.header_unpin_note() : t.header_pin_note());
    if (m_inputs.onToggleLock)
        out.emplace_back(QStringLiteral("lock"), m_inputs.hasNotePassword ? t.header_unlock_note() : t.header_lock_note());
    if (m_inputs.onReminder)
        out.emplace_back(QStringLiteral("reminder"), m_inputs.hasReminder ? t.header_edit_reminder() : t.header_remind_me());
    if (m_inputs.onPrint)
        out.emplace_back(QStringLiteral("print"), t.editor_header_print_note());
    if (!m_inputs.isWysiwyg && m_inputs.onSetPreview)
        out.emplace_back(QStringLiteral("preview"),
                         m_inputs.isPreviewing ? t.editor_header_return_to_edit() : t.editor_header_preview_mode());
    return out;
}

// Checks each callback again because the inputs may have changed while the menu was open; a value
// whose callback has gone does nothing.
void EditorHeader::runMenuValue(const QString &value) {
    // Copies: an action may hand this strip new inputs.
    const EditorHeaderInputs in = m_inputs;
    if (value == QLatin1String("pin") && in.onTogglePin)
        in.onTogglePin();
    else if (value == QLatin1String("lock") && in.onToggleLock)
        in.onToggleLock();
    else if (value == QLatin1String("reminder") && in.onReminder)
        in.onReminder();
    else if (value == QLatin1String("print") && in.onPrint)
        in.onPrint();
    else if (value == QLatin1String("preview") && in.onSetPreview)
        in.onSetPreview(!in.isPreviewing);
}

void EditorHeader::openMenu(QWidget *anchor) {
    std::vector<FrostedMenuEntry> entries;
    for (const auto &[value, label] : menuEntries()) {
        if (value == QLatin1String("print"))
            entries.push_back(FrostedMenuEntry::separator());
        FrostedMenuEntry e = FrostedMenuEntry::item(label, value);
        if (value == QLatin1String("pin")) {
            e.icon = kEhPinGlyph;
            e.iconFill = m_inputs.isPinned ? 1 : 0;
        } else if (value == QLatin1String("lock")) {
            e.icon = kEhLockGlyph;
            e.iconFill = m_inputs.hasNotePassword ? 1 : 0;
        } else if (value == QLatin1String("reminder")) {
            // The reminder's state is told by a different glyph, while pin and lock keep theirs
            // and change its fill.
            e.icon = m_inputs.hasReminder ? kEhAlarmOnGlyph : kEhAlarmGlyph;
        } else if (value == QLatin1String("print")) {
            e.icon = kEhPrintGlyph;
        } else {
            e.icon = m_inputs.isPreviewing ? kEhEditNoteGlyph : kEhReaderGlyph;
        }
        e.height = 48;
        e.iconColor = ehAlpha(ink(), 0.6);
        entries.push_back(std::move(e));
    }
    // The divider stands before "Print Note" even when no entry precedes it.
    FrostedMenuOptions options;
    QPointer<EditorHeader> self(this);
    // The choice arrives after this method has returned, when the strip may be gone, hence the
    // guarded pointer. A result without a value runs nothing.
    openFrostedMenu(anchor, std::move(entries), ink(), m_inputs.canvas, options, [self](std::optional<QVariant> chosen) {
        if (self && chosen)
            self->runMenuValue(chosen->toString());
    });
}

void EditorHeader::setHovering(bool on) {
    // Also stops a loop: the rebuild puts a new group under the pointer, whose own Enter event
    // would otherwise start the next rebuild.
    if (m_hovering == on)
        return;
    m_hovering = on;
    // Deferred so that the group is not replaced while its own Enter or Leave event is being
    // delivered. With this as context, the call is dropped if the strip is destroyed first.
    QTimer::singleShot(0, this, [this] { rebuild(); });
}

bool EditorHeader::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_right) {
        if (event->type() == QEvent::Enter)
            setHovering(true);
        else if (event->type() == QEvent::Leave)
            setHovering(false);
    } else if (watched == m_titleLabel && event->type() == QEvent::MouseButtonRelease) {
        // A copy, because starting the edit may bring new inputs that replace the stored callback
        // while it runs.
        if (const auto start = m_inputs.onStartTitleEdit)
            start();
        // The release is consumed even when no callback is set.
        return true;
    } else if (watched == m_titleField) {
        if (event->type() == QEvent::KeyPress) {
            auto *key = static_cast<QKeyEvent *>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                // A copy: the commit may hand this strip new inputs.
                if (const auto commit = m_inputs.onCommitTitle)
                    commit(true);
                // Consumed, so the line edit does not handle Enter as well and emit its own
                // signals for it.
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // A tap elsewhere ends the edit without moving the focus.
            if (m_inputs.onCommitTitle && m_inputs.isEditingTitle)
                QTimer::singleShot(0, this, [this] {
                    // Checked again because the edit may have ended since the call was queued;
                    // without this a finished edit could be committed twice. Loss of focus passes
                    // false where Enter passes true.
                    if (const auto commit = m_inputs.onCommitTitle; commit && m_inputs.isEditingTitle)
                        commit(false);
                });
        }
    }
    // Hover and focus events are only observed: they go on to the watched widget, so the field
    // still does its own focus handling.
    return QWidget::eventFilter(watched, event);
}

} // namespace zd
