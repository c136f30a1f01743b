/*
 * Shows the trashed notes of the open vault and carries out what the user does with them. A change
 * of the panel's state reaches the section object, which loads the list on a switch to the trash.
 * The panel's builder then makes a new widget tree from what the section holds: its items, the
 * loading flag and the feedback line. Buttons start coroutines that call the supplied actions,
 * report to the feedback line and, after a change to the trash, load the list again. Widgets and
 * section can go while a coroutine waits, so each wait is followed by a check of guarded pointers
 * before anything is touched.
 */
#include "views/maintenance/trash_section.h"

#include "l10n/localization_scope.h"
#include "theme/color_scheme.h"
#include "theme/colors.h"
#include "theme/status_color.h"
#include "ui/common/fixed_confirm.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/date_display.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/maintenance/maintenance_widgets.h"

#include <QDebug>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace zd {

using maintenance::glyph;
using maintenance::iconButton;

namespace {

constexpr char32_t kDeleteForever = 0xE92B;
constexpr char32_t kRefresh = 0xE5D5;
constexpr char32_t kEye = 0xE8F4;
constexpr char32_t kRestoreFromTrash = 0xE938;
constexpr char32_t kBin = 0xE872;

// The row's delete button: faint at rest, in the danger colour under the pointer.
class DeleteButton : public QToolButton {
public:
    // Sets no style sheet here: the resting colour comes from the list's sheet, which finds the
    // button by the object name trashRowDelete. With another name the button would lose that
    // colour.
    DeleteButton(const ColorScheme &scheme, QWidget *parent) : QToolButton(parent) {
        m_rest = restColor(scheme);
        m_hover = StatusColor::danger(scheme, scheme.surface, 3.0);
        setObjectName(QStringLiteral("trashRowDelete"));
        setAutoRaise(true);
        setToolTip(S::current().trash_delete());
        setAccessibleName(S::current().trash_delete());
        setFont(MaterialIcons::font(20));
        setText(MaterialIcons::text(kDeleteForever));
        setCursor(Qt::PointingHandCursor);
        m_shown = m_rest;
    }
    // The colour is tracked by hand because at rest it comes from an ancestor's sheet, not from
    // anything set on this button.
    QColor shownColor() const { return m_shown; }
    // Static so that trashRowSheet can write the very same colour into the list's sheet before any
    // button exists.
    static QColor restColor(const ColorScheme &scheme) { return colorWithOpacity(scheme.onSurface, 0.45); }

protected:
    void enterEvent(QEnterEvent *event) override {
        QToolButton::enterEvent(event);
        paintIn(m_hover);
    }
    void leaveEvent(QEvent *event) override {
        QToolButton::leaveEvent(event);
        // At rest the list's style sheet colours it (trashRowSheet).
        m_shown = m_rest;
        // Dropping the button's own sheet lets the list's rule apply again; a sheet left here
        // would keep the hover colour.
        setStyleSheet(QString());
    }

private:
    // A widget's own style sheet wins over those of its ancestors, so this overrides the list's
    // rule for as long as it is set. HexArgb keeps the colour's alpha, which the plain name()
    // would drop.
    void paintIn(const QColor &c) {
        m_shown = c;
        setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; padding: 4px; }").arg(c.name(QColor::HexArgb)));
    }
    QColor m_rest;
    QColor m_hover;
    QColor m_shown;
};

// One line of text cut with an ellipsis to the label's width.
class ElidedLabel : public QLabel {
public:
    // Plain text format keeps a title that contains markup from being rendered as such. The full
    // title stays in m_full, since the label's own text is replaced by the cut one.
    ElidedLabel(QString text, QWidget *parent) : QLabel(parent), m_full(std::move(text)) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        setToolTip(m_full);
        setText(m_full);
    }
    const QString &fullText() const { return m_full; }
    // Wide enough for the whole title, narrow enough to give way to the buttons.
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(m_full) + 2, QLabel::sizeHint().height()}; }
    // The title may shrink to 40 pixels. Without this the label would ask for the width of its
    // present text and push against the buttons.
    QSize minimumSizeHint() const override { return {40, QLabel::minimumSizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent *event) override {
        QLabel::resizeEvent(event);
        // Cuts from m_full, not from the text on show, so a label that grows again gets its
        // letters back. The width hints do not depend on the text set here, so this does not set
        // off another round of layout.
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
};

QString titleOf(const TrashItem &item) { return item.title.isEmpty() ? S::current().trash_untitled() : item.title; }

// The look of the rows, set once on the list rather than on each of their labels and buttons
// (a style sheet of its own makes every widget slow to create).
QString trashRowSheet(const ColorScheme &scheme) {
    // The names after # must match the object names given in buildRow and DeleteButton. %1 is used
    // twice, for the subtitle and for the preview and restore buttons; %2 is the delete button's
    // resting colour.
    return QStringLiteral("QLabel#trashRowSubtitle { color: %1; font-size: 12px; }\n"
                          "QToolButton#trashRowPreview, QToolButton#trashRowRestore { color: %1; border: none; padding: 4px; }\n"
                          "QToolButton#trashRowDelete { color: %2; border: none; padding: 4px; }")
        .arg(cssColor(scheme.onSurfaceVariant), DeleteButton::restColor(scheme).name(QColor::HexArgb));
}

// A row's icon button, as maintenance::iconButton makes one but coloured by trashRowSheet.
QToolButton *trashRowButton(char32_t icon, const QString &tooltip, const char *name, QWidget *parent) {
    // The name has to be one that trashRowSheet lists, or the button gets no colour or padding
    // from it.
    auto *b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    b->setToolTip(tooltip);
    b->setFont(MaterialIcons::font(20));
    b->setText(MaterialIcons::text(icon));
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The rows of the trash list, one under the other at equal heights. Only the rows in and
// near the visible part of the centre's scroll area are made (and kept once made), so that
// a trash of thousands of notes opens as fast as a short one; the column is as tall as all
// of its rows, so the scroll bar is the same as with every row made.
class TrashRowColumn final : public QWidget {
public:
    using RowFactory = std::function<QWidget *(const TrashItem &item, QWidget *parent)>;

    // The sheet is set before the first row is made, so that row is measured with its final font
    // size and padding. Its height then stands for every row, which lets positions be computed
    // without making the others.
    TrashRowColumn(QList<TrashItem> items, RowFactory factory, int spacing, const QString &rowSheet, QWidget *parent)
        : QWidget(parent), m_items(std::move(items)), m_factory(std::move(factory)), m_spacing(spacing),
          m_rows(m_items.size(), nullptr) {
        setObjectName(QStringLiteral("trashRows"));
        setStyleSheet(rowSheet);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // An empty list has no row to measure and keeps the default height. A measured height is
        // at least 1, so the step that makeSeenRows divides by cannot be zero.
        if (!m_items.isEmpty())
            m_rowHeight = std::max(1, rowAt(0)->sizeHint().height());
    }

    // The height counts all rows, made or not; the width knows only those made so far.
    QSize sizeHint() const override { return {m_widest, totalHeight()}; }
    QSize minimumSizeHint() const override {
        // The first row stands for all of them here too; it is the one the constructor made, and
        // an empty list gives a width of 0.
        return {m_rows.isEmpty() || !m_rows[0] ? 0 : m_rows[0]->minimumSizeHint().width(), totalHeight()};
    }

protected:
    // Looks for the nearest scroll area on showing, as the column may not sit inside one yet when
    // it is constructed. The flag prevents a second connection when the column is hidden and shown
    // again; if no scroll area was found, the next showing looks again.
    void showEvent(QShowEvent *event) override {
        QWidget::showEvent(event);
        if (!m_scrollHooked) {
            for (QWidget *up = parentWidget(); up; up = up->parentWidget())
                if (auto *scroll = qobject_cast<QScrollArea *>(up)) {
                    // Scrolling moves an ancestor of the column and not the column within its
                    // parent, so moveEvent does not report it; without this connection the rows
                    // further down would stay blank.
                    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { makeSeenRows(); });
                    m_scrollHooked = true;
                    break;
                }
        }
        makeSeenRows();
    }
    // No layout manages the rows, so those already made are fitted to the new width here. This
    // also corrects the first row, which was placed in the constructor before the row height was
    // known.
    void resizeEvent(QResizeEvent *event) override {
        QWidget::resizeEvent(event);
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            if (m_rows[i])
                m_rows[i]->setGeometry(rowRect(i));
        makeSeenRows();
    }
    // The column moves within its parent when something above it changes height, such as the
    // feedback line, and other rows may then come into view.
    void moveEvent(QMoveEvent *event) override {
        QWidget::moveEvent(event);
        makeSeenRows();
    }

private:
    // Spacing lies between rows only: 3 rows of 40 with a spacing of 4 give 3 × 40 + 2 × 4 = 128.
    int totalHeight() const {
        const qsizetype n = m_items.size();
        return n == 0 ? 0 : int(n * m_rowHeight + (n - 1) * m_spacing);
    }
    // With rows of 40 and a spacing of 4, row 2 starts at 2 × 44 = 88.
    QRect rowRect(qsizetype i) const { return {0, int(i * (m_rowHeight + m_spacing)), width(), m_rowHeight}; }

    // Makes row i on first request and returns the same widget afterwards. The column owns it as
    // its parent. The factory must not return null, since the result is used at once.
    QWidget *rowAt(qsizetype i) {
        if (!m_rows[i]) {
            QWidget *row = m_factory(m_items[i], this);
            m_rows[i] = row;
            m_widest = std::max(m_widest, row->sizeHint().width());
            row->setGeometry(rowRect(i));
            if (isVisible())
                row->show();
        }
        return m_rows[i];
    }

    // Makes the rows in the visible part and one more on either side of it (a scroll makes
    // the rows it brings in before they are painted); before the column is shown, the rows
    // that its window's height can show.
    void makeSeenRows() {
        if (m_items.isEmpty())
            return;
        // The region is in the column's own coordinates and already clipped by its ancestors. It
        // is empty while the column is hidden, and also when it is scrolled wholly out of view.
        QRect seen = visibleRegion().boundingRect();
        if (seen.isEmpty())
            seen = QRect(0, 0, width(), window()->height());
        const int step = m_rowHeight + m_spacing;
        // With rows of 40 and a spacing of 4 the step is 44. A visible part from 100 to 299 gives
        // first = 2 - 1 = 1 and last = 6 + 1 = 7; both ends are then held within the list.
        const qsizetype first = std::max<qsizetype>(0, seen.top() / step - 1);
        const qsizetype last = std::min<qsizetype>(m_items.size() - 1, seen.bottom() / step + 1);
        for (qsizetype i = first; i <= last; ++i)
            rowAt(i);
    }

    QList<TrashItem> m_items;
    RowFactory m_factory;
    int m_spacing = 0;
    int m_rowHeight = 1;
    int m_widest = 0;
    // Runs parallel to m_items, with null for a row not made yet. It is sized from m_items in the
    // constructor, so it must stay declared after it.
    QList<QWidget *> m_rows;
    bool m_scrollHooked = false;
};

// The stored text as it is, selectable and scrolling, in at most 640 × 480, with "Close".
QWidget *buildPreview(const QString &title, const QString &text, QWidget *parent) {
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("trashPreview"));
    box->setAutoFillBackground(true);
    box->setBackgroundRole(QPalette::Window);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(12);
    auto *heading = new QLabel(title, box);
    heading->setObjectName(QStringLiteral("trashPreviewTitle"));
    heading->setTextFormat(Qt::PlainText);
    QFont f = heading->font();
    f.setPixelSize(17);
    f.setWeight(QFont::DemiBold);
    heading->setFont(f);
    column->addWidget(heading);
    auto *body = new QPlainTextEdit(box);
    body->setObjectName(QStringLiteral("trashPreviewText"));
    body->setReadOnly(true);
    // Comes after setReadOnly, which sets interaction flags of its own and would overwrite these.
    body->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Set as plain text, so markup in the note appears as it is stored.
    body->setPlainText(text);
    body->setMaximumSize(640, 480);
    body->setMinimumSize(360, 200);
    column->addWidget(body, 1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *close = new QPushButton(S::current().trash_close(), box);
    close->setObjectName(QStringLiteral("trashPreviewClose"));
    QObject::connect(close, &QPushButton::clicked, box, [box] { DialogRoute::pop(box); });
    row->addWidget(close);
    column->addLayout(row);
    return box;
}

} // namespace

namespace trash_section {

QString formatDate(const QDateTime &time, const QDateTime &now) {
    // Integer division drops the part of a day: 30 hours give 1, "yesterday", and 20 hours give 0,
    // "today", even if midnight lies between. A time after now gives 0 or less and also reads as
    // today.
    const qint64 days = time.msecsTo(now) / (24LL * 3600 * 1000);
    if (days <= 0)
        return S::current().trash_today();
    if (days == 1)
        return S::current().trash_yesterday();
    if (days < 7)
        return S::current().trash_days_ago(int(days));
    return smartDateText(time, now);
}

// For a note trashed 30 hours ago with the tags work and home this gives "Yesterday · work, home"
// in English.
QString subtitle(const TrashItem &item, const QDateTime &now) {
    const QString tags = item.tags.isEmpty() ? S::current().trash_no_tags() : item.tags.join(QStringLiteral(", "));
    return formatDate(QDateTime::fromMSecsSinceEpoch(item.updated), now) + QStringLiteral(" · ") + tags;
}

} // namespace trash_section

// The state is the parent and deletes the section with itself, so the m_state reference holds for
// the section's whole life.
TrashSection::TrashSection(MaintenanceCenterPanelState &state, TrashSectionInputs inputs)
    : QObject(&state), m_state(state), m_inputs(std::move(inputs)) {
    connect(&m_state, &MaintenanceCenterPanelState::changed, this, &TrashSection::onStateChanged);
}

TrashSection *TrashSection::install(MaintenanceCenterPanel &panel, TrashSectionInputs inputs) {
    auto *section = new TrashSection(panel.state(), std::move(inputs));
    // The panel keeps the builder, which may be called after the section is gone; the guard then
    // makes it return null instead of using a dead object.
    QPointer<TrashSection> guard(section);
    panel.setSectionBuilder(VaultSection::trash, [guard](MaintenanceCenterPanelState &, QWidget *parent) -> QWidget * {
        if (!guard)
            return nullptr;
        return guard->buildTrashContent(maintenance::schemeFor(parent), parent);
    });
    // A centre opened on the trash loads it at once.
    section->onStateChanged();
    return section;
}

// Runs on every change of the state, not only on a change of section, so it compares with the
// section seen last time. That starts out unset, so a first call with the trash selected counts as
// a switch.
void TrashSection::onStateChanged() {
    const VaultSection now = m_state.selectedSection;
    const bool switchedHere = now == VaultSection::trash && m_lastSection != VaultSection::trash;
    // Must come before the load is started: loadTrash notifies the state before its first wait,
    // and a nested call would otherwise see the same switch again.
    m_lastSection = now;
    // A list that is empty or failed to load is fetched again on the next switch to the trash, not
    // on each state change, so a failure does not loop.
    if (switchedHere && m_items.isEmpty() && !m_loading)
        runDetachedTask(loadTrash(), QStringLiteral("[VaultCenter] loading the trash"));
}

// Replaces whatever message stood there before; the section holds one at a time.
void TrashSection::showFeedback(bool isError, QString message) {
    m_state.trashFeedback = InlineFeedback{isError, std::move(message)};
    m_state.notify();
}

// Fetches the list and swaps it in only on success; after a failure the old items stay and the
// feedback line tells why.
QCoro::Task<void> TrashSection::loadTrash() {
    if (!m_inputs.onLoadTrash)
        co_return;
    QPointer<TrashSection> self(this);
    m_loading = true;
    // Counts loads begun, including those that fail.
    ++m_loads;
    // Announces the loading flag before the wait, so the progress bar can show while the list is
    // fetched.
    m_state.notify();
    QList<TrashItem> items;
    std::optional<QString> failure;
    try {
        items = co_await m_inputs.onLoadTrash();
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    // Logged before the check below, so a failure still leaves a trace when the centre was closed
    // meanwhile.
    if (failure)
        qWarning().noquote() << QStringLiteral("[VaultCenter] loading the trash failed: ") + *failure;
    // self has to be tested first, because m_state is itself a member of the section that may be
    // gone.
    if (!self || m_state.disposed())
        co_return;
    m_loading = false;
    if (failure) {
        showFeedback(true, S::current().trash_failed_to_load() + *failure);
        co_return;
    }
    // The feedback is left alone here, so a message such as "restored" outlasts the reload that
    // follows it.
    m_items = std::move(items);
    m_state.notify();
}

// The item is taken by value because the row and its copy of the item may go while the text is
// fetched. The context is put into a guarded pointer before the first wait for the same reason.
QCoro::Task<void> TrashSection::previewTrashItem(TrashItem item, QWidget *context) {
    if (!m_inputs.onPreviewTrashItem)
        co_return;
    QPointer<TrashSection> self(this);
    QPointer<QWidget> where(context);
    std::optional<QString> text;
    std::optional<QString> failure;
    try {
        text = co_await m_inputs.onPreviewTrashItem(item.id);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (failure)
        qWarning().noquote() << QStringLiteral("[VaultCenter] trash preview failed: ") + *failure;
    if (!self || m_state.disposed())
        co_return;
    if (failure) {
        showFeedback(true, S::current().trash_preview_failed() + *failure);
        co_return;
    }
    // No text is an expected outcome, so it is reported as a plain message and not as an error. An
    // empty text does count as text and opens the preview.
    if (!text) {
        showFeedback(false, S::current().trash_cannot_preview());
        co_return;
    }
    // The row may have been rebuilt in the meantime; with no widget left to open over, the preview
    // is dropped without a message.
    if (!where)
        co_return;
    const QString title = titleOf(item);
    const QString shown = *text;
    MovableDialogOptions options;
    options.barrierDismissible = true;
    QCoro::Task<std::optional<QVariant>> dialog =
        showMovableDialog(where, [title, shown](QWidget *parent) { return buildPreview(title, shown, parent); }, options);
    // Waits until the dialog closes; its result is not used.
    co_await std::move(dialog);
}

// Restores without asking first. failureOf gives the error as a text instead of an exception, so
// success and failure go on along the same path.
QCoro::Task<void> TrashSection::restoreTrashItem(TrashItem item) {
    if (!m_inputs.onRestoreTrashItem)
        co_return;
    QPointer<TrashSection> self(this);
    QCoro::Task<std::optional<QString>> change = failureOf(m_inputs.onRestoreTrashItem(item.id));
    const std::optional<QString> failure = co_await std::move(change);
    if (failure)
        qWarning().noquote() << QStringLiteral("[VaultCenter] restoring from the trash failed: ") + *failure;
    if (!self || m_state.disposed())
        co_return;
    if (failure) {
        showFeedback(true, S::current().trash_restore_failed() + *failure);
        co_return;
    }
    // The message is set before the reload, so if the reload fails its error replaces this one.
    showFeedback(false, S::current().trash_restored());
    co_await loadTrash();
}

// Asks first, then deletes, reports and reloads. The context is used only up to the question and
// not after that wait, so it needs no guarded pointer here.
QCoro::Task<void> TrashSection::permanentDeleteItem(TrashItem item, QWidget *context) {
    if (!m_inputs.onDeleteTrashItemForever)
        co_return;
    QPointer<TrashSection> self(this);
    FixedConfirmTexts texts;
    texts.title = S::current().trash_permanent_delete();
    texts.text = S::current().trash_confirm_permanent_delete();
    texts.no = S::current().trash_cancel();
    texts.yes = S::current().trash_delete();
    texts.objectName = QStringLiteral("trashDeleteConfirm");
    const ColorScheme scheme = maintenance::schemeFor(context);
    texts.yesColor = StatusColor::danger(scheme, scheme.surface, 3.0);
    const bool yes = co_await askFixedConfirm(context, texts);
    // The question may stay open for long, so the section is checked here as well as after the
    // deletion. A "no" ends the task without a message.
    if (!yes || !self || m_state.disposed())
        co_return;
    QCoro::Task<std::optional<QString>> change = failureOf(m_inputs.onDeleteTrashItemForever(item.id));
    const std::optional<QString> failure = co_await std::move(change);
    if (failure)
        qWarning().noquote() << QStringLiteral("[VaultCenter] deleting from the trash failed: ") + *failure;
    if (!self || m_state.disposed())
        co_return;
    if (failure) {
        showFeedback(true, S::current().trash_operation_failed() + *failure);
        co_return;
    }
    showFeedback(false, S::current().trash_deleted_permanently());
    co_await loadTrash();
}

// Follows the same steps as permanentDeleteItem, but with one call for the whole trash instead of
// one for each note.
QCoro::Task<void> TrashSection::emptyTrash(QWidget *context) {
    if (!m_inputs.onEmptyTrash)
        co_return;
    QPointer<TrashSection> self(this);
    FixedConfirmTexts texts;
    texts.title = S::current().trash_empty_trash();
    texts.text = S::current().trash_confirm_empty();
    texts.no = S::current().trash_cancel();
    texts.yes = S::current().trash_empty_trash();
    texts.objectName = QStringLiteral("trashEmptyConfirm");
    const ColorScheme scheme = maintenance::schemeFor(context);
    texts.yesColor = StatusColor::danger(scheme, scheme.surface, 3.0);
    const bool yes = co_await askFixedConfirm(context, texts);
    if (!yes || !self || m_state.disposed())
        co_return;
    QCoro::Task<std::optional<QString>> change = failureOf(m_inputs.onEmptyTrash());
    const std::optional<QString> failure = co_await std::move(change);
    if (failure)
        qWarning().noquote() << QStringLiteral("[VaultCenter] emptying the trash failed: ") + *failure;
    if (!self || m_state.disposed())
        co_return;
    if (failure) {
        showFeedback(true, S::current().trash_empty_failed() + *failure);
        co_return;
    }
    showFeedback(false, S::current().trash_emptied());
    // The list is read again rather than cleared here, so it shows what the vault really holds
    // after the call.
    co_await loadTrash();
}

// Builds everything anew from the section's present data and keeps nothing in the widgets, so the
// content can be thrown away and rebuilt at any state change.
QWidget *TrashSection::buildTrashContent(const ColorScheme &scheme, QWidget *parent) {
    auto *content = new QWidget(parent);
    content->setObjectName(QStringLiteral("trashSection"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    QPointer<TrashSection> self(this);
    QPointer<QWidget> where(content);

    auto *header = new QHBoxLayout;
    header->setSpacing(4);
    header->addWidget(MaintenanceCenterPanel::buildSectionTitle(S::current().maint_trash(), content));
    header->addStretch(1);
    // Decided by the items alone, so the button also shows during a reload of a list that was not
    // empty.
    if (!m_items.isEmpty()) {
        auto *empty = new QPushButton(MaterialIcons::text(kDeleteForever) + QStringLiteral("  ") + S::current().trash_empty_trash(),
                                      content);
        empty->setObjectName(QStringLiteral("trashEmpty"));
        empty->setFlat(true);
        empty->setCursor(Qt::PointingHandCursor);
        empty->setStyleSheet(QStringLiteral("QPushButton { color: %1; }").arg(StatusColor::danger(scheme, scheme.surface, 3.0).name()));
        connect(empty, &QPushButton::clicked, this, [self, where] {
            if (self)
                runDetachedTask(self->emptyTrash(where), QStringLiteral("[VaultCenter] emptying the trash"));
        });
        header->addWidget(empty);
    }
    QToolButton *refresh = iconButton(kRefresh, S::current().trash_refresh_list(), "trashRefresh", scheme.onSurfaceVariant, content);
    connect(refresh, &QToolButton::clicked, this, [self] {
        if (self)
            runDetachedTask(self->loadTrash(), QStringLiteral("[VaultCenter] reloading the trash"));
    });
    header->addWidget(refresh);
    column->addLayout(header);

    // A null result means there is no feedback line to add.
    if (QWidget *feedback = MaintenanceCenterPanel::buildInlineFeedback(m_state.trashFeedback, scheme, content)) {
        feedback->setObjectName(QStringLiteral("trashFeedback"));
        column->addWidget(feedback);
    }

    // Loading comes first, so during a reload the bar takes the place of the old rows even though
    // m_items still holds them.
    if (m_loading) {
        auto *busy = new QProgressBar(content);
        busy->setObjectName(QStringLiteral("trashLoading"));
        // Equal ends of the range make the bar a busy indicator with no percentage.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setMaximumWidth(160);
        column->addWidget(busy, 0, Qt::AlignHCenter);
    } else if (m_items.isEmpty()) {
        auto *empty = new QWidget(content);
        empty->setObjectName(QStringLiteral("trashIsEmpty"));
        auto *v = new QVBoxLayout(empty);
        v->setContentsMargins(0, 32, 0, 32);
        v->addWidget(glyph(kBin, 48, colorWithOpacity(scheme.onSurface, 0.2), empty), 0, Qt::AlignHCenter);
        auto *text = new QLabel(S::current().trash_is_empty(), empty);
        text->setObjectName(QStringLiteral("trashIsEmptyText"));
        text->setStyleSheet(QStringLiteral("color: %1;").arg(cssColor(scheme.onSurfaceVariant)));
        v->addWidget(text, 0, Qt::AlignHCenter);
        column->addWidget(empty);
    } else {
        // Copied because the column calls the factory later, as rows scroll into view, when the
        // caller's scheme may no longer exist.
        const ColorScheme rowScheme = scheme;
        // The column gets its own copy of the list, so its rows and indices stay consistent when a
        // load replaces m_items. If the section is gone, the factory hands out a blank widget,
        // since the column needs one that is not null.
        column->addWidget(new TrashRowColumn(
            m_items,
            [self, rowScheme](const TrashItem &item, QWidget *parent) {
                return self ? self->buildRow(item, rowScheme, parent) : new QWidget(parent);
            },
            4, trashRowSheet(scheme), content));
    }
    column->addStretch(1);
    return content;
}

// Called for a row when it first nears the visible part. The click handlers copy the item, as the
// reference is only good for this call.
QWidget *TrashSection::buildRow(const TrashItem &item, const ColorScheme &scheme, QWidget *parent) {
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("trashRow"));
    row->setProperty("noteId", item.id);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(8, 4, 4, 4);
    line->setSpacing(4);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new ElidedLabel(titleOf(item), row);
    title->setObjectName(QStringLiteral("trashRowTitle"));
    texts->addWidget(title);
    auto *sub = new QLabel(trash_section::subtitle(item), row);
    sub->setObjectName(QStringLiteral("trashRowSubtitle"));
    sub->setTextFormat(Qt::PlainText);
    sub->setMinimumWidth(40);
    // Ignoring the width hint keeps a long list of tags from widening the row; the subtitle takes
    // what space there is, down to 40 pixels.
    sub->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(sub);
    line->addLayout(texts, 1);

    QPointer<TrashSection> self(this);
    // Preview and delete open a dialog and need the row as its place; restore opens none and does
    // without it.
    QPointer<QWidget> where(row);
    QToolButton *preview = trashRowButton(kEye, S::current().trash_preview(), "trashRowPreview", row);
    connect(preview, &QToolButton::clicked, this, [self, item, where] {
        if (self)
            runDetachedTask(self->previewTrashItem(item, where), QStringLiteral("[VaultCenter] trash preview"));
    });
    line->addWidget(preview);
    QToolButton *restore = trashRowButton(kRestoreFromTrash, S::current().trash_restore(), "trashRowRestore", row);
    connect(restore, &QToolButton::clicked, this, [self, item] {
        if (self)
            runDetachedTask(self->restoreTrashItem(item), QStringLiteral("[VaultCenter] restoring from the trash"));
    });
    line->addWidget(restore);
    auto *remove = new DeleteButton(scheme, row);
    connect(remove, &QToolButton::clicked, this, [self, item, where] {
        if (self)
            runDetachedTask(self->permanentDeleteItem(item, where), QStringLiteral("[VaultCenter] deleting from the trash"));
    });
    line->addWidget(remove);
    return row;
}

} // namespace zd
