/*
 * Fills a scroll area with a note's details and builds the list again only when a shown value
 * differs. setInputs condenses the inputs into Facts through factsOf, compares them with the last
 * ones shown and calls build on a difference. build reads m_inputs, not the facts, so a value
 * newly shown there must also go into factsOf or its change will pass unnoticed. Row blocks carry
 * the dynamic properties infoLabel and infoValue, by which rows reads the list back as text.
 */
#include "views/chrome/note_info_view.h"

#include "l10n/localization_scope.h"
#include "models/note/note_entry.h"
#include "theme/color_scheme.h"
#include "theme/theme.h"
#include "theme/colors.h"
#include "theme/status_color.h"
#include "ui/common/material_icons.h"
#include "core/overlay/app_toast.h"
#include "utils/date_display.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace zd {

namespace {

constexpr char32_t kInfoPin = 0xF10D;        // push_pin
constexpr char32_t kInfoVisible = 0xE8F4;    // visibility
constexpr char32_t kInfoHidden = 0xE8F5;     // visibility_off
constexpr char32_t kInfoSize = 0xE1DB;       // storage
constexpr char32_t kInfoLines = 0xE262;      // format_align_left
constexpr char32_t kInfoFolder = 0xE2C7;     // folder
constexpr char32_t kInfoCalendar = 0xE935;   // calendar_today
constexpr char32_t kInfoUpdated = 0xE923;    // update
constexpr char32_t kInfoLock = 0xE897;       // lock
constexpr char32_t kInfoLockOpen = 0xE898;   // lock_open
constexpr char32_t kInfoExpand = 0xE5CF;     // expand_more
const QColor kInfoOrange(0xFF, 0x98, 0x00);
const QColor kInfoGrey(0x9E, 0x9E, 0x9E);

// Plain notes leave the switch and share the last return with any value outside the list. There is
// no default, so a compiler can warn when a kind is added without an icon.
char32_t kindGlyph(NoteKind kind) {
    switch (kind) {
    case NoteKind::Task: return 0xE834;      // check_box
    case NoteKind::Project: return 0xE2C8;   // folder_open
    case NoteKind::Meeting: return 0xE7EF;   // groups
    case NoteKind::Reference: return 0xE865; // book
    case NoteKind::Journal: return 0xE3C9;   // edit (a diary)
    case NoteKind::Note: break;
    }
    return 0xE873; // description
}

// The glyph is a private use code point, so it shows as an icon only in the icon font set here.
QLabel *glyphLabel(char32_t glyph, int size, const QColor &colour, QWidget *parent) {
    auto *l = new QLabel(MaterialIcons::text(glyph), parent);
    l->setFont(MaterialIcons::font(size));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(cssColor(colour)));
    return l;
}

// The style must end with a semicolon, because another declaration is appended to it.
QLabel *textLabel(const QString &text, const QString &style, QWidget *parent, bool selectable = false) {
    auto *l = new QLabel(text, parent);
    l->setStyleSheet(style + QStringLiteral(" background: transparent;"));
    l->setWordWrap(true);
    if (selectable)
        l->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return l;
}

} // namespace

NoteInfoView::NoteInfoView(QWidget *parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("noteInfoView"));
    setFrameShape(QFrame::NoFrame);
    // The content takes the viewport's width. With the horizontal bar off, long text has to wrap,
    // which textLabel turns on.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

// A missing date and an invalid one both show as a dash.
QString NoteInfoView::fmtDate(const std::optional<QDateTime> &date) {
    return date && date->isValid() ? dateTimeText(*date) : QStringLiteral("-");
}

// The unit changes at 1024 and at 1048576 bytes: 1023 gives "1023 B", 1536 gives "1.5 KB" and
// 1572864 gives "1.5 MB". No size gives a dash, while zero gives "0 B".
QString NoteInfoView::fmtSize(std::optional<qint64> bytes) {
    if (!bytes)
        return QStringLiteral("-");
    if (*bytes < 1024)
        return QString::number(*bytes) + QStringLiteral(" B");
    if (*bytes < 1048576)
        return QString::number(double(*bytes) / 1024, 'f', 1) + QStringLiteral(" KB");
    return QString::number(double(*bytes) / 1048576, 'f', 1) + QStringLiteral(" MB");
}

// Copies the shown values out of the note and does not rely on its address alone, since the same
// entry may come back with changed contents. Without a note or a file stat the fields concerned
// keep their defaults.
NoteInfoView::Facts NoteInfoView::factsOf(const NoteInfoInputs &in) {
    Facts f;
    // When S::current refers to another object, the facts differ and the labels are built again
    // with its texts.
    f.texts = &S::current();
    f.note = in.note.get();
    if (const NoteEntry *note = in.note.get()) {
        const NoteMeta &meta = note->meta();
        f.file = note->file();
        f.title = meta.title;
        f.alg = meta.alg;
        f.salt = meta.salt;
        f.kind = int(meta.kind);
        f.pinned = meta.pinned;
        f.hidden = meta.hidden;
        f.enc = meta.enc;
        f.hasNp = meta.hasNp;
        f.createdMs = meta.createdMs;
        f.updatedMs = meta.updatedMs;
        // The list shows only the body's length, so an edit that keeps the length needs no new
        // list.
        f.bodyLength = note->body().size();
    }
    f.tags = in.tags;
    // The colours count as facts because build writes them into style sheets as fixed values.
    f.paper = in.paper;
    f.ink = in.ink;
    f.accent = in.accent;
    f.divider = in.divider;
    if (in.fileStat) {
        f.size = in.fileStat->size;
        f.changed = in.fileStat->changed;
        f.modified = in.fileStat->modified;
    }
    return f;
}

void NoteInfoView::setInputs(NoteInfoInputs inputs) {
    // The host builds the panel on every resize and caret move: the list is made anew only
    // when what it shows changed. The toggle callback is always the newest one.
    Facts facts = factsOf(inputs);
    // The facts are taken before this move, which leaves the parameter without its values.
    m_inputs = std::move(inputs);
    if (m_shown && *m_shown == facts)
        return;
    m_shown = std::move(facts);
    build();
}

void NoteInfoView::build() {
    // Read before setWidget deletes the former content and put back at the end, so a change to the
    // note does not throw the reader to the top.
    const int scroll = verticalScrollBar()->value();
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("noteInfoContent"));
    content->setStyleSheet(QStringLiteral("#noteInfoContent { background: transparent; }"));
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(16, 16, 16, 16);
    v->setSpacing(0);
    const auto &t = S::current();
    const QColor ink = m_inputs.ink;
    const QString valueStyle = QStringLiteral("color: %1; font-size: 13px; font-weight: 500;").arg(cssColor(colorWithOpacity(ink, 0.9)));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const QString monoStyle = QStringLiteral("color: %1; font-size: 11px; font-family: '%2';")
                                  .arg(cssColor(colorWithOpacity(ink, 0.7)), mono.family());

    // The caller chooses the gap: 12 before the chips and the security card, 8 before rows, which
    // bring a top margin of 8 themselves.
    const auto heading = [&](const QString &text, int after) {
        auto *h = textLabel(text, QStringLiteral("color: %1; font-size: 12px; font-weight: 700;").arg(cssColor(m_inputs.accent)), content);
        h->setProperty("infoHeading", true);
        v->addWidget(h);
        v->addSpacing(after);
    };
    // Equal stretches put the 1 pixel line in the middle of a strip 32 pixels high.
    const auto divider = [&] {
        auto *d = new QWidget(content);
        d->setFixedHeight(32);
        auto *dl = new QVBoxLayout(d);
        dl->setContentsMargins(0, 0, 0, 0);
        auto *line = new QFrame(d);
        line->setFixedHeight(1);
        line->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(m_inputs.divider)));
        dl->addStretch(1);
        dl->addWidget(line);
        dl->addStretch(1);
        v->addWidget(d);
    };
    // A label over its value, with an icon before the label when given.
    const auto infoRow = [&](QBoxLayout *into, const QString &label, QWidget *value, std::optional<char32_t> icon) {
        // The target may be the main column, the row of two halves or the technical block. The
        // block carries the label in infoLabel and the value widget is marked with infoValue;
        // renaming either property breaks rows.
        auto *block = new QWidget(content);
        block->setProperty("infoLabel", label);
        auto *bl = new QVBoxLayout(block);
        bl->setContentsMargins(0, 8, 0, 8);
        bl->setSpacing(4);
        auto *top = new QHBoxLayout;
        top->setSpacing(6);
        if (icon)
            top->addWidget(glyphLabel(*icon, 14, colorWithOpacity(ink, 0.4), block));
        top->addWidget(textLabel(label, QStringLiteral("color: %1; font-size: 12px;").arg(cssColor(colorWithOpacity(ink, 0.5))), block));
        top->addStretch(1);
        bl->addLayout(top);
        value->setParent(block);
        value->setProperty("infoValue", true);
        bl->addWidget(value);
        into->addWidget(block);
    };
    const auto chip = [&](const char *name, const QString &label, char32_t icon, bool active, const QColor &activeColor,
                          const QString &key) {
        // An active chip uses its own colour, with the fill at opacity 0.10; an inactive one uses
        // the ink at 0.4, with the fill at 0.05. A click does not change this look: it only passes
        // the key on, and the chip follows when inputs with the new state arrive.
        const QColor fg = active ? activeColor : colorWithOpacity(ink, 0.4);
        const QColor fill = active ? colorWithOpacity(activeColor, 0.10) : colorWithOpacity(ink, 0.05);
        auto *b = new QToolButton(content);
        b->setObjectName(QLatin1String(name));
        b->setCursor(Qt::PointingHandCursor);
        b->setText(MaterialIcons::text(icon) + QStringLiteral("  ") + label);
        b->setAccessibleName(label);
        b->setProperty("active", active);
        b->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: 0.5px solid %3; border-radius: 6px;"
                                        " padding: 6px 10px; font-size: 12px; font-weight: 600; }")
                             .arg(cssColor(fg), cssColor(fill), cssColor(colorWithOpacity(fg, 0.3))));
        QFont f = MaterialIcons::font(14);
        b->setFont(f);
        // The function is copied before the call, since the call may lead to setInputs, which
        // replaces m_inputs.onToggle while it runs.
        connect(b, &QToolButton::clicked, this, [this, key] {
            if (const auto toggle = m_inputs.onToggle)
                toggle(key);
        });
        return b;
    };

    const NoteEntry *note = m_inputs.note.get();
    // An empty widget still has to go in, or the previous note's list would stay.
    if (!note) {
        setWidget(content);
        return;
    }
    const NoteMeta &meta = note->meta();

    heading(t.info_quick_actions(), 12);
    auto *chips = new QHBoxLayout;
    chips->setSpacing(8);
    // The text names the present state, not what a click would do: a pinned note shows
    // info_pinned.
    m_pin = chip("noteInfoPin", meta.pinned ? t.info_pinned() : t.info_not_pinned(), kInfoPin, meta.pinned, kInfoOrange,
                 QStringLiteral("pinned"));
    m_hidden = chip("noteInfoHidden", meta.hidden ? t.info_hidden() : t.info_visible(), meta.hidden ? kInfoHidden : kInfoVisible,
                    meta.hidden, kInfoGrey, QStringLiteral("hidden"));
    chips->addWidget(m_pin);
    chips->addWidget(m_hidden);
    chips->addStretch(1);
    v->addLayout(chips);
    v->addSpacing(4);
    divider();

    infoRow(v, t.info_title(),
            textLabel(meta.title, QStringLiteral("color: %1; font-size: 15px; font-weight: 700;").arg(cssColor(colorWithOpacity(ink, 0.9))),
                      content, true),
            std::nullopt);
    {
        auto *kind = new QWidget(content);
        auto *kl = new QHBoxLayout(kind);
        kl->setContentsMargins(0, 0, 0, 0);
        kl->setSpacing(6);
        kl->addWidget(glyphLabel(kindGlyph(meta.kind), 16, colorWithOpacity(ink, 0.7), kind));
        kl->addWidget(textLabel(noteKindName(meta.kind).toUpper(), valueStyle, kind));
        kl->addStretch(1);
        infoRow(v, t.info_type(), kind, std::nullopt);
    }
    // A note without tags gets no row at all, not a dash.
    if (!m_inputs.tags.isEmpty()) {
        auto *pills = new QWidget(content);
        auto *pl = new QHBoxLayout(pills);
        pl->setContentsMargins(0, 0, 0, 0);
        pl->setSpacing(6);
        for (const QString &tag : std::as_const(m_inputs.tags))
            pl->addWidget(textLabel(tag,
                                    QStringLiteral("color: %1; background: %2; font-size: 11px; border-radius: 4px; padding: 2px 8px;")
                                        .arg(cssColor(colorWithOpacity(ink, 0.8)), cssColor(colorWithOpacity(ink, 0.05))),
                                    pills));
        pl->addStretch(1);
        infoRow(v, t.info_tags(), pills, std::nullopt);
    }

    divider();
    heading(t.info_statistics(), 8);
    {
        auto *halves = new QHBoxLayout;
        halves->setSpacing(8);
        // A missing file stat stays an empty optional, so it shows as a dash and cannot be taken
        // for a file of 0 bytes.
        const std::optional<qint64> size = m_inputs.fileStat ? std::optional<qint64>(m_inputs.fileStat->size) : std::nullopt;
        infoRow(halves, t.info_size(), textLabel(fmtSize(size), monoStyle, content), kInfoSize);
        infoRow(halves, t.info_word_count(), textLabel(QString::number(note->body().size()), monoStyle, content), kInfoLines);
        // Items 0 and 1 are the two blocks just added; equal stretch shares the width between
        // them.
        halves->setStretch(0, 1);
        halves->setStretch(1, 1);
        v->addLayout(halves);
    }
    // monoStyle already sets 11 pixels; the declaration appended after it wins, so the path is
    // drawn at 10.
    infoRow(v, t.info_physical_path(),
            textLabel(note->file(), monoStyle + QStringLiteral(" font-size: 10px;"), content, true), kInfoFolder);

    divider();
    heading(t.info_time(), 8);
    // Turns milliseconds since the epoch into local time; no value stays no value, which fmtDate
    // shows as a dash.
    const auto fromMs = [](std::optional<qint64> ms) {
        return ms ? std::optional<QDateTime>(QDateTime::fromMSecsSinceEpoch(*ms)) : std::nullopt;
    };
    // Exactly one creation row appears: the note's own time if it has one, otherwise the file
    // stat's changed time, further down and under another label.
    if (meta.createdMs)
        infoRow(v, t.info_created_at(), textLabel(fmtDate(fromMs(meta.createdMs)), monoStyle, content), kInfoCalendar);
    infoRow(v, t.info_last_modified(), textLabel(fmtDate(fromMs(meta.updatedMs)), monoStyle, content), kInfoUpdated);
    const auto statTime = [&](QDateTime NoteFileStat::*field) {
        return m_inputs.fileStat ? std::optional<QDateTime>((*m_inputs.fileStat).*field) : std::nullopt;
    };
    if (!meta.createdMs)
        infoRow(v, t.info_system_created(), textLabel(fmtDate(statTime(&NoteFileStat::changed)), monoStyle, content), kInfoCalendar);
    infoRow(v, t.info_final_modified(), textLabel(fmtDate(statTime(&NoteFileStat::modified)), monoStyle, content), kInfoUpdated);

    divider();
    heading(t.info_security(), 12);
    {
        // The scheme is made from the given accent and the lightness of the note's paper, not from
        // the application's current theme, so the status colours suit the paper behind them.
        const ColorScheme scheme = (isLightColor(m_inputs.paper) ? Theme::getLightTheme(m_inputs.accent)
                                                                  : Theme::getDarkTheme(m_inputs.accent))
                                       .colorScheme;
        auto *card = new QFrame(content);
        card->setObjectName(QStringLiteral("noteInfoSecurity"));
        card->setStyleSheet(QStringLiteral("#noteInfoSecurity { background: %1; border: 1px solid %2; border-radius: 8px; }")
                                .arg(cssColor(colorWithOpacity(ink, 0.03)), cssColor(m_inputs.divider)));
        auto *cl = new QVBoxLayout(card);
        cl->setContentsMargins(12, 12, 12, 12);
        cl->setSpacing(12);
        auto *stored = new QHBoxLayout;
        stored->setSpacing(8);
        stored->addWidget(glyphLabel(kInfoLock, 16, StatusColor::success(scheme, m_inputs.paper, 3.0), card));
        stored->addWidget(textLabel(t.info_storage_encrypted(), valueStyle, card), 1);
        stored->addWidget(textLabel(t.info_on(), QStringLiteral("color: %1; font-size: 12px; font-weight: 700;")
                                                     .arg(cssColor(StatusColor::success(scheme, m_inputs.paper))),
                                    card));
        cl->addLayout(stored);
        auto *lock = new QHBoxLayout;
        lock->setSpacing(8);
        lock->addWidget(glyphLabel(meta.hasNp ? kInfoLock : kInfoLockOpen, 16, meta.hasNp ? kInfoOrange : colorWithOpacity(ink, 0.3), card));
        lock->addWidget(textLabel(t.info_note_lock(), valueStyle, card), 1);
        auto *toggle = new QCheckBox(card);
        toggle->setObjectName(QStringLiteral("noteInfoNoteLock"));
        toggle->setChecked(meta.hasNp);
        toggle->setFixedHeight(24);
        // Changing a note's own password is done where the password is asked: the switch
        // only shows the state.
        connect(toggle, &QCheckBox::clicked, this, [toggle, hasNp = meta.hasNp] {
            // The box has already flipped when clicked is emitted, so it is set back to the state
            // it was built with. setChecked does not emit clicked, so the handler does not call
            // itself.
            toggle->setChecked(hasNp);
            AppToast::instance().show(S::current().info_note_lock_needs_security());
        });
        lock->addWidget(toggle);
        cl->addLayout(lock);
        v->addWidget(card);
    }
    // Only notes with enc set get this block, and within it an empty algorithm or salt leaves its
    // row out.
    if (meta.enc) {
        v->addSpacing(8);
        auto *tile = new QToolButton(content);
        tile->setObjectName(QStringLiteral("noteInfoTechnical"));
        tile->setCheckable(true);
        tile->setAutoRaise(true);
        tile->setText(t.info_technical() + QStringLiteral("  ") + MaterialIcons::text(kInfoExpand));
        tile->setStyleSheet(QStringLiteral("QToolButton { color: %1; font-size: 12px; border: none; text-align: left; }")
                                .arg(cssColor(colorWithOpacity(ink, 0.6))));
        v->addWidget(tile, 0, Qt::AlignLeft);
        auto *body = new QWidget(content);
        body->setObjectName(QStringLiteral("noteInfoTechnicalBody"));
        auto *bl = new QVBoxLayout(body);
        bl->setContentsMargins(0, 0, 0, 0);
        if (!meta.alg.isEmpty())
            infoRow(bl, t.info_alg(), textLabel(meta.alg, monoStyle, body, true), std::nullopt);
        if (!meta.salt.isEmpty())
            infoRow(bl, t.info_salt(), textLabel(meta.salt, monoStyle, body, true), std::nullopt);
        // The tile starts unchecked and the body hidden, so the two agree before the first toggle.
        // A rebuild folds the block again.
        body->hide();
        connect(tile, &QToolButton::toggled, body, &QWidget::setVisible);
        v->addWidget(body);
    }
    v->addStretch(1);
    setWidget(content);
    // The scroll bar keeps the value within its range, so a list that became shorter stops at its
    // end.
    verticalScrollBar()->setValue(scroll);
}

// Gives "label: value" for each row block, read from the widgets and not from the inputs. Folded
// technical rows are included, since findChildren does not look at visibility. Before the first
// build there is no widget and the list is empty.
QStringList NoteInfoView::rows() const {
    QStringList out;
    if (!widget())
        return out;
    for (QWidget *block : widget()->findChildren<QWidget *>()) {
        // Widgets without the property give an empty string here and are passed over.
        const QString label = block->property("infoLabel").toString();
        if (label.isEmpty())
            continue;
        QString value;
        for (QWidget *w : block->findChildren<QWidget *>())
            if (w->property("infoValue").toBool()) {
                // A value that is a label gives its own text; a container gives the texts of the
                // labels inside it, joined with blanks. Labels in the icon font are left out, so
                // the type row gives only the kind's name, and tags "a" and "b" give "a b".
                QStringList texts;
                if (auto *l = qobject_cast<QLabel *>(w))
                    texts << l->text();
                for (QLabel *l : w->findChildren<QLabel *>())
                    if (l->font().family() != MaterialIcons::font(12).family())
                        texts << l->text();
                value = texts.join(QLatin1Char(' '));
            }
        out << label + QStringLiteral(": ") + value;
    }
    return out;
}

} // namespace zd
