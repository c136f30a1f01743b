/*
 * Shows a running import and then its results, in a view rebuilt from scratch for each event. A
 * sender pushes events into the stream, which remembers the last one and signals it; the view
 * copies it and replaces its children, so whatever must outlast a rebuild (cancel asked, tip
 * running, tip answer) lives in members. A finished event brings the summary and Done in place of
 * the progress bar and Cancel. Opening the dialog replays the stream's last event, since signals
 * sent before the view existed would be lost. The tip's action is awaited in a coroutine that may
 * outlive the view, hence the shared alive flag.
 */
#include "views/import/import_progress_dialog.h"

#include "l10n/app_localizations.h"
#include "import/other_apps/notes/note_import_registry.h"
#include "theme/colors.h"
#include "theme/status_color.h"
#include "theme/theme.h"
#include "ui/common/brand_scaffold.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/date_display.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace zd {

namespace {

// Sets three roles at once, so the same call colours labels (WindowText) and buttons (ButtonText).
void setInk(QWidget *w, const QColor &color) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, color);
    pal.setColor(QPalette::ButtonText, color);
    pal.setColor(QPalette::Text, color);
    w->setPalette(pal);
}

QLabel *iconLabel(char32_t codePoint, const QColor &color, QWidget *parent, const char *name) {
    auto *label = new QLabel(MaterialIcons::text(codePoint), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(MaterialIcons::font(18));
    label->setProperty("codePoint", uint(codePoint));
    setInk(label, color);
    return label;
}

QLabel *mutedLabel(const QString &text, const ColorScheme &s, QWidget *parent, const char *name) {
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPixelSize(12);
    label->setFont(f);
    // A scheme may leave onSurfaceVariant unset; an invalid colour falls back to the ordinary text
    // colour.
    setInk(label, s.onSurfaceVariant.isValid() ? s.onSurfaceVariant : s.onSurface);
    return label;
}

// One summary row: an 18-pixel icon, an 8-pixel gap and the text.
struct ResultRow {
    static QWidget *build(char32_t icon, const QColor &color, const QString &text, const QColor &ink, QWidget *parent,
                          const char *name) {
        auto *row = new QWidget(parent);
        row->setObjectName(QString::fromLatin1(name));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        h->addWidget(iconLabel(icon, color, row, "resultRowIcon"));
        auto *label = new QLabel(text, row);
        label->setObjectName(QStringLiteral("resultRowText"));
        setInk(label, ink);
        h->addWidget(label, 1);
        return row;
    }
};

// Measures with the label's own font, so set the font before calling. Widths under 40 pixels count
// as 40, which leaves room for a few letters.
QString elided(const QLabel *label, const QString &text, int width) {
    return label->fontMetrics().elidedText(text, Qt::ElideRight, std::max(40, width));
}

} // namespace

void ImportProgressStream::send(const ImportProgress &event) {
    if (m_closed)
        return;
    // Stored before the signal goes out, so a slot that reads last() already sees this event.
    // After close() events are dropped and the last one stays readable.
    m_last = event;
    emit progressed(event);
}

void ImportProgressStream::close() {
    if (m_closed)
        return;
    // The flag is set first: a slot that calls close() or send() from the signal finds the stream
    // closed, and `closed` goes out only once.
    m_closed = true;
    emit closed();
}

ImportProgressDialogState::ImportProgressDialogState(std::shared_ptr<ImportProgressStream> stream,
                                                     std::function<void()> onCancel, QWidget *parent)
    : QWidget(parent), m_stream(std::move(stream)), m_onCancel(std::move(onCancel)),
      m_alive(std::make_shared<bool>(true)) {
    setObjectName(QStringLiteral("importProgressDialog"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(20, 18, 20, 16);
    m_column->setSpacing(12);
    // The view is the connection's context, so the connection ends with the view even when the
    // stream lives on with another owner.
    if (m_stream)
        connect(m_stream.get(), &ImportProgressStream::progressed, this,
                [this](const ImportProgress &event) { apply(event); });
    build();
}

// A tip action still waiting holds its own copy of this flag and reads it before touching the view
// again.
ImportProgressDialogState::~ImportProgressDialogState() { *m_alive = false; }

ColorScheme ImportProgressDialogState::scheme() const {
    // Light or dark is read from the widget's own palette on each call, so a rebuild picks up a
    // changed theme.
    const bool dark = palette().color(QPalette::Window).lightnessF() < 0.5;
    return dark ? Theme::getDarkTheme(QColor::fromRgba(kBrandGreen)).colorScheme
                : Theme::getLightTheme(QColor::fromRgba(kBrandGreen)).colorScheme;
}

void ImportProgressDialogState::apply(const ImportProgress &event) {
    // Each event replaces the previous one whole; fields are not merged, so a sender must repeat
    // whatever should stay on show.
    m_event = event;
    build();
}

char32_t ImportProgressDialogState::statusIcon() const {
    if (!m_event.finished)
        return kSyncIcon;
    // An import with failures still counts as finished, but gets the info icon instead of the
    // success one.
    return m_event.failures.isEmpty() ? kSuccessIcon : kInfoIcon;
}

QColor ImportProgressDialogState::statusColor() const {
    const ColorScheme s = scheme();
    if (m_event.finished && m_event.failures.isEmpty())
        return StatusColor::success(s, s.surface, 3.0);
    return s.primary;
}

QString ImportProgressDialogState::titleText() const {
    if (m_event.finished)
        return importTexts()->import_view_import_results();
    return importTexts()->import_view_parsing_and_converting_document();
}

// Empties the column, then adds header, scrolling body and actions again. It can run inside the
// click handler of a button it removes (the tip's), so widgets are hidden at once but deleted
// later, from the event loop; deleting them here would destroy the button while its signal is
// still being delivered.
void ImportProgressDialogState::build() {
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        else if (QLayout *l = item->layout()) {
            // The actions row is a bare layout whose buttons are children of this view. Deleting
            // the layout would leave them behind, so they are taken out and removed one by one.
            while (QLayoutItem *inner = l->takeAt(0)) {
                if (inner->widget()) {
                    inner->widget()->hide();
                    inner->widget()->deleteLater();
                }
                delete inner;
            }
        }
        delete item;
    }
    const ColorScheme s = scheme();
    auto *header = new QWidget(this);
    auto *h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(10);
    QLabel *icon = iconLabel(statusIcon(), statusColor(), header, "importStatusIcon");
    icon->setFont(MaterialIcons::font(24));
    h->addWidget(icon);
    auto *title = new QLabel(titleText(), header);
    title->setObjectName(QStringLiteral("importProgressTitle"));
    QFont tf = title->font();
    tf.setPixelSize(20);
    tf.setWeight(QFont::DemiBold);
    title->setFont(tf);
    setInk(title, s.onSurface);
    h->addWidget(title, 1);
    m_column->addWidget(header);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("importProgressScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    QWidget *body = buildBody();
    scroll->setWidget(body);
    // The scroll area fills its widget's background; the panel's surface shows through instead.
    body->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    // The body shows in full up to 360 pixels and scrolls beyond that: a hint of 200 gives a
    // minimum of 200, a hint of 500 gives 360.
    scroll->setMinimumHeight(std::min(body->sizeHint().height(), 360));
    m_column->addWidget(scroll, 1);
    m_column->addLayout(buildActions());
    // New children of a shown widget show from the event loop: measure after them.
    QTimer::singleShot(0, this, [this] { fitInRoute(); });
}

void ImportProgressDialogState::fitInRoute() {
    // The dialog layer places its body once; a rebuilt view takes the size it now needs.
    DialogRoute *route = DialogRoute::of(this);
    // Nothing to fit outside a route, and a view that fills the screen already has a fixed size.
    if (!route || !route->body() || property("fillsScreen").toBool())
        return;
    QWidget *body = route->body();
    // The inner layout is activated before the one around it, because the outer size hint is made
    // from the inner one.
    if (layout())
        layout()->activate();
    if (body != this && body->layout())
        body->layout()->activate();
    // The hint is raised to the minimum, then capped by the route, and the result is centred: 500
    // × 300 in a route of 1000 × 700 lands at (250, 200).
    const QSize size = body->sizeHint().expandedTo(body->minimumSizeHint()).boundedTo(route->size());
    body->setGeometry(QRect(QPoint((route->width() - size.width()) / 2, (route->height() - size.height()) / 2), size));
}

QWidget *ImportProgressDialogState::buildBody() {
    const ColorScheme s = scheme();
    // Created without a parent; the scroll area takes ownership in setWidget().
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("importProgressBody"));
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(8);
    // Room for elided text. The view's width is raised to at least 200 before the cap, since it
    // may not be laid out yet: 400 leaves 352 and 100 leaves 152, given a cap above both.
    const int width = std::min(kMaxWidth, std::max(200, this->width())) - 48;
    if (!m_event.finished) {
        auto *bar = new QProgressBar(body);
        bar->setObjectName(QStringLiteral("importProgressBar"));
        bar->setTextVisible(false);
        bar->setFixedHeight(4);
        if (m_event.total < 1) {
            bar->setRange(0, 0); // indeterminate
        } else {
            bar->setRange(0, m_event.total);
            // QProgressBar ignores a value outside its range, so 12 of 10 is clamped to a full
            // bar; the counter below still prints the raw numbers.
            bar->setValue(std::clamp(m_event.done, 0, m_event.total));
        }
        v->addWidget(bar);
        auto *counter = new QLabel(QString::number(m_event.done) + QStringLiteral(" / ") + QString::number(m_event.total), body);
        counter->setObjectName(QStringLiteral("importProgressCounter"));
        QFont cf = counter->font();
        cf.setWeight(QFont::DemiBold);
        counter->setFont(cf);
        setInk(counter, s.onSurface);
        v->addWidget(counter);
        if (!m_event.currentTitle.isEmpty()) {
            auto *current = new QLabel(body);
            current->setObjectName(QStringLiteral("importCurrentTitle"));
            // The label is created empty because eliding needs its font metrics; the tooltip keeps
            // the full title.
            current->setText(elided(current, m_event.currentTitle, width));
            current->setToolTip(m_event.currentTitle);
            setInk(current, s.onSurface);
            v->addWidget(current);
        }
        if (!m_event.detail.isEmpty())
            v->addWidget(mutedLabel(m_event.detail, s, body, "importDetail"));
        return body;
    }
    if (!m_event.detail.isEmpty())
        v->addWidget(mutedLabel(m_event.detail, s, body, "importDetail"));
    const int count = int(m_event.imported.size());
    const QString imported = importTexts()->import_view_imported_count(count);
    v->addWidget(ResultRow::build(kSuccessIcon, StatusColor::success(s, s.surface, 3.0), imported, s.onSurface, body,
                                  "importImportedRow"));
    if (!m_event.failures.isEmpty()) {
        const int failed = int(m_event.failures.size());
        const QString failedText = importTexts()->import_view_failed_count(failed);
        v->addWidget(ResultRow::build(kErrorIcon, s.error, failedText, s.onSurface, body, "importFailedRow"));
        auto *box = new QFrame(body);
        box->setObjectName(QStringLiteral("importSkippedBox"));
        QColor tint = s.errorContainer.isValid() ? s.errorContainer : s.error;
        tint.setAlphaF(0.3);
        // The selector names the box, so the background and radius do not spread to the labels
        // inside, which are frames too. The HexArgb form carries the 0.3 alpha.
        box->setStyleSheet(QStringLiteral("QFrame#importSkippedBox { background: %1; border-radius: 10px; }")
                               .arg(tint.name(QColor::HexArgb)));
        auto *bv = new QVBoxLayout(box);
        bv->setContentsMargins(12, 10, 12, 10);
        bv->setSpacing(6);
        auto *heading = new QLabel(importTexts()->import_view_skipped_files(), box);
        heading->setObjectName(QStringLiteral("importSkippedHeading"));
        QFont hf = heading->font();
        hf.setWeight(QFont::DemiBold);
        heading->setFont(hf);
        setInk(heading, s.onSurface);
        bv->addWidget(heading);
        for (const ImportFailure &failure : m_event.failures) {
            auto *name = new QLabel(box);
            name->setObjectName(QStringLiteral("importFailureName"));
            name->setFont(hf);
            // The 24 are the box's left and right margins of 12 each, so a width of 352 leaves 328
            // for the name.
            name->setText(elided(name, failure.name, width - 24));
            name->setToolTip(failure.name);
            setInk(name, s.onSurface);
            bv->addWidget(name);
            bv->addWidget(mutedLabel(failure.reason, s, box, "importFailureReason"));
        }
        v->addWidget(box);
    }
    if (m_event.tip)
        v->addWidget(buildTip(*m_event.tip));
    v->addStretch(1);
    return body;
}

// Before an answer the tip shows its message and a button; once m_tipAnswer is set, the answer
// takes the message's place and the button is gone, also in later rebuilds.
QWidget *ImportProgressDialogState::buildTip(const ImportResultTip &tip) {
    const ColorScheme s = scheme();
    const QColor muted = s.onSurfaceVariant.isValid() ? s.onSurfaceVariant : s.onSurface;
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("importTip"));
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 4, 0, 0);
    v->setSpacing(4);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(iconLabel(kInfoIcon, muted, box, "importTipIcon"), 0, Qt::AlignTop);
    row->addWidget(mutedLabel(m_tipAnswer ? *m_tipAnswer : tip.message, s, box, "importTipMessage"), 1);
    v->addLayout(row);
    if (!m_tipAnswer) {
        auto *button = new QPushButton(MaterialIcons::text(kDownloadIcon) + QStringLiteral("  ") + tip.actionLabel, box);
        button->setObjectName(QStringLiteral("importTipButton"));
        button->setFlat(true);
        button->setAutoDefault(false);
        button->setEnabled(!m_tipRunning);
        button->setAccessibleName(tip.actionLabel);
        auto *indent = new QHBoxLayout;
        indent->setContentsMargins(18, 0, 0, 0);
        indent->addWidget(button);
        indent->addStretch(1);
        v->addLayout(indent);
        // The tip is captured by value: the parameter refers into m_event, which the next event
        // overwrites while the button may still be there.
        connect(button, &QPushButton::clicked, this, [this, button, tip] {
            if (m_tipRunning)
                return;
            std::optional<QRect> rect;
            // Taken in global coordinates before runTip(), whose first rebuild hides this button.
            if (button->isVisible() && button->width() > 0)
                rect = QRect(button->mapToGlobal(QPoint(0, 0)), button->size());
            runTip(tip, rect);
        });
    }
    return box;
}

// Takes the tip and rectangle by value, so they live in the coroutine's frame; the button and the
// lambda that started it are deleted by the rebuild below. That rebuild also shows the new button
// disabled while the action runs.
QCoro::Task<void> ImportProgressDialogState::runTip(ImportResultTip tip, std::optional<QRect> rect) {
    m_tipRunning = true;
    build();
    // A copy of the pointer, not of the flag: it stays readable after the view is gone.
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<QString> answer;
    try {
        QCoro::Task<std::optional<QString>> acting = tip.action(rect);
        answer = co_await acting;
    } catch (const std::exception &e) {
        // The button stays disabled; Done still closes the dialog.
        qWarning().noquote() << "[ImportProgress] tip action failed:" << e.what();
        co_return;
    }
    // Must come before any member is used, since the dialog can be closed and destroyed during the
    // wait.
    if (!*alive)
        co_return;
    m_tipRunning = false;
    // Without an answer the message stays and the rebuild enables the button again, so the action
    // can be repeated.
    if (answer)
        m_tipAnswer = *answer;
    build();
}

// Finished gives Done, running and cancellable gives Cancel, anything else an empty row. The
// buttons belong to the view, the row to the layout it is added to.
QHBoxLayout *ImportProgressDialogState::buildActions() {
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    if (m_event.finished) {
        auto *done = new QPushButton(importTexts()->import_view_done(), this);
        done->setObjectName(QStringLiteral("importDoneButton"));
        done->setDefault(true);
        const ColorScheme s = scheme();
        done->setStyleSheet(QStringLiteral("QPushButton#importDoneButton { background: %1; color: %2; border: none; "
                                           "border-radius: 18px; padding: 8px 22px; }")
                                .arg(s.primary.name(), s.onPrimary.name()));
        connect(done, &QPushButton::clicked, this, [this] {
            // Listeners hear of the click before the route is popped with the result true.
            emit doneClicked();
            DialogRoute::pop(this, QVariant(true));
        });
        row->addWidget(done);
    } else if (m_event.cancellable) {
        auto *cancel = new QPushButton(importTexts()->import_view_cancel(), this);
        cancel->setObjectName(QStringLiteral("importCancelButton"));
        cancel->setFlat(true);
        cancel->setAutoDefault(false);
        cancel->setEnabled(!m_cancelRequested);
        connect(cancel, &QPushButton::clicked, this, [this, cancel] {
            if (m_cancelRequested)
                return;
            // Set before the callback, which may send an event and so rebuild the view: the new
            // Cancel then comes up disabled and the callback runs once at most. The dialog stays
            // open until a finished event brings Done.
            m_cancelRequested = true;
            cancel->setEnabled(false);
            if (m_onCancel)
                m_onCancel();
        });
        row->addWidget(cancel);
    }
    return row;
}

ImportProgressDialogState *ImportProgressDialog::createState(std::shared_ptr<ImportProgressStream> stream,
                                                             std::function<void()> onCancel, QWidget *parent) {
    return new ImportProgressDialogState(std::move(stream), std::move(onCancel), parent);
}

// Finds the view in the window of `context` whose route is still open. A view whose route has
// closed may linger as a child until it is deleted, so it is skipped; null if none is left.
ImportProgressDialogState *ImportProgressDialog::openState(const QWidget *context) {
    if (!context)
        return nullptr;
    const QWidget *window = context->window();
    const auto states = window->findChildren<ImportProgressDialogState *>();
    for (ImportProgressDialogState *state : states) {
        DialogRoute *route = DialogRoute::of(state);
        if (route && !route->closed())
            return state;
    }
    return nullptr;
}

QCoro::Task<void> ImportProgressDialog::show(QWidget *context, std::function<void()> onCancel,
                                             std::shared_ptr<ImportProgressStream> stream) {
    const int windowWidth = context ? context->window()->width() : 0;
    // The builder keeps its own copies of the stream pointer, the callback and the width, so it
    // does not depend on this function's parameters. Without a context the width is 0.
    DialogBuilder builder = [stream, onCancel, windowWidth](QWidget *parent) -> QWidget * {
        auto *state = ImportProgressDialog::createState(stream, onCancel);
        // An import may have reported before the dialog opened; without this the view would show
        // an empty start until the next event.
        if (stream && stream->last())
            state->apply(*stream->last());
        const bool dark = parent && parent->palette().color(QPalette::Window).lightnessF() < 0.5;
        const ColorScheme s = dark ? Theme::getDarkTheme(QColor::fromRgba(kBrandGreen)).colorScheme
                                     : Theme::getLightTheme(QColor::fromRgba(kBrandGreen)).colorScheme;
        if (windowWidth < ImportProgressDialogState::kNarrowWidth) {
            // Narrow windows: the dialog is the whole screen on the surface colour.
            state->setParent(parent);
            state->setAutoFillBackground(true);
            QPalette pal = state->palette();
            pal.setColor(QPalette::Window, s.surface);
            state->setPalette(pal);
            // Read by fitInRoute(), which would otherwise resize this view to its content.
            state->setProperty("fillsScreen", true);
            if (parent)
                state->setFixedSize(parent->size());
            return state;
        }
        state->setMaximumWidth(ImportProgressDialogState::kMaxWidth);
        state->setMinimumWidth(320);
        state->setProperty("fillsScreen", false);
        FrostedPanelOptions options;
        options.borderRadius = 20;
        auto *panel = FrostedPanel::level(FrostStyle::dialog, state, s.onSurface, s.surface, options, parent);
        panel->setMaximumWidth(ImportProgressDialogState::kMaxWidth);
        return panel;
    };
    FixedDialogOptions options;
    // A click beside the dialog must not close it; the import would go on with nothing showing it.
    options.barrierDismissible = false;
    QCoro::Task<std::optional<QVariant>> showing = showFixedDialog(context, std::move(builder), options);
    // Resumes when the dialog has closed; its result is not passed on.
    co_await showing;
}

} // namespace zd
