// The toolbox's properties, links and style tabs over a note open in the pane, driven with real
// clicks: the style tab's note scope stores an override of the one field changed in the note's
// stored document and clearing it brings the kind's value back, its kind scope stores the
// kind's style in the settings; the properties tab's pin reaches the host once and its added
// tag is on the note; the links tab converts an unlinked mention into a wiki link in the note.
#include "core/commands/command_registry.h"
#include "core/derived/derived_service.h"
#include "support/loaded_derived_index.h"
#include "core/editor/wys_controller.h"
#include "core/tags/tag_service.h"
#include "models/note/note_style_override.h"
#include "support/english_texts.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_header.h"
#include "views/pane/pane_toolbox.h"
#include "views/pane/pane_toolbox_tabs.h"
#include "views/pane/rich_body.h"
#include "views/editor/rich_doc_editor.h"
#include "views/tags/smart_tag_input.h"
#include "views/toolbox/links/links_tab.h"
#include "views/toolbox/page_tab/page_tab.h"
#include "views/toolbox/properties/add_tag_dialog.h"
#include "views/toolbox/properties/properties_tab.h"
#include "views/toolbox/toolbox_drawer.h"
#include "pane_window_test.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// The test vault with a link index whose search text for the note is given.
std::shared_ptr<PaneVault> vaultWithIndex(std::shared_ptr<DerivedService> derived) {
    // Everything but derived() is forwarded to an ordinary opened test vault, so tags, the note
    // index and the store act as in the other pane tests and just the link index is swapped. The
    // base vault is opened when the struct is made; index stays null until the lines below set it.
    struct Indexed final : PaneVault {
        std::shared_ptr<DerivedService> index;
        std::shared_ptr<PaneVault> base = test::openedPaneVault();
        TagService *tags() override { return base->tags(); }
        NoteIndex *noteIndex() override { return base->noteIndex(); }
        EncryptedRepo *store() override { return base->store(); }
        // Hands out a bare pointer. The shared pointer in index is what keeps the service alive,
        // so the pointer holds good as long as the vault does.
        const DerivedService *derived() override { return index.get(); }
    };
    auto vault = std::make_shared<Indexed>();
    vault->index = std::move(derived);
    return vault;
}

// Fills in the search part alone and declares no links, so a title found in this text counts as an
// unlinked mention. The id is given twice, as the map's key and inside the entry, and the two must
// agree.
std::shared_ptr<DerivedService> indexWithText(const QString &noteId, const QString &plainText) {
    DerivedIndex record;
    SearchIndexEntry entry;
    entry.noteId = noteId;
    entry.plainText = plainText;
    record.search[noteId] = entry;
    return test::loadedDerivedService(record);
}

// Opens one pane per test and records what it tells its host: settings go to m_stored, change
// calls are counted in m_changes. The callbacks hold this fixture's address, so a pane must not
// outlive it.
class PaneToolboxTabsTest : public test::PaneWindowTest {
protected:
    PaneToolboxTabsTest() : PaneWindowTest(QStringLiteral("Plan")) {}
    void TearDown() override {
        // Waits for the pane's pending saves while the pane and the note's storage are still
        // there, ahead of the base class's own teardown. The pane is null when a test failed
        // before opening it.
        if (m_pane)
            QCoro::waitFor(m_pane->flushAndWait());
        PaneWindowTest::TearDown();
    }
    bool open(std::function<void(EditorPaneInputs &)> adjust = {}) {
        EditorPaneInputs inputs;
        inputs.onSettingsChanged = [this](const AppSettings &s) { m_stored.push_back(s); };
        inputs.onChanged = [this] { ++m_changes; };
        // Runs after the default callbacks are set, so a test can add settings, a vault or more
        // callbacks, or replace a default. It has to come before openPane, which takes the inputs
        // by move.
        if (adjust)
            adjust(inputs);
        if (!openPane(std::move(inputs)))
            return false;
        m_window->resize(900, 700);
        m_window->activateWindow();
        // An active window is part of a successful open: a field in an inactive window does not
        // get the keyboard focus, and the tag test waits for exactly that before it types.
        return QTest::qWaitForWindowActive(m_window);
    }
    ToolboxController &controller() { return m_pane->toolbox().controller(); }
    ToolboxDrawer *drawer() { return m_pane->toolbox().drawer(); }
    // True once the drawer has slid out fully, not as soon as it is visible. While it still moves,
    // a click aimed at a widget's centre could land elsewhere. Tabs are compared by position,
    // since the drawer reports its current tab as one.
    bool drawerOpenOn(int tab) {
        return drawer() && drawer()->isVisible() && drawer()->slide() >= 1.0 &&
               drawer()->currentPosition() == drawer()->positionOf(tab);
    }
    // Looks through every child of that name and takes the first visible one, because a hidden
    // page may hold a widget of the same name. A plain findChild could return the hidden one,
    // which a real click would not reach.
    template <typename T> T *named(QWidget *in, const QString &name) {
        for (T *w : in->findChildren<T *>(name))
            if (w->isVisible())
                return w;
        return nullptr;
    }
    // The shown widget of that name, once there.
    template <typename T = QWidget> T *shown(QWidget *in, const QString &name) {
        // Assigned inside the polled condition, so it keeps the last lookup's result. On a timeout
        // it is null, and click() then reports the failure.
        T *found = nullptr;
        waitUntil([&] { return (found = named<T>(in, name)) != nullptr; });
        return found;
    }
    static void click(QWidget *w) {
        // A failed assertion leaves this helper but not the test that called it: the failure is
        // recorded and the test goes on with its next line.
        ASSERT_TRUE(w);
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    // The note's metadata as its stored document holds it.
    Json storedMeta() {
        // Drops the cached copy first, so that the read shows what was really stored and not what
        // the service remembers. Polling this method therefore sees a save as soon as it lands.
        NoteService::instance().clearPrimaryJsonCache(m_note.record.id);
        const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(m_note.record.id));
        // A missing document or one without metadata gives an empty object rather than null, so
        // callers can use contains() and value() on the result directly while they poll.
        if (!doc || !doc->get().contains("meta"))
            return Json::object();
        return doc->get()["meta"];
    }
    PageTab *openStyleTab(StyleScope scope) {
        controller().openPageStyle(scope);
        // The drawer's slide and the making of the tab are separate events, so both are awaited.
        // Null means that one did not happen within five seconds; callers assert on it.
        if (!waitUntil([&] { return drawerOpenOn(kToolboxPageStyle) && m_pane->toolbox().tabs().pageTab(); }, 5s))
            return nullptr;
        return m_pane->toolbox().tabs().pageTab();
    }

    test::EnglishTexts m_texts;
    // Settings in the order the pane handed them over, so back() is the latest state.
    std::vector<AppSettings> m_stored;
    // Opening and loading may count as well, so tests note the value before a step and compare
    // with it instead of expecting a fixed number.
    int m_changes = 0;
};

TEST_F(PaneToolboxTabsTest, TheDrawerHasAllFiveTabsAndThePropertiesEntryLandsOnItsTab) {
    ASSERT_TRUE(open());
    m_pane->toolbox().toggle();
    ASSERT_TRUE(waitUntil([&] { return drawer() && drawer()->slide() >= 1.0; }));
    // List equality checks the order too: the same five tabs in another order would fail.
    EXPECT_EQ(drawer()->visibleTabs(),
              QList<int>({kToolboxOutline, kToolboxProperties, kToolboxLinks, kToolboxTemplates, kToolboxPageStyle}));
    for (int tab : drawer()->visibleTabs())
        EXPECT_TRUE(drawer()->tabButton(tab)->isVisible()) << tab;
    // The properties entry of the note menu lands on its tab.
    controller().openProperties();
    EXPECT_TRUE(waitUntil([&] { return drawerOpenOn(kToolboxProperties) && m_pane->toolbox().tabs().propertiesTab(); }));
}

TEST_F(PaneToolboxTabsTest, TheBacklinksAndStyleCommandsOpenTheirTabs) {
    ASSERT_TRUE(open());
    // The commands below are run by name and carry no pane, so the focus is put into this one
    // first.
    m_pane->setFocus();
    ASSERT_TRUE(CommandRegistry::instance().execute(QStringLiteral("navigate.backlinks")));
    ASSERT_TRUE(waitUntil([&] { return drawerOpenOn(kToolboxLinks) && m_pane->toolbox().tabs().linksTab(); }));
    EXPECT_EQ(m_pane->toolbox().tabs().linksTab()->currentSegment(), LinksTab::kIncoming);
    ASSERT_TRUE(CommandRegistry::instance().execute(QStringLiteral("note.style.kindTheme")));
    ASSERT_TRUE(waitUntil([&] {
        // The tab is fetched anew on each poll and may be null until it is built. The later wait
        // for the note scope skips the null check because this one has already proved that the tab
        // exists.
        PageTab *tab = m_pane->toolbox().tabs().pageTab();
        return drawerOpenOn(kToolboxPageStyle) && tab && tab->model().scope() == StyleScope::kind;
    }));
    ASSERT_TRUE(CommandRegistry::instance().execute(QStringLiteral("note.style.thisNote")));
    EXPECT_TRUE(waitUntil([&] { return m_pane->toolbox().tabs().pageTab()->model().scope() == StyleScope::note; }));
}

TEST_F(PaneToolboxTabsTest, TheNoteScopeStoresOneFieldAndClearingItShowsTheKindsValue) {
    ASSERT_TRUE(open([](EditorPaneInputs &in) {
        // Goes in before the pane opens, so the note starts with a style from its kind and none of
        // its own. That gives the clearing step further down a value to fall back to.
        in.settings.kindThemes.insert(noteKindName(NoteKind::Note), JsonBox(Json{{"paper_style", "dotgrid"}}));
    }));
    PageTab *tab = openStyleTab(StyleScope::note);
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->model().scope(), StyleScope::note);
    EXPECT_EQ(tab->model().values().paperStyle, QStringLiteral("dotgrid")) << "the kind's paper shows first";
    click(tab->segmentButton(kSegmentPaper));
    QWidget *grid = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (grid = named<QWidget>(tab, QStringLiteral("paper_grid"))) != nullptr; }));
    const int changesBefore = m_changes;
    click(grid);
    ASSERT_TRUE(waitUntil([&] { return storedMeta().contains("style_override"); }, 5s));
    // Compares the whole object, not just the paper: any other field copied from the kind into the
    // override would make this fail.
    EXPECT_EQ(storedMeta()["style_override"], (Json{{"paper_style", "grid"}})) << storedMeta().dump();
    ASSERT_TRUE(m_pane->entry()->meta().styleOverride);
    EXPECT_EQ(m_pane->entry()->meta().styleOverride->paperStyle, QStringLiteral("grid"));
    EXPECT_GT(m_changes, changesBefore);
    // The note is drawn on grid paper: its columns under the document, its rows ruled.
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<EditorPaper> &paper = m_pane->body()->editor()->params().paper;
        return paper && paper->background.paperStyle == QLatin1String("grid");
    }));
    // Copied, not referenced, so the checks below look at one state even if the editor takes new
    // parameters meanwhile.
    const EditorPaper gridPaper = *m_pane->body()->editor()->params().paper;
    // A grid is drawn in two parts: the background supplies the vertical lines alone, and the rows
    // below supply the horizontal ones.
    EXPECT_TRUE(gridPaper.background.verticalGridOnly);
    ASSERT_TRUE(gridPaper.rows);
    // Rows must match the text's line pitch or the writing would drift off the lines. With a font
    // size of 16 and a line height of 1.5, for example, a row would be 24 high. The tolerance just
    // absorbs rounding.
    EXPECT_NEAR(gridPaper.rows->lineHeight, m_pane->body()->params().fontSize * m_pane->body()->params().text.lineHeight, 1e-9);
    // Lines are drawn: below the text the paper is not one flat colour.
    ASSERT_TRUE(waitUntil([&] {
        const QImage shot = m_pane->body()->editor()->grab().toImage();
        QSet<QRgb> colours;
        // Walks down a single pixel column, so a vertical grid line cannot produce the second
        // colour by itself; a horizontal one has to be crossed. In a picture 400 high it reads
        // rows 200 to 299, which lie below the short text.
        for (int y = shot.height() / 2; y < shot.height() * 3 / 4; ++y)
            colours.insert(shot.pixel(shot.width() / 3, y));
        return colours.size() > 1;
    }));
    // Either no settings were stored at all, or the last ones stored hold the same kind themes as
    // the pane does.
    EXPECT_TRUE(m_stored.empty() || m_stored.back().kindThemes == m_pane->settings().kindThemes)
        << "the note's own style leaves the settings alone";

    // The field's indicator clears it: the override is gone and the kind's paper is back.
    QWidget *clear = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (clear = named<QWidget>(tab, QStringLiteral("clear_paperStyle"))) != nullptr; }));
    click(clear);
    // The key itself must go. An empty override object left behind would still satisfy contains()
    // and keep this waiting.
    ASSERT_TRUE(waitUntil([&] { return !storedMeta().contains("style_override"); }, 5s)) << storedMeta().dump();
    EXPECT_FALSE(m_pane->entry()->meta().styleOverride);
    ASSERT_TRUE(waitUntil([&] { return tab->model().values().paperStyle == QLatin1String("dotgrid"); }));
    QWidget *dotgrid = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dotgrid = named<QWidget>(tab, QStringLiteral("paper_dotgrid"))) != nullptr; }));
    EXPECT_TRUE(dotgrid->property("selected").toBool());
    ASSERT_TRUE(waitUntil([&] {
        const std::optional<EditorPaper> &paper = m_pane->body()->editor()->params().paper;
        // Dots are wholly the background's work, so the rows that the grid had set must be reset
        // as well, not just the paper's name.
        return paper && paper->background.paperStyle == QLatin1String("dotgrid") && !paper->rows;
    })) << "dots have no ruled rows";
}

TEST_F(PaneToolboxTabsTest, TheKindScopeStoresTheKindsStyleInTheSettings) {
    ASSERT_TRUE(open());
    PageTab *tab = openStyleTab(StyleScope::kind);
    ASSERT_TRUE(tab);
    EXPECT_EQ(tab->model().scope(), StyleScope::kind);
    click(tab->segmentButton(kSegmentPaper));
    QWidget *grid = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (grid = named<QWidget>(tab, QStringLiteral("paper_grid"))) != nullptr; }));
    click(grid);
    const QString kind = noteKindName(NoteKind::Note);
    // The kind's style reaches the host through onSettingsChanged, so the wait is on the recorded
    // settings and not on the note's document.
    ASSERT_TRUE(waitUntil([&] { return !m_stored.empty() && m_stored.back().kindThemes.contains(kind); }));
    const std::optional<NoteStyleOverride> stored = NoteStyleOverride::fromJson(m_stored.back().kindThemes.value(kind).get());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->paperStyle, QStringLiteral("grid"));
    // The pane's own settings must have moved along with the host's, or the pane would go on
    // drawing with the old style.
    EXPECT_EQ(m_pane->settings().kindThemes, m_stored.back().kindThemes);
    EXPECT_FALSE(m_pane->entry()->meta().styleOverride) << "the note follows its kind";
}

TEST_F(PaneToolboxTabsTest, ThePropertiesPinReachesTheHostOnceAndAnAddedTagIsOnTheNote) {
    int pins = 0;
    ASSERT_TRUE(open([&](EditorPaneInputs &in) {
        // The host flips the flag as it stores it, as the library's action does.
        in.onTogglePin = [&pins](std::shared_ptr<NoteEntry> note) {
            ++pins;
            note->meta().pinned = !note->meta().pinned;
            note->notifyChanged();
        };
        in.onToggleHidden = [](std::shared_ptr<NoteEntry>) {};
    }));
    controller().openProperties();
    PropertiesTab *tab = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        tab = m_pane->toolbox().tabs().propertiesTab();
        return drawerOpenOn(kToolboxProperties) && tab && tab->isVisible();
    }));
    ASSERT_FALSE(m_pane->entry()->meta().pinned);
    click(shown<QToolButton>(tab, QStringLiteral("propertiesPin")));
    // No wait is needed: the simulated click is delivered before mouseClick returns, and the
    // callback is expected to run within it. The button's label is polled for instead, as it may
    // follow later.
    EXPECT_EQ(pins, 1);
    EXPECT_TRUE(m_pane->entry()->meta().pinned) << "flipped once, not twice";
    ASSERT_TRUE(waitUntil([&] { return tab->textOf(QStringLiteral("propertiesPin")).contains(QStringLiteral("Pinned")); }));

    click(shown(tab, QStringLiteral("propertiesAddTag")));
    ASSERT_TRUE(waitUntil([&] { return tab->addTagDialog() && tab->addTagDialog()->isVisible(); }));
    AddTagDialogContent *dialog = tab->addTagDialog();
    QLineEdit *field = dialog->input()->field();
    // The dialog has to have passed the focus to its field before typing starts, so that a late
    // focus change cannot disturb the entry.
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    QTest::keyClicks(field, QStringLiteral("work"));
    QTest::keyClick(field, Qt::Key_Return);
    // Return turns the typed text into a tag. The note's tags are looked up through the tag
    // service, so this checks the result on the note and not what the field displays.
    ASSERT_TRUE(waitUntil([&] { return m_pane->entry()->tags(TagService::instance()).contains(QStringLiteral("work")); }));
    EXPECT_TRUE(m_pane->entry()->dirty());
    ASSERT_TRUE(waitUntil([&] { return tab->currentTags().contains(QStringLiteral("work")); }));
}

TEST_F(PaneToolboxTabsTest, ConvertTurnsAnUnlinkedMentionIntoAWikiLinkInTheNote) {
    const QString id = m_note.record.id;
    // Exists in memory alone; its title is what the mention has to match. It is put in allNotes
    // beside the open note, as a title the tab can suggest.
    auto other = std::make_shared<NoteEntry>(QStringLiteral("/elsewhere/deep.md.enc"),
                                             std::make_shared<NoteMeta>(QStringLiteral("Deep Work")), QString());
    ASSERT_TRUE(open([&](EditorPaneInputs &in) {
        // The index gets the same sentence as the editor does below. The suggestion comes from the
        // indexed text, while the conversion has to find the words in the body, so the two must
        // agree.
        in.vault = vaultWithIndex(indexWithText(id, QStringLiteral("Reading Deep Work today.")));
        in.allNotes = [other, this] { return QList<std::shared_ptr<NoteEntry>>{m_note.entry, other}; };
    }));
    m_pane->body()->replaceMarkdown(QStringLiteral("Reading Deep Work today."));
    controller().openLinks();
    LinksTab *tab = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        tab = m_pane->toolbox().tabs().linksTab();
        return drawerOpenOn(kToolboxLinks) && tab && tab->isVisible();
    }));
    click(tab->segmentButton(LinksTab::kUnlinked));
    ASSERT_EQ(tab->shownSuggestions().size(), 1);
    EXPECT_EQ(tab->shownSuggestions()[0].title, QStringLiteral("Deep Work"));
    QWidget *convert = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (convert = named<QWidget>(tab, QStringLiteral("linksConvert"))) != nullptr; }));
    const int changesBefore = m_changes;
    click(convert);
    ASSERT_TRUE(waitUntil([&] { return m_pane->body()->exportMarkdown().contains(QStringLiteral("[[Deep Work]]")); }))
        << m_pane->body()->exportMarkdown().toStdString();
    EXPECT_GT(m_changes, changesBefore);
    // Saved, the note's stored text holds the link.
    ASSERT_TRUE(QCoro::waitFor(m_pane->manualSave()));
    // Without this, the read could return the copy cached by the save instead of the stored one.
    NoteService::instance().clearPrimaryJsonCache(id);
    const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(id));
    ASSERT_TRUE(doc);
    EXPECT_NE(doc->get().dump().find("Deep Work"), std::string::npos);
    // The title alone proves little, since the plain sentence contains it too. The word wiki is
    // what shows that the mention was stored as a link.
    EXPECT_NE(doc->get().dump().find("wiki"), std::string::npos) << doc->get().dump();
}

TEST_F(PaneToolboxTabsTest, TheLinksTabFollowsTheIndexAsItLearnsTheNotesText) {
    const QString id = m_note.record.id;
    // Shared with the loader below, which reads both values at each load. Writing through these
    // pointers changes what the next updateNote sees, with no new service or callback.
    auto text = std::make_shared<QString>(QStringLiteral("Nothing to link yet."));
    auto linksTo = std::make_shared<QStringList>();
    auto derived = std::make_shared<DerivedService>();
    DerivedServiceCallbacks cb;
    // No saved index is found and saveBlob discards what it is given, so the index holds just what
    // updateNote loads during this test.
    cb.loadBlob = [](QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
    cb.noteIdsProvider = [id]() -> QCoro::Task<QStringList> { co_return QStringList{id}; };
    cb.noteLoader = [text, linksTo](QString) -> QCoro::Task<std::optional<Json>> {
        Json declared = Json::object();
        // Builds one declared wiki reference per target: "deep" becomes the key ref_deep with the
        // note id deep, which is the other note's file name without its endings. An empty list
        // leaves the object empty.
        for (const QString &target : *linksTo)
            declared["ref_" + target.toStdString()] = Json{{"target", {{"note_id", target.toStdString()}}}, {"kind", "wiki"}};
        // The time stamp stays 1000 on every load, so what the tab shows later has to come from
        // the changed text and references, not from a newer stamp.
        co_return Json{{"meta", {{"title", "Plan"}, {"updated_at", 1000}}},
                       {"doc", {{"blocks", {{"p", {{"id", "p"}, {"type", "paragraph"}, {"content", {{"text", text->toStdString()}}}}}}}}},
                       {"refs", {{"declared", declared}}}};
    };
    cb.saveBlob = [](QString, QByteArray) -> QCoro::Task<void> { co_return; };
    // The callbacks have to be in place before the first updateNote, which loads the note through
    // them.
    QCoro::waitFor(derived->init(std::move(cb)));
    QCoro::waitFor(derived->updateNote(id));
    auto other = std::make_shared<NoteEntry>(QStringLiteral("/elsewhere/deep.md.enc"),
                                             std::make_shared<NoteMeta>(QStringLiteral("Deep Work")), QString());
    ASSERT_TRUE(open([&](EditorPaneInputs &in) {
        // The vault and the test share one service, so the updates below reach the index that the
        // open tab is reading.
        in.vault = vaultWithIndex(derived);
        in.allNotes = [other, this] { return QList<std::shared_ptr<NoteEntry>>{m_note.entry, other}; };
    }));
    controller().openLinks();
    LinksTab *tab = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (tab = m_pane->toolbox().tabs().linksTab()) && drawerOpenOn(kToolboxLinks); }));
    click(tab->segmentButton(LinksTab::kUnlinked));
    EXPECT_TRUE(tab->shownSuggestions().isEmpty());
    // The index learns the text just typed: the mention shows without opening the note again.
    *text = QStringLiteral("Reading Deep Work today.");
    QCoro::waitFor(derived->updateNote(id));
    ASSERT_TRUE(waitUntil([&] { return tab->shownSuggestions().size() == 1; }));
    EXPECT_EQ(tab->badgeText(LinksTab::kUnlinked), QStringLiteral("1"));
    // Once linked and indexed, it is gone.
    *linksTo = QStringList{QStringLiteral("deep")};
    // The text still mentions Deep Work; the new reference alone has to make the suggestion
    // disappear.
    QCoro::waitFor(derived->updateNote(id));
    EXPECT_TRUE(waitUntil([&] { return tab->shownSuggestions().isEmpty(); }));
}

TEST_F(PaneToolboxTabsTest, TheHeadersAuthorLineAndAbstractReachTheStoredDocument) {
    ASSERT_TRUE(open());
    m_pane->header()->handleAuthorLineChanged(QStringLiteral("Ann Smith"));
    m_pane->header()->handleAbstractTextChanged(QStringLiteral("What the plan is."));
    ASSERT_TRUE(waitUntil([&] {
        // Read once per poll, so both fields are checked in the same stored state. The empty
        // defaults let the wait go on while a field has not been written yet.
        const Json meta = storedMeta();
        return meta.value("author_line", std::string()) == "Ann Smith" &&
               meta.value("abstract_text", std::string()) == "What the plan is.";
    }, 5s)) << storedMeta().dump();
}

TEST_F(PaneToolboxTabsTest, AnInferredLinkLinksTheMentionOrAddsARelatedLine) {
    ASSERT_TRUE(open());
    m_pane->body()->replaceMarkdown(QStringLiteral("Reading Deep Work today."));
    ASSERT_TRUE(waitUntil([&] { return m_pane->body()->exportMarkdown().contains(QStringLiteral("Deep Work")); }));
    PaneLinksHost &links = m_pane->toolbox().tabs().linksHost();
    // The replaced text must have reached the pane's draft first; either form of the draft will
    // do.
    ASSERT_TRUE(waitUntil([&] { return m_pane->saveRoad().draftPayloadText || m_pane->saveRoad().draftPayloadMap; }));
    // The phrase is in lower case while the note has "Deep Work", so the mention is found
    // regardless of case.
    EXPECT_EQ(links.adoptInferredLink(QStringLiteral("deep work"), QStringLiteral("Deep Work")), AdoptLinkResult::linked);
    EXPECT_TRUE(m_pane->body()->exportMarkdown().contains(QStringLiteral("[[Deep Work")))
        << m_pane->body()->exportMarkdown().toStdString();
    // These words are not in the note, so there is nothing to turn into a link and a line naming
    // the target is added instead.
    EXPECT_EQ(links.adoptInferredLink(QStringLiteral("absent words"), QStringLiteral("Other")), AdoptLinkResult::appended);
    EXPECT_TRUE(m_pane->body()->exportMarkdown().contains(QStringLiteral("Related: [[Other]]")))
        << m_pane->body()->exportMarkdown().toStdString();
    // A reload under way: the editor is not the one the reload will show yet.
    ++m_pane->saveRoad().reloadGeneration;
    const QString before = m_pane->body()->exportMarkdown();
    // "Reading" does occur in the note, so the refusal comes from the raised generation and not
    // from a missing phrase.
    EXPECT_EQ(links.adoptInferredLink(QStringLiteral("Reading"), QStringLiteral("Third")), AdoptLinkResult::notReady);
    EXPECT_EQ(m_pane->body()->exportMarkdown(), before);
    // Put back so that the flush at teardown finds the counter as it was.
    --m_pane->saveRoad().reloadGeneration;
}

TEST(PaneAttachmentBytes, SumsTheFilesOfTheNotesOwnFolderOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString notes = dir.filePath(QStringLiteral("notes"));
    QDir().mkpath(notes + QStringLiteral("/attachments/n1/sub"));
    // Each file closes when the lambda ends, so its bytes are on disk before the sizes are summed.
    auto write = [](const QString &path, int bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'x'));
    };
    // The sizes are chosen so that the sum tells which files were counted: 100 + 20 = 120 is
    // right, 100 would mean that the hidden file was skipped, and 1120 that the subfolder was
    // entered.
    write(notes + QStringLiteral("/attachments/n1/a.png"), 100);
    write(notes + QStringLiteral("/attachments/n1/.b"), 20);
    write(notes + QStringLiteral("/attachments/n1/sub/c"), 1000);
    // Just a path: the note's file is never created. Its folder is where attachments/n1 is looked
    // for.
    const QString note = notes + QStringLiteral("/n1.md.enc");
    EXPECT_EQ(attachmentBytesForNote(note, QStringLiteral("n1")), 120) << "files directly inside, hidden ones too";
    // A note without an attachments folder counts as zero bytes, not as an error.
    EXPECT_EQ(attachmentBytesForNote(note, QStringLiteral("n2")), 0);
    EXPECT_EQ(attachmentBytesForNote(note, QStringLiteral("../notes/attachments/n1")), 0);
    EXPECT_EQ(attachmentBytesForNote(note, QStringLiteral("..")), 0);
    // With no note path there is no folder to start from, so the result is zero although an n1
    // folder exists.
    EXPECT_EQ(attachmentBytesForNote(QString(), QStringLiteral("n1")), 0);
}

} // namespace
} // namespace zd
