// The decoration actions over a real vault: the stored list they read and write, refusals
// that write nothing, the default size of a new decoration, the open editor's refresh,
// undo by snapshot, suggestions and sticker generation.
#include "builtin_actions_fixture.h"
#include "models/note/note_entry.h"
#include "services/builtin_actions/decoration_actions.h"
#include "services/builtin_actions/decoration_params.h"
#include "services/builtin_actions/export_actions.h"
#include "services/notes/note_service.h"
#include "core/decorations/decoration_suggester.h"

#include "core/keychain/keychain.h"
#include "core/stickers/material_library_service.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::test;

namespace {

using namespace zd::decoration_actions;

// Binds the process-wide decoration hooks for the length of one test. The sizing rule is replaced
// by plain arithmetic that records its inputs, so a test can see which width and font scale an
// action settled on.
class DecorationActions : public BuiltinActionsTest {
protected:
    void SetUp() override {
        BuiltinActionsTest::SetUp();
        setInitialScaleFunction([this](const Decoration &d, double width, double fontScale) {
            scaleAsks.append({d.resourceId, width, fontScale});
            // Easy to work out by hand: width 400 with font scale 1.5 gives 0.6.
            return width / 1000.0 * fontScale;
        });
    }
    // The sizing function captures this and has to go before the object does. The generator and
    // the jitter are set inside single tests and cleared here, so they are also removed when a
    // failed ASSERT ends a test early.
    void TearDown() override {
        setInitialScaleFunction({});
        setImageStickerGenerator({});
        DecorationSuggester::instance().setJitterForTesting({});
        BuiltinActionsTest::TearDown();
    }

    // Writes the list straight into the stored metadata, past the actions and their checks, so a
    // test can start from lists an action would not build, such as two records with one id. A null
    // Json leaves the key out altogether, as in a note that has no decorations.
    QString noteWithDecorations(const Json &decorations) {
        const QString id = newNote(QStringLiteral("Deco"), QStringLiteral("one\n\ntwo"));
        Json doc = stored(id);
        if (!decorations.is_null())
            doc["meta"]["decorations"] = decorations;
        wait(repo->notes().writePrimaryJson(id, SharedJson(doc)));
        return id;
    }
    // Null means the key is absent, which differs from a stored empty list. The contains check has
    // to come first, because operator[] on a const Json requires the key to exist.
    Json storedDecorations(const QString &id) {
        const Json doc = stored(id);
        return doc["meta"].contains("decorations") ? doc["meta"]["decorations"] : Json();
    }
    // Built through Decoration so that the record has the stored form. The kind is sticker even
    // when the resource id names a stamp.
    static Json sticker(const char *id, const char *resource = "sticker-heart", bool locked = false) {
        Json d = Decoration{QString::fromLatin1(id), DecorationKind::sticker, QString::fromLatin1(resource), {}, {}, locked, {}}
                     .toJson();
        return d;
    }
    // A free anchor carries offsets and no block id; naming a block together with "free" is
    // refused.
    static Json freeAnchor() { return Json{{"rel", "free"}, {"dx", 12}, {"dy", 40}}; }

    // One entry for each time an action asked for a default size. No entry means the caller's own
    // scale was used. The field order matches the braces in SetUp.
    struct ScaleAsk {
        QString resourceId;
        double width;
        double fontScale;
    };
    QList<ScaleAsk> scaleAsks;
};

// Gives a null pointer for an unknown name. Going through the definition lets a test call a
// handler or preview directly, without the executor and its undo history.
ActionDefPtr def(const QString &name) {
    for (const ActionDefPtr &d : decorationActions())
        if (d->name == name)
            return d;
    return {};
}

} // namespace

TEST_F(DecorationActions, DefinitionsInOrder) {
    const ActionList &list = decorationActions();
    QStringList names;
    for (const ActionDefPtr &d : list)
        names << d->name;
    EXPECT_EQ(names, (QStringList{"decoration.list", "decoration.add", "decoration.remove", "decoration.update",
                                  "decoration.move", "decoration.suggest", "decoration.generate"}));
    struct Row {
        const char *name;
        ActionCategory category;
        ActionSafety safety;
        bool risk, undo, preview, mcp;
        const char *required;
    };
    // The four editing actions share confirmation, a risk evaluator and undo. Generating is the
    // only one with a preview and the only one not exposed over MCP.
    const Row rows[] = {
        {"decoration.list", ActionCategory::search, ActionSafety::safe, false, false, false, true, "[]"},
        {"decoration.add", ActionCategory::editor, ActionSafety::confirmation, true, true, false, true,
         R"(["kind","resourceId","anchor"])"},
        {"decoration.remove", ActionCategory::editor, ActionSafety::confirmation, true, true, false, true, R"(["decorationId"])"},
        {"decoration.update", ActionCategory::editor, ActionSafety::confirmation, true, true, false, true,
         R"(["decorationId","patch"])"},
        {"decoration.move", ActionCategory::editor, ActionSafety::confirmation, true, true, false, true,
         R"(["decorationId","newAnchor"])"},
        {"decoration.suggest", ActionCategory::search, ActionSafety::safe, false, false, false, true, "[]"},
        {"decoration.generate", ActionCategory::note, ActionSafety::confirmation, false, false, true, false, R"(["prompt"])"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const ActionDefPtr d = def(QString::fromLatin1(r.name));
        ASSERT_TRUE(d);
        EXPECT_EQ(d->category, r.category);
        EXPECT_EQ(d->safety, r.safety);
        EXPECT_EQ(bool(d->riskEvaluator), r.risk);
        EXPECT_EQ(bool(d->undo), r.undo);
        EXPECT_EQ(bool(d->preview), r.preview);
        EXPECT_EQ(d->mcpExposed, r.mcp);
        EXPECT_FALSE(d->hiddenFromAi);
        EXPECT_FALSE(d->mcpPermission);
        EXPECT_FALSE(d->parametersSchema);
        const Json schema = d->parametersJsonSchema();
        // A schema that leaves out "required" is read as an empty list, so "[]" in the table
        // covers both forms.
        const Json required = schema.contains("required") ? schema["required"] : Json::array();
        EXPECT_EQ(required, Json::parse(r.required));
    }
    EXPECT_EQ(def("decoration.add")->params[2].description.left(20), QStringLiteral("Resource id. Built-i"));
    EXPECT_TRUE(def("decoration.generate")->description.endsWith("count must be 4, 7 or 10. prompt max 2000 chars."));

    ActionRegistry withVault, withoutVault;
    registerBuiltinActions(withVault, BuiltinActionOptions{true});
    registerBuiltinActions(withoutVault, BuiltinActionOptions{false});
    EXPECT_TRUE(withVault.get("decoration.move"));
    EXPECT_FALSE(withoutVault.get("decoration.move"));
    // After the export actions, before the section actions.
    QStringList order;
    for (const ActionDefPtr &a : withVault.allActions())
        order << a->name;
    // The neighbours are read with value(), which gives an empty string outside the list, so a
    // missing neighbour fails the comparison and does not crash.
    const qsizetype first = order.indexOf("decoration.list");
    EXPECT_EQ(order.mid(first, 7), names);
    EXPECT_EQ(order.value(first + 7), "section.create");
    EXPECT_EQ(order.value(first - 1), exportActions().last()->name);
}

TEST_F(DecorationActions, RefusalsWriteNothing) {
    const QString note = noteWithDecorations(Json::array({sticker("d1")}));
    // This note exists and has a decoration, but once hidden it has to be refused in the same
    // words as an unknown id, so that the reader cannot tell the two apart.
    const QString hidden = noteWithDecorations(Json::array({sticker("h1")}));
    hiddenIds = {hidden};
    const Json before = stored(note);
    const std::string n = note.toStdString();
    struct Row {
        const char *action;
        Json params;
        QString message;
    };
    const Json anchor = freeAnchor();
    // The rows run without a current note, hence the first refusal. They also fix some finer
    // rules: kind names are case-sensitive, a null counts as missing, and an empty patch still
    // needs an existing decoration.
    const Row rows[] = {
        {"decoration.list", Json::object(), "noteId is required (and no current note in context)."},
        {"decoration.list", Json{{"noteId", "nope"}}, "Note not found: nope"},
        {"decoration.list", Json{{"noteId", hidden.toStdString()}}, "Note not found: " + hidden},
        {"decoration.add", Json{{"noteId", "nope"}, {"kind", "sticker"}, {"resourceId", "sticker-star"}, {"anchor", anchor}},
         "Note not found: nope"},
        {"decoration.add",
         Json{{"noteId", hidden.toStdString()}, {"kind", "sticker"}, {"resourceId", "sticker-star"}, {"anchor", anchor}},
         "Note not found: " + hidden},
        {"decoration.add", Json{{"noteId", n}, {"kind", 3}, {"resourceId", "sticker-star"}, {"anchor", anchor}},
         "kind is required (string)."},
        {"decoration.add", Json{{"noteId", n}, {"kind", "Sticker"}, {"resourceId", "sticker-star"}, {"anchor", anchor}},
         "Invalid kind \"Sticker\". Must be one of: sticker, tape, stamp, sticky_note."},
        {"decoration.add", Json{{"noteId", n}, {"kind", "sticker"}, {"resourceId", nullptr}, {"anchor", anchor}},
         "resourceId is required (string)."},
        {"decoration.add",
         Json{{"noteId", n}, {"kind", "sticker"}, {"resourceId", "sticker-star"}, {"anchor", {{"rel", "after"}}}},
         "anchor.rel=\"after\" requires a blockId."},
        {"decoration.add",
         Json{{"noteId", n}, {"kind", "sticker"}, {"resourceId", "sticker-star"}, {"anchor", anchor}, {"transform", 3}},
         "transform must be an object."},
        {"decoration.remove", Json{{"noteId", n}, {"decorationId", ""}}, "decorationId is required."},
        {"decoration.remove", Json{{"noteId", n}, {"decorationId", "d9"}}, "Decoration not found: d9"},
        {"decoration.update", Json{{"noteId", n}, {"decorationId", "d1"}, {"patch", 1}}, "patch is required (object)."},
        {"decoration.update", Json{{"noteId", n}, {"decorationId", "d1"}, {"patch", {{"anchor", anchor}, {"kind", "tape"}}}},
         "patch key \"kind\" is not allowed. id/kind/resourceId are immutable. Allowed: anchor, transform, extras, "
         "clearExtras."},
        {"decoration.update", Json{{"noteId", n}, {"decorationId", "d1"}, {"patch", {{"anchor", nullptr}}}},
         "anchor must be an object."},
        {"decoration.update", Json{{"noteId", n}, {"decorationId", "d9"}, {"patch", Json::object()}},
         "Decoration not found: d9"},
        {"decoration.move", Json{{"noteId", n}, {"decorationId", "d1"}, {"newAnchor", {{"rel", "free"}, {"blockId", "b"}}}},
         "anchor.rel=\"free\" must not have a blockId."},
        {"decoration.move", Json{{"noteId", n}, {"decorationId", "d9"}, {"newAnchor", anchor}}, "Decoration not found: d9"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.action) + " " + r.params.dump());
        const ActionResult res = run(QString::fromLatin1(r.action), r.params, outsideAgent());
        EXPECT_FALSE(res.success);
        EXPECT_EQ(messageOf(res), r.message);
    }
    // Compares the whole document, so a changed metadata field would show as well as a changed
    // list. The undo depth then shows that a refused edit leaves nothing to undo.
    EXPECT_EQ(stored(note), before);
    EXPECT_EQ(executor->undoDepth(), 0);
    // A decoration id of another type fails in the executor's generic way.
    const ActionResult typed = run("decoration.remove", Json{{"noteId", n}, {"decorationId", 5}}, outsideAgent());
    EXPECT_FALSE(typed.success);
    EXPECT_TRUE(messageOf(typed).startsWith("Action failed")) << messageOf(typed).toStdString();
}

TEST_F(DecorationActions, AddListRemoveRoundTripTellsTheOpenEditor) {
    const QString note = noteWithDecorations(Json());
    QList<std::pair<QString, Json>> applied;
    WorkspaceCallbacks callbacks;
    // Keeps what the open editor is told, so the pushed list can be compared with the stored one.
    callbacks.applyDecorations = [&applied](const QString &id, const SharedJson &list) { applied.append({id, list.get()}); };
    // The note is the current one in this context, so the calls below may leave out noteId.
    const WorkspaceContext ctx = inApp(note, callbacks);

    const ActionResult empty = run("decoration.list", Json::object(), ctx);
    ASSERT_TRUE(empty.success);
    EXPECT_EQ(messageOf(empty), "Listed 0 decoration(s).");
    // A note without the key is listed as an empty array with count 0, not as an error.
    EXPECT_EQ(empty.data->get(), (Json{{"noteId", note.toStdString()}, {"count", 0}, {"decorations", Json::array()}}));

    const Json addParams = {{"kind", "sticky_note"},
                            {"resourceId", "sticky-note-pink"},
                            {"anchor", freeAnchor()},
                            {"transform", {{"scale", 50}, {"rotation", 0.5}}},
                            {"extras", {{"text", "hi"}}}};
    const ActionResult added = run("decoration.add", addParams, ctx);
    ASSERT_TRUE(added.success) << messageOf(added).toStdString();
    EXPECT_EQ(messageOf(added), "Decoration added.");
    const QString decoId = QString::fromStdString(added.data->get()["decorationId"].get<std::string>());
    EXPECT_TRUE(decoId.startsWith("deco-"));
    const Json list = storedDecorations(note);
    ASSERT_EQ(list.size(), 1u);
    const Decoration d = Decoration::fromJson(list[0]);
    EXPECT_EQ(d.id, decoId);
    EXPECT_EQ(d.kind, DecorationKind::stickyNote);
    // The asked scale of 50 is cut to the upper limit of 20, while the rotation is kept as given.
    EXPECT_EQ(d.transform.scale(), 20.0);
    EXPECT_EQ(d.transform.rotation(), 0.5);
    // The caller sent only text; the colour was filled in for the pink note, and the merge kept
    // both.
    EXPECT_EQ(decorationExtraString(d.extras, "bg_color"), QStringLiteral("#F8BBD0"));
    EXPECT_EQ(decorationExtraString(d.extras, "text"), QStringLiteral("hi"));
    // A scale in the request means that the sizing function is not asked.
    EXPECT_TRUE(scaleAsks.isEmpty());
    // The flag comes with the decoration and is gone again after the removal below.
    EXPECT_EQ(stored(note)["meta"]["page_layout_lock_pending"], true);
    ASSERT_EQ(applied.size(), 1);
    EXPECT_EQ(applied[0].first, note);
    EXPECT_EQ(applied[0].second, list);
    // The call named no note, but the payload holds the resolved id, so undo does not depend on
    // which note is open later. The earlier state is kept as an empty array although the key was
    // absent.
    EXPECT_EQ(added.undoPayload->params.get(), (Json{{"noteId", note.toStdString()}}));
    EXPECT_EQ(added.undoPayload->undoData.get()["beforeDecorations"], Json::array());

    const ActionResult listed = run("decoration.list", Json{{"noteId", note.toStdString()}}, outsideAgent());
    EXPECT_EQ(messageOf(listed), "Listed 1 decoration(s).");
    EXPECT_EQ(listed.data->get()["decorations"], list);

    const ActionResult removed = run("decoration.remove", Json{{"decorationId", decoId.toStdString()}}, ctx);
    ASSERT_TRUE(removed.success);
    EXPECT_EQ(messageOf(removed), "Decoration removed.");
    EXPECT_EQ(removed.undoPayload->params.get(),
              (Json{{"noteId", note.toStdString()}, {"decorationId", decoId.toStdString()}}));
    EXPECT_EQ(removed.undoPayload->undoData.get()["beforeDecorations"], list);
    const Json after = stored(note)["meta"];
    // Removing the last decoration drops the key and does not leave an empty list behind. The
    // editor still gets an empty array, so that it can clear its view.
    EXPECT_FALSE(after.contains("decorations"));
    EXPECT_FALSE(after.contains("page_layout_lock_pending"));
    ASSERT_EQ(applied.size(), 2);
    EXPECT_EQ(applied[1].second, Json::array());
}

TEST_F(DecorationActions, DefaultScaleFollowsColumnThenLockedPageThenFallback) {
    const QString open = noteWithDecorations(Json());
    const QString locked = noteWithDecorations(Json());
    Json doc = stored(locked);
    // The stored font size is turned into a scale against 16.5, so 22 gives about 1.333. With the
    // width of 520 the sizing function then returns about 0.693.
    doc["meta"]["page_ink_layout_width"] = 520;
    doc["meta"]["page_layout_typeset"] = Json{{"font_size", 22}};
    wait(repo->notes().writePrimaryJson(locked, SharedJson(doc)));
    const QString plain = noteWithDecorations(Json());

    WorkspaceCallbacks callbacks;
    // Only the open note has live metrics. For the others nullopt sends the action on to the
    // stored page width, and after that to the fallback of 693 with font scale 1.
    callbacks.decorationInsertMetrics = [open](const QString &id) -> std::optional<std::pair<double, double>> {
        if (id == open)
            return std::make_pair(400.0, 1.5);
        return std::nullopt;
    };
    struct Row {
        QString note;
        Json transform;
        double width, fontScale;
    };
    // The three transforms are absent, present without a scale, and present with a null scale.
    // Each counts as no scale given, so the default is worked out.
    const Row rows[] = {
        {open, Json(), 400, 1.5},
        {locked, Json{{"rotation", 1.0}}, 520, 22 / 16.5},
        {plain, Json{{"scale", nullptr}}, 693, 1},
    };
    for (const Row &r : rows) {
        // Emptied for each row, so that the single entry checked below belongs to this run.
        scaleAsks.clear();
        Json params = {{"noteId", r.note.toStdString()}, {"kind", "sticker"}, {"resourceId", "sticker-star"}, {"anchor", freeAnchor()}};
        if (!r.transform.is_null())
            params["transform"] = r.transform;
        const ActionResult res = run("decoration.add", params, inApp(std::nullopt, callbacks));
        ASSERT_TRUE(res.success) << messageOf(res).toStdString();
        ASSERT_EQ(scaleAsks.size(), 1);
        EXPECT_EQ(scaleAsks[0].resourceId, "sticker-star");
        EXPECT_DOUBLE_EQ(scaleAsks[0].width, r.width);
        EXPECT_DOUBLE_EQ(scaleAsks[0].fontScale, r.fontScale);
        const Decoration d = Decoration::fromJson(storedDecorations(r.note)[0]);
        // The rows give 0.6, about 0.693 and 0.693, so the limits of the clamp are not reached
        // here.
        EXPECT_DOUBLE_EQ(d.transform.scale(), std::clamp(r.width / 1000.0 * r.fontScale, 0.1, 20.0));
    }
    // Without bound sizing rules a new decoration keeps scale 1.
    setInitialScaleFunction({});
    const ActionResult res = run("decoration.add",
                                 Json{{"noteId", plain.toStdString()}, {"kind", "tape"}, {"resourceId", "tape-blue-solid"},
                                      {"anchor", freeAnchor()}},
                                 outsideAgent());
    ASSERT_TRUE(res.success);
    // Index 1, because the loop already put a sticker into this note and a new decoration goes to
    // the end of the list.
    EXPECT_EQ(Decoration::fromJson(storedDecorations(plain)[1]).transform.scale(), 1.0);
}

TEST_F(DecorationActions, UpdateAndMoveChangeOnlyTheFirstMatch) {
    // The record is locked, yet the updates, the move and the removal below all succeed: the flag
    // is kept but does not refuse these actions.
    Json first = sticker("d1", "sticker-heart", true);
    first["extras"] = {{"sha256", "abc"}, {"tint_color", "#112233"}, {"text", "t"}};
    first["transform"] = {{"scale", 2.0}, {"rotation", 0.3}, {"z_index", 4}, {"opacity", 0.5}};
    // Shares the id "d1" with the record before it, so an action that changed every match would
    // show up in this one.
    const Json twin = sticker("d1", "stamp-done");
    const QString note = noteWithDecorations(Json::array({first, twin, sticker("d2")}));
    const std::string n = note.toStdString();

    struct Row {
        Json patch;
        QString message;
        Json appliedKeys;
    };
    // The rows run one after another on the same note, and the checks below see their combined
    // result. An empty patch succeeds and changes nothing. A true clearExtras wins over extras in
    // the same patch, so the tint sent with it is dropped. The text "yes" is not true, so the last
    // row merges its extras.
    const Row rows[] = {
        {Json::object(), "Decoration updated ().", Json::array()},
        {Json{{"clearExtras", true}, {"extras", {{"tint_color", "#000000"}}}}, "Decoration updated (extras (cleared)).",
         Json::array({"extras (cleared)"})},
        {Json{{"transform", {{"zIndex", 7}}}, {"extras", {{"sha256", "evil"}, {"mood", "x"}}}, {"clearExtras", "yes"}},
         "Decoration updated (transform, extras).", Json::array({"transform", "extras"})},
    };
    for (const Row &r : rows) {
        const ActionResult res =
            run("decoration.update", Json{{"noteId", n}, {"decorationId", "d1"}, {"patch", r.patch}}, outsideAgent());
        ASSERT_TRUE(res.success) << messageOf(res).toStdString();
        EXPECT_EQ(messageOf(res), r.message);
        EXPECT_EQ(res.data->get()["appliedKeys"], r.appliedKeys);
    }
    const Json list = storedDecorations(note);
    ASSERT_EQ(list.size(), 3u);
    const Decoration d = Decoration::fromJson(list[0]);
    EXPECT_TRUE(d.locked);
    EXPECT_EQ(d.resourceId, "sticker-heart");
    // A given transform replaces the whole one: omitted fields take their defaults.
    EXPECT_EQ(d.transform, DecorationTransform(1, 0, 7, 1));
    // Clearing kept text and sha256; the merge could not touch sha256.
    EXPECT_EQ(decorationExtraString(d.extras, "sha256"), QStringLiteral("abc"));
    EXPECT_EQ(decorationExtraString(d.extras, "text"), QStringLiteral("t"));
    EXPECT_EQ(decorationExtraString(d.extras, "mood"), QStringLiteral("x"));
    // The removed tint falls back to the sticker's built-in one.
    const DecorationExtras defaults = mergeStickerDefaults(QStringLiteral("sticker-heart"), nullptr);
    EXPECT_NE(decorationExtraString(d.extras, "tint_color"), QStringLiteral("#112233"));
    // Reading a record fills in the sticker's defaults, so a cleared tint is compared with the
    // default and not with an empty value.
    EXPECT_EQ(decorationExtraString(d.extras, "tint_color"), decorationExtraString(defaults, "tint_color"));
    EXPECT_EQ(list[1], twin);

    // The anchor is given with "block_id" here and is accepted like "blockId".
    const ActionResult moved = run("decoration.move",
                                   Json{{"noteId", n}, {"decorationId", "d1"}, {"newAnchor", {{"rel", "after"}, {"block_id", "b7"}}}},
                                   outsideAgent());
    ASSERT_TRUE(moved.success) << messageOf(moved).toStdString();
    EXPECT_EQ(messageOf(moved), "Decoration moved.");
    const Decoration m = Decoration::fromJson(storedDecorations(note)[0]);
    EXPECT_EQ(m.anchor.blockId, QStringLiteral("b7"));
    EXPECT_EQ(m.anchor.rel, AnchorRelation::after);
    // A move touches the anchor alone, so the transform set by the update is still there.
    EXPECT_EQ(m.transform, d.transform);

    const ActionResult removed = run("decoration.remove", Json{{"noteId", n}, {"decorationId", "d1"}}, outsideAgent());
    ASSERT_TRUE(removed.success);
    const Json left = storedDecorations(note);
    // One of the two records called "d1" is gone; the twin moves up to the first place.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0], twin);
}

TEST_F(DecorationActions, UndoWritesTheSnapshotBack) {
    const Json original = Json::array({sticker("d1")});
    const QString note = noteWithDecorations(original);
    const std::string n = note.toStdString();
    int refreshed = 0;
    WorkspaceCallbacks callbacks;
    callbacks.applyDecorations = [&refreshed](const QString &, const SharedJson &) { ++refreshed; };

    // Goes through the executor, which keeps the undo payload with the list as it was before the
    // add. The context's callback accounts for the one refresh.
    const ActionResult added = run(
        "decoration.add", Json{{"noteId", n}, {"kind", "stamp"}, {"resourceId", "stamp-done"}, {"anchor", freeAnchor()}},
        inApp(std::nullopt, callbacks));
    ASSERT_TRUE(added.success);
    EXPECT_EQ(storedDecorations(note).size(), 2u);
    // An edit outside the executor after the add is undone with it.
    const ActionResult moved = wait(def("decoration.move")->handler(
        SharedJson(Json{{"noteId", n}, {"decorationId", "d1"}, {"newAnchor", {{"rel", "overlay"}, {"blockId", "b1"}}}}),
        outsideAgent()));
    ASSERT_TRUE(moved.success);
    // The direct move had a context without callbacks, so the count is still the one from the add.
    EXPECT_EQ(refreshed, 1);
    ASSERT_TRUE(wait(executor->undoLastAction()));
    // Undo puts back the whole earlier list and does not just take out the added record, so the
    // move of "d1" is lost too. The editor callback is not called for it.
    EXPECT_EQ(storedDecorations(note), original);
    EXPECT_EQ(refreshed, 1);

    // Nothing to restore into: no stored document, or a payload missing its data.
    const UndoPayload gone{"decoration.add", SharedJson(Json::object()),
                           SharedJson(Json{{"noteId", "no-such-note"}, {"beforeDecorations", Json::array()}}), repo.get(),
                           &TagService::instance()};
    EXPECT_NO_THROW(wait(decorationAddUndoHandler(gone)));
    // Has a note id but no earlier list. The handler must leave the note as it is and not take the
    // missing list for an empty one.
    const UndoPayload partial{"decoration.remove", SharedJson(Json::object()), SharedJson(Json{{"noteId", n}}), repo.get(),
                              &TagService::instance()};
    wait(decorationListUndoHandler(partial));
    EXPECT_EQ(storedDecorations(note), original);
    // The restore reports a missing note by returning false.
    EXPECT_FALSE(wait(restoreDecorationsFromSnapshot(QStringLiteral("no-such-note"), Json::array(), outsideAgent())));
}

TEST_F(DecorationActions, ConcurrentEditsOfOneNoteKeepEveryChange) {
    // A note large enough that its encryption runs on a worker, so the edits overlap.
    const QString note = newNote(QStringLiteral("Big"), QString(20000, u'w'));
    // The handler is called directly because run waits for each action to end, which would keep
    // the edits from overlapping.
    const ActionDefPtr add = def("decoration.add");
    std::vector<QCoro::Task<ActionResult>> tasks;
    const QStringList resources = {"sticker-star", "stamp-new", "tape-pink-solid", "sticky-note-blue"};
    for (const QString &r : resources) {
        // The kind is sticker for all four, although the ids name tapes, stamps and notes: the two
        // are not checked against each other.
        Json params = {{"noteId", note.toStdString()}, {"kind", "sticker"}, {"resourceId", r.toStdString()}, {"anchor", freeAnchor()}};
        // A QCoro task starts when it is created, so each handler runs up to its first suspension
        // before the next one begins, and all four are in flight before the first wait.
        tasks.push_back(add->handler(SharedJson(std::move(params)), outsideAgent()));
    }
    for (QCoro::Task<ActionResult> &t : tasks)
        EXPECT_TRUE(wait(std::move(t)).success);
    QStringList stored;
    for (const Json &d : storedDecorations(note))
        stored << QString::fromStdString(d["resource_id"].get<std::string>());
    // Each edit reads the list, adds to it and writes it back. If two did so at the same time, the
    // later write would drop the other's record. The test expects all four, in the order they were
    // started.
    EXPECT_EQ(stored, resources);
}

TEST_F(DecorationActions, SuggestReadsTheNoteAndClampsItsCount) {
    // The ranking has a random part; fixing it at 0 makes the exact first suggestion below
    // repeatable.
    DecorationSuggester::instance().setJitterForTesting([] { return 0; });
    const QString note = newNote(QStringLiteral("Party"), QStringLiteral("A birthday to celebrate"));
    const QString hidden = newNote(QStringLiteral("Secret"), QStringLiteral("hidden birthday"));
    hiddenIds = {hidden};
    struct Row {
        Json maxN;
        int count;
    };
    // The count is held between 1 and 10, so 0 becomes 1 and 25 becomes 10. A fraction is cut, 2.7
    // to 2, and a text or a missing value gives the default of 3.
    const Row rows[] = {{0, 1}, {25, 10}, {2.7, 2}, {"many", 3}, {Json(), 3}};
    for (const Row &r : rows) {
        Json params = {{"noteId", note.toStdString()}};
        if (!r.maxN.is_null())
            params["maxN"] = r.maxN;
        const ActionResult res = run("decoration.suggest", params, outsideAgent());
        ASSERT_TRUE(res.success) << messageOf(res).toStdString();
        EXPECT_EQ(res.data->get()["count"], r.count) << r.maxN.dump();
        EXPECT_EQ(messageOf(res), QStringLiteral("Suggested %1 decoration(s).").arg(r.count));
        EXPECT_EQ(res.data->get()["suggestions"].size(), std::size_t(r.count));
    }
    // No model has been set up yet, so this suggestion is made without one.
    const ActionResult one = run("decoration.suggest", Json{{"noteId", note.toStdString()}, {"maxN", 1}}, outsideAgent());
    EXPECT_EQ(one.data->get()["suggestions"][0],
              (Json{{"resourceId", "sticker-celebration"}, {"reason", "Celebration — congrats, milestone, party"}}));
    const ActionResult refused = run("decoration.suggest", Json{{"noteId", hidden.toStdString()}}, outsideAgent());
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(messageOf(refused), "Note not found: " + hidden);

    // With the model: the title, the block texts and the context's language reach it.
    useScriptedAi();
    ai_->answers << R"({"suggestions":[{"resourceId":"stamp-new","reason":"fresh"}]})";
    // Passes the note id and the language but no title. The title in the prompt therefore comes
    // from the stored note, and "zh-TW" turns into the request for Chinese.
    WorkspaceContext zh = inVault(buildWorkspaceContext({}, note, std::nullopt, QStringLiteral("zh-TW")));
    const ActionResult asked = run("decoration.suggest", Json::object(), zh);
    ASSERT_TRUE(asked.success);
    EXPECT_EQ(asked.data->get()["suggestions"], Json::parse(R"([{"resourceId":"stamp-new","reason":"fresh"}])"));
    ASSERT_EQ(ai_->requests.size(), 1);
    EXPECT_TRUE(ai_->requests[0].prompt.startsWith("Note title: Party\n\n<note_content>\nA birthday to celebrate\n"));
    EXPECT_TRUE(ai_->requests[0].prompt.endsWith("Write each `reason` in Chinese.\n"));
}

TEST_F(DecorationActions, PlainTextFollowsStoredBlockOrder) {
    const Json doc = Json::parse(R"({"root":["b","a"],"blocks":{"a":{"content":{"text":"first"}},
        "z":{"content":{"text":""}},"b":{"content":{"text":"second"}},"c":{"content":"x"},"d":7}})");
    // The root lists b before a, but the text follows the blocks object, so "first" comes out
    // ahead. A block with text adds it and a line break; the empty text in z, the non-object
    // content in c and the non-object block d add nothing.
    EXPECT_EQ(extractPlainTextFromDoc(doc), QStringLiteral("first\nsecond\n"));
    EXPECT_EQ(extractPlainTextFromDoc(Json::array()), QString());
    EXPECT_EQ(extractPlainTextFromDoc(Json{{"blocks", Json::array()}}), QString());
}

TEST_F(DecorationActions, GenerateChecksItsInputAndReportsTheGenerator) {
    QList<std::pair<QString, int>> asks;
    ImageStickerOutcome next;
    // The outcome is read from next on each call, so a test sets it just before the run. The asked
    // count is copied into it, which is what the reported numbers are measured against.
    setImageStickerGenerator([&asks, &next](QString prompt, int count) -> QCoro::Task<ImageStickerOutcome> {
        asks.append({prompt, count});
        ImageStickerOutcome out = next;
        out.requestedCount = count;
        co_return out;
    });
    // The generator is already bound, but without a configured AI service the action refuses
    // before it gets that far.
    const ActionResult unconfigured = run("decoration.generate", Json{{"prompt", "cat"}}, outsideAgent());
    EXPECT_EQ(messageOf(unconfigured), "AI service is not configured.");
    useScriptedAi();
    struct Refusal {
        Json params;
        QString message;
    };
    const Refusal refusals[] = {
        {Json{{"prompt", "   "}}, "prompt is required."},
        {Json{{"prompt", nullptr}}, "prompt is required."},
        {Json{{"prompt", "cat"}, {"count", 5}}, "count must be one of 4, 7, 10."},
    };
    for (const Refusal &r : refusals)
        EXPECT_EQ(messageOf(run("decoration.generate", r.params, outsideAgent())), r.message);
    // None of the refusals got as far as the generator.
    EXPECT_TRUE(asks.isEmpty());

    next = ImageStickerOutcome{5, 0, std::nullopt};
    // The prompt is trimmed, and the count of 7.9 is cut to 7, which is one of the allowed values.
    // Five stickers out of seven without an error count as a success, only not a full one.
    const ActionResult partial = run("decoration.generate", Json{{"prompt", "  orange cat "}, {"count", 7.9}}, outsideAgent());
    ASSERT_TRUE(partial.success) << messageOf(partial).toStdString();
    ASSERT_EQ(asks.size(), 1);
    EXPECT_EQ(asks[0], std::make_pair(QStringLiteral("orange cat"), 7));
    EXPECT_EQ(messageOf(partial), "Generated 5/7 sticker(s) into My Library.");
    EXPECT_EQ(partial.data->get(), (Json{{"requestedCount", 7}, {"successCount", 5}, {"fullSuccess", false}}));

    next = ImageStickerOutcome{4, 0, std::nullopt};
    // Without a count the default of 4 applies, so four stickers are a full success.
    EXPECT_EQ(run("decoration.generate", Json{{"prompt", "cat"}}, outsideAgent()).data->get()["fullSuccess"], true);

    // An error token makes the run fail even though two stickers were made. The data still carries
    // both counts, so the caller can see what was produced.
    next = ImageStickerOutcome{2, 0, QStringLiteral("quota")};
    const ActionResult failed = run("decoration.generate", Json{{"prompt", "cat"}, {"count", 10}}, outsideAgent());
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(messageOf(failed), "Generation failed: quota.");
    EXPECT_EQ(failed.data->get(), (Json{{"errorToken", "quota"}, {"requestedCount", 10}, {"successCount", 2}}));
    // No sticker and no token is also a failure, reported with the stand-by word "unknown".
    next = ImageStickerOutcome{0, 0, std::nullopt};
    EXPECT_EQ(messageOf(run("decoration.generate", Json{{"prompt", "cat"}}, outsideAgent())), "Generation failed: unknown.");

    // The preview applies the same trimming and the same default of 4 as the run itself.
    const ActionPreview preview = wait(def("decoration.generate")->preview(SharedJson(Json{{"prompt", " cat "}}), outsideAgent()));
    EXPECT_EQ(preview.description, "Generate 4 transparent PNG sticker(s) for \"cat\" and store them in My Library.");
    EXPECT_EQ(preview.descriptionZh, QStringLiteral("为「cat」生成 4 张透明背景贴纸并存入\"我的库\"。"));
}

TEST_F(DecorationActions, AnEditorsPendingSaveIsWrittenFirstAndKept) {
    const QString note = noteWithDecorations(Json());
    NoteService &notes = NoteService::instance();
    // The service is process-wide, so its reader is kept here and put back after the flush.
    const auto enabledBefore = notes.primaryJsonEnabledReader;
    notes.primaryJsonEnabledReader = []() -> QCoro::Task<bool> { co_return true; };
    auto meta = std::make_shared<NoteMeta>();
    meta->title = QStringLiteral("Deco");
    auto entry = std::make_shared<NoteEntry>(note + ".md.enc", meta, QString());
    // Only the document part is edited and handed to the debounced save; the stored metadata is
    // not part of it.
    Json doc = stored(note)["doc"];
    const std::string firstBlock = doc["root"][0].get<std::string>();
    doc["blocks"][firstBlock]["content"]["text"] = "typed just now";
    // A long debounce: the save is still pending when the agent's edit arrives.
    notes.savePrimaryJsonDebounced(note, entry, SharedJson(doc), std::nullopt, 60000);
    // Guards the premise: if the save had already been written, the test would no longer cover the
    // meeting of the two edits.
    ASSERT_TRUE(notes.hasPendingPrimaryJson(note));

    const ActionResult added = run(
        "decoration.add",
        Json{{"noteId", note.toStdString()}, {"kind", "stamp"}, {"resourceId", "stamp-new"}, {"anchor", freeAnchor()}},
        outsideAgent());
    ASSERT_TRUE(added.success) << messageOf(added).toStdString();
    // Writes out whatever is still pending. A save left over from before the action would land now
    // and could drop the new decoration, so the checks below want the typed text and the
    // decoration together.
    wait(notes.flushAllPrimaryJson());
    notes.primaryJsonEnabledReader = enabledBefore;
    const Json after = stored(note);
    EXPECT_EQ(after["doc"]["blocks"][firstBlock]["content"]["text"], "typed just now");
    ASSERT_TRUE(after["meta"].contains("decorations"));
    EXPECT_EQ(after["meta"]["decorations"].size(), 1u);
}

// A user sticker an action writes into a note has its image copied into the vault first, under
// the SHA-256 of its bytes, and carries that hash; a sticker of a pack is written as given.
TEST_F(DecorationActions, AUserStickerAddedByAnActionIsCopiedIntoTheVault) {
    QTemporaryDir support;
    MemoryKeychainBackend keychain;
    // The library gets a pointer to the keychain, so it is declared after it and destroyed before
    // it.
    MaterialLibraryService library(support.path(), &keychain);
    ASSERT_TRUE(wait(library.init()));
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(qRgba(200, 120, 20, 255));
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(img.save(&buf, "PNG"));
    const auto item = wait(library.addPng(png));
    ASSERT_TRUE(item.second);
    // The global setting points at a local object. It is cleared right after the two runs and
    // before their results are asserted, since a failed ASSERT would leave the test with the
    // pointer still set.
    setMaterialLibrary(&library);
    // Taken over the exact bytes handed to the library, so it matches only if the image reaches
    // the vault without being encoded again.
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex());

    const QString note = noteWithDecorations(Json());
    const WorkspaceContext ctx = inApp(note, WorkspaceCallbacks());
    const ActionResult user = run("decoration.add",
                                  Json{{"kind", "sticker"}, {"resourceId", item.second->resourceId.toStdString()}, {"anchor", freeAnchor()}},
                                  ctx);
    // The pack sticker is added while the library is still set, so its missing hash below is not
    // due to a missing library.
    const ActionResult pack = run("decoration.add", Json{{"kind", "sticker"}, {"resourceId", "sticker-heart"}, {"anchor", freeAnchor()}}, ctx);
    setMaterialLibrary(nullptr);
    ASSERT_TRUE(user.success) << messageOf(user).toStdString();
    ASSERT_TRUE(pack.success) << messageOf(pack).toStdString();
    const Json list = storedDecorations(note);
    ASSERT_EQ(list.size(), 2u) << list.dump();
    // Gives an empty string both when there are no extras and when they hold no hash, so the pack
    // sticker may be stored either way.
    const auto shaOf = [](const Json &record) {
        const Json extras = record.value("extras", Json::object());
        return extras.is_object() ? extras.value("sha256", std::string()) : std::string();
    };
    EXPECT_EQ(shaOf(list[0]), hash.toStdString()) << list[0].dump();
    EXPECT_EQ(shaOf(list[1]), std::string()) << list[1].dump();
    // The blob is named after the hash, so the value in the record is enough to find the image,
    // and its content must equal the original bytes.
    EXPECT_EQ(wait(repo->readVaultBlob(QStringLiteral("decoration_blobs/") + hash + QStringLiteral(".png"))), png);
}
