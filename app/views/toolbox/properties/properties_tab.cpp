/*
 * Shows one note's properties in a scrolling column: kind, due date and reminder history on top,
 * then the title, then cards for tags, statistics, times, security, history and file location.
 * Only the title row lasts; refresh discards the head and body and builds them anew from m_inputs,
 * so it must follow any change that should be seen. Edits go to the host, which may be null, while
 * the pin and hidden flags are flipped in the note's metadata here first. File figures are read by
 * loadFileStat and cached, so that has to run before refresh. Coroutines and dialog callbacks
 * guard the tab with a QPointer.
 */
#include "views/toolbox/properties/properties_tab.h"
#include "views/toolbox/look_change.h"
#include "views/toolbox/tap_row.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/overlay/app_toast.h"
#include "core/tags/tag_service.h"
#include "l10n/localization_scope.h"
#include "models/note/note_entry.h"
#include "services/reminders/reminder_history.h"
#include "theme/colors.h"
#include "ui/common/frosted_menu.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/date_display.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "utils/text_stats.h"
#include "views/reminders/note_reminder_dialog.h"
#include "views/toolbox/properties/add_tag_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace zd {

namespace {

// A tap on a control inside the old part may be what rebuilds it: the part goes once the
// tap is handled, and leaves the tab at once.
void retire(QWidget *part) {
    // The first build has no old part yet, so null is accepted.
    if (!part)
        return;
    part->hide();
    // Losing its parent takes the part out of the column's layout and out of findChildren at once,
    // so the rebuilt part never shares the tab with widgets of the same object names.
    part->setParent(nullptr);
    part->deleteLater();
}

// Code points in the icon font that glyph and the tool buttons draw with; the note beside each is
// the icon's name there. They mean nothing in an ordinary text font.
constexpr char32_t kIconDrop = 0xE5C5;     // arrow_drop_down
constexpr char32_t kIconEdit = 0xE3C9;     // edit
constexpr char32_t kIconTag = 0xE54E;      // sell
constexpr char32_t kIconStats = 0xE26B;    // insert_chart
constexpr char32_t kIconTime = 0xE8B5;     // schedule
constexpr char32_t kIconSecurity = 0xE32A; // security
constexpr char32_t kIconHistory = 0xE889;  // history
constexpr char32_t kIconFolder = 0xE2C7;   // folder
constexpr char32_t kIconCopy = 0xE14D;     // content_copy
constexpr char32_t kIconForward = 0xE5CC;  // chevron_right
constexpr char32_t kIconClose = 0xE5CD;    // close
constexpr char32_t kIconAdd = 0xE145;      // add
constexpr char32_t kIconPin = 0xF10D;      // push_pin
constexpr char32_t kIconEye = 0xE8F4;      // visibility
constexpr char32_t kIconEyeOff = 0xE8F5;   // visibility_off
constexpr char32_t kIconAlarm = 0xE855;    // alarm
constexpr char32_t kIconLock = 0xE897;     // lock
constexpr char32_t kIconShield = 0xE9E0;   // shield

// Indexed by the integer value of NoteKind, both for the badge and in the kind menu. The order has
// to follow the enum, and a new kind needs an entry here or the lookup runs past the end.
const char32_t kKindIcons[] = {0xE873, 0xE834, 0xE2C7, 0xE7EF, 0xE865, 0xE865};

// Material colours (500 unless named).
const QColor kBlue(0x21, 0x96, 0xF3), kTeal(0x00, 0x96, 0x88), kGreen(0x4C, 0xAF, 0x50), kPurple(0x9C, 0x27, 0xB0),
    kOrange(0xFF, 0x98, 0x00), kGrey(0x9E, 0x9E, 0x9E), kRed400(0xEF, 0x53, 0x50), kOrange400(0xFF, 0xA7, 0x26);

// The tag chips' palette by position: the colour, its shade 700 and its shade 600.
struct ChipShades {
    // On a chip, base tints the background and border, s700 colours the name and s600 the remove
    // cross.
    QColor base, s700, s600;
};
// buildTags picks an entry with i % 6, so that number has to change together with the length of
// this table.
const ChipShades kChipPalette[] = {
    {QColor(0x21, 0x96, 0xF3), QColor(0x19, 0x76, 0xD2), QColor(0x1E, 0x88, 0xE5)}, // blue
    {QColor(0x00, 0x96, 0x88), QColor(0x00, 0x79, 0x6B), QColor(0x00, 0x89, 0x7B)}, // teal
    {QColor(0x9C, 0x27, 0xB0), QColor(0x7B, 0x1F, 0xA2), QColor(0x8E, 0x24, 0xAA)}, // purple
    {QColor(0x3F, 0x51, 0xB5), QColor(0x30, 0x3F, 0x9F), QColor(0x39, 0x49, 0xAB)}, // indigo
    {QColor(0xE9, 0x1E, 0x63), QColor(0xC2, 0x18, 0x5B), QColor(0xD8, 0x1B, 0x60)}, // pink
    {QColor(0x00, 0xBC, 0xD4), QColor(0x00, 0x97, 0xA7), QColor(0x00, 0xAC, 0xC1)}, // cyan
};

QString css(const QColor &c) { return cssColor(c); }

// Makes a label that draws one icon from the icon font at the given size.
QLabel *glyph(char32_t code, int size, const QColor &colour, QWidget *parent) {
    auto *l = new QLabel(MaterialIcons::text(code), parent);
    l->setFont(MaterialIcons::font(size));
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(css(colour)));
    // Clicks pass through to the row underneath, so a tap on the icon counts as a tap on the row.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// Common base for the tab's text labels. Like glyph it lets the mouse through; labels whose text
// can be selected have to turn that off again afterwards.
QLabel *label(const QString &text, const QString &style, QWidget *parent, const QString &name = QString()) {
    auto *l = new QLabel(parent);
    // Tag names, paths and metadata are shown literally; with Qt's automatic detection, a name
    // that looks like HTML would be rendered as markup.
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setStyleSheet(style + QStringLiteral(" background: transparent;"));
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    if (!name.isEmpty())
        l->setObjectName(name);
    return l;
}


// There is no default case, so a compiler that checks enum switches can point out a kind added
// later. A value outside the enum gives an empty label.
QString kindLabel(NoteKind kind) {
    switch (kind) {
    case NoteKind::Note: return S::current().header_kind_note();
    case NoteKind::Task: return S::current().header_kind_task();
    case NoteKind::Project: return S::current().header_kind_project();
    case NoteKind::Meeting: return S::current().header_kind_meeting();
    case NoteKind::Reference: return S::current().header_kind_reference();
    case NoteKind::Journal: return S::current().header_kind_journal();
    }
    return QString();
}

// Maps a stored action name to its localized text. An action not listed here is shown as stored,
// so its row is not blank.
QString historyActionLabel(const QString &action) {
    if (action == QLatin1String("dismissed"))
        return S::current().toolbox_props_reminder_dismissed();
    if (action == QLatin1String("snoozed"))
        return S::current().toolbox_props_reminder_snoozed();
    if (action == QLatin1String("auto_advanced"))
        return S::current().toolbox_props_reminder_auto_advanced();
    if (action == QLatin1String("rescheduled"))
        return S::current().toolbox_props_reminder_rescheduled();
    return action;
}

} // namespace

// Builds the lasting frame: the scroll area, the column and the title row with its label and
// field. The head and body are added by the refresh at the end.
PropertiesTab::PropertiesTab(PropertiesTabInputs inputs, QWidget *parent) : QWidget(parent), m_inputs(std::move(inputs)) {
    setObjectName(QStringLiteral("propertiesTab"));
    // The colours are settled before any child exists, because the style sheets below are built
    // from their values.
    m_paper = colorOfHex(m_inputs.paperColorHex);
    m_ink = isLightColor(m_paper) ? QColor(0, 0, 0, 222) : QColor(255, 255, 255, 230);
    // Half the ink's own opacity: for the dark ink, 222 / 255 is about 0.87, so the secondary text
    // gets about 0.44.
    m_secondary = colorWithOpacity(m_ink, m_ink.alphaF() * 0.5);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(m_scroll);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("propertiesPage"));
    page->setStyleSheet(QStringLiteral("#propertiesPage { background: transparent; }"));
    m_column = new QVBoxLayout(page);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(0);

    m_titleBox = new QWidget(page);
    auto *titleRow = new QHBoxLayout(m_titleBox);
    titleRow->setContentsMargins(0, 8, 0, 0);
    m_titleLabel = new QLabel(m_titleBox);
    m_titleLabel->setObjectName(QStringLiteral("propertiesTitle"));
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setWordWrap(true);
    m_titleLabel->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal, so eventFilter watches for the mouse release that opens the
    // title field.
    m_titleLabel->installEventFilter(this);
    titleRow->addWidget(m_titleLabel, 1);
    m_titleField = new QLineEdit(m_titleBox);
    m_titleField->setObjectName(QStringLiteral("propertiesTitleField"));
    m_titleField->setPlaceholderText(S::current().toolbox_props_enter_title());
    m_titleField->setStyleSheet(QStringLiteral("QLineEdit { color: %1; font-size: 18px; font-weight: 700; background: transparent; border: none; }")
                                    .arg(css(m_ink)));
    // Label and field share the row and take turns; m_editingTitle decides which one shows.
    m_titleField->hide();
    m_titleField->installEventFilter(this);
    titleRow->addWidget(m_titleField, 1);
    connect(m_titleField, &QLineEdit::returnPressed, this, &PropertiesTab::commitTitle);
    m_column->addWidget(m_titleBox);

    // The scroll area takes ownership of the page, which was created without a parent.
    m_scroll->setWidget(page);
    // Remembered so that setInputs can tell a new note from fresh data for the same one.
    m_notePath = m_inputs.note ? m_inputs.note->file() : QString();
    if (m_inputs.note)
        m_titleField->setText(m_inputs.note->title());
    // Comes before refresh because the size figure and the fallback for the modified time read its
    // results.
    loadFileStat();
    refresh();
}

// The child widgets are deleted later, by the QWidget base destructor. By then this object is no
// longer a PropertiesTab, so its filter has to be detached here.
PropertiesTab::~PropertiesTab() {
    // The focus watcher goes first, so closing does not commit a half-typed title.
    if (m_titleField)
        m_titleField->removeEventFilter(this);
    if (m_titleLabel)
        m_titleLabel->removeEventFilter(this);
}

// Takes new inputs and redraws. With the same path, a title edit in progress carries on and the
// cached file figures stay. With another path, the edit is dropped uncommitted, since the typed
// text belonged to the previous note.
void PropertiesTab::setInputs(PropertiesTabInputs inputs) {
    m_inputs = std::move(inputs);
    const QString path = m_inputs.note ? m_inputs.note->file() : QString();
    if (path != m_notePath) {
        m_notePath = path;
        // Cleared before refresh so that the label returns, and so that a commit already queued by
        // a focus loss finds nothing to do.
        m_editingTitle = false;
        m_titleField->setText(m_inputs.note ? m_inputs.note->title() : QString());
        loadFileStat();
    }
    refresh();
}

// The id is derived from the file path and is empty without a note.
QString PropertiesTab::noteId() const { return m_inputs.note ? NoteEntry::idFromFile(m_inputs.note->file()) : QString(); }

// Watches the title label and field without consuming anything: each event still goes on to the
// base class and the widget.
bool PropertiesTab::eventFilter(QObject *watched, QEvent *event) {
    // Leaving the field commits the title, but only on the next turn of the event loop, since
    // committing hides the very widget that is handling the event. The flag is tested again then,
    // because Enter or a change of note may have ended the edit meanwhile. With the tab as
    // context, the timer dies with it.
    if (watched == m_titleField && event->type() == QEvent::FocusOut && m_editingTitle)
        QTimer::singleShot(0, this, [this] {
            if (m_editingTitle)
                commitTitle();
        });
    // Only a left button release starts the edit.
    if (watched == m_titleLabel && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        startTitleEdit();
    return QWidget::eventFilter(watched, event);
}

// Reads the size and modification time of the note's document and the size of its attachments. The
// members are assigned last, so an exception leaves both as they were instead of updating one of
// them.
void PropertiesTab::loadFileStat() {
    if (!m_inputs.note)
        return;
    try {
        const QString path = m_inputs.note->file();
        std::optional<NoteFileFigures> stat;
        const QString stored = props::storedDocumentPath(path);
        // For "a.md" this looks at "a.json" first and uses it if it holds at least one byte. Paths
        // without a stored counterpart come back unchanged and go straight to the fallback.
        if (stored != path) {
            const QFileInfo info(stored);
            if (info.exists() && info.size() >= 1)
                stat = NoteFileFigures{info.size(), info.lastModified()};
        }
        // No usable stored document was found, so the note's own path supplies the figures.
        if (!stat) {
            const QFileInfo info(path);
            if (info.exists())
                stat = NoteFileFigures{info.size(), info.lastModified()};
        }
        const qint64 attachments = m_inputs.host ? m_inputs.host->attachmentBytes(path, noteId()) : 0;
        // An empty file counts as having no figures at all, which also withholds its modification
        // time from buildTime.
        m_fileStat = stat && stat->size >= 1 ? stat : std::nullopt;
        m_attachmentSize = attachments;
    } catch (const std::exception &e) {
        DiagnosticLog::instance().record(QStringLiteral("Load stat failed: ") + errorMessage(e));
    }
}

// Updates the title row in place and rebuilds the head and body. It reads the note's metadata
// afresh, so changes made directly to the note show up as well.
void PropertiesTab::refresh() {
    const NoteMeta *meta = m_inputs.note ? &m_inputs.note->meta() : nullptr;
    const QString title = meta ? meta->title : QString();
    // While the user types, the field is left alone; otherwise a refresh from outside would
    // overwrite the unfinished title.
    if (!m_editingTitle)
        m_titleField->setText(title);
    // An untitled note shows a placeholder in the secondary colour. The pencil belongs only to the
    // label, so it can't end up in the field or the stored title.
    if (title.isEmpty()) {
        m_titleLabel->setText(S::current().toolbox_props_untitled() + QStringLiteral("  ✎"));
        m_titleLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; font-weight: 700;").arg(css(m_secondary)));
    } else {
        m_titleLabel->setText(title + QStringLiteral("  ✎"));
        m_titleLabel->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; font-weight: 700;").arg(css(m_ink)));
    }
    m_titleLabel->setVisible(!m_editingTitle);
    m_titleField->setVisible(m_editingTitle);
    buildHead();
    buildBody();
}

// Swaps the label for the field. The flag is set first, because the focus handler and refresh both
// go by it.
void PropertiesTab::startTitleEdit() {
    m_editingTitle = true;
    m_titleLabel->hide();
    m_titleField->show();
    QPointer<QLineEdit> field(m_titleField);
    // Focus is requested once the current mouse event is over and the field is shown. The old
    // title is selected, so typing replaces it.
    QTimer::singleShot(0, this, [field] {
        if (field) {
            field->setFocus(Qt::OtherFocusReason);
            field->selectAll();
        }
    });
}

// Ends the edit and reports the title if it changed. Both Enter and focus loss lead here, and the
// guard makes the second of them do nothing.
void PropertiesTab::commitTitle() {
    if (!m_editingTitle)
        return;
    const QString text = m_titleField->text().trimmed();
    // Cleared before the host is called and the field is hidden, because hiding it costs it the
    // focus and would otherwise queue another commit.
    m_editingTitle = false;
    // The text is compared after trimming, so added outer blanks alone are no change. An empty
    // text is passed on, which lets the user clear the title.
    if (m_inputs.note && text != m_inputs.note->title() && m_inputs.host)
        m_inputs.host->titleChanged(text);
    // The label is filled from the note again, so it shows the title the note has after the host's
    // call, not simply what was typed.
    refresh();
}

// The names of the note's tags, empty without a note. They are read anew on each call, so adding
// and removing start from the present list.
QStringList PropertiesTab::currentTags() const {
    if (!m_inputs.note)
        return {};
    return m_inputs.note->tags(tagsOrUnloaded(m_inputs.tags));
}

AddTagDialogContent *PropertiesTab::addTagDialog() const { return m_dialog.data(); }

// Called by the dialog with the chosen name. The host receives the complete new list, not just the
// addition. A name already present, compared exactly, is not sent again, but the dialog closes in
// both cases.
void PropertiesTab::addTag(const QString &name) {
    const QStringList tags = currentTags();
    if (!tags.contains(name) && m_inputs.host)
        m_inputs.host->tagsChanged(tags + QStringList{name});
    if (m_dialog)
        DialogRoute::pop(m_dialog);
}

// Sends the host the complete list without the name. The click comes from a chip that a resulting
// rebuild throws away, which retire allows for by deleting it later.
void PropertiesTab::removeTag(const QString &name) {
    QStringList tags = currentTags();
    tags.removeAll(name);
    if (m_inputs.host)
        m_inputs.host->tagsChanged(tags);
}

// Opens the dialog with the tab's colours and a snapshot of the note's tags. Its callbacks lead
// back to addTag or close it, and do nothing once the tab is gone.
void PropertiesTab::showAddTagDialog() {
    if (!m_inputs.note)
        return;
    QPointer<PropertiesTab> self(this);
    AddTagDialogConfig c;
    c.paper = m_paper;
    c.ink = m_ink;
    c.secondary = m_secondary;
    c.note = m_inputs.note;
    c.noteId = noteId();
    c.currentTags = currentTags();
    c.tags = m_inputs.tags;
    c.noteIndex = m_inputs.noteIndex;
    PropertiesTabHost *host = m_inputs.host;
    // The content is fetched only when the dialog asks for it. The host pointer is used only while
    // the tab still exists, and otherwise the text is empty.
    c.noteContent = [self, host] { return self && host ? host->noteContent() : QString(); };
    c.onAdd = [self](const QString &name) {
        if (self)
            self->addTag(name);
    };
    c.onCancel = [self] {
        if (self && self->m_dialog)
            DialogRoute::pop(self->m_dialog);
    };
    // The dialog route calls this to create its content. Storing the pointer in m_dialog is what
    // lets addTag and Cancel find the dialog they have to close.
    openFixedDialog(this, [self, c](QWidget *parent) -> QWidget * {
        auto *content = new AddTagDialogContent(c, parent);
        if (self)
            self->m_dialog = content;
        return content;
    });
}

// Flips a flag in the note, redraws, and then informs the host. "pinned" selects the pin flag and
// any other key the hidden flag.
void PropertiesTab::toggleState(const QString &key) {
    if (!m_inputs.note)
        return;
    NoteMeta &meta = m_inputs.note->meta();
    const bool pin = key == QLatin1String("pinned");
    if (pin)
        meta.pinned = !meta.pinned;
    else
        meta.hidden = !meta.hidden;
    // Redrawn right after the flip, while m_actionLooks still holds the previous state, so the
    // button can change from its old look to the new one.
    refresh();
    PropertiesTabHost *host = m_inputs.host;
    if (!host)
        return;
    // A host with flag toggles is told which flag changed; any other host gets the general change
    // notice.
    if (host->hasFlagToggles()) {
        if (pin)
            host->pinToggled();
        else
            host->hiddenToggled();
    } else {
        host->noteChanged();
    }
}

// Copies the same path that the file location card displays, so an encrypted note yields its
// ".json.enc" name while a plain ".md" path is copied as it is.
void PropertiesTab::copyToClipboard() {
    if (!m_inputs.note)
        return;
    QApplication::clipboard()->setText(props::shownDocumentPath(m_inputs.note->file()));
    ToastOptions o;
    o.durationMs = 1000;
    AppToast::instance().show(S::current().toolbox_props_path_copied(), o);
}

// Joins the texts of the labels and tool buttons with this object name, separated by "|". Labels
// come first, then buttons, regardless of their places on screen. Three tags "a", "b" and "c"
// under "propertiesTagName" give "a|b|c".
QString PropertiesTab::textOf(const QString &objectName) const {
    QStringList out;
    for (const QLabel *l : findChildren<QLabel *>(objectName))
        out << l->text();
    for (const QToolButton *b : findChildren<QToolButton *>(objectName))
        out << b->text();
    return out.join(QLatin1Char('|'));
}

// Adds a header line and an empty framed box to the column and returns the box. The caller gives
// it a layout and fills it. The optional trailing widget sits at the right end of the header and
// becomes its child.
QWidget *PropertiesTab::card(QVBoxLayout *into, const QString &name, char32_t icon, const QString &title, QWidget *trailing) {
    auto *header = new QWidget;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(4, 0, 4, 6);
    row->setSpacing(6);
    row->addWidget(glyph(icon, 14, m_secondary, header));
    row->addWidget(label(title, QStringLiteral("color: %1; font-size: 11px; font-weight: 600; letter-spacing: 0.5px;").arg(css(m_secondary)),
                         header, name + QStringLiteral("Header")), 1);
    if (trailing) {
        trailing->setParent(header);
        row->addWidget(trailing);
    }
    into->addWidget(header);
    auto *box = new QWidget;
    box->setObjectName(name);
    box->setAttribute(Qt::WA_StyledBackground);
    const bool light = isLightColor(m_paper);
    // The selector names this one box, so the border and background do not spread to the widgets
    // inside. That is why each card needs an object name of its own.
    box->setStyleSheet(QStringLiteral("#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                           .arg(name, css(light ? QColor(0, 0, 0, 5) : QColor(255, 255, 255, 10)), css(colorWithOpacity(m_ink, 0.06))));
    into->addWidget(box);
    return box;
}

void PropertiesTab::buildHead() {
    // The old head has to leave the layout before the new one goes in at index 0, above the title
    // row.
    retire(m_head);
    m_head = new QWidget;
    auto *col = new QVBoxLayout(m_head);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    m_column->insertWidget(0, m_head);
    // Without a note the head stays as an empty widget, ready to be retired by the next refresh.
    if (!m_inputs.note)
        return;
    const NoteMeta &meta = m_inputs.note->meta();

    // The kind badge.
    auto *kind = new TapRow([this] { showKindPicker(); }, m_head, true);
    kind->setObjectName(QStringLiteral("propertiesKind"));
    kind->setStyleSheet(QStringLiteral("#propertiesKind { background: %1; border-radius: 12px; }").arg(css(colorWithOpacity(m_ink, 0.06))));
    auto *kindRow = new QHBoxLayout(kind);
    kindRow->setContentsMargins(10, 4, 8, 4);
    kindRow->setSpacing(4);
    // The kind's integer value is the index into the icon table.
    kindRow->addWidget(glyph(kKindIcons[int(meta.kind)], 14, m_ink, kind));
    kindRow->addWidget(label(kindLabel(meta.kind), QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(css(m_ink)), kind,
                             QStringLiteral("propertiesKindLabel")));
    kindRow->addWidget(glyph(kIconDrop, 14, m_secondary, kind));
    // Aligned left so that the badge keeps its natural width instead of stretching across the
    // column.
    col->addWidget(kind, 0, Qt::AlignLeft);

    // A task's due date.
    if (meta.kind == NoteKind::Task) {
        // One reading of the clock serves both text and colour, so they can't disagree about a due
        // time that passes in between.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const props::DueLine due = props::dueLine(meta.dueDateMs, now);
        QColor colour = m_secondary;
        bool bold = false;
        // The colour follows the metadata's own overdue and due-soon tests; from dueLine only the
        // text is used.
        if (meta.isOverdue(now)) {
            colour = kRed400;
            bold = true;
        } else if (meta.isDueSoon(now)) {
            colour = kOrange400;
            bold = true;
        }
        auto *row = new TapRow([this] { openReminderDialog(); }, m_head, true);
        row->setObjectName(QStringLiteral("propertiesDueRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(glyph(kIconAlarm, 16, colour, row));
        line->addWidget(label(due.text, QStringLiteral("color: %1; font-size: 13px; font-weight: %2;").arg(css(colour), bold ? "700" : "400"), row,
                              QStringLiteral("propertiesDue")), 1);
        col->addWidget(row);
    }

    // The reminder history.
    if ((meta.remindAtMs || meta.remindFiredMs) && m_inputs.reminderHistory) {
        // Queried only if a reminder is set or has fired, and limited to this note's most recent
        // entries.
        const QList<ReminderHistoryEntry> entries = m_inputs.reminderHistory->getRecent(kReminderHistoryLimit, noteId());
        // An empty history gets no toggle, since there would be nothing to unfold.
        if (!entries.isEmpty()) {
            auto *box = new QWidget(m_head);
            box->setObjectName(QStringLiteral("propertiesReminderHistory"));
            auto *v = new QVBoxLayout(box);
            v->setContentsMargins(0, 0, 0, 0);
            auto *toggle = new QToolButton(box);
            toggle->setObjectName(QStringLiteral("propertiesReminderHistoryToggle"));
            toggle->setText(S::current().toolbox_props_reminder_history());
            toggle->setCheckable(true);
            toggle->setAutoRaise(true);
            v->addWidget(toggle);
            auto *list = new QWidget(box);
            list->setObjectName(QStringLiteral("propertiesReminderHistoryList"));
            auto *rows = new QVBoxLayout(list);
            rows->setContentsMargins(8, 0, 0, 0);
            for (const ReminderHistoryEntry &e : entries) {
                auto *r = new QHBoxLayout;
                r->addWidget(label(historyActionLabel(e.action), QStringLiteral("color: %1; font-size: 12px;").arg(css(m_ink)), list,
                                   QStringLiteral("propertiesReminderAction")), 1);
                auto *when = label(smartDateTimeText(QDateTime::fromMSecsSinceEpoch(e.actionAtMs)),
                                   QStringLiteral("color: %1; font-size: 12px; font-variant-numeric: tabular-nums;").arg(css(m_secondary)), list);
                when->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                r->addWidget(when);
                rows->addLayout(r);
            }
            list->hide(); // collapsed at first
            // The checked state of the toggle alone drives the list, so the two start in step:
            // unchecked and hidden. A rebuild folds the list again.
            connect(toggle, &QToolButton::toggled, list, &QWidget::setVisible);
            v->addWidget(list);
            col->addWidget(box);
        }
    }
}

void PropertiesTab::buildBody() {
    // Same exchange as in buildHead, but the body goes to the end of the column, below the title.
    retire(m_body);
    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("propertiesBody"));
    auto *col = new QVBoxLayout(m_body);
    col->setContentsMargins(0, 16, 0, 0);
    col->setSpacing(0);
    m_column->addWidget(m_body);
    // The stretch keeps the content at the top of a tall tab. From the second build on, the column
    // reads head, title, old stretch, body, new stretch: the loop starts at index 3 and deletes
    // the stretch at 2. Running backwards keeps the remaining indexes valid after each removal,
    // and takeAt hands over the item, so it has to be deleted here.
    m_column->addStretch();
    // Only one stretch at the end of the column.
    for (int i = m_column->count() - 2; i >= 0; --i)
        if (QLayoutItem *item = m_column->itemAt(i); item && item->spacerItem())
            delete m_column->takeAt(i);
    // The section builders below use the note without checking it, so this test guards them all.
    if (!m_inputs.note)
        return;
    // Sections are appended in the order of these calls, and each optional one brings its own gap,
    // so leaving it out doesn't double the spacing.
    const auto gap = [col] { col->addSpacing(20); };
    if (m_inputs.host && m_inputs.host->hasFlagToggles()) {
        buildQuickActions(col);
        gap();
    }
    buildTags(col);
    gap();
    buildStatistics(col);
    gap();
    buildTime(col);
    gap();
    buildSecurity(col);
    // Tested here because buildHistory calls the host without a check of its own.
    if (m_inputs.host && m_inputs.host->canViewHistory()) {
        gap();
        buildHistory(col);
    }
    gap();
    buildFileLocation(col);
}

// Builds the pin and visibility buttons. Since each refresh creates new widgets, the looks of the
// previous pair are kept in m_actionLooks, so that a change can still be animated.
void PropertiesTab::buildQuickActions(QVBoxLayout *into) {
    const NoteMeta &meta = m_inputs.note->meta();
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("propertiesQuickActions"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // Only the address is compared, the old note is not accessed. For another note the buttons
    // start in their final state, as the difference is not the user's doing.
    const bool sameNote = m_actionsNote == m_inputs.note.get();
    // Collected apart from m_actionLooks, which has to keep the old values until both buttons have
    // been made.
    QHash<QString, bool> looks;
    const auto action = [&](const QString &name, char32_t icon, const QString &text, bool highlighted, const QColor &colour,
                            const QString &key) {
        auto *b = new QToolButton(row);
        b->setObjectName(name);
        b->setText(MaterialIcons::text(icon) + QStringLiteral(" ") + text);
        b->setProperty("highlighted", highlighted);
        b->setCursor(Qt::PointingHandCursor);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // After a tap on an unpinned note, the stored look is false and the new one true, so the
        // button moves from plain to highlighted. A key not seen before starts at its present
        // state.
        const bool was = sameNote ? m_actionLooks.value(key, highlighted) : highlighted;
        looks.insert(key, highlighted);
        showLookChange(b, QStringLiteral("highlightAnimation"), was, highlighted, kQuickActionMs,
                       [this, b, colour](double look) { styleQuickAction(b, colour, look); });
        // The key is captured by value because the click comes long after this function has
        // returned.
        connect(b, &QToolButton::clicked, this, [this, key] { toggleState(key); });
        line->addWidget(b);
    };
    action(QStringLiteral("propertiesPin"), kIconPin, meta.pinned ? S::current().toolbox_props_pinned() : S::current().toolbox_props_pin(),
           meta.pinned, kOrange, QStringLiteral("pinned"));
    action(QStringLiteral("propertiesVisibility"), meta.hidden ? kIconEyeOff : kIconEye,
           meta.hidden ? S::current().toolbox_props_hidden() : S::current().toolbox_props_visible(), meta.hidden, kGrey,
           QStringLiteral("hidden"));
    into->addWidget(row);
    // Stored last, as the starting point for the next build.
    m_actionLooks = std::move(looks);
    m_actionsNote = m_inputs.note.get();
}

// `highlight` runs from 0 (the plain action) to 1 (the highlighted one, in its colour).
void PropertiesTab::styleQuickAction(QWidget *action, const QColor &colour, double highlight) const {
    // Blends each channel, alpha included, in a straight line: a border going from opacity 0 to
    // 0.3 stands at 0.15 when highlight is 0.5.
    const auto mix = [highlight](const QColor &from, const QColor &to) {
        const QColor a = from.toRgb(), b = to.toRgb();
        const auto at = [highlight](float x, float y) { return static_cast<float>(x + (y - x) * highlight); };
        return QColor::fromRgbF(at(a.redF(), b.redF()), at(a.greenF(), b.greenF()), at(a.blueF(), b.blueF()),
                                at(a.alphaF(), b.alphaF()));
    };
    const QColor fg = mix(colorWithOpacity(m_ink, m_ink.alphaF() * 0.5), colour);
    const QColor bg = mix(colorWithOpacity(m_ink, 0.04), colorWithOpacity(colour, 0.12));
    // The plain border is the same colour at opacity 0, not a general transparent black, so that
    // only the opacity changes during the blend and the hue stays.
    const QColor border = mix(colorWithOpacity(colour, 0.0), colorWithOpacity(colour, 0.3));
    action->setProperty("look", highlight);
    action->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3; border-radius: 10px; padding: 8px; }")
            .arg(css(fg), css(bg), css(border)));
}

// Fills the tags card with one chip per tag and the Add button, arranged in rows of up to three.
void PropertiesTab::buildTags(QVBoxLayout *into) {
    QWidget *box = card(into, QStringLiteral("propertiesTags"), kIconTag, S::current().toolbox_props_tags());
    auto *flow = new QVBoxLayout(box);
    flow->setContentsMargins(12, 12, 12, 12);
    flow->setSpacing(8);
    QHBoxLayout *line = nullptr;
    int inLine = 0;
    // Starts a new row when there is none yet or the current one is full. With four tags, the
    // first row takes three and the second takes the fourth tag and the Add button.
    const auto place = [&](QWidget *w) {
        if (!line || inLine == 3) {
            line = new QHBoxLayout;
            line->setSpacing(8);
            line->addStretch();
            flow->addLayout(line);
            inLine = 0;
        }
        // Inserted before the stretch that ends the row, so the chips keep their width and stay on
        // the left.
        line->insertWidget(line->count() - 1, w);
        ++inLine;
    };
    const QStringList tags = currentTags();
    for (int i = 0; i < tags.size(); ++i) {
        // The colour depends on position, not on the name: the seventh tag, i = 6, is blue again,
        // and removing a tag shifts the colours of those after it.
        const ChipShades &shade = kChipPalette[i % 6];
        auto *chip = new QWidget(box);
        chip->setObjectName(QStringLiteral("propertiesTagChip"));
        chip->setProperty("tag", tags[i]);
        chip->setProperty("colour", shade.base.name());
        chip->setAttribute(Qt::WA_StyledBackground);
        chip->setStyleSheet(QStringLiteral("#propertiesTagChip { background: %1; border: 1px solid %2; border-radius: 12px; }")
                                .arg(css(colorWithOpacity(shade.base, 0.1)), css(colorWithOpacity(shade.base, 0.2))));
        auto *row = new QHBoxLayout(chip);
        row->setContentsMargins(10, 3, 4, 3);
        row->setSpacing(2);
        row->addWidget(label(tags[i], QStringLiteral("color: %1; font-size: 12px;").arg(css(shade.s700)), chip, QStringLiteral("propertiesTagName")));
        auto *remove = new QToolButton(chip);
        remove->setObjectName(QStringLiteral("propertiesTagRemove"));
        remove->setText(MaterialIcons::text(kIconClose));
        remove->setFont(MaterialIcons::font(12));
        remove->setAutoRaise(true);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; background: transparent; }").arg(css(shade.s600)));
        // Copied for the click handler, because the list it comes from is local to this function.
        const QString name = tags[i];
        connect(remove, &QToolButton::clicked, this, [this, name] { removeTag(name); });
        row->addWidget(remove);
        place(chip);
    }
    auto *add = new QToolButton(box);
    add->setObjectName(QStringLiteral("propertiesAddTag"));
    add->setText(QStringLiteral("+ ") + S::current().toolbox_props_add());
    add->setCursor(Qt::PointingHandCursor);
    add->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: 1px dashed %2; border-radius: 12px; padding: 3px 10px; background: transparent; }")
                           .arg(css(m_secondary), css(colorWithOpacity(m_ink, 0.2))));
    connect(add, &QToolButton::clicked, this, [this] { showAddTagDialog(); });
    // Placed last and like a chip, so it follows the final tag, or stands alone when the note has
    // none.
    place(add);
}

// Shows words, characters, size and reading time side by side. The texts come from the host at
// each build and count as empty without one; the byte figures are those cached by loadFileStat.
void PropertiesTab::buildStatistics(QVBoxLayout *into) {
    QWidget *box = card(into, QStringLiteral("propertiesStatistics"), kIconStats, S::current().toolbox_props_statistics());
    PropertiesTabHost *host = m_inputs.host;
    const QString text = host ? host->plainText() : QString();
    const QString handwriting = host ? host->handwritingText() : QString();
    const int words = countWords(text);
    const int handwritingWords = countWords(handwriting);
    const qint64 documentBytes = m_fileStat ? m_fileStat->size : 0;
    // The size shown covers document and attachments together: 2048 and 1024 bytes make 3072,
    // shown as 3.0 KB.
    const qint64 total = documentBytes + m_attachmentSize;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(8, 12, 8, 12);
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    // Adds one cell with the value and unit above a caption, and returns it so that the caller can
    // attach a tooltip.
    const auto figure = [&](const QString &name, const props::Figure &f, const QString &caption, const QColor &colour) {
        auto *cell = new QWidget(box);
        cell->setObjectName(name);
        auto *v = new QVBoxLayout(cell);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        auto *valueRow = new QHBoxLayout;
        valueRow->setSpacing(1);
        valueRow->addStretch();
        valueRow->addWidget(label(f.value, QStringLiteral("color: %1; font-size: 20px; font-weight: 700;").arg(css(colour)), cell,
                                  QStringLiteral("propertiesFigureValue")));
        if (!f.unit.isEmpty())
            valueRow->addWidget(label(f.unit, QStringLiteral("color: %1; font-size: 11px;").arg(css(colour)), cell,
                                      QStringLiteral("propertiesFigureUnit")));
        valueRow->addStretch();
        v->addLayout(valueRow);
        auto *cap = label(caption, QStringLiteral("color: %1; font-size: 11px;").arg(css(colour)), cell, QStringLiteral("propertiesFigureLabel"));
        cap->setAlignment(Qt::AlignCenter);
        v->addWidget(cap);
        // A divider goes in front of each cell except the first, so none is left over at either
        // end.
        if (row->count() > 0) {
            auto *divider = new QWidget(box);
            divider->setFixedSize(1, 50);
            divider->setStyleSheet(QStringLiteral("background: %1;").arg(css(colorWithOpacity(m_ink, 0.08))));
            row->addWidget(divider);
        }
        row->addWidget(cell, 1);
        return cell;
    };
    figure(QStringLiteral("propertiesWords"), props::fmtNum(words), S::current().toolbox_props_words(), kBlue);
    figure(QStringLiteral("propertiesCharacters"), props::fmtNum(props::characterCount(text)), S::current().toolbox_props_characters(), kTeal);
    // A total of zero is passed as no value, which fmtSizeNum shows as "-".
    QWidget *size = figure(QStringLiteral("propertiesSize"), props::fmtSizeNum(total >= 1 ? std::optional<qint64>(total) : std::nullopt),
                           S::current().toolbox_props_size(), kGreen);
    // The tooltip splits the total into its two parts, which is useful only when there are
    // attachments.
    if (m_attachmentSize >= 1)
        size->setToolTip(S::current().toolbox_props_size_tooltip(props::fmtSizeFull(documentBytes), props::fmtSizeFull(m_attachmentSize)));
    // Based on the words of the plain text alone; handwriting is not added. 600 words give (600 +
    // 249) / 250 = 3 minutes.
    figure(QStringLiteral("propertiesReading"), props::Figure{QString::number(props::readingMinutes(words)), S::current().toolbox_props_min()},
           S::current().toolbox_props_min_read(), kPurple);
    col->addLayout(row);
    // Recognized handwriting gets a line of its own under the figures, and only if it holds at
    // least one word.
    if (handwritingWords >= 1) {
        const props::Figure f = props::fmtNum(handwritingWords);
        col->addWidget(label(S::current().toolbox_props_handwriting(f.value + f.unit), QStringLiteral("color: %1; font-size: 11px;").arg(css(m_secondary)),
                             box, QStringLiteral("propertiesHandwriting")));
    }
}

// Lists when the note was created and last modified, each as a full date with the relative time
// below. A time that is unknown leaves out its row.
void PropertiesTab::buildTime(QVBoxLayout *into) {
    QWidget *box = card(into, QStringLiteral("propertiesTime"), kIconTime, S::current().toolbox_props_time());
    const NoteMeta &meta = m_inputs.note->meta();
    std::optional<QDateTime> created, modified;
    // Zero and negative stamps are treated as not set, so they don't appear as dates around 1970.
    if (meta.createdMs && *meta.createdMs >= 1)
        created = QDateTime::fromMSecsSinceEpoch(*meta.createdMs);
    // The metadata's stamp takes precedence; the file's modification time only fills in when there
    // is none.
    if (meta.updatedMs && *meta.updatedMs >= 1)
        modified = QDateTime::fromMSecsSinceEpoch(*meta.updatedMs);
    else if (m_fileStat && m_fileStat->modified.isValid())
        modified = m_fileStat->modified;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(10);
    // Read once, so that both relative times are measured from the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    PropertiesTabHost *host = m_inputs.host;
    const auto entry = [&](const QString &name, const QString &caption, const QDateTime &at, const QColor &colour, bool tappable,
                           bool lineBelow) {
        std::function<void()> onTap;
        // The handler calls the host unchecked. That holds because a row is tappable only if the
        // host exists and allows picking the date.
        if (tappable)
            onTap = [host] { host->pickCreatedDate(); };
        auto *row = new TapRow(std::move(onTap), box, true);
        row->setObjectName(name);
        row->setProperty("tappable", tappable);
        row->setProperty("lineBelow", lineBelow);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto *icon = glyph(kIconTime, 16, colour, row);
        icon->setFixedSize(28, 28);
        icon->setAlignment(Qt::AlignCenter);
        // Added after the style that glyph has set, so this background replaces the transparent
        // one and forms a circle: radius 14 on a 28 pixel square.
        icon->setStyleSheet(icon->styleSheet() + QStringLiteral(" border-radius: 14px; background: %1;").arg(css(colorWithOpacity(colour, 0.12))));
        line->addWidget(icon, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto *head = new QHBoxLayout;
        head->addWidget(label(caption, QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(css(colour)), row,
                              QStringLiteral("propertiesTimeLabel")));
        if (tappable)
            head->addWidget(glyph(kIconEdit, 12, colour, row));
        head->addStretch();
        texts->addLayout(head);
        texts->addWidget(label(dateTimeText(at), QStringLiteral("color: %1; font-size: 13px;").arg(css(m_ink)), row,
                               QStringLiteral("propertiesTimeValue")));
        texts->addWidget(label(props::relativeTime(at, now), QStringLiteral("color: %1; font-size: 11px;").arg(css(m_secondary)), row,
                               QStringLiteral("propertiesTimeRelative")));
        line->addLayout(texts, 1);
        col->addWidget(row);
    };
    // Only the creation row can be tapped. Its lineBelow property is true when a modified row
    // follows.
    if (created)
        entry(QStringLiteral("propertiesCreated"), S::current().toolbox_props_created(), *created, kGreen,
              host && host->canPickCreatedDate(), modified.has_value());
    if (modified)
        entry(QStringLiteral("propertiesModified"), S::current().toolbox_props_modified(), *modified, kBlue, false, false);
    if (!created && !modified)
        col->addWidget(label(S::current().toolbox_props_no_time(), QStringLiteral("color: %1; font-size: 12px; font-style: italic;").arg(css(m_secondary)),
                             box, QStringLiteral("propertiesNoTime")));
}

// Shows storage encryption and the note lock, plus the encryption parameters folded away when the
// note has any.
void PropertiesTab::buildSecurity(QVBoxLayout *into) {
    QWidget *box = card(into, QStringLiteral("propertiesSecurity"), kIconSecurity, S::current().toolbox_props_security());
    const NoteMeta &meta = m_inputs.note->meta();
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(12, 12, 12, 12);
    col->setSpacing(8);
    PropertiesTabHost *host = m_inputs.host;
    const auto row = [&](const QString &name, char32_t icon, const QString &caption, const QString &status, const QColor &colour,
                         std::function<void()> action) {
        // Tested before the next line moves the function away; after the move its state could no
        // longer be relied on.
        const bool tappable = bool(action);
        auto *r = new TapRow(std::move(action), box, true);
        r->setObjectName(name);
        r->setProperty("tappable", tappable);
        auto *line = new QHBoxLayout(r);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto *i = glyph(icon, 16, colour, r);
        i->setFixedSize(28, 28);
        i->setAlignment(Qt::AlignCenter);
        i->setStyleSheet(i->styleSheet() + QStringLiteral(" border-radius: 6px; background: %1;").arg(css(colorWithOpacity(colour, 0.12))));
        line->addWidget(i);
        line->addWidget(label(caption, QStringLiteral("color: %1; font-size: 13px;").arg(css(m_ink)), r), 1);
        line->addWidget(label(status, QStringLiteral("color: %1; font-size: 11px; font-weight: 600; border-radius: 8px; padding: 2px 8px; background: %2;")
                                          .arg(css(colour), css(colorWithOpacity(colour, 0.12))), r, name + QStringLiteral("Status")));
        // The arrow signals that the row reacts to a tap, so rows without an action go without it.
        if (tappable)
            line->addWidget(glyph(kIconForward, 16, m_secondary, r));
        col->addWidget(r);
    };
    const QColor off = colorWithOpacity(m_ink, 0.3);
    // Gets an empty action, so this row only reports the state.
    row(QStringLiteral("propertiesEncryption"), kIconShield, S::current().toolbox_props_storage_encryption(),
        meta.enc ? S::current().toolbox_props_enabled() : S::current().toolbox_props_not_enabled(), meta.enc ? kGreen : off, {});
    // Stays empty when the host is missing or does not let the lock be changed; the lock row then
    // shows its state but can't be tapped.
    std::function<void()> lock;
    if (host && host->canToggleLock())
        lock = [host] { host->toggleLock(); };
    row(QStringLiteral("propertiesLock"), kIconLock, S::current().toolbox_props_note_lock(),
        meta.hasNp ? S::current().toolbox_props_lock_set() : S::current().toolbox_props_lock_not_set(), meta.hasNp ? kOrange : off,
        std::move(lock));
    // An encrypted note without algorithm and salt in its metadata gets no section, since param
    // would skip both values and leave it empty.
    if (meta.enc && (!meta.alg.isEmpty() || !meta.salt.isEmpty())) {
        auto *toggle = new QToolButton(box);
        toggle->setObjectName(QStringLiteral("propertiesTechnicalToggle"));
        toggle->setText(S::current().toolbox_props_technical());
        toggle->setCheckable(true);
        toggle->setAutoRaise(true);
        col->addWidget(toggle);
        auto *list = new QWidget(box);
        list->setObjectName(QStringLiteral("propertiesTechnical"));
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        // Adds a name and value line, and skips empty values, so either parameter may be missing.
        const auto param = [&](const QString &name, const QString &value) {
            if (value.isEmpty())
                return;
            auto *r = new QHBoxLayout;
            auto *n = label(name, QStringLiteral("color: %1; font-size: 10px; font-weight: 600;").arg(css(m_secondary)), list);
            n->setFixedWidth(40);
            r->addWidget(n);
            auto *v = label(value, QStringLiteral("color: %1; font-size: 10px; font-family: monospace;").arg(css(m_ink)), list,
                            QStringLiteral("propertiesTechnicalValue"));
            v->setTextInteractionFlags(Qt::TextSelectableByMouse);
            // Selecting text needs mouse events, which label switches off for its labels, so they
            // have to be allowed again here.
            v->setAttribute(Qt::WA_TransparentForMouseEvents, false);
            v->setWordWrap(true);
            r->addWidget(v, 1);
            rows->addLayout(r);
        };
        param(QStringLiteral("ALG"), meta.alg);
        param(QStringLiteral("SALT"), meta.salt);
        list->hide();
        connect(toggle, &QToolButton::toggled, list, &QWidget::setVisible);
        col->addWidget(list);
    }
}

// A single row that opens the note's snapshots through the host. buildBody calls this only when
// the host exists and can show the history, which the tap handler relies on.
void PropertiesTab::buildHistory(QVBoxLayout *into) {
    QWidget *box = card(into, QStringLiteral("propertiesHistory"), kIconHistory, S::current().toolbox_props_note_history());
    PropertiesTabHost *host = m_inputs.host;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(12, 10, 12, 10);
    auto *row = new TapRow([host] { host->viewHistory(); }, box, true);
    row->setObjectName(QStringLiteral("propertiesViewSnapshots"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    texts->addWidget(label(S::current().toolbox_props_view_snapshots(), QStringLiteral("color: %1; font-size: 13px;").arg(css(m_ink)), row));
    texts->addWidget(label(S::current().toolbox_props_snapshots_hint(), QStringLiteral("color: %1; font-size: 11px;").arg(css(m_secondary)), row));
    line->addLayout(texts, 1);
    line->addWidget(glyph(kIconForward, 16, m_secondary, row));
    col->addWidget(row);
}

// Shows the path of the note's document, wrapped and selectable, with a copy button in the card's
// header.
void PropertiesTab::buildFileLocation(QVBoxLayout *into) {
    // Made before the card because card takes it as the trailing widget and gives it a parent.
    auto *copy = new QToolButton;
    copy->setObjectName(QStringLiteral("propertiesCopyPath"));
    copy->setText(MaterialIcons::text(kIconCopy));
    copy->setFont(MaterialIcons::font(14));
    copy->setAutoRaise(true);
    copy->setCursor(Qt::PointingHandCursor);
    connect(copy, &QToolButton::clicked, this, &PropertiesTab::copyToClipboard);
    QWidget *box = card(into, QStringLiteral("propertiesFileLocation"), kIconFolder, S::current().toolbox_props_file_location(), copy);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(12, 10, 12, 10);
    auto *path = label(props::shownDocumentPath(m_inputs.note->file()),
                       QStringLiteral("color: %1; font-size: 10px; font-family: monospace;").arg(css(m_secondary)), box,
                       QStringLiteral("propertiesPath"));
    path->setWordWrap(true);
    path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // As with the technical values, the mouse has to reach the label for its text to be selected.
    path->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    col->addWidget(path);
}

// A tap handler can't wait for a coroutine, so the picker runs as a detached task under a name for
// diagnostics.
void PropertiesTab::showKindPicker() { runDetachedTask(runKindPicker(), QStringLiteral("Kind picker")); }

// Offers the six kinds in a menu at the mouse pointer and reports the choice to the host. The tab
// does not change the kind in the metadata itself.
QCoro::Task<void> PropertiesTab::runKindPicker() {
    QPointer<PropertiesTab> self(this);
    if (!m_inputs.note)
        co_return;
    // Copied now, since after the wait the tab may have another note or none; the choice is
    // compared with the kind the menu was opened for.
    const NoteKind current = m_inputs.note->meta().kind;
    std::vector<FrostedMenuEntry> entries;
    for (NoteKind k : {NoteKind::Note, NoteKind::Task, NoteKind::Project, NoteKind::Meeting, NoteKind::Reference, NoteKind::Journal}) {
        // The kind travels through the menu as an integer and is turned back into a NoteKind
        // below.
        FrostedMenuEntry e = FrostedMenuEntry::item(kindLabel(k), QVariant(int(k)));
        e.icon = kKindIcons[int(k)];
        e.selected = k == current;
        entries.push_back(std::move(e));
    }
    FrostedMenuOptions options;
    options.width = 200;
    options.globalPosition = QCursor::pos();
    QWidget *context = this;
    const QColor ink = m_ink;
    const QColor paper = m_paper;
    const std::optional<QVariant> chosen = co_await showFrostedMenu(context, std::move(entries), ink, paper, options);
    // The tab has to be tested first, because reading m_inputs through a destroyed one would be
    // invalid. No value means that nothing was chosen.
    if (!self || !chosen || !self->m_inputs.host)
        co_return;
    const auto kind = NoteKind(chosen->toInt());
    // Choosing the kind already marked in the menu is no change, so the host is not called.
    if (kind != current)
        self->m_inputs.host->kindChanged(kind);
}

// Started detached for the same reason as the kind picker.
void PropertiesTab::openReminderDialog() { runDetachedTask(runReminderDialog(), QStringLiteral("Note reminder dialog")); }

// Lets the user edit the reminder in a dialog and passes the result to the host, which applies it;
// the note is only read here.
QCoro::Task<void> PropertiesTab::runReminderDialog() {
    QPointer<PropertiesTab> self(this);
    if (!m_inputs.note)
        co_return;
    // This reference is used only before the co_await; afterwards the note behind it might be
    // gone.
    const NoteMeta &meta = m_inputs.note->meta();
    NoteReminderInitial initial;
    // An existing reminder time comes first, then the due date. With neither, the dialog opens
    // without a preset time.
    if (meta.remindAtMs)
        initial.dateTime = QDateTime::fromMSecsSinceEpoch(*meta.remindAtMs);
    else if (meta.dueDateMs)
        initial.dateTime = QDateTime::fromMSecsSinceEpoch(*meta.dueDateMs);
    QWidget *context = this;
    const std::optional<NoteReminderResult> result = co_await NoteReminderDialog::show(context, initial);
    // The tab may have closed while the dialog was open, and the host can decline results. The
    // host is read from the tab again here, so the result goes to whichever one is set now.
    if (!self || !result || !self->m_inputs.host || !self->m_inputs.host->takesReminderResults())
        co_return;
    self->m_inputs.host->reminderResult(*result);
}

} // namespace zd
