// Diagnostics that ride along with the save pipeline: re-emit probes (does what the editor
// re-emits after a reload equal the stored document?) and the provenance of decoration pins
// (which write turned anchored decorations into free ones?).
#include "note_service_test_support.h"

#include <nlohmann/json.hpp>

using namespace zd;
using zd::test::NoteServiceFixture;

namespace {

// One call of onReemitProbe. The tests see the results clean, drift and memhash-skip; detail is
// empty for clean and lists the differing paths for drift.
struct ProbeReport {
    QString noteId, result, detail;
};

// The usual course is storedNote(), reload(), then reemit(), after which reports holds what the
// probe found. All of it runs on the manual clock, so a probe ages just when a test advances it.
class ReemitProbeTest : public NoteServiceFixture {
protected:
    void SetUp() override {
        NoteServiceFixture::SetUp();
        // The base class creates the service, so its SetUp() must have run first.
        service->reemitProbes().onReemitProbe = [this](const QString &id, const QString &result, const QString &detail) {
            reports.append({id, result, detail});
        };
    }
    // The note written once with `text`, then read back from disk as a fresh editor would.
    std::shared_ptr<NoteEntry> storedNote(const QString &id, const QString &text) {
        auto e = entry(id);
        service->savePrimaryJsonDebounced(id, e, blocks(text));
        test::wait(service->flushPrimaryJson(id));
        // Dropping the debounce state and the cache makes the next read go to the disk. Without
        // this the service would still know the content's hash and answer memhash-skip instead of
        // comparing with the file.
        service->cleanupDebounceState(id);
        service->clearPrimaryJsonCache(id);
        return e;
    }
    void reload(const QString &id) {
        service->reemitProbes().arm(id);
        test::wait(service->tryReadPrimaryJson(id));
    }
    void reemit(const QString &id, const std::shared_ptr<NoteEntry> &e, const QString &text) {
        // The origin marks this save as a re-emit; the saves elsewhere leave it out and count as
        // userEdit. The flush runs the pending save at once, without waiting for the debounce
        // time.
        service->savePrimaryJsonDebounced(id, e, blocks(text), std::nullopt, std::nullopt, PrimaryJsonWriteOrigin::reloadReemit);
        test::wait(service->flushPrimaryJson(id));
    }
    QList<ProbeReport> reports;
};

Json decoration(const char *id, const char *rel) {
    return Json{{"id", id}, {"kind", "sticker"}, {"anchor", {{"rel", rel}, {"block_id", "b1"}}}};
}

// Replaces the whole list, so a decoration left out of items is gone from the entry at the next
// save.
void setDecorations(NoteEntry &e, std::initializer_list<std::pair<const char *, const char *>> items) {
    QList<StoredDecoration> list;
    for (const auto &[id, rel] : items)
        list.append(StoredDecoration::fromJson(decoration(id, rel)));
    e.meta().decorations = list;
}

} // namespace

// The two sides are called A and B in the paths. A key on one side gives only-A or only-B, lists
// of different length give their lengths and no elements, and other unequal values give neq.
TEST(ReemitProbeDiff, PathsOfDifferences) {
    struct Case {
        const char *what;
        Json a, b;
        QStringList paths;
    };
    const Json diskDoc = Json::parse(R"({"doc":{"blocks":{"a":{"t":1},"b":{"t":2}}}})");
    // Renaming key b to c counts as two differences, one for each side, although the values are
    // equal.
    const Json reemitted = Json::parse(R"({"doc":{"blocks":{"a":{"t":1},"c":{"t":2}}}})");
    Json wide = Json::object(), wideOther = Json::object();
    for (int i = 0; i < 12; ++i) {
        // Two-digit keys, k00 to k11, keep the same order whether sorted or as inserted. All 12
        // values differ by one, and the "capped" row expects just the first 8 paths.
        wide[QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0')).toStdString()] = i;
        wideOther[QStringLiteral("k%1").arg(i, 2, 10, QLatin1Char('0')).toStdString()] = i + 1;
    }
    const Case cases[] = {
        {"blocks", diskDoc, reemitted, {"$.doc.blocks.b=only-A", "$.doc.blocks.c=only-B"}},
        {"root lists", Json::array({1, 2, 3}), Json::array({1, 2, 3, 4}), {"$=len(3/4)"}},
        {"element", Json::array({1, "x"}), Json::array({1, "y"}), {"$[1]=neq"}},
        {"type", Json{{"v", 1}}, Json{{"v", "1"}}, {"$.v=neq"}},
        {"equal", diskDoc, diskDoc, {}},
        {"number kinds", Json{{"v", qint64(5)}}, Json::parse(R"({"v":5})"), {}},
        {"capped", wide, wideOther, {"$.k00=neq", "$.k01=neq", "$.k02=neq", "$.k03=neq", "$.k04=neq", "$.k05=neq", "$.k06=neq", "$.k07=neq"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ReemitProbes::diffPaths(c.a, c.b), c.paths) << c.what;
    // The note id is cut to 8 characters, and an empty detail leaves no space at the end.
    EXPECT_EQ(ReemitProbes::activityText("0123456789ab", "drift", "paths=$=neq"), "reemit-probe drift 01234567 paths=$=neq");
    EXPECT_EQ(ReemitProbes::activityText("0123456789ab", "clean", ""), "reemit-probe clean 01234567");
}

TEST(ReemitProbeArming, LivesThirtySecondsAndEightAtATime) {
    ManualClock clock;
    ReemitProbes probes(clock);
    probes.arm("n0");
    clock.advance(30'000);
    EXPECT_TRUE(probes.live("n0")); // exactly 30 s: still live
    clock.advance(1);
    EXPECT_FALSE(probes.live("n0"));
    // An expired probe no longer counts as armed.
    EXPECT_EQ(probes.armedCount(), 0);

    // Nine probes 10 ms apart span 90 ms, far below the 30 s limit, so n1 can be missing only
    // because the ninth pushed out the oldest.
    for (int i = 1; i <= 9; ++i) {
        probes.arm(QStringLiteral("n%1").arg(i));
        clock.advance(10);
    }
    EXPECT_EQ(probes.armedCount(), 8);
    EXPECT_FALSE(probes.live("n1"));
    EXPECT_TRUE(probes.live("n2"));
    EXPECT_TRUE(probes.live("n9"));
}

TEST_F(ReemitProbeTest, ReemittingWhatTheFileHoldsIsClean) {
    auto e = storedNote("n1", "same");
    reload("n1");
    reemit("n1", e, "same");
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].noteId, "n1");
    EXPECT_EQ(reports[0].result, "clean");
    EXPECT_TRUE(reports[0].detail.isEmpty());
    EXPECT_EQ(store->writes, 1); // a re-emit is never written
    // The report uses the probe up, so a second re-emit would need a new reload.
    EXPECT_FALSE(service->reemitProbes().live("n1"));
    EXPECT_TRUE(storageResults().contains("reemitProbe clean"));
}

TEST_F(ReemitProbeTest, DriftListsThePathsThatDiffer) {
    auto e = storedNote("n1", "before");
    reload("n1");
    reemit("n1", e, "after");
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].result, "drift");
    // The path starts at the root of the stored file, hence the doc part, and the text is the one
    // difference reported.
    EXPECT_EQ(reports[0].detail, "paths=$.doc.blocks.b1.content.text=neq") << reports[0].detail.toStdString();
    // The re-emit is not written even though its text differs from the file; the one write is from
    // storedNote().
    EXPECT_EQ(store->writes, 1);
}

TEST_F(ReemitProbeTest, UnchangedContentAndExpiredProbes) {
    auto e = entry("n1");
    service->savePrimaryJsonDebounced("n1", e, blocks("x"));
    test::wait(service->flushPrimaryJson("n1"));
    // Armed directly, without storedNote() or reload(), so the service keeps its hash of "x" from
    // the save above.
    service->reemitProbes().arm("n1");
    reemit("n1", e, "x"); // the service's own hash still matches
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0].result, "memhash-skip");

    auto f = storedNote("n2", "y");
    reload("n2");
    clock.advance(31'000);
    reemit("n2", f, "z");
    // The text does differ, so a live probe would have added a drift report.
    EXPECT_EQ(reports.size(), 1); // a probe armed 31 s before reports nothing
}

// Each save uses a new text, so none can be skipped as unchanged. A loss is a decoration that was
// pinned at the last write and is free at this one; being removed, or going from free to pinned,
// is not a loss.
TEST_F(ReemitProbeTest, PinLossIsLoggedWithTheWriter) {
    auto e = entry("n1");
    setDecorations(*e, {{"deco-0001-long-id", "after"}, {"deco-0002", "before"}, {"deco-0003", "free"}});
    service->savePrimaryJsonDebounced("n1", e, blocks("a"));
    test::wait(service->flushPrimaryJson("n1"));
    // The first two go from pinned to free, which gives count=2. The third was free before and
    // does not count.
    setDecorations(*e, {{"deco-0001-long-id", "free"}, {"deco-0002", "free"}, {"deco-0003", "free"}});
    service->savePrimaryJsonDebounced("n1", e, blocks("b"));
    test::wait(service->flushPrimaryJson("n1"));
    setDecorations(*e, {{"deco-0003", "after"}});
    service->savePrimaryJsonDebounced("n1", e, blocks("c"));
    test::wait(service->flushPrimaryJson("n1"));
    setDecorations(*e, {{"deco-0004", "after"}}); // the pinned one disappears: no loss
    service->savePrimaryJsonDebounced("n1", e, blocks("d"));
    test::wait(service->flushPrimaryJson("n1"));

    const QStringList results = storageResults();
    EXPECT_EQ(results.filter("writePJdeco").size(), 4);
    // From the first write: after and before count as pinned, free does not, so 2 of 3.
    EXPECT_TRUE(results.contains("writePJdeco pinned=2/3"));
    EXPECT_EQ(results.filter("decoPinLost"), QStringList{"decoPinLost count=2"});
    const QStringList lost = storageDetails().filter("decoPinLost");
    ASSERT_EQ(lost.size(), 1);
    // Ids are cut to 8 characters, so deco-0001-long-id and deco-0002 both show as deco-000.
    EXPECT_TRUE(lost[0].endsWith("ids=deco-000,deco-000 by=userEdit")) << lost[0].toStdString();
}

TEST_F(ReemitProbeTest, WithTheStorageLogOffNoProvenanceButProbesStillReport) {
    // Set before the first save, so no write of this note is tracked. The log file itself stays
    // open, so the missing writePJdeco lines come from this switch.
    service->decorationPins().enabled = [] { return false; };
    auto e = storedNote("n1", "a");
    setDecorations(*e, {{"d1", "after"}});
    reload("n1");
    reemit("n1", e, "a");
    EXPECT_FALSE(service->decorationPins().of("n1"));
    EXPECT_TRUE(storageResults().filter("writePJdeco").isEmpty());
    ASSERT_EQ(reports.size(), 1);
}

TEST_F(ReemitProbeTest, ReadingSeedsThePinsFromDisk) {
    DecorationPinProvenance pins;
    pins.enabled = [] { return true; };
    Json doc = Json::object();
    // The entry without an anchor and the bare string are skipped without giving up the rest. The
    // free decoration is recorded as well, so the map holds a and c.
    doc["meta"]["decorations"] = Json::array({decoration("a", "after"), Json{{"id", "b"}}, "junk", decoration("c", "free")});
    pins.seedFromDisk("n1", doc);
    EXPECT_EQ(pins.of("n1"), (DecorationPinProvenance::PinMap{{"a", "after"}, {"c", "free"}}));
    Json none = Json::object();
    // The id is a number, so this list has no usable entry.
    none["meta"]["decorations"] = Json::array({Json{{"id", 1}}});
    pins.seedFromDisk("n1", none); // nothing readable: the map stays
    EXPECT_TRUE(pins.of("n1"));
}
