// Resolving link names to notes by title and alias, and renames that keep old names working.
#include "services/notes/note_resolver.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <functional>
#include <gtest/gtest.h>

using namespace zd;

namespace {

// The resolver is a singleton, so its names are cleared before and after each test to keep one
// test's notes out of the next.
class NoteResolverTest : public ::testing::Test {
protected:
    void SetUp() override { resolver.clearForTesting(); }
    void TearDown() override { resolver.clearForTesting(); }

    // Builds an entry with no file behind it. The id exists only in the path, so note "a" is
    // /v/notes/a.md.enc and idOf must get "a" back from it.
    static std::shared_ptr<NoteEntry> note(const QString &id, const QString &title, QStringList aliases = {}) {
        auto meta = std::make_shared<NoteMeta>(title);
        meta->aliases = std::move(aliases);
        return std::make_shared<NoteEntry>(QStringLiteral("/v/notes/") + id + QStringLiteral(".md.enc"), meta, QString());
    }
    static QString idOf(const QString &file) { return NoteEntry::idFromFile(file); }

    NoteResolver &resolver = NoteResolver::instance();
};

TEST_F(NoteResolverTest, TitlesWinOverAliasesAndTheLaterNoteWinsATie) {
    QSignalSpy changed(&resolver, &NoteResolver::changed);
    // The names collide on purpose once case and outer blanks are ignored: "plan" is a's title and
    // b's alias, while "dup" is the title of both c and d and an alias of c.
    const auto a = note(QStringLiteral("a"), QStringLiteral("Plan"));
    const auto b = note(QStringLiteral("b"), QStringLiteral("Other"), {QStringLiteral("plan"), QStringLiteral("  Side ")});
    const auto c = note(QStringLiteral("c"), QStringLiteral("Dup"), {QStringLiteral("DUP ")});
    const auto d = note(QStringLiteral("d"), QStringLiteral("dup"));
    resolver.rebuild({a, b, c, d}, idOf);
    // Emitted by the rebuild itself, before any name has been asked for, and once for the whole
    // list rather than once per note.
    EXPECT_EQ(changed.size(), 1);
    struct Case {
        QString name;
        std::optional<QString> id;
    };
    // Case and outer blanks make no difference, a title wins over an alias whatever the order, and
    // a blank or empty name finds nothing even though the resolver has notes.
    const QList<Case> cases{
        {QStringLiteral("plan"), QStringLiteral("a")},
        {QStringLiteral("PLAN"), QStringLiteral("a")},
        {QStringLiteral("  Plan  "), QStringLiteral("a")},
        {QStringLiteral("side"), QStringLiteral("b")},
        {QStringLiteral("Dup"), QStringLiteral("d")}, // later in the list
        {QStringLiteral("   "), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("nothing"), std::nullopt},
    };
    for (const auto &c2 : cases)
        EXPECT_EQ(resolver.resolveToId(c2.name), c2.id) << c2.name.toStdString();
    // Compares pointers: the resolver hands out the entry it was given, not a copy.
    EXPECT_EQ(resolver.entryById(QStringLiteral("b")), b);
    EXPECT_EQ(resolver.entryById(QStringLiteral("zz")), nullptr);
    // c's alias equals its own title: no alias entry, so removing d's title leaves c's title.
    resolver.updateNote(note(QStringLiteral("d"), QStringLiteral("Renamed")), QStringLiteral("d"));
    EXPECT_EQ(resolver.resolveToId(QStringLiteral("dup")), std::nullopt)
        << "d's update removed the key it owned; c's title was overwritten in the rebuild";
    EXPECT_EQ(changed.size(), 2);
}

TEST_F(NoteResolverTest, TitleChangeKeepsTheOldTitleAsAnAliasThatWinsOverOthers) {
    const auto a = note(QStringLiteral("a"), QStringLiteral("Plan"));
    const auto b = note(QStringLiteral("b"), QStringLiteral("Other"), {QStringLiteral("plan")});
    resolver.rebuild({a, b}, idOf);
    QSignalSpy changed(&resolver, &NoteResolver::changed);

    // Both names are "Plan" once trimmed, so this is no change: it answers false, emits nothing
    // and adds no alias. The unknown id in the next call ends the same way.
    EXPECT_FALSE(resolver.handleTitleChange(QStringLiteral("a"), QStringLiteral(" Plan"), QStringLiteral("Plan  ")));
    EXPECT_FALSE(resolver.handleTitleChange(QStringLiteral("zz"), QStringLiteral("x"), QStringLiteral("y")));
    EXPECT_EQ(changed.size(), 0);
    EXPECT_TRUE(a->meta().aliases.isEmpty());

    // The entry is shared with the resolver, so the new title is already in place when the change
    // is reported. That is why the old title has to be passed in.
    a->meta().title = QStringLiteral("Roadmap"); // the library sets the title first
    EXPECT_TRUE(resolver.handleTitleChange(QStringLiteral("a"), QStringLiteral("Plan"), QStringLiteral("Roadmap")));
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(a->meta().aliases, QStringList{QStringLiteral("Plan")});
    EXPECT_EQ(a->meta().title, QStringLiteral("Roadmap"));
    EXPECT_EQ(resolver.resolveToId(QStringLiteral("roadmap")), QStringLiteral("a"));
    EXPECT_EQ(resolver.resolveToId(QStringLiteral("plan")), QStringLiteral("a")) << "a's update set the alias last";

    // Renaming back: the current title is not added as an alias twice.
    a->meta().title = QStringLiteral("Plan");
    EXPECT_TRUE(resolver.handleTitleChange(QStringLiteral("a"), QStringLiteral("Roadmap"), QStringLiteral("Plan")));
    // Plan stays from the first rename although it is the title again, and Roadmap, the title just
    // left, is appended.
    EXPECT_EQ(a->meta().aliases, (QStringList{QStringLiteral("Plan"), QStringLiteral("Roadmap")}));
    EXPECT_EQ(resolver.resolveToId(QStringLiteral("roadmap")), QStringLiteral("a"));
}

// The maps are built by the first question after a rebuild. Whatever happens between the
// rebuild and that question, the answers are those of maps built at the rebuild itself.
TEST_F(NoteResolverTest, AnswersAfterADeferredBuildEqualThoseOfABuildAtTheRebuild) {
    // Holds the entries by name so a case can change one of them. The null in the list stands
    // between real notes to show that it is skipped without losing those after it.
    struct Notes {
        std::shared_ptr<NoteEntry> a, b, c, d, e;
        QList<std::shared_ptr<NoteEntry>> list() const { return {a, b, nullptr, c, d, e}; }
    };
    // Makes new entries on each call, because the cases change titles and aliases and a shared set
    // would carry one run's changes into the next. The names cover a non-ASCII title in another
    // case, an alias shared by b and d, and a blank title whose note can be found only by its
    // alias.
    const auto fresh = [] {
        return Notes{note(QStringLiteral("a"), QStringLiteral("Plan")),
                     note(QStringLiteral("b"), QStringLiteral(" Été "), {QStringLiteral("plan"), QStringLiteral("Summer")}),
                     note(QStringLiteral("c"), QStringLiteral("Dup"), {QStringLiteral("DUP "), QStringLiteral("   ")}),
                     note(QStringLiteral("d"), QStringLiteral("dup"), {QStringLiteral("summer")}),
                     note(QStringLiteral("e"), QStringLiteral("   "), {QStringLiteral("Blank title")})};
    };
    // Includes names that exist only after one of the changes, such as "changed" and "extra". An
    // entry edited without an update must not become findable under them, however late the maps
    // are built.
    const QStringList names{QStringLiteral("plan"),   QStringLiteral("ÉTÉ"),   QStringLiteral("summer"),
                            QStringLiteral("dup"),    QStringLiteral("blank title"), QStringLiteral("changed"),
                            QStringLiteral("extra"),  QStringLiteral("roadmap"), QStringLiteral("  "),
                            QStringLiteral("other")};
    const QStringList ids{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                          QStringLiteral("e"), QStringLiteral("zz")};
    // Turns all answers into one string, so two runs compare in one step. Entries are given by
    // file path because each run has its own objects and their pointers would differ.
    const auto answers = [&] {
        QStringList out;
        for (const QString &n : names)
            out << resolver.resolveToId(n).value_or(QStringLiteral("<none>"));
        for (const QString &id : ids) {
            const auto entry = resolver.entryById(id);
            out << (entry ? entry->file() : QStringLiteral("<none>"));
        }
        return out.join(QLatin1Char('|')).toStdString();
    };
    struct Case {
        const char *what;
        std::function<void(Notes &)> between;
    };
    // Each change runs between the rebuild and the first question. The first three cases tell the
    // resolver nothing; the others call it while its build is still pending.
    const QList<Case> cases{
        {"nothing", [](Notes &) {}},
        {"a title set on an entry without an update", [](Notes &n) { n.a->meta().title = QStringLiteral("Changed"); }},
        {"an alias added to an entry without an update", [](Notes &n) { n.d->meta().aliases << QStringLiteral("extra"); }},
        {"an update of one note",
         [this](Notes &) { resolver.updateNote(note(QStringLiteral("d"), QStringLiteral("Other")), QStringLiteral("d")); }},
        {"a title change",
         [this](Notes &n) {
             n.a->meta().title = QStringLiteral("Roadmap");
             resolver.handleTitleChange(QStringLiteral("a"), QStringLiteral("Plan"), QStringLiteral("Roadmap"));
         }},
        {"a note removed by an update", [this](Notes &) { resolver.updateNote(nullptr, QStringLiteral("b")); }},
    };
    // Before the notes above, a library long enough that the name maps are built on a
    // worker; its notes' names meet none of the names asked.
    QList<std::shared_ptr<NoteEntry>> longLibrary;
    // None of these names is among those asked, so adding the fillers must leave the answers for
    // the five notes as they were.
    for (int i = 0; i < 1'500; ++i)
        longLibrary << note(QStringLiteral("f%1").arg(i), QStringLiteral("Filler %1").arg(i), {QStringLiteral("f alias %1").arg(i)});
    const auto longAnswers = [&] {
        std::string out = answers();
        // The first two, one inside and the last of the 1500, so a part dropped at either end of
        // the list would show. Titles are asked in capitals with a trailing blank to pass through
        // the same folding as the rest.
        for (const int i : {0, 1, 777, 1'499})
            out += "|" + resolver.resolveToId(QStringLiteral("FILLER %1 ").arg(i)).value_or(QStringLiteral("<none>")).toStdString() +
                   "|" + resolver.resolveToId(QStringLiteral("f alias %1").arg(i)).value_or(QStringLiteral("<none>")).toStdString();
        return out;
    };
    std::string fillerAnswers;
    // arg replaces both marks with the same number, so index 777 adds |f777|f777, one id for the
    // title and one for the alias.
    for (const int i : {0, 1, 777, 1'499})
        fillerAnswers += QStringLiteral("|f%1|f%1").arg(i).toStdString();
    for (const Case &c : cases) {
        // Reference: the question asked right after the rebuild builds the maps at once.
        Notes built = fresh();
        resolver.rebuild(built.list(), idOf);
        // Both checks guard the comparison itself: if the maps were not pending here, or still
        // pending after the question, the reference and the deferred run would not differ in when
        // they are built.
        ASSERT_TRUE(resolver.hasPendingRebuild());
        (void)resolver.resolveToId(QStringLiteral("plan"));
        ASSERT_FALSE(resolver.hasPendingRebuild());
        // In the reference the change comes after the maps are built; in the two runs below it
        // comes before.
        c.between(built);
        const std::string expected = answers();

        Notes deferred = fresh();
        resolver.rebuild(deferred.list(), idOf);
        c.between(deferred);
        EXPECT_EQ(answers(), expected) << c.what;

        // The same notes after the long library, whose maps a worker builds meanwhile.
        Notes afterLong = fresh();
        // The five notes come last, so in a tie between equal names they keep the same order among
        // themselves as in the short list.
        resolver.rebuild(longLibrary + afterLong.list(), idOf);
        c.between(afterLong);
        EXPECT_EQ(longAnswers(), expected + fillerAnswers) << c.what << " (after a long library)";
    }
    // A rebuild replaces what an earlier rebuild left unbuilt.
    const Notes first = fresh();
    resolver.rebuild(first.list(), idOf);
    // Nothing is asked between the two rebuilds, so the first is still unbuilt when the second
    // arrives. If its names were merged in, b would still be found below.
    resolver.rebuild({note(QStringLiteral("x"), QStringLiteral("Plan"))}, idOf);
    EXPECT_EQ(resolver.resolveToId(QStringLiteral("plan")), QStringLiteral("x"));
    EXPECT_EQ(resolver.entryById(QStringLiteral("b")), nullptr);
}

TEST_F(NoteResolverTest, ARebuildLetsTheEarlierEntriesGoAfterTheCurrentEvent) {
    // Watches the entry without keeping it alive, so it expires as soon as the last owner lets go.
    std::weak_ptr<NoteEntry> old;
    {
        const auto a = note(QStringLiteral("a"), QStringLiteral("Plan"));
        old = a;
        resolver.rebuild({a}, idOf);
        // Also shows that the resolver holds the entry, since the local pointer ends with this
        // block.
        EXPECT_EQ(resolver.entryById(QStringLiteral("a")), a);
    }
    resolver.rebuild({note(QStringLiteral("b"), QStringLiteral("Plan"))}, idOf);
    EXPECT_EQ(resolver.resolveToId(QStringLiteral("plan")), QStringLiteral("b"));
    EXPECT_EQ(resolver.entryById(QStringLiteral("a")), nullptr);
    EXPECT_FALSE(old.expired()) << "the earlier library is not freed before the new one is shown";
    // Delivers only the queued calls addressed to the resolver, which Qt posts as MetaCall events,
    // so the release can be seen without running an event loop.
    QCoreApplication::sendPostedEvents(&resolver, QEvent::MetaCall);
    EXPECT_TRUE(old.expired()) << "the earlier library is released once the event loop runs";
}

} // namespace
