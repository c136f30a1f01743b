// How the user left the library comes back at the next start, with its clamps and
// defaults; the editor lookups and the flush of every mounted editor.
#include "main/child_windows/editor_registry.h"
#include "main/library/nav_prefs.h"
#include "services/notes/note_service.h"
#include "services/saving/note_drafts.h"
#include "services/vault/encrypted_repo.h"
#include "support/qcoro_wait.h"
#include "core/settings/settings_service.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

namespace {

TEST(NavPrefs, RestoresWithClampsAndDefaults) {
    // A default Json is null rather than an empty object, so reading must accept a value with no
    // keys at all and fall back to the defaults.
    const NavPrefs none = NavPrefs::fromJson(Json());
    EXPECT_EQ(none.activity, ActivityItem::library);
    EXPECT_EQ(none.currentListMode(), ListMode::titles);
    EXPECT_EQ(none.sidebarWidth, 380);
    EXPECT_FALSE(none.sidebarCollapsed);
    EXPECT_FALSE(none.toolboxSwipeHintShown);

    // Each case gives just the keys it is about. Widths are held between 240 and 800, so 1200
    // comes back as 800 and 100 as 240; a toolbox tab of 7.9 ends at 4, and the unknown activity
    // "graph" falls back to library.
    struct Case {
        const char *json;
        std::function<void(const NavPrefs &)> check;
    } cases[] = {
        {R"({"sidebarWidth":1200})", [](const NavPrefs &p) { EXPECT_EQ(p.sidebarWidth, 800); }},
        {R"({"sidebarWidth":100})", [](const NavPrefs &p) { EXPECT_EQ(p.sidebarWidth, 240); }},
        {R"({"toolboxTab":7.9})", [](const NavPrefs &p) { EXPECT_EQ(p.toolboxTab, 4); }},
        {R"({"lastActivity":"graph"})", [](const NavPrefs &p) { EXPECT_EQ(p.activity, ActivityItem::library); }},
        {R"({"lastDimension":"time"})", [](const NavPrefs &p) {
             // With no lastActivity stored, the activity is derived from lastDimension: "time"
             // leads to the calendar, whose list mode follows.
             EXPECT_EQ(p.activity, ActivityItem::calendar);
             EXPECT_EQ(p.currentListMode(), ListMode::calendar);
         }},
        {R"({"lastActivity":"calendar","viewPrefs":{"time":"agenda","tags":"nonsense"}})", [](const NavPrefs &p) {
             // The calendar activity takes its mode from the "time" entry of viewPrefs. The
             // unknown mode under "tags" does not spoil the rest; that dimension gets tagTree.
             EXPECT_EQ(p.currentListMode(), ListMode::agenda);
             EXPECT_EQ(p.viewPrefs.value(NavDimension::tags), ListMode::tagTree);
         }},
        {R"({"sidebarCollapsed":true,"focusStackCollapsed":false})", [](const NavPrefs &p) {
             // sidebarRestored has no key in this JSON; reading sets it along with the collapsed
             // flag.
             EXPECT_TRUE(p.sidebarCollapsed && p.sidebarRestored);
             EXPECT_EQ(p.focusStackCollapsed, false);
         }},
    };
    // The expectations sit inside the lambdas, so a failure is reported at the line of its own
    // case.
    for (const Case &c : cases)
        c.check(NavPrefs::fromJson(Json::parse(c.json)));
}

TEST(NavPrefs, WrittenInTableOrderAndReadBackTheSame) {
    NavPrefs p;
    p.activity = ActivityItem::tags;
    p.viewPrefs.insert(NavDimension::tags, ListMode::cardGrid);
    p.sidebarWidth = 512;
    p.lastWelcomePanelDate = "2026-12-17";
    p.toolboxOpen = true;
    const Json j = p.toJson();
    QStringList keys;
    // The expected order is not alphabetical, so this also relies on Json iterating its keys in
    // the order they were inserted.
    for (auto it = j.begin(); it != j.end(); ++it)
        keys << QString::fromStdString(it.key());
    // focusStackCollapsed was not set above, and its key is expected to be missing rather than
    // written with a default.
    EXPECT_EQ(keys, QStringList({"lastDimension", "lastActivity", "viewPrefs", "quickFilterExpanded", "lastWelcomePanelDate",
                                 "searchBarHidden", "sidebarCollapsed", "sidebarWidth", "toolboxOpen", "toolboxTab"}));
    const NavPrefs back = NavPrefs::fromJson(j);
    EXPECT_EQ(back.toJson(), j);
    // The panel is due when the given day differs from the stored one and the flag is true: with
    // the 17th stored, the 18th is due, the 17th is not, and a false flag rules out the 18th too.
    EXPECT_TRUE(back.welcomePanelDue("2026-12-18", true));
    EXPECT_FALSE(back.welcomePanelDue("2026-12-17", true));
    EXPECT_FALSE(back.welcomePanelDue("2026-12-18", false));
}

TEST(NavPrefs, SavedIntoTheSettingsAndLoadedAtTheNextStart) {
    EXPECT_FALSE(test::wait(NavPrefs::load())) << "each test starts without a settings file";
    NavPrefs p;
    p.sidebarWidth = 300;
    p.searchBarHidden = true;
    test::wait(NavPrefs::save(p));
    test::wait(SettingsService::instance().flush());
    const auto loaded = test::wait(NavPrefs::load());
    // An assertion that stops the test, because the lines below dereference the optional.
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->sidebarWidth, 300);
    EXPECT_TRUE(loaded->searchBarHidden);
}

// Stands in for a mounted editor and counts draft flushes; the other overrides do nothing or
// return fixed answers.
class CountingEditor : public PaneRichEditor {
public:
    int flushes = 0;
    void flushDraftNow(const QString &) override { ++flushes; }
    bool forceEmitDraft(const QString &) override { return false; }
    void markMetaDirty() override {}
    std::optional<ReloadAnchor> captureReloadAnchor() override { return std::nullopt; }
    std::optional<ReloadBase> captureReloadBase(const std::optional<SharedJson> &) override { return std::nullopt; }
    bool restoreReloadAnchor(const ReloadAnchor &) override { return true; }
    std::optional<ReloadInPlaceResult> applyReloadedDocument(const SharedJson &, const ReloadBase &) override { return std::nullopt; }
    qint64 editGeneration() const override { return -1; }
};

// A pane without widgets that always reports itself shown. It holds its editor by value and hands
// out a pointer to it, so it must outlive whatever uses that pointer.
class LoosePane : public PaneHost {
public:
    explicit LoosePane(const QString &path) : note(std::make_shared<NoteEntry>(path, std::make_shared<NoteMeta>(), QString())) {}
    bool shown() const override { return true; }
    bool isWysiwyg() const override { return true; }
    std::shared_ptr<NoteEntry> entry() const override { return note; }
    void rebuild() override {}
    void buildRichEditorAnew() override {}
    PaneRichEditor *richEditor() override { return &editor; }
    std::optional<double> scrollOffset() const override { return std::nullopt; }
    std::optional<double> scrollMaxExtent() const override { return std::nullopt; }
    void jumpScroll(double) override {}
    void setEditorFenced(bool, const QString &) override {}
    Json decorationsJson() const override { return Json::array(); }
    void setPageZoom(double) override {}
    QCoro::Task<void> loadDecorationsFromPrimaryJson() override { co_return; }
    void onRefresh() override {}
    std::shared_ptr<NoteEntry> note;
    CountingEditor editor;
};

TEST(EditorRegistry, LooksUpTheActiveAndMountedEditorsAndFlushesThemAll) {
    NoteService notes;
    NoteDrafts drafts;
    // paneA and single share one path on purpose: a lookup for "a" could match either, and the
    // returned pointer tells which one answered.
    LoosePane paneA("/v/notes/a.md.enc"), paneB("/v/notes/b.md.enc"), single("/v/notes/a.md.enc");
    const auto store = [] { return EncryptedRepo::currentOrNull(); };
    // Declared after the panes and services they are built on, so they are destroyed before them.
    EditorPaneSaveRoad a(paneA, notes, drafts, store), b(paneB, notes, drafts, store), s(single, notes, drafts, store);
    bool aMounted = true;
    EditorRegistry r;
    r.setSingleEditor([&s] { return &s; });
    EXPECT_EQ(r.activeEditor(), nullptr) << "no current note";
    // Captures aMounted by reference, so clearing it later makes the tab return null while it
    // stays registered.
    r.registerTab("/v/notes/a.md.enc", [&] { return aMounted ? &a : nullptr; });
    r.registerTab("/v/notes/b.md.enc", [&b] { return &b; });
    r.setCurrentNotePath(QString("/v/notes/a.md.enc"));
    EXPECT_EQ(r.activeEditor(), &a);
    // Lookup here is by note id, the file name without ".md.enc", whereas tabs are registered by
    // full path.
    EXPECT_EQ(r.findMountedEditorState("a"), &a) << "the tab pane first";
    aMounted = false;
    // The tab for the current path now yields null, so the lookup falls through to the single
    // editor on the same note.
    EXPECT_EQ(r.activeEditor(), &s);
    EXPECT_EQ(r.findMountedEditorState("a"), &s);
    EXPECT_EQ(r.findMountedEditorState("zzz"), nullptr);

    // Flushing does not share that fallback: one registered tab is enough to leave the single
    // editor out, even when the tab itself returns null.
    r.flushAllActiveEditorDrafts();
    EXPECT_EQ(paneA.editor.flushes, 0) << "not mounted";
    EXPECT_EQ(paneB.editor.flushes, 1);
    EXPECT_EQ(single.editor.flushes, 0) << "the single pane is not used while tabs are registered";
    // Both tabs have to go before the flush turns to the single editor, whose count then rises
    // from 0 to 1.
    r.unregisterTab("/v/notes/a.md.enc");
    r.unregisterTab("/v/notes/b.md.enc");
    r.flushAllActiveEditorDrafts();
    EXPECT_EQ(single.editor.flushes, 1);
}

} // namespace

// The nav prefs inside a "ui_editor" section already read, as start-up hands them over.
TEST(NavPrefs, ComeFromTheUiSectionAlreadyRead) {
    struct Case {
        const char *section;
        std::optional<bool> searchBarHidden; // none: no nav prefs
    };
    // An empty navPrefs object still counts as prefs, with searchBarHidden at false. A missing
    // key, a navPrefs that is not an object, or a section that is itself an array or null gives
    // none.
    const Case cases[] = {
        {R"({"navPrefs":{"searchBarHidden":true}})", true},
        {R"({"navPrefs":{}})", false},
        {R"({"seed":"#339D82"})", std::nullopt},
        {R"({"navPrefs":[1,2]})", std::nullopt},
        {R"({"navPrefs":"x"})", std::nullopt},
        {R"([{"navPrefs":{"searchBarHidden":true}}])", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.section);
        const std::optional<NavPrefs> prefs = NavPrefs::fromUiSection(Json::parse(c.section));
        // Comparing presence first also guards the dereference below: once both sides agree,
        // having prefs means the case has an expected value.
        ASSERT_EQ(prefs.has_value(), c.searchBarHidden.has_value());
        if (prefs) {
            EXPECT_EQ(prefs->searchBarHidden, *c.searchBarHidden);
        }
    }
}
