// What the editor child window shows: the loading, error or editor view, the note's pane
// with the hooks that reach the main window, theme and language, dropped files.
#include "main/editor_window/editor_child_window.h"

#include "core/channel/distribution_channel.h"
#include "core/commands/fixed_key_sets.h"
#include "core/overlay/app_toast.h"
#include "core/tags/tag_service.h"
#include "l10n/localization_scope.h"
#include "models/note/note_tag_resolver.h"
#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "services/vault/attachment_ids.h"
#include "core/tags/tag_service.h"
#include "services/vault/encrypted_repo.h"
#include "services/files/image_transcode_service.h"
#include "theme/theme.h"
#include "ui/common/app_toast_host.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/links/link_opener.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Puts the window together once and from then on steers it by state: one stacked widget holds the
// three pages, and buildBody picks one from m_isLoading, then m_loadError, then the loaded note.
// The editor pane is created when a note is first shown and kept, with later notes switched into
// it. Changed settings come back in through applyTheme, which redoes palette, language and editor
// area. Work that needs the vault leaves as JSON requests over m_link. The pane's hooks and
// openLink test a weak pointer to m_alive before touching the window, since they may run when it
// is gone.
QString viewTagged(const QString &line) { return QStringLiteral("[EditorWindow] ") + line; }

// Pairs a key with a member function instead of a finished string, so text() can call it on the
// translations of the language set at that moment.
struct Texts {
    const char *key;
    QString (AppLocalizations::*text)() const;
};

// French shows English except where it has its own word.
constexpr Texts kTexts[] = {
    {"editor", &AppLocalizations::editor_window_title},
    {"loadFailed", &AppLocalizations::editor_window_load_failed},
    {"retry", &AppLocalizations::editor_window_retry},
    {"reload", &AppLocalizations::editor_window_reload},
    {"reloadFailed", &AppLocalizations::editor_window_reload_failed},
    {"embedded", &AppLocalizations::editor_window_embedded_not_shown},
};

// The translations of `chosen`, or of the system's language when none is chosen; English for
// a language the app has none for.
std::unique_ptr<AppLocalizations> textsFor(const std::optional<QLocale> &chosen) {
    const QLocale locale = chosen ? *chosen : QLocale::system();
    return localizationsOrEnglish(locale);
}

} // namespace

// Surrounding spaces are trimmed first, so " de " counts as "de". Blank and "system" both give
// none, which textsFor turns into the system's language.
std::optional<QLocale> EditorWindow::resolveLocale() const {
    const QString code = m_settings.locale.trimmed();
    if (code.isEmpty() || code == QLatin1String("system"))
        return std::nullopt;
    // "zh_CN": language and country; "de": the language alone.
    return QLocale(code);
}

// Builds the translations afresh on each call, so the answer follows a changed language setting
// without a cache to reset. The temporary lives until the end of the return statement, long enough
// for the member call, and the string is returned by value.
QString EditorWindow::text(const char *key) const {
    for (const Texts &t : kTexts)
        if (qstrcmp(t.key, key) == 0)
            return ((*textsFor(resolveLocale())).*t.text)();
    // A key missing from kTexts comes back as its own name, so it shows up on screen instead of
    // leaving an empty label.
    return QString::fromLatin1(key);
}

QString EditorWindow::reloadPromptText(const QString &title) const { return textsFor(resolveLocale())->editor_window_reload_prompt(title); }

// Runs in build() and again on each applyTheme(). The scope is created once as a child of the
// window and reloaded after that, so repeated calls don't pile up scopes.
void EditorWindow::applyLanguage() {
    if (!m_localization)
        m_localization = new LocalizationScope(this);
    // The language the main window shows: the distribution's own, else the setting's.
    std::optional<RequestedLocale> requested = requestedLocaleFromSetting(m_settings.locale);
    if (const auto &locked = kChannelConfig().lockedLocale)
        requested = requestedLocaleOf(*locked);
    m_localization->resolveAndLoad(requested);
    S::init(this);
}

// Meant to run once, as it creates the window's layout and widgets. buildBody() has to stay last
// because it uses m_stack, m_errorText and m_editorArea without checking them.
void EditorWindow::build() {
    applyLanguage();
    setWindowTitle(text("editor"));
    resize(900, 700);
    auto *content = new QWidget();
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Sits above the stack and not inside a page, so a save problem stays readable whichever page
    // is showing. While hidden it takes no room in the column.
    m_problemBanner = new QLabel(content);
    m_problemBanner->setObjectName(QStringLiteral("editorWindowSaveProblem"));
    m_problemBanner->setWordWrap(true);
    m_problemBanner->setContentsMargins(12, 8, 12, 8);
    m_problemBanner->setStyleSheet(QStringLiteral("background:#B3261E;color:white;"));
    m_problemBanner->hide();
    column->addWidget(m_problemBanner);

    m_stack = new QStackedWidget(content);
    column->addWidget(m_stack, 1);

    m_loadingView = new QWidget(m_stack);
    auto *loading = new QVBoxLayout(m_loadingView);
    auto *progress = new QProgressBar(m_loadingView);
    // An equal minimum and maximum of 0 makes Qt show a busy indicator with no percentage, as the
    // load reports no progress.
    progress->setRange(0, 0);
    progress->setMaximumWidth(200);
    loading->addStretch();
    loading->addWidget(progress, 0, Qt::AlignCenter);
    loading->addStretch();
    m_stack->addWidget(m_loadingView);

    m_errorView = new QWidget(m_stack);
    m_errorView->setObjectName(QStringLiteral("editorWindowError"));
    auto *error = new QVBoxLayout(m_errorView);
    auto *icon = new QLabel(m_errorView);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(64, 64));
    auto *title = new QLabel(text("loadFailed"), m_errorView);
    // applyTheme() finds this label again by its object name to retranslate it, so the name must
    // be the same in both places.
    title->setObjectName(QStringLiteral("editorWindowErrorTitle"));
    QFont big = title->font();
    big.setPointSizeF(18);
    title->setFont(big);
    m_errorText = new QLabel(m_errorView);
    m_errorText->setObjectName(QStringLiteral("editorWindowErrorText"));
    m_errorText->setWordWrap(true);
    m_errorText->setStyleSheet(QStringLiteral("color:grey;font-size:14pt;"));
    m_retry = new QPushButton(text("retry"), m_errorView);
    m_retry->setObjectName(QStringLiteral("editorWindowRetry"));
    connect(m_retry, &QPushButton::clicked, this, [this] {
        runDetachedTask(loadInitialNote(), viewTagged(QStringLiteral("Retry")));
    });
    error->addStretch();
    // The casts give the braced list one element type; QLabel and QPushButton pointers mixed would
    // not let the loop deduce it.
    for (QWidget *w : {static_cast<QWidget *>(icon), static_cast<QWidget *>(title), static_cast<QWidget *>(m_errorText),
                       static_cast<QWidget *>(m_retry)})
        error->addWidget(w, 0, Qt::AlignCenter);
    error->addStretch();
    m_stack->addWidget(m_errorView);

    m_editorArea = new QWidget(m_stack);
    m_editorArea->setObjectName(QStringLiteral("editorWindowArea"));
    // Without this a plain child widget would not paint the paper colour that buildEditorArea()
    // puts in its palette.
    m_editorArea->setAutoFillBackground(true);
    auto *area = new QVBoxLayout(m_editorArea);
    area->setContentsMargins(0, 0, 0, 0);
    m_emptyState = new QLabel(m_editorArea);
    m_emptyState->setAlignment(Qt::AlignCenter);
    area->addWidget(m_emptyState);
    m_stack->addWidget(m_editorArea);

    // The toast host wraps the whole content, banner included, which is why the window's outer
    // layout holds the host and not the content widget.
    m_toastHost = new AppToastHost(content, nullptr, nullptr, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_toastHost);

    // The window's fixed key sets: F11, Control+Shift+F and Meta+Shift+F toggle focus mode
    // once the editor left the press unused.
    FixedKeyLayer::Actions keys;
    keys[ShortcutIntent::toggleFocusMode] = [self = QPointer<EditorWindow>(this)] {
        if (self)
            self->toggleFocusMode();
    };
    installEventFilter(new FixedKeyLayer(std::move(keys), nullptr, this));
    buildBody();
}

// Loading is tested before the error, so a retry shows the progress page even while the text of
// the previous failure is still set. m_isLoading starts as true, which makes progress the first
// page shown.
void EditorWindow::buildBody() {
    if (m_isLoading) {
        m_stack->setCurrentWidget(m_loadingView);
        return;
    }
    if (m_loadError) {
        m_errorText->setText(*m_loadError);
        m_stack->setCurrentWidget(m_errorView);
        return;
    }
    buildEditorArea();
    m_stack->setCurrentWidget(m_editorArea);
}

// Can be called repeatedly: buildBody() and applyTheme() both come here. The paper colour is set
// before the early returns so that it is renewed even when the pane already exists.
void EditorWindow::buildEditorArea() {
    QPalette paper = m_editorArea->palette();
    paper.setColor(QPalette::Window, QColor(m_settings.editorPaperColorHex));
    m_editorArea->setPalette(paper);
    if (!m_loadedNote) {
        m_emptyState->setText(text("editor"));
        m_emptyState->show();
        return;
    }
    m_emptyState->hide();
    setWindowTitle(m_loadedNote->title().isEmpty() ? text("editor") : m_loadedNote->title());
    if (m_pane) {
        // Compares the entry objects, not their content. A theme change with the same entry leaves
        // the pane alone, while a different entry object is switched in.
        if (m_pane->entry() != m_loadedNote)
            m_pane->switchNote(m_loadedNote);
        return;
    }
    EditorPaneInputs inputs;
    inputs.settings = m_settings;
    inputs.childWindow = true;
    // A child window's process opens no vault store of its own: the pane gets the vault its
    // services name, none when they name none.
    inputs.vault = m_services.vault;
    // The hooks below hold a weak copy, which expires with the window at the latest. They capture
    // the raw window pointer too, so each hook that uses it must test this first.
    std::weak_ptr<bool> alive = m_alive;
    inputs.onChanged = [this, alive] {
        if (alive.expired() || !m_loadedNote)
            return;
        if (!m_loadedNote->dirty())
            m_loadedNote->setDirty(true);
        // The rich editor's Markdown export put an edited body into a note kept as Markdown
        // text: it goes to the note's file (the save manager waits for a pause).
        if (m_loadedNote->bodyEdited() && !m_loadedNote->file().endsWith(QLatin1String(".md.enc")))
            runDetachedTask(saveEditedMarkdownBody(), viewTagged(QStringLiteral("writing the note's Markdown")));
    };
    // A manual save that worked stays silent here; a failure alone raises a toast.
    inputs.onManualSaveDone = [alive](bool ok, const QString &message) {
        if (!ok && !alive.expired())
            AppToast::instance().show(message);
    };
    // The pane's draft copies need the vault's note keys, which only the main window holds;
    // the stored document goes through the main window and its failures show in the banner.
    inputs.onSaveError = [](const QString &message) {
        qWarning().noquote() << viewTagged(QStringLiteral("draft copy not kept in this window: ") + message);
    };
    // openLink() takes its string by value, so the task keeps its own copy after this hook returns
    // and the reference is no longer valid.
    inputs.onOpenLink = [this, alive](const QString &link) {
        if (!alive.expired())
            runDetachedTask(openLink(link), viewTagged(QStringLiteral("opening a link")));
    };
    inputs.onRenameNote = [this, alive](const QString &previous, const QString &next) {
        if (!alive.expired())
            onTitleChanged(previous, next);
    };
    // A child window never writes the settings: a change made in the pane holds here only.
    inputs.onSettingsChanged = [this, alive](const AppSettings &changed) {
        // Keeping the change in m_settings lets later calls of buildEditorArea(), text() and
        // applyTheme() use it.
        if (!alive.expired())
            m_settings = changed;
    };
    // This window has no vault: the note's images and attachments come from the main window
    // and go there.
    inputs.attachments.read = [this, alive](QString noteId, QString resourceId) -> QCoro::Task<QByteArray> {
        // Throwing keeps a closing window apart from an empty attachment. The lambda is no
        // coroutine itself: it raises at the call and otherwise hands on the member's task. Adding
        // co_await here would make its captures depend on the lambda object outliving the wait.
        if (alive.expired())
            throw StateError(QStringLiteral("the editor window is closing"));
        return readAttachmentThroughMain(std::move(noteId), std::move(resourceId));
    };
    inputs.attachments.import = [this, alive](QString noteId, QByteArray bytes, QString fileName) -> QCoro::Task<QString> {
        if (alive.expired())
            throw StateError(QStringLiteral("the editor window is closing"));
        return storeAttachmentThroughMain(std::move(noteId), std::move(bytes), std::move(fileName));
    };
    NoteDrafts &drafts = m_services.drafts ? *m_services.drafts : NoteDrafts::instance();
    m_pane = new EditorPane(m_loadedNote, std::move(inputs), m_notes, drafts, m_editorArea);
    // Resets the pointer when the pane is destroyed by someone else, so dropFiles() sees there is
    // none and buildEditorArea() can create a new one.
    connect(m_pane, &QObject::destroyed, this, [this] { m_pane = nullptr; });
    m_editorArea->layout()->addWidget(m_pane);
    // The note reports other changes as well, so the listener keeps the last tag list and
    // compares. With "a" stored, adding "b" sends one message and stores "a", "b"; a following
    // text edit finds the lists equal and sends nothing.
    QStringList tagsNow = m_loadedNote->tags(unloadedTagResolver());
    m_loadedNote->onChanged(this, [this, tagsNow]() mutable {
        if (!m_loadedNote || m_loadedNote->tags(unloadedTagResolver()) == tagsNow)
            return;
        tagsNow = m_loadedNote->tags(unloadedTagResolver());
        onTagsChanged();
    });
}

void EditorWindow::applyTheme() {
    const std::optional<QColor> paperColour = QColor(m_settings.editorPaperColorHex).isValid()
                                                  ? std::optional<QColor>(QColor(m_settings.editorPaperColorHex))
                                                  : std::nullopt;
    const std::optional<QColor> tint = ThemeModePref::tintPaper(m_themeModePref, paperColour, m_followEditorTint);
    // A lightness of exactly 0.5 counts as light. The tint is passed on only to the theme of its
    // own kind: a tint of lightness 0.9 is dropped when the dark theme is chosen, so a dark window
    // never gets a light tint.
    const bool tintIsLight = tint && tint->lightnessF() >= 0.5;
    const ThemeMode mode = ThemeModePref::effective(m_themeModePref, paperColour);
    const bool dark = mode == ThemeMode::dark ||
                      (mode == ThemeMode::system && palette().color(QPalette::Window).lightnessF() < 0.5);
    const ThemeData theme = dark ? Theme::getDarkTheme(m_seedColor, tint && !tintIsLight ? tint : std::nullopt)
                                   : Theme::getLightTheme(m_seedColor, tintIsLight ? tint : std::nullopt);
    setPalette(theme.palette());
    // The language comes before buildEditorArea(), so a pane created there starts with the
    // translations of the current setting.
    applyLanguage();
    // Matches the order in buildBody(): while loading or after a failed load the editor page is
    // not the one to show, so no pane or title is set up for it.
    if (!m_isLoading && !m_loadError)
        buildEditorArea();
    // The language may have changed with the settings.
    if (m_retry)
        m_retry->setText(text("retry"));
    if (auto *title = findChild<QLabel *>(QStringLiteral("editorWindowErrorTitle")))
        title->setText(text("loadFailed"));
    // With a note loaded the title bar belongs to the note and buildEditorArea() has set it; only
    // the general title needs translating again.
    if (!m_loadedNote)
        setWindowTitle(text("editor"));
}

// An empty text hides the banner, so clearing a problem and showing one use the same call. Before
// build() there is no banner and the call does nothing.
void EditorWindow::setSaveProblem(const QString &problem) {
    if (!m_problemBanner)
        return;
    m_problemBanner->setText(problem);
    m_problemBanner->setVisible(!problem.isEmpty());
}

// m_focusMode decides the direction, not the window's actual state, so other code that changes
// full screen has to keep the flag in step.
void EditorWindow::toggleFocusMode() {
    m_focusMode = !m_focusMode;
    if (m_focusMode)
        showFullScreen();
    else
        showNormal();
}

// The note and the title bar change at once, without waiting for the main window. If the call to
// window 0 fails, that is logged and the new title stays here.
void EditorWindow::onTitleChanged(const QString &oldTitle, const QString &newTitle) {
    if (!m_loadedNote)
        return;
    m_loadedNote->setTitle(newTitle);
    setWindowTitle(newTitle);
    Json args = Json::object();
    args["note_id"] = toStd(m_noteId);
    args["old_title"] = toStd(oldTitle);
    args["new_title"] = toStd(newTitle);
    // The link and arguments are parameters, not captures, because the lambda object is gone after
    // this statement while the coroutine may still be waiting. Parameters live in the coroutine's
    // own frame. The window is not touched after the wait, but the link is held by reference and
    // must outlive the call.
    [](EditorWindowLink &link, SharedJson a) -> QCoro::Task<void> {
        try {
            co_await link.callWindow(0, QStringLiteral("update_note_title"), std::move(a), 15'000);
        } catch (const std::exception &e) {
            qWarning().noquote() << viewTagged(QStringLiteral("update_note_title IPC failed: ") + errorMessage(e));
        }
    }(m_link, SharedJson(std::move(args)));
}

// Sends the complete tag list, not the difference, so the receiver needs no earlier state.
// Starting from Json::array() makes a note without tags send an empty list and not null.
void EditorWindow::onTagsChanged() {
    if (!m_loadedNote)
        return;
    Json args = Json::object();
    args["note_id"] = toStd(m_noteId);
    Json tags = Json::array();
    for (const QString &t : m_loadedNote->tags(unloadedTagResolver()))
        tags.push_back(toStd(t));
    args["tags"] = std::move(tags);
    // Started without waiting, with its data passed as parameters for the same reason as in
    // onTitleChanged(). An error ends in the log and leaves the note's tags as they are here.
    [](EditorWindowLink &link, SharedJson a) -> QCoro::Task<void> {
        try {
            co_await link.callWindow(0, QStringLiteral("update_note_tags"), std::move(a), 15'000);
        } catch (const std::exception &e) {
            qWarning().noquote() << viewTagged(QStringLiteral("update_note_tags IPC failed: ") + errorMessage(e));
        }
    }(m_link, SharedJson(std::move(args)));
}

// Sorts links into two routes. "Shopping list" has no scheme and is looked up as a note title;
// "#part", a "mailto:" link or anything containing "://" goes to the main window as open_link,
// with an extra question first for attachments.
QCoro::Task<void> EditorWindow::openLink(QString link) {
    // Taken before the first wait, since the window can be destroyed during one. After a wait it
    // must be tested before any member is used.
    const std::weak_ptr<bool> alive = m_alive;
    // A wiki link names a note by its title: the main window opens it, and this window hands
    // its own note back there.
    const bool addressed = link.contains(QLatin1String("://")) || link.startsWith(QLatin1String("mailto:")) ||
                           link.startsWith(QLatin1Char('#'));
    if (!addressed) {
        std::optional<QString> target;
        // A failed request is logged and leaves the target empty, so it ends in the same "no such
        // note" toast as a title that is not found.
        try {
            Json args = Json::object();
            args["title"] = toStd(link);
            const SharedJson id = co_await m_link.requestMain(QStringLiteral("resolve_note_id"), SharedJson(std::move(args)));
            if (id.get().is_string() && !id.get().get<std::string>().empty())
                target = fromStd(id.get().get<std::string>());
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[IPC] resolveNoteId failed: ") + errorMessage(e);
        }
        if (alive.expired())
            co_return;
        if (!target) {
            AppToast::instance().show(S::current().editor_window_no_note_titled(link));
            co_return;
        }
        Json args = Json::object();
        args["note_id"] = toStd(*target);
        // Not awaited, so this window starts handing back its note without waiting for the main
        // window to finish navigating. The request is still started first.
        [](EditorWindowLink &l, SharedJson a) -> QCoro::Task<void> {
            try {
                co_await l.requestMain(QStringLiteral("navigate_to_note"), std::move(a));
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("[IPC] navigateToNote failed: ") + errorMessage(e);
            }
        }(m_link, SharedJson(std::move(args)));
        co_await returnToMainWindow();
        co_return;
    }
    if (link.startsWith(QLatin1String("att://"))) {
        const QUrl url(link);
        if (url.isValid()) {
            // The name for the question about executables comes from the link's decoded qx_name
            // value together with the resource id.
            const QString name =
                attachmentTempFileName(QUrlQuery(url).queryItemValue(QStringLiteral("qx_name"), QUrl::FullyDecoded),
                                       attachmentResourceIdFromLink(link));
            // The window may close while the question is open, so both the answer and the weak
            // pointer are tested. A refusal ends here and nothing is sent to the main window.
            const bool consent = co_await confirmExecutableOpenIfNeeded(this, name, QColor(m_settings.editorPaperColorHex));
            if (!consent || alive.expired())
                co_return;
        }
    }
    Json args = Json::object();
    args["url"] = toStd(link);
    args["note_id"] = toStd(m_noteId);
    try {
        co_await m_link.requestMain(QStringLiteral("open_link"), SharedJson(std::move(args)));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[IPC] openLink failed: ") + errorMessage(e);
    }
}

// Returns none for a path that is not a file, an unreadable file or a failed store. The store
// failure alone is shown to the user; an unreadable file is only logged.
QCoro::Task<std::optional<QString>> EditorWindow::importAttachmentFromChildWindow(QString filePath) {
    QFileInfo info(filePath);
    if (!info.isFile())
        co_return std::nullopt;
    QString name = info.fileName();
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << viewTagged(QStringLiteral("cannot read %1: %2").arg(filePath, file.errorString()));
        co_return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // Name and bytes are replaced together. Both the search for equal content and the new resource
    // id are derived from the file name, so an old name with converted bytes would describe the
    // wrong format.
    if (const auto jpeg = co_await ImageTranscodeService::instance().transcodeToJpegIfNeeded(bytes, name)) {
        name = jpeg->filename;
        bytes = jpeg->bytes;
    }
    try {
        QString reference = co_await storeAttachmentThroughMain(m_noteId, bytes, name);
        co_return reference;
    } catch (const std::exception &e) {
        qWarning().noquote() << viewTagged(QStringLiteral("saving attachment %1 failed: %2").arg(name, errorMessage(e)));
        AppToast::instance().show(QStringLiteral("\"%1\" could not be inserted — please try again").arg(name));
    }
    co_return std::nullopt;
}

QCoro::Task<QString> EditorWindow::storeAttachmentThroughMain(QString noteId, QByteArray bytes, QString fileName) {
    // The same content already in the note is used again rather than stored twice.
    std::optional<QString> resourceId;
    // A failure of this search is only logged and treated as "not found": the worst result is a
    // second copy, while raising it would lose the insertion. Errors of the save below do reach
    // the caller.
    try {
        Json find = Json::object();
        find["note_id"] = toStd(noteId);
        find["data"] = Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        find["ext"] = toStd(storageExtensionFor(fileName));
        const SharedJson same = co_await m_link.requestMain(QStringLiteral("find_same_attachment"), SharedJson(std::move(find)));
        if (same.get().is_string() && !same.get().get<std::string>().empty())
            resourceId = fromStd(same.get().get<std::string>());
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[VaultIpc] findSameAttachmentInNote failed %1: %2").arg(noteId, errorMessage(e));
    }
    if (!resourceId) {
        // The id is made here and sent along as the name. The reply is checked only for being a
        // string; the link is built from this id and not from the reply.
        const QString id = newAttachmentResourceId(fileName);
        Json save = Json::object();
        save["note_id"] = toStd(noteId);
        save["name"] = toStd(id);
        save["data"] = Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        save["allow_alias"] = false;
        const SharedJson saved = co_await m_link.requestMain(QStringLiteral("save_attachment"), SharedJson(std::move(save)));
        if (!saved.get().is_string())
            throw StateError(QStringLiteral("save_attachment IPC failed for %1/%2").arg(noteId, id));
        resourceId = id;
    }
    // Encoding keeps characters with a meaning in links out of the id: "a b.png" becomes
    // "a%20b.png", and a slash becomes "%2F".
    co_return QStringLiteral("att://") + QString::fromUtf8(QUrl::toPercentEncoding(*resourceId));
}

QCoro::Task<QByteArray> EditorWindow::readAttachmentThroughMain(QString noteId, QString resourceId) {
    Json args = Json::object();
    args["note_id"] = toStd(noteId);
    args["resource_id"] = toStd(resourceId);
    const SharedJson reply = co_await m_link.requestMain(QStringLiteral("read_attachment"), SharedJson(std::move(args)));
    // The main window answers none when it could not read the attachment (it logs why).
    if (!reply.get().is_binary())
        throw StateError(QStringLiteral("read_attachment IPC failed for %1/%2").arg(noteId, resourceId));
    // An empty binary value passes the check above and gives empty bytes; only another type of
    // reply is an error. QByteArray copies the data, so the result does not depend on the reply
    // staying alive.
    const auto &data = reply.get().get_binary();
    co_return QByteArray(reinterpret_cast<const char *>(data.data()), static_cast<qsizetype>(data.size()));
}

// Qt delivers the drop only if the drag was accepted here. Any URL is enough at this point;
// dropEvent() sorts out those that are not local files.
void EditorWindow::dragEnterEvent(QDragEnterEvent *event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void EditorWindow::dropEvent(QDropEvent *event) {
    // toLocalFile() is empty for a URL that is not a file, so a mixed drop keeps just its files,
    // and a drop without files ends in dropFiles() with nothing to do.
    QStringList paths;
    for (const QUrl &url : event->mimeData()->urls())
        if (const QString path = url.toLocalFile(); !path.isEmpty())
            paths << path;
    event->acceptProposedAction();
    dropFiles(paths);
}

void EditorWindow::dropFiles(const QStringList &paths) {
    if (paths.isEmpty())
        return;
    QPointer<EditorWindow> self(this);
    // The pane or its body can disappear during the delay, so they are tested when the timer fires
    // and not when it is set. With the window as context, Qt also drops the call once the window
    // is destroyed.
    QTimer::singleShot(kFileDropDelayMs, this, [self, paths] {
        if (!self || !self->m_pane || !self->m_pane->body())
            return;
        if (!self->m_pane->body()->insertFilesAsAttachments(paths))
            qWarning().noquote() << viewTagged(QStringLiteral("no dropped file could be inserted"));
    });
}

} // namespace zd
