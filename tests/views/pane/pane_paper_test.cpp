// The paper the editor pane shows for a real vault note: the app's paper colour, the theme of
// the note's kind, the note's own style override, and night paper in a dark theme. The status
// row's paper and inks and the fixed page's paper follow it, and it is rebuilt when the note or
// the theme changes.
#include "views/pane/editor_pane.h"
#include "l10n/localization_scope.h"
#include "vault_note_test.h"
#include "views/pane/pane_paper.h"
#include "views/pane/pane_status_row.h"
#include "views/pane/reading_progress.h"
#include "views/pane/rich_body.h"
#include "views/editor/rich_doc_editor.h"
#include "core/editor/inline_attributions.h"
#include "folivane/editor/composer.h"
#include "folivane/layout/document_layout.h"
#include "folivane/layout/text_component.h"
#include "folivane/view/folivane_view.h"

#include "services/files/file_service.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "support/wait_until.h"
#include "theme/colors.h"
#include "theme/night_paper.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

const QString kPaperPassword = QStringLiteral("paper password");
// The papers all differ, so a wrong colour on the page tells which source won. The last one is
// already dark, for the case where night paper has nothing to change.
const QString kAppPaper = QStringLiteral("#FFF8E7");
const QString kKindPaper = QStringLiteral("#E8F4E8");
const QString kNotePaper = QStringLiteral("#D0E8FF");
const QString kDarkNotePaper = QStringLiteral("#202830");

// Only the window colour differs between the two themes. The tests switch the theme by nothing but
// this palette, so the pane has to tell dark from light by the palette it inherits.
QPalette paperThemePalette(bool dark) {
    QPalette p = QApplication::palette();
    p.setColor(QPalette::Window, dark ? QColor(0x1E, 0x1E, 0x1E) : QColor(0xF5, 0xF5, 0xF5));
    return p;
}

// The fixture opens an encrypted vault in a temporary folder, binds the process-wide services to
// it and creates one stored note. A test sets the paper through the settings, the kind's theme or
// the note's override, calls open, and lets expectShown compare every place where the paper is
// visible. Because the services outlive a single test, SetUp and TearDown both reset them, and
// TearDown deletes the window while the vault is still open.
class PanePaperTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileService::instance().resetForTesting();
        const QString folder = m_root.filePath(QStringLiteral("vault"));
        QDir().mkpath(folder);
        // The callback supplies the password when the vault asks for one, so no dialog is needed.
        QCoro::waitFor(FileService::instance().init(folder, [](QString) -> QCoro::Task<std::optional<QString>> {
            co_return kPaperPassword;
        }));
        EncryptedRepo &repo = FileService::instance().repo();
        // Handed to the process-wide services, as the open vault's session does.
        draftVaultStore().bind(repo);
        notesVaultStore().bind(repo);
        // The key can be derived only once init has given the repository its parameters, and
        // create() below already uses it.
        m_mk = deriveMkFromParamsNow(kPaperPassword, *repo.mkParams());
        m_note = create(QStringLiteral("Paper"));
    }
    void TearDown() override {
        delete m_window;
        // Writes left by the closed pane finish while the vault is still there; after that the
        // cache is emptied so that the next test cannot see this one's notes.
        QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
        NoteService::instance().clearAllPrimaryJsonCache();
        FileService::instance().resetForTesting();
    }
    // The note is also persisted, because the pane loads its document from the vault and an entry
    // in memory would not be enough.
    NoteCreationResult create(const QString &title) {
        auto &creation = NoteCreationService::instance();
        NoteCreationResult note = QCoro::waitFor(
            creation.createInMemory(QStringLiteral("note"), m_mk, {}, title, FileService::instance().repo().rootPath()));
        QCoro::waitFor(creation.persistToStorage(note, {}));
        return note;
    }

    void open(AppSettings settings, bool dark) {
        m_window = new QWidget;
        // The palette is set before the pane exists, so the pane is built in the right theme from
        // the start and needs no later theme change.
        m_window->setPalette(paperThemePalette(dark));
        auto *layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        EditorPaneInputs inputs;
        inputs.settings = std::move(settings);
        inputs.vault = zd::test::openedPaneVault();
        m_pane = new EditorPane(m_note.entry, std::move(inputs), NoteService::instance(), NoteDrafts::instance(), m_window);
        layout->addWidget(m_pane);
        m_window->resize(800, 600);
        m_window->show();
        ASSERT_TRUE(waitUntil([&] { return m_pane->body() && m_pane->loaded(); }, 10s));
        QApplication::processEvents();
    }

    // The paper the status row lies on, its word count's ink, and the fixed page's paper.
    QColor rowPaper() const { return m_pane->statusRow()->palette().color(QPalette::Window); }
    QColor wordsInk() const { return m_pane->statusRow()->statusBar()->ink(); }
    // The page area is found by its object name and used without a null check, so this and
    // expectShown are for panes opened with the fixed page size.
    QColor pagePaper() const {
        const QWidget *area = m_pane->findChild<QWidget *>(QStringLiteral("editorPageArea"));
        return area->palette().color(QPalette::Window);
    }
    // The status row, the page and the body all show the paper.
    void expectShown(const QString &hex, const char *label) const {
        // Both sides go through the same conversion from hex text, so colours are compared and not
        // spellings.
        const QColor paper = statusPaperColor(hex);
        EXPECT_EQ(rowPaper(), paper) << label;
        // The word count is drawn in the muted ink that belongs to this paper, at an opacity of
        // 0.4, so a row that kept the ink of an earlier paper fails here.
        QColor ink = getMutedInkColor(paper);
        ink.setAlphaF(0.4f);
        EXPECT_EQ(wordsInk(), ink) << label;
        EXPECT_EQ(pagePaper(), paper) << label;
        // The page drawn under the body: an empty spot low on the first page.
        RichBody *body = m_pane->body();
        EXPECT_EQ(statusPaperColor(body->editor()->params().paperColorHex), paper) << label;
        const QImage shot = body->grab().toImage();
        // Reads a real pixel, so a paper that was set but never painted is caught. In a grab of
        // 800 by 600 it is the one at 400, 450, which has to be free of text. rgb() leaves alpha
        // out of the comparison.
        EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() * 3 / 4).rgb(), paper.rgb()) << label;
    }

    zd::test::HandedNoteTags m_handedNoteTags;
    QTemporaryDir m_root;
    QByteArray m_mk;
    NoteCreationResult m_note;
    // Owns the pane as a child widget, so deleting the window also ends m_pane, which must not be
    // used until the next open().
    QWidget *m_window = nullptr;
    EditorPane *m_pane = nullptr;
};

struct PanePaperCase {
    const char *label;
    bool kindTheme;
    // Without a value the note's override is removed, not left as it was.
    std::optional<QString> noteOverride;
    bool nightPaper;
    bool dark;
    QString expected;
};

TEST_F(PanePaperTest, ShowsThePaperOfTheNoteItsKindOrTheAppWithNightPaper) {
    // The rows fix the order of precedence: the note's own paper, then the theme of its kind, then
    // the app's. Night paper is applied to whichever of them wins, and only when the setting is on
    // and the theme is dark. A paper that is dark already stays as it is.
    const std::vector<PanePaperCase> cases = {
        {"app paper", false, std::nullopt, false, false, kAppPaper},
        {"kind theme over the app", true, std::nullopt, false, false, kKindPaper},
        {"note override over the kind theme", true, kNotePaper, false, false, kNotePaper},
        {"note override alone", false, kNotePaper, false, false, kNotePaper},
        {"night paper in a dark theme", false, std::nullopt, true, true, pairedDarkPaperHex(kAppPaper)},
        {"night paper on the note's own paper", true, kNotePaper, true, true, pairedDarkPaperHex(kNotePaper)},
        {"night paper in a light theme", false, std::nullopt, true, false, kAppPaper},
        {"dark theme without night paper", false, std::nullopt, false, true, kAppPaper},
        {"night paper on a paper already dark", false, kDarkNotePaper, true, true, kDarkNotePaper},
    };
    for (const PanePaperCase &c : cases) {
        AppSettings settings;
        settings.editorPaperColorHex = kAppPaper;
        settings.editorNightPaper = c.nightPaper;
        settings.pageSizeMode = QStringLiteral("fixed");
        if (c.kindTheme) {
            Json theme = Json::object();
            // The theme is stored under the name of the note's kind, so it applies to this note by
            // its kind and not by its id.
            theme["paper_color"] = kKindPaper.toStdString();
            settings.kindThemes.insert(noteKindName(m_note.entry->meta().kind), JsonBox(theme));
        }
        if (c.noteOverride) {
            NoteStyleOverride o;
            o.paperColorHex = *c.noteOverride;
            m_note.entry->meta().styleOverride = o;
        } else {
            // All cases share one note entry. Without the reset the override of the fourth case
            // would still be set in the fifth, which expects the dark partner of the app's paper.
            m_note.entry->meta().styleOverride.reset();
        }
        ASSERT_NE(statusPaperColor(c.expected), statusPaperColor(QStringLiteral("#000001"))) << c.label;
        open(settings, c.dark);
        ASSERT_TRUE(m_pane->placement().fixedPage) << c.label;
        expectShown(c.expected, c.label);
        // open() makes a new window each time and TearDown deletes only the last, so each case
        // closes its own.
        delete m_window;
        m_window = nullptr;
    }
    // Night paper really changes the colour in the cases that expect it.
    EXPECT_NE(pairedDarkPaperHex(kAppPaper).toUpper(), kAppPaper.toUpper());
}

// A single pane goes through every change, so this checks that the paper is worked out again,
// where the test before only checks it on a newly built pane.
TEST_F(PanePaperTest, RebuildsThePaperWhenTheThemeOrTheNoteChanges) {
    AppSettings settings;
    settings.editorPaperColorHex = kAppPaper;
    settings.editorNightPaper = true;
    settings.pageSizeMode = QStringLiteral("fixed");
    open(settings, false);
    expectShown(kAppPaper, "light theme");

    m_window->setPalette(paperThemePalette(true));
    // The palette change reaches the pane through events, which have to run before the colours are
    // read.
    QApplication::processEvents();
    expectShown(pairedDarkPaperHex(kAppPaper), "switched to a dark theme");

    m_window->setPalette(paperThemePalette(false));
    QApplication::processEvents();
    expectShown(kAppPaper, "back to a light theme");

    NoteCreationResult other = create(QStringLiteral("Other"));
    NoteStyleOverride o;
    o.paperColorHex = kNotePaper;
    // The override is set on the entry in memory before the switch, and the pane is handed this
    // same entry.
    other.entry->meta().styleOverride = o;
    m_pane->switchNote(other.entry);
    // The entry is checked along with loaded(), because a pane that still shows the previous note
    // could count as loaded too.
    ASSERT_TRUE(waitUntil([&] { return m_pane->entry() == other.entry && m_pane->loaded(); }, 10s));
    expectShown(kNotePaper, "switched to a note with its own paper");

    // The first note has no override, so the paper of the other note must not stay behind.
    m_pane->switchNote(m_note.entry);
    ASSERT_TRUE(waitUntil([&] { return m_pane->entry() == m_note.entry && m_pane->loaded(); }, 10s));
    expectShown(kAppPaper, "switched back");
}

// The text style the open body's layout draws a run of `attributions` with, in the paragraph
// holding `needle`.
std::optional<folivane::TextStyle> drawnStyle(RichDocEditor &editor, const QString &needle,
                                              const folivane::AttributionSet &attributions) {
    // Looks for the first text node containing the needle and asks its text component for the
    // style. The style is built for the attributions passed in, so the paragraph itself needs no
    // link or highlight. It expects an open document and gives nullopt when no such component is
    // found.
    for (const auto &n : editor.state().tryGetDocumentOrNull()->nodes()) {
        auto text = folivane::nodeAs<folivane::TextNode>(n);
        if (!text || !text->text().text().contains(needle))
            continue;
        folivane::Component *c = editor.editorView()->documentLayout().getViewComponentByNodeId(n->id());
        folivane::VisualComponent *v = c ? c->documentComponent() : nullptr;
        // A text component may sit inside several proxies, which are opened one after another. The
        // limit of 8 ends the search in any case, and a component that is neither text nor proxy
        // ends it at once.
        for (int depth = 0; v && depth < 8; ++depth) {
            if (auto *t = dynamic_cast<folivane::TextComponent *>(v))
                return t->params().textStyleBuilder(attributions);
            auto *proxy = dynamic_cast<folivane::ProxyDocumentComponent *>(v);
            v = proxy ? proxy->childDocumentComponent() : nullptr;
        }
    }
    return std::nullopt;
}

// A theme change with a note open gives the open body the inks of its new paper (links,
// highlights) in place: the editor, the caret and the undo history of what was typed stay.
TEST_F(PanePaperTest, AThemeChangeRestylesTheOpenBodyAndKeepsItsHistory) {
    AppSettings settings;
    settings.editorPaperColorHex = kAppPaper;
    settings.editorNightPaper = true;
    open(settings, false);
    RichBody *body = m_pane->body();
    RichDocEditor *editor = body->editor();
    body->focusAtEnd();
    // The keys are sent only once the body's input widget has the focus, which does not follow
    // immediately from focusAtEnd.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == body->inputWidget(); }, 10s));
    QTest::keyClicks(body->inputWidget(), QStringLiteral("typed words"));
    QApplication::processEvents();
    ASSERT_EQ(body->shownText(), QStringLiteral("typed words"));
    const auto caret = editor->state().composer()->selection();
    ASSERT_TRUE(caret);

    // These attributions are only handed to drawnStyle and never put into the note, so they leave
    // no step in the undo history tested at the end.
    const folivane::AttributionSet link{folivane::makeAttribution<folivane::LinkAttribution>(QStringLiteral("https://example.com"))};
    const folivane::AttributionSet highlight{folivane::makeAttribution<HighlightAttribution>(QStringLiteral("#FFEB3B"))};
    // The pane is opened in the light theme, so dark comes first and both rows are real changes.
    // In the dark row the expected text ink comes from the night version of the settings, in the
    // light row from the settings as they are.
    const struct {
        const char *label;
        bool dark;
        QString paper;
        QString ink;
    } cases[] = {{"dark theme", true, pairedDarkPaperHex(kAppPaper), nightDisplaySettings(settings).editorFontColorHex},
                 {"light theme", false, kAppPaper, settings.editorFontColorHex}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const QColor paper = QColor::fromString(c.paper);
        const QColor ink = QColor::fromString(c.ink);
        const QColor other = QColor::fromString(c.dark ? kAppPaper : pairedDarkPaperHex(kAppPaper));
        // If the link or highlight colour were the same on both papers, a body that was never
        // restyled would pass. These two checks rule that out before the theme is changed.
        ASSERT_NE(computeAdaptiveLinkColor(ink, paper), computeAdaptiveLinkColor(ink, other));
        ASSERT_NE(adaptiveHighlightBg(QColor(0xFFEB3B), paper), adaptiveHighlightBg(QColor(0xFFEB3B), other));
        m_window->setPalette(paperThemePalette(c.dark));
        QApplication::processEvents();
        // Comparing pointers shows that the same body and editor were restyled; new ones could
        // show the right colours and still have lost the caret and the history.
        ASSERT_EQ(m_pane->body(), body) << "the body was built anew";
        ASSERT_EQ(body->editor(), editor);
        const auto linkStyle = drawnStyle(*editor, QStringLiteral("typed"), link);
        ASSERT_TRUE(linkStyle);
        EXPECT_EQ(linkStyle->color.value_or(QColor()), computeAdaptiveLinkColor(ink, paper));
        const auto highlightStyle = drawnStyle(*editor, QStringLiteral("typed"), highlight);
        ASSERT_TRUE(highlightStyle);
        EXPECT_EQ(highlightStyle->backgroundColor.value_or(QColor()), adaptiveHighlightBg(QColor(0xFFEB3B), paper));
        EXPECT_EQ(statusPaperColor(editor->params().paperColorHex), statusPaperColor(c.paper));
        EXPECT_TRUE(editor->state().composer()->selection() == caret);
    }
    // What was typed before the theme changes is undone.
    QTest::keyClick(body->inputWidget(), Qt::Key_Z, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(m_pane->body(), body);
    EXPECT_NE(body->shownText(), QStringLiteral("typed words"));
    // One undo may take back all of the typing or just its last part, so any shorter beginning of
    // the text will do, including an empty one.
    EXPECT_TRUE(QStringLiteral("typed words").startsWith(body->shownText()));
}

// A change of language reaches the word count under the page: the window loads the new
// texts only after the settings have reached the pane, and the count reads them then.
TEST_F(PanePaperTest, TheWordCountFollowsAChangeOfLanguage) {
    QObject l10nRoot;
    auto *scope = new LocalizationScope(&l10nRoot);
    scope->load(QLocale(QStringLiteral("en")));
    S::init(&l10nRoot);
    open(AppSettings(), false);
    auto *words = m_pane->findChild<QLabel *>(QStringLiteral("editorStatusWords"));
    ASSERT_TRUE(words);
    // The number is taken from the pane, so the expected text in either language differs only in
    // its wording.
    const qint64 count = m_pane->statusRow()->statusBar()->wordCount();
    EXPECT_EQ(words->text(), S::current().pane_word_count(count, QString::number(count)));

    AppSettings german;
    german.locale = QStringLiteral("de");
    // At this point the pane has the German setting while the texts are still English. A count
    // that was rewritten only now would keep the old wording, so the label has to change again
    // after the texts are loaded.
    m_pane->setSettings(german);
    scope->load(QLocale(QStringLiteral("de")));
    S::init(&l10nRoot);
    const QString expected = S::current().pane_word_count(count, QString::number(count));
    // The label found at the start is still the one read here, so its text has to be updated in
    // place.
    EXPECT_TRUE(waitUntil([&] { return words->text() == expected; }, 5s)) << words->text().toStdString();
    EXPECT_EQ(words->toolTip(), S::current().pane_words_in_this_note());
    // S is shared by the whole process while its root here is a local object, so it is reset
    // before that root goes out of scope.
    S::resetForTesting();
}

} // namespace
} // namespace zd
