// The multi-selection's mode flag and selected paths under each operation.
#include "views/note_list_menu/multi_select_state.h"

#include "models/note/note_entry.h"
#include "models/note/note_tag_resolver.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

// A selection that can be created on its own: it supplies the rebuild hook the mixin calls around
// its changes and counts the calls.
class Selection : public NoteMultiSelectMixin {
public:
    int rebuilds = 0;

protected:
    // The change has to be run here, or the selection would stay as it was. It is counted
    // afterwards, so the count stands for changes already made.
    void selectionRebuild(const std::function<void()> &change) override {
        change();
        ++rebuilds;
    }
};

std::shared_ptr<NoteEntry> note(const char *id, QStringList tags = {}) {
    auto meta = std::make_shared<NoteMeta>(QString::fromLatin1(id));
    meta->tags = tags;
    return std::make_shared<NoteEntry>(QStringLiteral("/v/%1.md.enc").arg(QLatin1String(id)), meta, QString());
}

// Writes the mode and the ids in selection order as one text, such as "on:a,b", so one comparison
// covers both.
QString state(const Selection &s) {
    QStringList ids;
    // Cuts off "/v/" (3 characters) and ".md.enc" (7): "/v/a.md.enc" has 11 characters, which
    // leaves 1, the "a".
    for (const QString &p : s.selectedNotePaths())
        ids << p.mid(3, p.size() - 10);
    return (s.isMultiSelectMode() ? QStringLiteral("on:") : QStringLiteral("off:")) + ids.join(QLatin1Char(','));
}

} // namespace

// Each step's operation and the state after it, one scenario per row.
TEST(MultiSelect, OperationSequences) {
    // The tags of a and b differ in case only, so a search that ignored case would select both.
    const auto a = note("a", {QStringLiteral("Work")}), b = note("b", {QStringLiteral("work")}), c = note("c");
    const NoteList all{a, b, c};
    using Step = std::function<void(Selection &)>;
    // The steps of a scenario share one selection, so each expected text builds on the step before
    // it.
    const struct Scenario {
        const char *why;
        std::vector<std::pair<Step, const char *>> steps;
    } scenarios[] = {
        {"toggle outside the mode adds but leaves the mode off",
         {{[&](Selection &s) { s.toggleNoteSelection(*a); }, "off:a"},
          {[&](Selection &s) { s.addNoteToSelection(*b); }, "on:a,b"},
          {[&](Selection &s) { s.toggleNoteSelection(*a); }, "on:b"},
          {[&](Selection &s) { s.toggleNoteSelection(*b); }, "off:"}}},
        {"removing the only note ends the mode",
         {{[&](Selection &s) { s.enterMultiSelectMode(*c); }, "on:c"},
          {[&](Selection &s) { s.removeNoteFromSelection(*a); }, "on:c"},
          {[&](Selection &s) { s.removeNoteFromSelection(*c); }, "off:"}}},
        {"invert toggles each listed note, ends the mode when empty",
         {{[&](Selection &s) { s.enterMultiSelectMode(*b); }, "on:b"},
          {[&](Selection &s) { s.invertSelection(all); }, "on:a,c"},
          {[&](Selection &s) { s.invertSelection({a, c}); }, "off:"},
          {[&](Selection &s) { s.invertSelection({c}); }, "on:c"}}},
        {"select all keeps insertion order, exit clears",
         {{[&](Selection &s) { s.enterMultiSelectMode(*c); }, "on:c"},
          {[&](Selection &s) { s.selectAllNotes(all); }, "on:c,a,b"},
          {[&](Selection &s) { s.exitMultiSelectMode(); }, "off:"}}},
        {"tags match exactly and case-sensitively; no match still turns the mode on",
         {{[&](Selection &s) { s.selectNotesByTag(QStringLiteral("nothing"), all, unloadedTagResolver()); }, "on:"},
          {[&](Selection &s) { s.selectNotesByTag(QStringLiteral("work"), all, unloadedTagResolver()); }, "on:b"},
          {[&](Selection &s) { s.selectNotesByTag(QStringLiteral("Wor"), all, unloadedTagResolver()); }, "on:b"}}},
    };
    for (const Scenario &sc : scenarios) {
        Selection s;
        int step = 0;
        for (const auto &[run, expected] : sc.steps) {
            run(s);
            ++step;
            EXPECT_EQ(state(s).toStdString(), expected) << sc.why << ", step " << step;
            // Each step causes exactly one rebuild, also one that changes nothing, such as
            // removing a while only c is selected.
            EXPECT_EQ(s.rebuilds, step) << sc.why;
        }
    }
}

// The selected notes of a list come in the list's order, without notes the list lacks.
TEST(MultiSelect, SelectedNotesFollowTheGivenList) {
    const auto a = note("a"), b = note("b"), c = note("c"), d = note("d");
    Selection s;
    s.addNoteToSelection(*d);
    s.addNoteToSelection(*a);
    s.addNoteToSelection(*c);
    // d is selected but not in this list, and b is listed but not selected; both fall out, which
    // leaves a and c.
    const NoteList got = s.getSelectedNotes({a, b, c});
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0], a);
    EXPECT_EQ(got[1], c);
    EXPECT_TRUE(s.isNoteSelected(*d));
    EXPECT_FALSE(s.isNoteSelected(*b));
    // Counts the whole selection, so d is included although the list above lacked it.
    EXPECT_EQ(s.selectedCount(), 3);
}

// Select all and invert on a large vault stay cheap (a quadratic set would take minutes).
TEST(MultiSelect, LargeSelectionsStayCheap) {
    NoteList many;
    for (int i = 0; i < 100'000; ++i)
        many << std::make_shared<NoteEntry>(QStringLiteral("/v/n%1.md.enc").arg(i), nullptr, QString());
    Selection s;
    s.selectAllNotes(many);
    // Toggles the first 50,000 notes off. The rest, n50000 to n99999, stay selected in order, so
    // the first remaining path is that of many[50'000].
    s.invertSelection(many.mid(0, 50'000));
    EXPECT_EQ(s.selectedCount(), 50'000);
    EXPECT_EQ(s.selectedNotePaths().first(), many[50'000]->file());
}
