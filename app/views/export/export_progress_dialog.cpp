/*
 * Runs one export inside a modal dialog, shows its progress and ends with a result or an error. A
 * builder creates the view, places it in the dialog and queues the start; from then on events
 * replace the single progress state and redraw() derives the whole display from it. With an export
 * context the view also writes the finished files on a worker thread and can ask for cancellation.
 * Without one it only follows a source supplied by the caller. A shared alive flag lets callbacks
 * and coroutines that outlast the view notice that it is gone.
 */
#include "views/export/export_progress_dialog.h"

#include "theme/colors.h"
#include "l10n/localization_scope.h"
#include "theme/status_color.h"
#include "theme/theme.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/material_icons.h"
#include "ui/common/movable_dialog.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <exception>


namespace zd {


namespace {

// These code points lie in Unicode's private use area, so they have a meaning only in the icon
// font. Text that uses them must be set together with MaterialIcons::font, as iconLabel() and
// redraw() do.
constexpr char32_t kHourglass = 0xE88B;
constexpr char32_t kSync = 0xE627;
constexpr char32_t kCheckCircle = 0xF0BE;
constexpr char32_t kCancelIcon = 0xE888;
constexpr char32_t kErrorIcon = 0xF8B6;
constexpr char32_t kWarningIcon = 0xF083;
constexpr char32_t kFolderIcon = 0xE2C7;
constexpr char32_t kFolderOpenIcon = 0xE2C8;

// Holds the replacement opener in a function-local static, created on first use. While it is
// empty, openFolder() goes to the desktop's own handler.
ExportProgressView::FolderOpener &folderOpener() {
    static ExportProgressView::FolderOpener opener;
    return opener;
}

// Derives a full colour scheme from the widget's palette: the highlight colour is the seed and the
// window colour decides between dark and light. A window of #202020 has a lightness of about 0.13,
// below 0.5, and so gets the dark theme.
ColorScheme schemeFor(const QWidget *w) {
    const QPalette palette = w->palette();
    const QColor seed = palette.color(QPalette::Highlight);
    const bool dark = palette.color(QPalette::Window).lightnessF() < 0.5;
    return (dark ? Theme::getDarkTheme(seed) : Theme::getLightTheme(seed)).colorScheme;
}

// The raised container colour is optional in a scheme, so the plain surface stands in when it is
// unset. Status colours are computed against this value, and progressBuilder() paints the dialog
// with it, so both must keep using the same function.
QColor dialogSurface(const ColorScheme &scheme) { return scheme.surfaceContainerHigh.value_or(scheme.surface); }

QLabel *iconLabel(char32_t glyph, int size, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(parent);
    if (MaterialIcons::available()) {
        label->setFont(MaterialIcons::font(size));
        label->setText(MaterialIcons::text(glyph));
    } else {
        label->setText(QStringLiteral("\u25CF")); // the icon font is missing: a dot in its place
    }
    // HexArgb keeps the colour's alpha, which the default name() format would drop.
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb)));
    // The fixed width, 22 px for an 18 px icon, keeps the texts of stacked rows aligned whichever
    // glyph is shown.
    label->setFixedWidth(size + 4);
    return label;
}

// Rethrows the stored exception to find out its type, since an exception_ptr cannot be inspected
// directly. The pointer must not be null; startExport() tests it before calling.
QString errorText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return errorMessage(e);
    } catch (...) {
        return S::current().export_view_unknown_error();
    }
}

QString textsCancel() { return S::current().export_view_cancel(); }

} // namespace

void ExportProgressView::setFolderOpenerForTesting(FolderOpener opener) { folderOpener() = std::move(opener); }

// Builds the sections for all states once; redraw() then only shows, hides and fills them. The
// export does not start here, because the view is not yet placed in a dialog: progressBuilder()
// queues startExport() for that.
ExportProgressView::ExportProgressView(std::optional<ExportContext> context, ExportProgressSource source,
                                       QString outputPath, QWidget *parent)
    : QWidget(parent), m_context(std::move(context)), m_source(std::move(source)), m_outputPath(std::move(outputPath)),
      m_alive(std::make_shared<bool>(true)) {
    setObjectName(QStringLiteral("exportProgressDialog"));
    // The hold is taken as the dialog first appears, so the vault stays open for the run.
    m_hold = AutoLockActivity::instance().acquire(QStringLiteral("export"));

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 16);
    root->setSpacing(14);

    auto *titleRow = new QHBoxLayout;
    m_icon = new QLabel(this);
    m_icon->setObjectName(QStringLiteral("exportProgressIcon"));
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("exportProgressTitle"));
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(22);
    m_title->setFont(titleFont);
    m_title->setWordWrap(true);
    titleRow->addWidget(m_icon);
    titleRow->addWidget(m_title, 1);
    root->addLayout(titleRow);

    // Shared by the preparing and processing states, which differ only in the labels shown and in
    // the bar's range.
    m_processing = new QWidget(this);
    auto *proc = new QVBoxLayout(m_processing);
    proc->setContentsMargins(0, 0, 0, 0);
    m_bar = new QProgressBar(m_processing);
    m_bar->setObjectName(QStringLiteral("exportProgressBar"));
    m_bar->setTextVisible(false);
    proc->addWidget(m_bar);
    auto *counts = new QHBoxLayout;
    m_count = new QLabel(m_processing);
    m_count->setObjectName(QStringLiteral("exportProgressCount"));
    QFont countFont = m_count->font();
    countFont.setPixelSize(16);
    countFont.setWeight(QFont::DemiBold);
    m_count->setFont(countFont);
    m_percent = new QLabel(m_processing);
    m_percent->setObjectName(QStringLiteral("exportProgressPercent"));
    counts->addWidget(m_count);
    counts->addStretch(1);
    counts->addWidget(m_percent);
    proc->addLayout(counts);
    m_noteTitle = new QLabel(m_processing);
    m_noteTitle->setObjectName(QStringLiteral("exportProgressNote"));
    proc->addWidget(m_noteTitle);
    m_step = new QLabel(m_processing);
    m_step->setObjectName(QStringLiteral("exportProgressStep"));
    QFont small = m_step->font();
    small.setPixelSize(12);
    m_step->setFont(small);
    proc->addWidget(m_step);
    root->addWidget(m_processing);

    // One box serves both the cancelled and the failed state, so redraw() has to reset its colours
    // when the state is not an error.
    m_errorBox = new QWidget(this);
    m_errorBox->setObjectName(QStringLiteral("exportErrorBox"));
    auto *err = new QHBoxLayout(m_errorBox);
    m_message = new QLabel(m_errorBox);
    m_message->setObjectName(QStringLiteral("exportProgressMessage"));
    m_message->setWordWrap(true);
    err->addWidget(m_message, 1);
    root->addWidget(m_errorBox);

    // Stays empty until a result arrives. Its layout is kept as a member because
    // rebuildCompleted() clears and refills it for each new result.
    m_completed = new QWidget(this);
    m_completedLayout = new QVBoxLayout(m_completed);
    m_completedLayout->setContentsMargins(0, 0, 0, 0);
    root->addWidget(m_completed);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(textsCancel(), this);
    m_cancel->setObjectName(QStringLiteral("exportCancel"));
    m_cancel->setFlat(true);
    m_openFolder = new QPushButton(S::current().export_view_open_folder(), this);
    m_openFolder->setObjectName(QStringLiteral("exportOpenFolder"));
    m_openFolder->setFlat(true);
    m_done = new QPushButton(S::current().export_view_done(), this);
    m_done->setObjectName(QStringLiteral("exportDone"));
    m_done->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_openFolder);
    buttons->addWidget(m_done);
    root->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &ExportProgressView::cancel);
    connect(m_openFolder, &QPushButton::clicked, this, &ExportProgressView::openFolder);
    // Done only passes the click on. The builder's handler closes the dialog, so the view needs no
    // knowledge of how it is hosted.
    connect(m_done, &QPushButton::clicked, this, &ExportProgressView::doneClicked);
    redraw();
}

// The flag is a shared heap value, so the listener and the coroutines can still read it after the
// view is destroyed. It is cleared first, before the members and the QObject base are torn down.
ExportProgressView::~ExportProgressView() {
    *m_alive = false; // the subscription ends: the run stops at its next event
    releaseAutoLockHold(false);
}

// Starts the run at most once; later calls return at once. A source given by the caller wins,
// otherwise one is made from the context and the export service. The run itself is a detached
// task, so this method returns without waiting for it to end.
void ExportProgressView::startExport() {
    if (m_started)
        return;
    m_started = true;
    ExportProgressSource source = m_source;
    if (!source && m_context) {
        // The context is copied into the closure, so the run does not read the view's member,
        // which may be destroyed before the run ends.
        const ExportContext context = *m_context;
        source = [context](ExportProgressListener listener) { return ExportService::instance().run(context, std::move(listener)); };
    }
    // With neither a source nor a context there is nothing to run. Going through onStreamError()
    // shows the failure and also releases the auto-lock hold.
    if (!source) {
        onStreamError(QStringLiteral("no export to follow"));
        return;
    }
    std::shared_ptr<bool> alive = m_alive;
    QPointer<ExportProgressView> self(this);
    // The return value tells the source whether to go on: false once the view is gone, true after
    // an event was handled. The listener holds no owning reference to the view, so a long run
    // cannot keep the dialog alive.
    ExportProgressListener listener = [alive, self](const ExportProgress &event) {
        if (!*alive || !self)
            return false;
        self->onEvent(event);
        return true;
    };
    // The coroutine lambda has no captures on purpose. Captures live in the closure object, a
    // temporary that is gone after this statement, while parameters are moved or copied into the
    // coroutine frame and stay valid across co_await.
    runDetachedTask(
        [](ExportProgressSource src, ExportProgressListener l, std::shared_ptr<bool> alive,
           QPointer<ExportProgressView> self) -> QCoro::Task<void> {
            std::exception_ptr error;
            try {
                co_await src(std::move(l));
            } catch (...) {
                error = std::current_exception();
            }
            // The failure is logged even when the dialog has closed; only the display update
            // depends on the view still being there.
            if (error) {
                const QString message = errorText(error);
                qWarning().noquote() << QStringLiteral("[Export] progress events failed: ") + message;
                if (*alive && self)
                    self->onStreamError(message);
            }
        }(std::move(source), std::move(listener), alive, self),
        QStringLiteral("[Export] export run"));
}

// Ends the run with an error state. No further event is expected after the source has thrown, so
// the hold is released here.
void ExportProgressView::onStreamError(const QString &message) {
    m_progress = ExportProgressError{message};
    redraw();
    releaseAutoLockHold(true);
}

// Stores the event as the new state and draws it. A completed event is final only for a followed
// run; with a context the files still have to be written, and saveResult() later replaces this
// state with the final one. The result is passed by value there, because the coroutine outlasts
// the event reference.
void ExportProgressView::onEvent(const ExportProgress &event) {
    m_progress = event;
    m_completedDirty = true;
    redraw();
    if (const auto *completed = std::get_if<ExportProgressCompleted>(&event)) {
        if (m_context) {
            runDetachedTask(saveResult(completed->result), QStringLiteral("[Export] saving the export"));
        } else {
            // A followed source may report its own output path, which then replaces the one the
            // dialog was opened with. The redraw above has already built the result rows with the
            // old path, so the dirty flag is set again to have them rebuilt.
            m_actualSavedPath = completed->result.outputPath.value_or(m_outputPath);
            m_completedDirty = true;
            redraw();
            releaseAutoLockHold(true);
        }
    }
}

// Gives the hold back at most once. The member is emptied before the release, so the destructor
// can call this again after a normal end without releasing twice.
void ExportProgressView::releaseAutoLockHold(bool feed) {
    if (!m_hold)
        return;
    const AutoLockActivity::HoldToken hold = std::move(m_hold);
    m_hold.reset();
    AutoLockActivity::instance().release(hold, feed);
}

// Writes the artifacts and turns the outcome into the final state. It needs m_context to be set,
// which onEvent() checks before starting it. The view may be destroyed while the worker runs, so
// members are touched after the await only once the alive flag has been tested.
QCoro::Task<void> ExportProgressView::saveResult(ExportResult result) {
    QPointer<ExportProgressView> self(this);
    std::shared_ptr<bool> alive = m_alive;
    ExportSaveRequest request;
    request.format = m_context->format;
    request.options = m_context->options;
    request.outputPath = m_outputPath;
    request.noteIds = m_context->noteIds;
    m_saving = true;
    redraw();
    std::optional<ExportSaveOutcome> outcome;
    QString failure;
    // A result without artifacts skips the worker and takes a default outcome. It then goes
    // through the same completion path as a written one, so the state, the hold and the signal are
    // handled alike.
    if (!result.artifacts.isEmpty()) {
        // Files are written on a worker; the dialog stays responsive meanwhile.
        auto write = [request, result]() -> std::pair<std::optional<ExportSaveOutcome>, QString> {
            try {
                return {saveExportResult(request, result), QString()};
            } catch (const std::exception &e) {
                return {std::nullopt, errorMessage(e)};
            }
        };
        // The worker function owns copies of the request and the result and never touches the
        // view. It returns a standard exception as text in the second half of the pair, so a
        // failed write comes back here as a value. The coroutine resumes with both halves
        // assigned.
        std::tie(outcome, failure) = co_await QtConcurrent::run(write);
    } else {
        outcome = ExportSaveOutcome{};
    }
    if (!*alive || !self)
        co_return; // the dialog closed meanwhile: the files are written, the display is gone
    m_saving = false;
    if (!failure.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[Export] Save failed: ") + failure;
        m_progress = ExportProgressError{S::current().export_view_save_failed(failure)};
    } else if (outcome) {
        // What could not be written counts against the run: it completes "with issues".
        result.failures << outcome->refusedArtifacts;
        // Resource issues are kept apart from failures because they name a picture, not a whole
        // note, but rebuildCompleted() lists both together.
        result.resourceIssues << outcome->skippedResources;
        m_actualSavedPath = outcome->actualSavedPath;
        m_progress = ExportProgressCompleted{std::move(result)};
        // Without this flag redraw() would keep the rows built before the save, with neither the
        // final path nor the issues just added.
        m_completedDirty = true;
    }
    redraw();
    releaseAutoLockHold(true);
    // Emitted after a successful and after a failed save, once the state is final and the hold is
    // released. It is not emitted when the view was destroyed during the write.
    emit saveFinished();
}

// Only asks the run to stop, through the context's token. The state stays as it is until the run
// sends its next event; meanwhile the button is disabled and shows the cancelling text. A followed
// run has no token here, so the call does nothing.
void ExportProgressView::cancel() {
    if (m_cancelling || !m_context)
        return;
    m_cancelling = true;
    m_context->cancelToken.cancel();
    redraw();
}

// The real path can differ from the requested one and is known only after saving, so the requested
// path is used until then.
QString ExportProgressView::shownPath() const { return m_actualSavedPath.value_or(m_outputPath); }

// A folder export opens the folder itself, a file export the folder that holds the file:
// "/home/a/notes.pdf" opens "/home/a". A path that does not exist is not a directory either, so
// its parent is opened.
void ExportProgressView::openFolder() {
    QString path = shownPath();
    if (!QFileInfo(path).isDir())
        path = QFileInfo(path).absolutePath();
    const QUrl url = QUrl::fromLocalFile(path);
    const bool opened = folderOpener() ? folderOpener()(url) : QDesktopServices::openUrl(url);
    if (!opened)
        qWarning().noquote() << QStringLiteral("[Export] the folder could not be opened: ") + path;
}

// Gives a result only in the completed state. After a cancelled or failed run the dialog closes
// with none, which the caller cannot tell apart from a dialog closed without a result.
std::optional<ExportResult> ExportProgressView::closingResult() const {
    if (const auto *completed = std::get_if<ExportProgressCompleted>(&m_progress))
        return completed->result;
    return std::nullopt;
}

// Picks the title by the type held in the variant. The last branch takes whatever is not named
// above it, so a state type added later would read as a failed export until it gets a branch of
// its own.
QString ExportProgressView::statusTitle() const {
    return std::visit(
        [](const auto &p) -> QString {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, ExportProgressPreparing>)
                return S::current().export_view_preparing();
            else if constexpr (std::is_same_v<T, ExportProgressProcessing>)
                return S::current().export_view_processing();
            else if constexpr (std::is_same_v<T, ExportProgressCompleted>)
                return p.result.hasIssues()
                           ? S::current().export_view_export_completed_with_issues()
                           : S::current().export_view_export_completed();
            else if constexpr (std::is_same_v<T, ExportProgressCancelled>)
                return S::current().export_view_export_canceled();
            else
                return S::current().export_view_export_failed();
        },
        m_progress);
}

// A completed run is coloured as a success even when it has issues; the title and the result rows
// carry that difference. Preparing and processing fall through to the primary colour.
QColor ExportProgressView::statusColor() const {
    const ColorScheme scheme = schemeFor(this);
    const QColor surface = dialogSurface(scheme);
    if (std::holds_alternative<ExportProgressCompleted>(m_progress))
        return StatusColor::success(scheme, surface, 3.0);
    if (std::holds_alternative<ExportProgressCancelled>(m_progress))
        return StatusColor::warning(scheme, surface, 3.0);
    if (std::holds_alternative<ExportProgressError>(m_progress))
        return StatusColor::danger(scheme, surface, 3.0);
    return scheme.primary;
}

void ExportProgressView::rebuildCompleted(const ExportResult &result) {
    // takeAt() only detaches the layout item and leaves its widget alive as a child of
    // m_completed. Both are therefore deleted, the widget first because it is reached through the
    // item.
    while (QLayoutItem *item = m_completedLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const ColorScheme scheme = schemeFor(this);
    const QColor surface = dialogSurface(scheme);
    const auto addRow = [&](char32_t glyph, const QColor &color, const QString &text, const QString &name) {
        auto *row = new QWidget(m_completed);
        row->setObjectName(name);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(iconLabel(glyph, 18, color, row));
        auto *label = new QLabel(text, row);
        label->setObjectName(name + QStringLiteral("Text"));
        h->addWidget(label, 1);
        m_completedLayout->addWidget(row);
    };
    // The success row appears even for a count of zero, while the warning and failure rows appear
    // only when there is something to count.
    addRow(kCheckCircle, StatusColor::success(scheme, surface, 3.0),
           S::current().export_view_notes_exported(result.successCount()),
           QStringLiteral("exportResultSuccess"));
    if (result.hasWarnings())
        addRow(kWarningIcon, StatusColor::warning(scheme, surface, 3.0),
               S::current().export_view_notes_with_warnings(result.warningCount()),
               QStringLiteral("exportResultWarnings"));
    if (result.hasFailures())
        addRow(kErrorIcon, StatusColor::danger(scheme, surface, 3.0),
               S::current().export_view_notes_failed(result.failureCount()),
               QStringLiteral("exportResultFailures"));

    auto *pathBox = new QWidget(m_completed);
    pathBox->setObjectName(QStringLiteral("exportPathBox"));
    auto *pathRow = new QHBoxLayout(pathBox);
    pathRow->addWidget(iconLabel(kFolderIcon, 14, scheme.onSurfaceVariant, pathBox));
    auto *path = new QLabel(pathBox);
    path->setObjectName(QStringLiteral("exportPath"));
    path->setWordWrap(true);
    QFont small = path->font();
    small.setPixelSize(12);
    path->setFont(small);
    // At most two lines: a longer path loses its middle; it may break after each separator.
    const QFontMetrics pathMetrics(small);
    // The text is elided to the width of two lines less six average characters, 42 px at an
    // average of 7 px. That slack is needed because a wrapped line ends at a break point, often
    // before its full width. The zero-width spaces that allow the breaks go in after eliding, so
    // they do not affect the measurement.
    const int lineWidth = kMaxWidth - 100;
    const QString native = QDir::toNativeSeparators(shownPath());
    path->setText(pathMetrics.elidedText(native, Qt::ElideMiddle, 2 * lineWidth - pathMetrics.averageCharWidth() * 6)
                      .replace(QDir::separator(), QString(QDir::separator()) + QChar(0x200B)));
    // The tooltip takes the whole path without the inserted zero-width spaces, so the part lost in
    // the middle can still be read.
    path->setToolTip(native);
    path->setMaximumHeight(pathMetrics.lineSpacing() * 2 + 2);
    pathRow->addWidget(path, 1);
    // A plain child widget does not paint its background by itself; without this the tint set in
    // the palette would not show.
    pathBox->setAutoFillBackground(true);
    QPalette tinted = pathBox->palette();
    QColor tint = scheme.primary;
    tint.setAlphaF(0.08);
    tinted.setColor(QPalette::Window, tint);
    pathBox->setPalette(tinted);
    m_completedLayout->addWidget(pathBox);

    // Failed notes, and pictures that were left out, behind "View Failed Items".
    if (result.hasIssues()) {
        auto *toggle = new QToolButton(m_completed);
        toggle->setObjectName(QStringLiteral("exportViewFailed"));
        toggle->setText(S::current().export_view_view_failed_items());
        toggle->setCheckable(true);
        toggle->setChecked(false);
        toggle->setAutoRaise(true);
        toggle->setToolButtonStyle(Qt::ToolButtonTextOnly);
        auto *list = new QWidget(m_completed);
        list->setObjectName(QStringLiteral("exportFailedList"));
        auto *v = new QVBoxLayout(list);
        v->setContentsMargins(8, 0, 0, 0);
        const QColor errorColor = readableTint(scheme.error, surface, 4.5);
        const auto addFailure = [&](const QString &title, const QString &message) {
            auto *row = new QWidget(list);
            row->setObjectName(QStringLiteral("exportFailedRow"));
            auto *h = new QHBoxLayout(row);
            h->setContentsMargins(0, 0, 0, 0);
            h->addWidget(iconLabel(kErrorIcon, 14, StatusColor::danger(scheme, surface, 3.0), row), 0, Qt::AlignTop);
            auto *texts = new QVBoxLayout;
            auto *t = new QLabel(title, row);
            t->setObjectName(QStringLiteral("exportFailedTitle"));
            auto *m = new QLabel(message, row);
            m->setObjectName(QStringLiteral("exportFailedMessage"));
            m->setWordWrap(true);
            m->setFont(small);
            m->setStyleSheet(QStringLiteral("color: %1;").arg(errorColor.name()));
            texts->addWidget(t);
            texts->addWidget(m);
            h->addLayout(texts, 1);
            v->addWidget(row);
        };
        // Failed notes come first, then skipped resources. A resource row puts the id before the
        // reason: the id "pic1" with the message "not found" reads "pic1: not found".
        for (const ExportFailure &f : result.failures)
            addFailure(f.noteTitle, f.message);
        for (const ExportResourceIssue &issue : result.resourceIssues)
            addFailure(issue.noteTitle, issue.resourceId + QStringLiteral(": ") + issue.message);
        // The list starts hidden to match the unchecked toggle; from then on the toggled signal
        // alone drives it.
        list->setVisible(false);
        connect(toggle, &QToolButton::toggled, list, &QWidget::setVisible);
        m_completedLayout->addWidget(toggle);
        m_completedLayout->addWidget(list);
    }
    // Widgets created under a parent that is already visible are not visible right away, so they
    // are shown here. The failed list is left out, or it would open while its toggle is still
    // unchecked.
    for (QWidget *w : m_completed->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        if (w->objectName() != QLatin1String("exportFailedList"))
            w->show();
}

// Brings every widget in line with the current state and flags, so it can be called after any
// change and in any order of states. Only the result rows are costly to make and are rebuilt on
// demand.
void ExportProgressView::redraw() {
    const QColor color = statusColor();
    char32_t glyph = kHourglass;
    if (std::holds_alternative<ExportProgressProcessing>(m_progress))
        glyph = kSync;
    else if (std::holds_alternative<ExportProgressCompleted>(m_progress))
        glyph = kCheckCircle;
    else if (std::holds_alternative<ExportProgressCancelled>(m_progress))
        glyph = kCancelIcon;
    else if (std::holds_alternative<ExportProgressError>(m_progress))
        glyph = kErrorIcon;
    if (MaterialIcons::available()) {
        m_icon->setFont(MaterialIcons::font(26));
        m_icon->setText(MaterialIcons::text(glyph));
    }
    m_icon->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    m_title->setText(statusTitle());

    const bool preparing = std::holds_alternative<ExportProgressPreparing>(m_progress);
    const auto *processing = std::get_if<ExportProgressProcessing>(&m_progress);
    const auto *completed = std::get_if<ExportProgressCompleted>(&m_progress);
    const bool cancelled = std::holds_alternative<ExportProgressCancelled>(m_progress);
    const auto *error = std::get_if<ExportProgressError>(&m_progress);

    m_processing->setVisible(preparing || processing);
    if (preparing) {
        m_bar->setRange(0, 0); // indeterminate
        m_count->setVisible(false);
        m_percent->setVisible(false);
        m_noteTitle->setVisible(false);
        m_step->setText(S::current().export_view_initializing_export());
        m_step->setVisible(true);
    } else if (processing) {
        const int total = processing->total;
        const int current = processing->index;
        // The bar counts in thousandths to move smoothly, and a range other than 0 to 0 ends the
        // indeterminate mode. For 2 of 3 the value is 667, rounded, while the label below
        // truncates to 66%. A total below 1 gives 0 in both and avoids a division by zero.
        m_bar->setRange(0, 1000);
        m_bar->setValue(total < 1 ? 0 : int(std::lround(std::clamp(double(current) / total, 0.0, 1.0) * 1000)));
        m_count->setText(QStringLiteral("%1 / %2").arg(current).arg(total));
        m_count->setVisible(true);
        const int percent = total < 1 ? 0 : int(double(current) / double(total) * 100.0);
        m_percent->setText(QString::number(percent) + QLatin1Char('%'));
        m_percent->setStyleSheet(QStringLiteral("color: %1;").arg(schemeFor(this).primary.name()));
        m_percent->setVisible(true);
        // The 48 px are the left and right margins of the root layout, 24 each. Eliding keeps a
        // long note title from widening the dialog.
        const QFontMetrics fm(m_noteTitle->font());
        m_noteTitle->setText(fm.elidedText(processing->noteTitle, Qt::ElideRight, kMaxWidth - 48));
        m_noteTitle->setVisible(!processing->noteTitle.isEmpty());
        m_step->setText(processing->step);
        m_step->setVisible(!processing->step.isEmpty());
    }

    m_errorBox->setVisible(cancelled || error);
    if (cancelled)
        m_message->setText(S::current().export_view_export_was_canceled_by_user());
    if (error) {
        // The error colour at 10% is blended into the surface first, and the text colour is then
        // computed against that blend, the background the message really stands on.
        const ColorScheme scheme = schemeFor(this);
        const QColor surface = dialogSurface(scheme);
        QColor tint = scheme.error;
        tint.setAlphaF(0.10);
        const QColor bg = alphaBlend(tint, surface);
        m_message->setText(error->message);
        m_message->setStyleSheet(QStringLiteral("color: %1;").arg(StatusColor::danger(scheme, bg).name()));
        m_errorBox->setAutoFillBackground(true);
        QPalette p = m_errorBox->palette();
        p.setColor(QPalette::Window, bg);
        m_errorBox->setPalette(p);
    } else {
        m_message->setStyleSheet(QString());
        m_errorBox->setAutoFillBackground(false);
    }

    m_completed->setVisible(completed);
    // The rows are rebuilt only after a new result. Other redraws, such as the one at the start of
    // saving, leave them alone and so do not close a failed list the user has opened.
    if (completed && m_completedDirty) {
        m_completedDirty = false;
        rebuildCompleted(completed->result);
    }

    const bool running = preparing || processing;
    m_cancel->setVisible(running && !followMode());
    m_cancel->setEnabled(!m_cancelling);
    m_cancel->setText(m_cancelling ? S::current().export_view_canceling()
                                   : textsCancel());
    // The button needs a run that produced files; a completed run without artifacts has no output
    // to show.
    m_openFolder->setVisible(completed && !completed->result.artifacts.isEmpty());
    if (MaterialIcons::available())
        m_openFolder->setText(MaterialIcons::text(kFolderOpenIcon) + QLatin1Char(' ') +
                              S::current().export_view_open_folder());
    m_done->setVisible(!running);
    m_done->setEnabled(true);

    // The content changed its size: the dialog takes its new size, centred where it opened.
    QPointer<ExportProgressView> self(this);
    // Queued, so the new size is read after the sections have changed and the calls in progress
    // have returned. The first redraw comes from the constructor, when the view is not yet in a
    // dialog and has no route to find.
    QMetaObject::invokeMethod(this, [self] {
        if (!self)
            return;
        DialogRoute *route = DialogRoute::of(self);
        QWidget *body = route ? route->body() : nullptr;
        // Equal minimum and maximum sizes mark a body of fixed size, as set for narrow windows. It
        // already fills the window and must not be resized or centred.
        if (!body || body->minimumSize() == body->maximumSize())
            return;
        // The size is the content's hint, limited to the route's area. A 500 x 300 body in a 1000
        // x 800 route lands at (250, 250).
        const QSize size = body->sizeHint().boundedTo(route->size());
        body->setGeometry(QRect(QPoint((route->width() - size.width()) / 2, (route->height() - size.height()) / 2), size));
    }, Qt::QueuedConnection);
}

namespace {

// Returns a function that creates the view when the dialog asks for its content. It captures
// copies, so it does not depend on the caller's arguments still being there. Exactly one of
// context and source is set by the two show functions, and this decides whether the view saves the
// files or only follows.
DialogBuilder progressBuilder(std::optional<ExportContext> context, ExportProgressSource source, QString outputPath) {
    return [context, source, outputPath](QWidget *parent) -> QWidget * {
        auto *view = new ExportProgressView(context, source, outputPath);
        QObject::connect(view, &ExportProgressView::doneClicked, view, [view] {
            std::optional<ExportResult> result = view->closingResult();
            DialogRoute::pop(view, result ? std::optional<QVariant>(QVariant::fromValue(*result)) : std::nullopt);
        });
        const ColorScheme scheme = schemeFor(parent ? parent : view);
        const QColor surface = dialogSurface(scheme);
        QWidget *body = nullptr;
        if (parent && parent->width() < ExportProgressView::kNarrowWindow) {
            // Narrow windows: the dialog fills the window on the surface colour.
            view->setAutoFillBackground(true);
            QPalette p = view->palette();
            p.setColor(QPalette::Window, surface);
            view->setPalette(p);
            view->setParent(parent);
            view->setFixedSize(parent->size());
            body = view;
        } else {
            FrostedPanelOptions panelOptions;
            panelOptions.borderRadius = 16;
            auto *panel = FrostedPanel::level(FrostStyle::dialog, view, scheme.onSurface, surface, panelOptions, parent);
            panel->setMaximumWidth(ExportProgressView::kMaxWidth);
            // The minimum is the parent's width less 32 px, 668 for a parent of 700, but never
            // more than the maximum set above. Without a parent it is at most 400.
            panel->setMinimumWidth(std::min(ExportProgressView::kMaxWidth, parent ? parent->width() - 32 : 400));
            body = panel;
        }
        // Starting is queued so that the body is returned to the dialog before the first event can
        // redraw it. With the view as context object, Qt drops the call if the view is destroyed
        // first.
        QMetaObject::invokeMethod(view, [view] { view->startExport(); }, Qt::QueuedConnection);
        return body;
    };
}

// Waits until the dialog closes and unpacks its value. A missing value, or one that is not an
// export result, becomes none.
QCoro::Task<std::optional<ExportResult>> showProgress(QWidget *context, DialogBuilder builder) {
    FixedDialogOptions options;
    options.barrierDismissible = false; // a click beside the dialog does nothing
    const std::optional<QVariant> value = co_await showFixedDialog(context, std::move(builder), options);
    if (!value || !value->canConvert<ExportResult>())
        co_return std::nullopt;
    co_return value->value<ExportResult>();
}

} // namespace

// The empty source makes startExport() build one from the context, so the view runs the export,
// can cancel it and saves the files to outputPath.
QCoro::Task<std::optional<ExportResult>> ExportProgressDialog::show(QWidget *context, ExportContext exportContext,
                                                                    QString outputPath) {
    DialogBuilder builder = progressBuilder(std::move(exportContext), ExportProgressSource(), std::move(outputPath));
    co_return co_await showProgress(context, std::move(builder));
}

// Without a context the view neither saves nor cancels: writing the output is left to the source,
// and outputPath is only the path shown when the result names none.
QCoro::Task<std::optional<ExportResult>> ExportProgressDialog::showCustom(QWidget *context,
                                                                          ExportProgressSource progressStream,
                                                                          QString outputPath) {
    DialogBuilder builder = progressBuilder(std::nullopt, std::move(progressStream), std::move(outputPath));
    co_return co_await showProgress(context, std::move(builder));
}

} // namespace zd
