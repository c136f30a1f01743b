// The commands the chat panel attaches to replies, and its AI preferences menu.
#include "views/ai/chat/ai_chat_panel.h"
#include "l10n/localization_scope.h"

#include "utils/first_call/first_call_library.h"

#include "core/overlay/app_toast.h"
#include "ui/common/frosted_menu.h"
#include "views/ai/chat/ai_chat_controller.h"
#include "views/ai/chat/ai_chat_tones.h"

#include <QApplication>
#include <QDebug>
#include <QCheckBox>
#include <QClipboard>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <chrono>

// The two halves of the Markdown converter, declared here and opened by markdownToHtml on its
// first call; an error text from either one switches that function to plain text.
ZD_DECLARE_FIRST_CALL_LIBRARY(cmark_gfm);
ZD_DECLARE_FIRST_CALL_LIBRARY(cmark_gfm_extensions);

namespace zd {

namespace {

constexpr char32_t kPrefIconRefresh = 0xE5D5; // refresh
constexpr char32_t kPrefIconSliders = 0xE429; // tune

// One flag for the whole process, created on first use and off until set. Returning a reference
// lets the setter and the getter share it without a global object.
bool &wordExportOffered() {
    static bool offered = false;
    return offered;
}

} // namespace

// Takes effect the next time replyCommandsFor runs; a command set that is already built keeps its
// Word command, or its lack of one.
void AiChatPanel::setWordExportOffered(bool offered) { wordExportOffered() = offered; }
bool AiChatPanel::isWordExportOffered() { return wordExportOffered(); }

// Each command is a closure over copies of the message's id and text, so it still works after the
// message reference has gone. What the host offers is read here to decide which commands exist.
// Without a controller the set stays empty, Copy included.
AiChatReplyCommands AiChatPanel::replyCommandsFor(const ChatMessage &message) {
    AiChatReplyCommands commands;
    AiChatController *c = controller();
    if (!c)
        return commands;
    // The closures can be called long after this returns, so they hold a guarded pointer and do
    // nothing once the controller has been destroyed.
    const QPointer<AiChatController> guard(c);
    const QString id = message.id;
    const QString content = message.content;
    const AiChatHost &host = c->host();

    // The host receives the text first, then the message is marked as adopted with a key naming
    // the way it was used. Replace, new note, append and template follow the same order.
    commands.onInsert = [guard, id, content] {
        if (!guard)
            return;
        guard->host().insertAtCursor(content);
        guard->markMessageAdopted(id, QStringLiteral("insert"));
    };
    // The selection is sampled once, when the set is built. A selection made afterwards brings up
    // Replace only when the commands are computed again.
    const bool hasSelection = host.hasSelection();
    commands.canReplace = hasSelection;
    if (hasSelection)
        commands.onReplace = [guard, id, content] {
            if (!guard)
                return;
            guard->host().replaceSelection(content);
            guard->markMessageAdopted(id, QStringLiteral("replace"));
        };
    // Copy needs only the text, so it works without the controller, and it does not mark the
    // message as adopted.
    commands.onCopy = [content] { QApplication::clipboard()->setText(content); };
    // The offer is tested twice: here to decide whether the command exists, and again inside the
    // closure because the host may have withdrawn it by the time of the click.
    if (host.offers(AiChatHost::Offer::createNote))
        commands.onNewNote = [guard, id, content] {
            if (!guard || !guard->host().offers(AiChatHost::Offer::createNote))
                return;
            guard->host().createNote(content);
            guard->markMessageAdopted(id, QStringLiteral("newNote"));
        };
    if (host.offers(AiChatHost::Offer::appendToNote))
        commands.onAppend = [guard, id, content] {
            if (!guard || !guard->host().offers(AiChatHost::Offer::appendToNote))
                return;
            guard->host().appendToNote(content);
            guard->markMessageAdopted(id, QStringLiteral("append"));
        };
    if (isWordExportOffered()) {
        // This command calls a member of the panel, so it guards the panel rather than the
        // controller. The returned task is dropped on purpose: a QCoro task starts at once and
        // runs on without its handle.
        const QPointer<AiChatPanel> self(this);
        commands.onWord = [self, content] {
            if (self)
                self->exportToWord(content);
        };
    }
    // Either the message itself came from a template or the controller is in template mode now.
    // The template source is fetched at the click, while the reply text is the copy taken here.
    if (message.actionType == QStringLiteral("template_apply") || c->templateMode())
        commands.onApplyTemplate = [guard, id, content] {
            if (!guard)
                return;
            guard->host().applyTemplateResult(content, guard->templateSourceContent());
            guard->markMessageAdopted(id, QStringLiteral("applyTemplate"));
        };
    // The reminder gets a short title derived from the reply rather than the full text, and the
    // message is not marked as adopted.
    if (host.offers(AiChatHost::Offer::createReminder))
        commands.onReminder = [guard, content] {
            if (guard && guard->host().offers(AiChatHost::Offer::createReminder))
                guard->host().createReminder(extractReminderTitle(content));
        };
    return commands;
}

QString AiChatPanel::markdownToHtml(const QString &markdown) {
    // Without the Markdown converter a reply is shown as its plain text.
    static const std::string missing = [] {
        // Runs once per process and keeps the result: an empty string means both libraries opened.
        // The second is tried only if the first succeeded, and a failure is logged once and not
        // retried on later calls.
        std::string why = openFirstCallLibrary(ZD_FIRST_CALL_LIBRARY(cmark_gfm));
        if (why.empty())
            why = openFirstCallLibrary(ZD_FIRST_CALL_LIBRARY(cmark_gfm_extensions));
        if (!why.empty())
            qWarning().noquote() << "[AiChatPanel] replies are shown as plain text: the Markdown converter cannot be loaded:"
                                 << QString::fromStdString(why);
        return why;
    }();
    // Escaping makes markup in the reply show as typed, so "<b>" appears as those three
    // characters, and pre-wrap keeps its line breaks.
    if (!missing.empty())
        return QStringLiteral("<p style=\"white-space: pre-wrap\">%1</p>").arg(markdown.toHtmlEscaped());
    // Must come before the lookups below, since an extension that is not registered is not found
    // and would be skipped without a message.
    cmark_gfm_core_extensions_ensure_registered();
    const QByteArray utf8 = markdown.toUtf8();
    // Raw HTML in a reply is not passed through (the converter's safe mode).
    const int options = CMARK_OPT_DEFAULT;
    cmark_parser *parser = cmark_parser_new(options);
    // Extensions have to be attached before any text is fed. One that the library does not know is
    // left out and the rest still apply.
    for (const char *name : {"table", "strikethrough", "autolink", "tagfilter", "tasklist"})
        if (cmark_syntax_extension *ext = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, ext);
    // The length is in UTF-8 bytes, not characters; the QString's size would cut off text with
    // non-ASCII letters.
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    cmark_node *doc = cmark_parser_finish(parser);
    // The extension list belongs to the parser, so the parser must stay alive until rendering is
    // done.
    char *html = cmark_render_html(doc, options, cmark_parser_get_syntax_extensions(parser));
    const QString out = QString::fromUtf8(html);
    // The text was copied into a QString above, so the buffer can go back to the converter's own
    // allocator, the one it came from.
    cmark_get_default_mem_allocator()->free(html);
    cmark_node_free(doc);
    cmark_parser_free(parser);
    return out;
}

// Uses the first line that is not blank. A heading loses its marks, so "## Plan" gives "Plan", and
// is not shortened here; another line is cut to 60 characters. "#tag" has no blank after the mark,
// so it counts as an ordinary line.
QString AiChatPanel::wordExportTitle(const QString &reply) {
    static const QRegularExpression heading(QStringLiteral("^#{1,6}\\s+(.+)$"));
    for (const QString &line : reply.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty())
            continue;
        const QRegularExpressionMatch m = heading.match(line);
        if (m.hasMatch())
            return m.captured(1).trimmed();
        return line.size() > 60 ? line.left(60) : line;
    }
    // Reached only when the reply is empty or holds nothing but blank lines.
    return QStringLiteral("AI Response");
}

// Each character that Windows forbids in file names becomes its own underscore, then each run of
// blanks becomes one: "Q1: plan / draft" turns into "Q1__plan___draft.doc". The cut to 80 comes
// before the extension is added, so a long title cannot lose it.
QString AiChatPanel::wordExportFileName(const QString &title) {
    static const QRegularExpression forbidden(QStringLiteral("[\\\\/:*?\"<>|]"));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    QString name = title;
    name.replace(forbidden, QStringLiteral("_"));
    name.replace(blanks, QStringLiteral("_"));
    if (name.size() > 80)
        name = name.left(80);
    return name + QStringLiteral(".doc");
}

// Builds an HTML page with Office markup that Word can open under a .doc name. The title is
// escaped here, but the body goes in as it is and must already be HTML. Both are filled by one arg
// call, so a "%2" inside the title is not taken for a placeholder.
QString AiChatPanel::wordDocument(const QString &title, const QString &bodyHtml) {
    return QStringLiteral(
               "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
               "xmlns:w=\"urn:schemas-microsoft-com:office:word\" xmlns=\"http://www.w3.org/TR/REC-html40\">\n"
               "<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
               "<title>%1</title>\n"
               "<!--[if gte mso 9]><xml><w:WordDocument><w:View>Print</w:View><w:Zoom>100</w:Zoom>"
               "<w:DoNotOptimizeForBrowser/></w:WordDocument></xml><![endif]-->\n"
               "<style>\n"
               "@page { size: A4; margin: 2cm; }\n"
               "body { font-family: \"Microsoft YaHei\", \"Calibri\", sans-serif; font-size: 12pt; line-height: 1.6; "
               "margin: 2cm; }\n"
               "h1 { font-size: 18pt; font-weight: bold; margin: 16pt 0 8pt; }\n"
               "h2 { font-size: 15pt; font-weight: bold; margin: 14pt 0 7pt; }\n"
               "h3 { font-size: 13pt; font-weight: bold; margin: 12pt 0 6pt; }\n"
               "p { margin: 0 0 10pt; }\n"
               "pre { font-family: Consolas, monospace; background: #f5f5f5; border: 1px solid #ddd; padding: 8pt; "
               "margin: 8pt 0; white-space: pre-wrap; word-wrap: break-word; }\n"
               "code { font-family: Consolas, monospace; background: #f5f5f5; padding: 1pt 3pt; }\n"
               "blockquote { border-left: 3pt solid #ccc; margin: 0; padding: 4pt 12pt; color: #555; }\n"
               "table { border-collapse: collapse; width: 100%; margin: 8pt 0; }\n"
               "th, td { border: 1pt solid #ccc; padding: 6pt 8pt; word-wrap: break-word; }\n"
               "th { background: #f5f5f5; font-weight: bold; }\n"
               "ul { list-style-type: disc; padding-left: 24pt; margin: 8pt 0; }\n"
               "ol { list-style-type: decimal; padding-left: 24pt; margin: 8pt 0; }\n"
               "li { margin: 2pt 0; display: list-item; }\n"
               "</style>\n</head>\n<body>\n%2\n</body>\n</html>\n")
        .arg(title.toHtmlEscaped(), bodyHtml);
}

// Converts the reply, asks for a path, then writes the file. The text is taken by value because
// the coroutine outlives the caller's string, and the panel is guarded because it may be destroyed
// while the dialog is open.
QCoro::Task<void> AiChatPanel::exportToWord(QString markdown) {
    const QPointer<AiChatPanel> self(this);
    // Captures nothing, so it can be called after the wait even if the panel no longer exists.
    const auto failed = [](const QString &why) {
        SnackBarDescription snack;
        snack.content = S::current().ai_chat_export_failed() + why;
        snack.durationMs = 2000;
        AppToast::instance().showLegacySnackBar(snack);
    };
    // The document is finished before the wait, so nothing after it needs the panel's members.
    const QString html = markdownToHtml(markdown);
    const QString title = wordExportTitle(markdown);
    const QString document = wordDocument(title, html);
    std::optional<QString> path;
    try {
        AiChatSaveDialog::Request request;
        request.title = S::current().ai_chat_export_notes_word_html();
        request.suggestedName = wordExportFileName(title);
        request.extension = QStringLiteral("doc");
        path = co_await AiChatSaveDialog::ask(self, request);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[AiChatPanel] the save dialog failed:" << e.what();
        failed(QString::fromUtf8(e.what()));
        co_return;
    }
    // A cancelled dialog is not an error: it ends here with no message and no file.
    if (!path || path->isEmpty())
        co_return;
    // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed
    // export leaves an existing file as it was. The checks below run in order, and commit is
    // reached only when every byte was accepted.
    QSaveFile file(*path);
    const QByteArray bytes = document.toUtf8();
    QString error;
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        error = file.errorString();
    // Asked after the wait, since the panel may have been closed or hidden meanwhile. The file is
    // written either way; only the message on screen depends on this, and errors are still logged.
    const bool shown = self && self->isVisible();
    if (!error.isEmpty()) {
        qWarning().noquote() << "[AiChatPanel] writing the Word export failed:" << error;
        if (shown)
            failed(error);
        co_return;
    }
    if (shown) {
        SnackBarDescription snack;
        snack.content = S::current().ai_chat_saved_as_word_document();
        snack.durationMs = 2000;
        AppToast::instance().showLegacySnackBar(snack);
    }
}

// Returns the first line that still has text once its leading marks are gone. "## 1. **Call** Bob"
// loses the hashes, then the number, then the bold marks, and gives "Call Bob". The order matters,
// as each pattern looks only at what then starts the line.
QString AiChatPanel::extractReminderTitle(const QString &reply) {
    static const QRegularExpression hashes(QStringLiteral("^#+\\s*"));
    static const QRegularExpression stars(QStringLiteral("^\\*+\\s*"));
    static const QRegularExpression number(QStringLiteral("^\\d+\\.\\s*"));
    static const QRegularExpression bold(QStringLiteral("\\*\\*([^*]+)\\*\\*"));
    static const QString ends = QStringLiteral(".。!！?？");
    for (QString line : reply.split(QLatin1Char('\n'))) {
        line.remove(hashes);
        line.remove(stars);
        line.remove(number);
        line.replace(bold, QStringLiteral("\\1"));
        line = line.trimmed();
        // Skips blank lines and horizontal rules, so a reply that opens with "---" takes its title
        // from the text below it.
        if (line.isEmpty() || line.startsWith(QStringLiteral("---")))
            continue;
        if (line.size() <= 80)
            return line;
        // A line over 80 characters is cut after its first sentence end, if that lies at index 1
        // to 79: a full stop at index 40 gives a title of 41 characters. Otherwise the first 77
        // characters and an ellipsis are used.
        int end = -1;
        for (int i = 0; i < line.size(); ++i)
            if (ends.contains(line[i])) {
                end = i;
                break;
            }
        if (end >= 1 && end <= 79)
            return line.left(end + 1);
        return line.left(77) + QStringLiteral("…");
    }
    // Reached only when no line had usable text, for example a reply of rules alone; the raw reply
    // then serves, cut after 50 characters.
    return reply.size() <= 50 ? reply : reply.left(50) + QStringLiteral("…");
}

namespace {

// A switch row of the preferences menu: the label and a switch showing the getter's answer.
class PrefSwitchRow : public QWidget {
public:
    // Takes the setting's reader and its flip action as functions, so the row keeps no copy of the
    // setting. An empty toggle makes a row that shows the state but cannot be changed.
    PrefSwitchRow(const QString &label, std::function<bool()> getter, std::function<void()> toggle,
                  const QColor &foreground, const QColor &background, QWidget *parent)
        : QWidget(parent), m_getter(std::move(getter)), m_toggle(std::move(toggle)) {
        const AiChatTones tones(background, foreground);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 4, 10, 4);
        auto *text = new QLabel(label, this);
        text->setStyleSheet(QStringLiteral("color:%1;").arg(foreground.name(QColor::HexArgb)));
        row->addWidget(text, 1);
        m_switch = new QCheckBox(this);
        m_switch->setObjectName(QStringLiteral("prefSwitch"));
        m_switch->setFocusPolicy(Qt::NoFocus);
        m_switch->setStyleSheet(QStringLiteral("QCheckBox::indicator:checked{background:%1;border-radius:3px;}")
                                    .arg(tones.activeInk().name(QColor::HexArgb)));
        row->addWidget(m_switch);
        // A disabled widget receives no mouse events, so a setting without an action does not
        // react to clicks.
        setEnabled(bool(m_toggle));
        setCursor(Qt::PointingHandCursor);
        // The switch mirrors the setting; a tap anywhere on the row flips it.
        m_switch->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Has to come after the checkbox exists; it sets the first state shown.
        refresh();
    }
    // A missing getter counts as off.
    void refresh() { m_switch->setChecked(m_getter && m_getter()); }

protected:
    // Flips on release of the left button, then reads the setting again instead of inverting the
    // checkbox, so the switch shows what the host really holds even if the flip had no effect.
    void mouseReleaseEvent(QMouseEvent *event) override {
        if (event->button() != Qt::LeftButton || !m_toggle)
            return;
        m_toggle();
        refresh();
        event->accept();
    }
    // Accepting the press makes Qt deliver the matching release to this row; an ignored press
    // would pass to the parent and the row would never flip.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }

private:
    std::function<bool()> m_getter;
    std::function<void()> m_toggle;
    QCheckBox *m_switch;
};

// Wraps a switch row as a menu entry. The key serves both as the accessibility identifier and as
// the row's object name, and the entry is enabled only if there is a toggle.
FrostedMenuEntry prefSwitchEntry(const QString &label, std::function<bool()> getter, std::function<void()> toggle,
                                 const QColor &foreground, const QColor &background, const QString &key) {
    FrostedMenuEntry entry;
    entry.label = label;
    entry.semanticsIdentifier = key;
    entry.enabled = bool(toggle);
    // Captures by value because the menu calls the builder after this function has returned. The
    // close callback is left unused: flipping a switch does not ask the menu to close, so several
    // can be changed in a row.
    entry.builder = [=](QWidget *parent, FrostedMenuEntry::Close) -> QWidget * {
        auto *row = new PrefSwitchRow(label, getter, toggle, foreground, background, parent);
        row->setObjectName(key);
        return row;
    };
    return entry;
}

} // namespace

// The switches act directly through their closures while the menu is open; the rebuild and
// settings items instead return a value that the callback at the end turns into a call.
void AiChatPanel::showAiPreferences(QWidget *anchor) {
    AiChatController *c = controller();
    if (!c)
        return;
    const QPointer<AiChatController> guard(c);
    const QColor fg = m_config.foreground;
    const QColor bg = m_config.background;
    using Offer = AiChatHost::Offer;
    // Turns a const getter of the host into a function that answers false once the controller is
    // gone.
    auto getter = [guard](bool (AiChatHost::*read)() const) -> std::function<bool()> {
        return [guard, read] { return guard && (guard->host().*read)(); };
    };
    // A switch the host does not offer has no action.
    auto toggle = [guard](Offer offer, void (AiChatHost::*flip)()) -> std::function<void()> {
        if (!guard || !guard->host().offers(offer))
            return {};
        // The offer is tested again at the click. Listeners are notified after the flip, so that
        // views which depend on the setting can follow the change.
        return [guard, offer, flip] {
            if (guard && guard->host().offers(offer)) {
                (guard->host().*flip)();
                guard->notifyListeners();
            }
        };
    };
    std::vector<FrostedMenuEntry> entries;
    FrostedMenuEntry header;
    header.label = S::current().ai_chat_ai_preferences();
    header.isHeader = true;
    header.enabled = false;
    entries.push_back(header);
    entries.push_back(prefSwitchEntry(S::current().ai_chat_writing_suggestions(),
                                      getter(&AiChatHost::ghostTextEnabled),
                                      toggle(Offer::toggleGhostText, &AiChatHost::toggleGhostText), fg, bg,
                                      QStringLiteral("prefGhostText")));
    entries.push_back(prefSwitchEntry(
        S::current().ai_chat_knowledge_enhanced_writing(),
        getter(&AiChatHost::ragWritingEnabled), toggle(Offer::toggleRag, &AiChatHost::toggleRag), fg, bg,
        QStringLiteral("prefRag")));
    entries.push_back(prefSwitchEntry(S::current().ai_chat_toggle_tag_assistant(),
                                      getter(&AiChatHost::tagAssistantEnabled),
                                      toggle(Offer::toggleTagAssistant, &AiChatHost::toggleTagAssistant), fg, bg,
                                      QStringLiteral("prefTagAssistant")));
    // Vision is left out completely when the host does not offer it, whereas the other switches
    // stay visible but disabled.
    if (c->host().offers(AiChatHost::Offer::toggleVision))
        entries.push_back(prefSwitchEntry(S::current().ai_chat_vision(),
                                          getter(&AiChatHost::visionEnabled),
                                          toggle(Offer::toggleVision, &AiChatHost::toggleVision), fg, bg,
                                          QStringLiteral("prefVision")));
    entries.push_back(prefSwitchEntry(S::current().ai_chat_deep_thinking(),
                                      getter(&AiChatHost::thinkingEnabled),
                                      toggle(Offer::toggleThinking, &AiChatHost::toggleThinking), fg, bg,
                                      QStringLiteral("prefThinking")));
    entries.push_back(FrostedMenuEntry::separator());
    if (c->host().offers(AiChatHost::Offer::rebuildVectorIndex)) {
        // The second argument is the value the menu callback compares, so the two strings must
        // stay the same; the settings entry works the same way.
        FrostedMenuEntry rebuild = FrostedMenuEntry::item(
            S::current().ai_chat_rebuild_semantic_index(),
            QStringLiteral("rebuild"));
        rebuild.icon = kPrefIconRefresh;
        rebuild.semanticsIdentifier = QStringLiteral("prefRebuild");
        entries.push_back(rebuild);
    }
    FrostedMenuEntry settings = FrostedMenuEntry::item(
        S::current().ai_chat_more_ai_settings(), QStringLiteral("settings"));
    settings.icon = kPrefIconSliders;
    settings.semanticsIdentifier = QStringLiteral("prefSettings");
    entries.push_back(settings);

    FrostedMenuOptions options;
    options.alignRight = true;
    options.width = 260;
    const QPointer<AiChatPanel> self(this);
    // Runs when the menu is done, possibly after the panel or controller has gone. No value means
    // nothing was chosen. Rebuilding needs the panel as well, while opening the settings needs
    // only the controller's host.
    openFrostedMenu(anchor, std::move(entries), fg, bg, options, [self, guard](std::optional<QVariant> value) {
        if (!value || !guard)
            return;
        const QString choice = value->toString();
        if (choice == QStringLiteral("rebuild")) {
            if (self)
                self->rebuildVectorIndex();
        } else if (choice == QStringLiteral("settings")) {
            guard->host().openAiSettings();
        }
    });
}

// Asks the host for the rebuild first and then adds a system line to the conversation. The line
// reports the request, not its completion, and nothing here waits for a result.
void AiChatPanel::rebuildVectorIndex() {
    AiChatController *c = controller();
    if (!c)
        return;
    c->host().rebuildVectorIndex();
    // Microseconds since the epoch, kept rising so that two uses never share an id.
    static qint64 last = 0;
    // The wall clock can return the same microsecond twice or be set back. If the last id used
    // 1000 and the clock says 1000 or 990, this one uses 1001. The panel keeps its rows by message
    // id, so a repeated id would make two lines share one entry.
    qint64 now = std::chrono::duration_cast<std::chrono::microseconds>(
                     std::chrono::system_clock::now().time_since_epoch())
                     .count();
    if (now <= last)
        now = last + 1;
    last = now;
    ChatMessage line(QStringLiteral("sys_rebuild_") + QString::number(now), ChatMessageRole::system,
                     QStringLiteral("⟳ ") + S::current().ai_chat_rebuilding_vector_index());
    // The line goes through the controller, which owns the conversation, and not straight into the
    // panel's list.
    c->appendMessage(std::move(line));
}

} // namespace zd
