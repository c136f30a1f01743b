/*
 * Covers the in-memory note: NoteMeta with its rules for due times, aliases, kinds and tags, and
 * NoteEntry, which wraps a shared meta with a path and a body. Setters on the entry write into
 * that meta, mark the entry dirty and, for some changes, notify. A notice goes out twice, to
 * listeners registered on the entry and to the NoteEntryChanges instance common to all entries.
 * The signal tests keep running counts, so their steps depend on the order they stand in.
 */
#include "models/note/note_entry.h"
#include "core/tags/tag_service.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace zd;

// The folder goes first, then one ending. The longest must be tried before the shorter ones:
// taking .enc first would leave "a1.md" for a1.md.enc. An unknown ending such as .txt stays in the
// id.
TEST(NoteEntry, IdDropsTheFirstMatchingEnding) {
    for (const char *f : {"/v/notes/a1.md.enc", "a1.enc", "notes/a1.md"})
        EXPECT_EQ(NoteEntry::idFromFile(f), "a1") << f;
    EXPECT_EQ(NoteEntry::idFromFile("/v/notes/a1.txt"), "a1.txt");
}

// Exactly one day ahead (86'400'000 ms) still counts as soon. A due time equal to now is neither
// soon nor overdue, and one millisecond earlier is overdue. The same times on a plain note give
// false.
TEST(NoteMeta, DueSoonAndOverdueOnlyForTasks) {
    const qint64 now = 1'700'000'000'000;
    NoteMeta task("t");
    task.kind = NoteKind::Task;
    task.dueDateMs = now + 86'400'000;
    EXPECT_TRUE(task.isDueSoon(now));
    EXPECT_FALSE(task.isOverdue(now));
    task.dueDateMs = now;
    EXPECT_FALSE(task.isDueSoon(now));
    EXPECT_FALSE(task.isOverdue(now));
    task.dueDateMs = now - 1;
    EXPECT_TRUE(task.isOverdue(now));
    NoteMeta note("n");
    note.dueDateMs = now - 1;
    EXPECT_FALSE(note.isOverdue(now));
    note.dueDateMs = now + 10;
    EXPECT_FALSE(note.isDueSoon(now));
}

// The alias is trimmed and then compared with the title as well as the list, so "Plan" adds
// nothing to a note titled plan. The first spelling stays, and blank text is dropped.
TEST(NoteMeta, AddAliasTrimsAndIgnoresCaseDuplicates) {
    NoteMeta plan("plan");
    plan.addAlias("  Plan  ");
    EXPECT_TRUE(plan.aliases.isEmpty());
    NoteMeta other("Other");
    other.addAlias("  Plan  ");
    other.addAlias("PLAN");
    other.addAlias("   ");
    EXPECT_EQ(other.aliases, QStringList{"Plan"});
}

// Case matters, so "Task" is not recognised and falls back to Note, as the unknown "idea" does.
// "diary" is mapped to Journal.
TEST(NoteMeta, MigrateKindIsExact) {
    EXPECT_EQ(migrateKind("Task"), NoteKind::Note);
    EXPECT_EQ(migrateKind("diary"), NoteKind::Journal);
    EXPECT_EQ(migrateKind("idea"), NoteKind::Note);
    EXPECT_EQ(migrateKind("meeting"), NoteKind::Meeting);
}

// isSharedWith is true when both lists use the same storage, so the getter must return the list
// itself, not a rebuilt equal one. Once tagsV2 is set the flat "a" no longer shows, and an id the
// service does not know is shown as it is.
TEST(NoteMeta, TagsGetterSharesTheFlatListWithoutV2) {
    NoteMeta meta("n");
    meta.tags = QStringList{"a"};
    EXPECT_TRUE(meta.displayTags(TagService::instance()).isSharedWith(meta.tags));
    meta.tagsV2 = NoteTags::empty();
    meta.tagsV2->addUserTag("missing-in-graph");
    EXPECT_EQ(meta.displayTags(TagService::instance()), QStringList{"missing-in-graph"});
}

TEST(NoteEntry, SettersMarkDirtyAndNotifyAsTheyShould) {
    auto meta = std::make_shared<NoteMeta>("Plan");
    meta->updatedMs = 5;
    NoteEntry entry("notes/x.md.enc", meta, "old");
    // Heard on the entry itself and, for every entry, on the common channel.
    int heard = 0;
    QObject listener;
    entry.onChanged(&listener, [&heard] { ++heard; });
    // The spy listens to the common instance, so it also counts changes of entries other than this
    // one.
    QSignalSpy spy(&NoteEntryChanges::instance(), &NoteEntryChanges::entryChanged);

    entry.setTitle("Plan");
    EXPECT_FALSE(entry.dirty());
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(heard, 0);

    // A loaded body marks the entry dirty but leaves the time stamp and stays silent.
    entry.setBodyFromLoad("loaded");
    EXPECT_TRUE(entry.dirty());
    EXPECT_EQ(meta->updatedMs, 5);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(heard, 0);

    entry.setDirty(false);
    // Typing does move the time stamp, yet it sends no notice either; both counts stay at 0.
    entry.setBody("typed");
    EXPECT_TRUE(entry.dirty());
    EXPECT_GT(*meta->updatedMs, 5);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(heard, 0);

    entry.setTitle("New");
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(meta->title, "New"); // the meta is shared, not copied

    entry.setDirty(false);
    entry.setTags(entry.meta().displayTags(TagService::instance()), TagService::instance()); // the list itself: nothing
    EXPECT_FALSE(entry.dirty());
    entry.setTags({"t"}, TagService::instance());
    EXPECT_TRUE(entry.dirty());
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(heard, 2);

    // Another entry's change reaches the common channel, not this entry's listener.
    NoteEntry other("notes/y.md.enc", nullptr, "");
    // An entry made with a null meta still accepts a title.
    other.setTitle("Other");
    EXPECT_EQ(spy.count(), 3);
    EXPECT_EQ(heard, 2);
}

// A listener goes with its entry: a later entry made in the same place is not heard by it.
TEST(NoteEntry, ListenersGoWithTheirEntry) {
    QObject listener;
    int heard = 0;
    auto entry = std::make_unique<NoteEntry>("notes/x.md.enc", nullptr, "");
    const QMetaObject::Connection connection = entry->onChanged(&listener, [&heard] { ++heard; });
    EXPECT_TRUE(bool(connection));
    // Destroying the entry ends the connection, so the handle turns false and disconnecting it has
    // nothing left to do.
    entry.reset();
    EXPECT_FALSE(bool(connection));
    EXPECT_FALSE(QObject::disconnect(connection));
    // A listener whose context went first is not heard, and leaves the others as they are.
    {
        NoteEntry kept("notes/y.md.enc", nullptr, "");
        {
            // Qt drops a connection when its context object dies. At the inner brace this one
            // goes, and the title change below raises heard to 1, not 2.
            QObject shortLived;
            kept.onChanged(&shortLived, [&heard] { ++heard; });
        }
        const QMetaObject::Connection second = kept.onChanged(&listener, [&heard] { ++heard; });
        kept.setTitle("Kept");
        EXPECT_EQ(heard, 1);
        EXPECT_TRUE(bool(second));
    }
    // Destroying kept sends no notice of its own.
    EXPECT_EQ(heard, 1);
}

// A missing time reads as 0 ms. A date given to the constructor is stored in the meta as
// updatedMs.
TEST(NoteEntry, UpdatedIsTheEpochWithoutATime) {
    NoteEntry entry("a.md.enc", std::make_shared<NoteMeta>("x"), "");
    EXPECT_EQ(entry.updated().toMSecsSinceEpoch(), 0);
    NoteEntry stamped("a.md.enc", std::make_shared<NoteMeta>("x"), "", QDateTime::fromMSecsSinceEpoch(1234));
    EXPECT_EQ(stamped.meta().updatedMs, 1234);
}
