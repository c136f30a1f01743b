/*
 * Puts InkTextBridge before a scripted host and checks what it makes of the host's replies: a
 * capability, a version, recognition languages and lines of text. A test sets the host's answer,
 * hands its channel to a bridge, waits for the bridge's coroutine, then looks at the result and at
 * the calls the host recorded. Two request forms are covered, the whole blob and one entry per
 * line of strokes. The version matters in both: a result must carry the same one as the
 * capability, or it would look stale. The channel refers to the host, so a host has to outlive its
 * bridge.
 */
#include "core/ink/ink_model.h"
#include "core/ink_text/ink_text_bridge.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

using namespace zd;
using zd::channel::Reply;

namespace {

// A recogniser host that answers from a script and records what it was asked.
struct FakeHost {
    // Has to be set before a call reaches the host, since an empty std::function throws when it is
    // called. A test may swap it between two calls to change how the host behaves.
    std::function<Reply(const QString &, const QVariantMap &)> answer;
    QList<QPair<QString, QVariantMap>> calls;

    InkTextChannel channel() {
        // The arguments come by value because a coroutine keeps its own copies of such parameters,
        // whereas a reference could dangle once the caller has gone on.
        return [this](QString method, QVariantMap args) -> QCoro::Task<Reply> {
            // Recorded before the answer is made, so that a call counts even when its reply is an
            // error.
            calls.append({method, args});
            co_return answer(method, args);
        };
    }
};

// The languages keep the order they are given in, so that a test can see the bridge reorder them:
// en-US, zh-Hans here comes back as zh-Hans, en-US for a Chinese locale.
QVariantMap capabilityReply(bool available, QStringList languages = {}) {
    QVariantList langs;
    for (const QString &l : languages)
        langs << l;
    return {{"available", available}, {"reason", available ? "none" : "osTooOld"},
            {"recognizerVersion", "vision-r3+daveruz-4"}, {"supportedLanguages", langs}};
}

// The first flag set is what lets the bridge ask at all: with the three flags false it reports
// platformUnsupported. The second flag stays false here; with it set, the per-line form sends
// strokes instead of grey images.
InkTextPlatform wholeBlob() {
    return InkTextPlatform{true, false, false};
}

} // namespace

// A host without a handler and a host that answers with an error are treated alike: capability()
// does not throw, and the first such reply settles the matter for that bridge. Each round
// therefore needs a host and a bridge of its own.
TEST(InkTextBridge, MissingHandlerOrErrorGivesBridgeMissingForGood) {
    for (const Reply &first : {Reply::notImplemented(), Reply::error("boom", "host broke")}) {
        FakeHost host;
        host.answer = [&](const QString &, const QVariantMap &) { return first; };
        InkTextBridge bridge(host.channel());
        const InkTextCapability cap = test::wait(bridge.capability());
        EXPECT_EQ(cap, InkTextCapability::bridgeMissing());
        EXPECT_EQ(cap.toString(), "InkTextCapability(available=false, reason=bridgeMissing, v=)");
        // It is never asked again, even when the host would now answer.
        host.answer = [](const QString &, const QVariantMap &) { return Reply::success(capabilityReply(true)); };
        EXPECT_EQ(test::wait(bridge.capability()).toString().toStdString(), InkTextCapability::bridgeMissing().toString().toStdString());
        // One call for two questions: the second capability() was answered from what the bridge
        // remembered.
        EXPECT_EQ(host.calls.size(), 1);
    }
}

// The host has no answer set, so a call would not only be recorded but would also throw.
TEST(InkTextBridge, UnsupportedPlatformNeverAsks) {
    FakeHost host;
    InkTextBridge bridge(host.channel(), InkTextPlatform{false, false, false});
    EXPECT_EQ(test::wait(bridge.capability()).reason, "platformUnsupported");
    EXPECT_TRUE(host.calls.isEmpty());
}

// The whole-blob version is built from the host's version, a bar, the languages in the order they
// are asked for, and the suffixes. With other languages the version differs too, so text read
// under the old ones no longer matches.
TEST(InkTextBridge, WholeBlobVersionCarriesLanguagesAndMarks) {
    FakeHost host;
    host.answer = [](const QString &, const QVariantMap &) {
        return Reply::success(capabilityReply(true, {"en-US", "zh-Hans"}));
    };
    // The Chinese (China) locale is what moves zh-Hans ahead of en-US, although the host lists
    // them the other way round.
    InkTextBridge bridge(host.channel(), wholeBlob(), std::nullopt, {QLocale(QLocale::Chinese, QLocale::China)});
    const InkTextCapability cap = test::wait(bridge.capability());
    EXPECT_TRUE(cap.available);
    EXPECT_EQ(cap.version, "vision-r3+daveruz-4|zh-Hans,en-US+auto+marks1");
    EXPECT_EQ(cap.toString(), "InkTextCapability(available=true, reason=none, v=vision-r3+daveruz-4|zh-Hans,en-US+auto+marks1)");
    // A result under an unchanged host carries the same version.
    host.answer = [](const QString &, const QVariantMap &) {
        return Reply::success(QVariantMap{{"recognizerVersion", "vision-r3+daveruz-4"},
                                          {"lines", QVariantList{QVariantMap{{"text", "hi"}, {"x", 1}, {"y", 2}, {"w", 3}, {"h", 4}},
                                                                 QVariantMap{{"text", ""}}, QVariantMap{{"x", 5}}, "junk",
                                                                 QVariantMap{{"text", "no box"}, {"x", 7}, {"y", 8}}}}});
    };
    const InkTextResult r = test::wait(bridge.recognizeWholeBlob("QXINK"));
    // The reply holds only the bare host version; the bridge adds the same languages and suffixes
    // to it as to the capability's.
    EXPECT_EQ(r.recognizerVersion, cap.version);
    // Two of the five entries survive. An empty text, an entry without a text and one that is no
    // map are dropped, while "no box" is kept, its missing width and height reading as 0.
    ASSERT_EQ(r.lines.size(), 2);
    EXPECT_EQ(r.lines[0].box, QRectF(1, 2, 3, 4));
    EXPECT_EQ(r.lines[1].box, QRectF(7, 8, 0, 0));
    // The last call is the recognition; the capability question came before it. The languages go
    // out in the order the version names them, so the version tells how the text was read.
    const QVariantMap sent = host.calls.last().second;
    EXPECT_EQ(sent.value("languages").toStringList(), (QStringList{"zh-Hans", "en-US"}));
    EXPECT_EQ(sent.value("scale").toDouble(), 3.0);
    EXPECT_TRUE(sent.value("autoDetect").toBool());
}

TEST(InkTextBridge, PerLineVersionMatchesItsResults) {
    // Lines go without languages, so the capability's version is the host's with the mark
    // suffix alone: a result from the same host must not look stale.
    FakeHost host;
    host.answer = [](const QString &, const QVariantMap &) {
        return Reply::success(QVariantMap{{"available", true}, {"recognizerVersion", "tesseract-5.3.0|eng"},
                                          {"supportedLanguages", QVariantList{"en-US"}}});
    };
    InkTextBridge bridge(host.channel());
    const InkTextCapability cap = test::wait(bridge.capability());
    // Chunks and bounds are left empty because only the version is looked at:
    // "tesseract-5.3.0|eng" gains "+marks1" and nothing else.
    const InkTextResult r =
        InkTextBridge::linesFromPerLineReply({{"recognizerVersion", "tesseract-5.3.0|eng"}}, {}, {}, "en-US");
    EXPECT_EQ(cap.version, "tesseract-5.3.0|eng+marks1");
    EXPECT_EQ(r.recognizerVersion, cap.version);
}

// An unknown version must not gain a suffix: "+marks1" alone would pass for the version of a real
// recogniser, and results of different unknown hosts would seem to match.
TEST(InkTextBridge, EmptyHostVersionStaysEmpty) {
    FakeHost host;
    host.answer = [](const QString &, const QVariantMap &) {
        return Reply::success(QVariantMap{{"available", true}, {"supportedLanguages", QVariantList{"en-US"}}});
    };
    // The whole-blob form is used since it has the most to append: languages as well as suffixes.
    InkTextBridge bridge(host.channel(), wholeBlob());
    EXPECT_EQ(test::wait(bridge.capability()).version, "");
    EXPECT_EQ(InkTextBridge::withPrepVersion(""), "");
    EXPECT_EQ(bridge.appleVersion(""), "");
}

// A preferred locale takes the host's tag for its exact region if there is one, otherwise a tag of
// the same language, and en-US closes the list. French (Canada) finds fr-CA although fr-FR stands
// first; French (Belgium) has no tag of its own and gets fr-FR. What comes back is the host's own
// spelling, so iw-IL stays iw-IL.
TEST(InkTextBridge, RecognitionLanguagesFollowTheLocale) {
    // Neither en-US nor a Chinese tag is in this list, yet the cases below expect them: those are
    // added without the host naming them, while Italian, which is missing too, is left out.
    const QStringList supported{"fr-FR", "fr-CA", "de-DE", "he-IL"};
    struct Case {
        const char *name;
        bool chinese;
        QList<QLocale> preferred;
        QStringList expected;
    };
    const Case cases[] = {
        {"French (Canada)", false, {QLocale(QLocale::French, QLocale::Canada)}, {"fr-CA", "en-US"}},
        {"French (Belgium)", false, {QLocale(QLocale::French, QLocale::Belgium)}, {"fr-FR", "en-US"}},
        {"Italian", false, {QLocale(QLocale::Italian, QLocale::Italy)}, {"en-US"}},
        {"Chinese edition on English", true, {QLocale(QLocale::English, QLocale::UnitedKingdom)}, {"zh-Hans", "en-US"}},
        {"Taiwan", false, {QLocale(QLocale::Chinese, QLocale::Taiwan)}, {"zh-Hant", "en-US"}},
        {"no locale", false, {}, {"en-US"}},
        {"Hebrew", false, {QLocale(QLocale::Hebrew, QLocale::Israel)}, {"he-IL", "en-US"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(InkTextBridge::appleRecognitionLanguages(c.chinese, c.preferred, supported), c.expected) << c.name;
    // A deprecated code in the host's list still matches.
    EXPECT_EQ(InkTextBridge::appleRecognitionLanguages(false, {QLocale(QLocale::Hebrew, QLocale::Israel)}, {"iw-IL"}),
              (QStringList{"iw-IL", "en-US"}));
}

// For Chinese the script decides before the territory: Traditional Han in China gives the TW tag,
// just as Hong Kong does. A language without a tag of its own, such as German, falls back to
// en-US.
TEST(InkTextBridge, LanguageTags) {
    EXPECT_EQ(InkTextBridge::inkLanguageTagFor(QLocale(QLocale::Chinese, QLocale::HongKong)), "zh-Hani-TW");
    EXPECT_EQ(InkTextBridge::inkLanguageTagFor(QLocale(QLocale::Chinese, QLocale::TraditionalHanScript, QLocale::China)),
              "zh-Hani-TW");
    EXPECT_EQ(InkTextBridge::inkLanguageTagFor(QLocale(QLocale::Chinese, QLocale::China)), "zh-Hani-CN");
    EXPECT_EQ(InkTextBridge::inkLanguageTagFor(QLocale(QLocale::German, QLocale::Germany)), "en-US");
}

TEST(InkTextBridge, PerLineRepliesJoinChunksOfOneLine) {
    // Indexed by line and not by chunk, so three boxes serve the four chunks below.
    const QList<QRectF> bounds{QRectF(0, 0, 100, 20), QRectF(0, 40, 100, 20), QRectF(0, 80, 10, 10)};
    // Chunks 0 and 1 belong to line 0, chunk 2 to line 1 (blank: skipped), chunk 3 to line 2.
    const QVariantMap reply{{"texts", QVariantList{"hello", " world", "  ", "x"}},
                            {"scores", QVariantList{0.8, 0.3, 0.9, "high"}}};
    // Entry i names the line that text i and score i belong to. It is what lets a long line be
    // sent in several pieces and put together again.
    const QList<int> chunks{0, 0, 1, 2};
    const InkTextResult en = InkTextBridge::linesFromPerLineReply(reply, chunks, bounds, "en-US");
    ASSERT_EQ(en.lines.size(), 2);
    EXPECT_EQ(en.lines[0].text, "hello world");
    EXPECT_EQ(en.lines[0].confidence, 0.8);
    EXPECT_EQ(en.lines[0].box, bounds[0]);
    EXPECT_EQ(en.lines[1].text, "x");
    EXPECT_EQ(en.lines[1].confidence, 0.0) << "a score that is not a number reads as 0";
    // Chinese is written without spaces between words, so the blank between the joined chunks
    // goes: "helloworld".
    EXPECT_EQ(InkTextBridge::linesFromPerLineReply(reply, chunks, bounds, "zh-Hani-CN").lines[0].text, "helloworld");
    // More texts than chunks, or none at all.
    EXPECT_EQ(InkTextBridge::linesFromPerLineReply({{"texts", QVariantList{"a", "b"}}}, {0}, bounds, "en-US").lines.size(), 1);
    // A "texts" member that is a plain string and not a list counts as no texts. In the check
    // before it, "b" has no chunk to say where it belongs and is dropped.
    EXPECT_TRUE(InkTextBridge::linesFromPerLineReply({{"texts", "a"}}, {0}, bounds, "en-US").lines.isEmpty());
}

// Unlike capability(), which turns a failure into bridgeMissing, a recognition passes the host's
// error on with its code and message, so that the caller can tell a missing model from a broken
// engine.
TEST(InkTextBridge, WholeBlobErrorsReachTheCaller) {
    FakeHost host;
    host.answer = [](const QString &, const QVariantMap &) { return Reply::error("model_unavailable", "gone"); };
    InkTextBridge bridge(host.channel(), wholeBlob());
    try {
        test::wait(bridge.recognizeWholeBlob("x"));
        ADD_FAILURE() << "no error";
    } catch (const InkChannelError &e) {
        EXPECT_EQ(e.code(), "model_unavailable");
        EXPECT_EQ(e.message(), "gone");
    }
    // A success without a value is an empty result with an empty version, not an error.
    host.answer = [](const QString &, const QVariantMap &) { return Reply::success(QVariant()); };
    const InkTextResult empty = test::wait(bridge.recognizeWholeBlob("x"));
    EXPECT_TRUE(empty.lines.isEmpty());
    EXPECT_EQ(empty.recognizerVersion, "");
    // A success of the wrong kind does throw; taken as an empty result, it would look like a page
    // with no writing on it.
    host.answer = [](const QString &, const QVariantMap &) { return Reply::success(QString("text")); };
    EXPECT_THROW(test::wait(bridge.recognizeWholeBlob("x")), InkChannelError);
}

// The bridge answers both model questions by itself: the host has no answer set and records no
// call.
TEST(InkTextBridge, ModelIsAlwaysReady) {
    FakeHost host;
    InkTextBridge bridge(host.channel());
    EXPECT_EQ(test::wait(bridge.modelState()), InkModelState::ready);
    EXPECT_TRUE(test::wait(bridge.downloadModel()));
    EXPECT_TRUE(host.calls.isEmpty());
    EXPECT_EQ(InkModelNotReadyException(true).toString(), "InkModelNotReadyException(failed=true)");
    EXPECT_TRUE(inkRecognitionNativeLicenses().isEmpty());
}

namespace {

// A blob of strokes, each a zigzag "letter", in rows: one row per entry of `rows` (its
// number of letters), 60 apart.
QByteArray letterRowsBlob(const QList<int> &rows) {
    QList<InkEntityPtr> entities;
    // Ids run on from row to row, so that no two strokes of a blob share one: rows of 5 and 3 get
    // 1 to 5 and 6 to 8.
    quint64 id = 1;
    for (qsizetype r = 0; r < rows.size(); ++r)
        for (int i = 0; i < rows[r]; ++i) {
            InkStroke s;
            s.id = id++;
            const float x = float(20 + 14 * i);
            // A letter reaches from base - 20 to base, so row 0 covers y 80 to 100 and row 1
            // covers 140 to 160. The 40 between them is what makes the bridge see two lines.
            const float base = float(100 + 60 * r);
            s.points = {InkPoint::at(x, base), InkPoint::at(x + 3, base - 20), InkPoint::at(x + 6, base),
                        InkPoint::at(x + 10, base - 20)};
            entities << StrokeEntity::fromStroke(s);
        }
    return encodeEntityBlob(entities);
}

} // namespace

// Both lines travel in a single request. The image is 48 high and one byte a pixel, which is why
// the data must be exactly gw * 48 bytes long.
TEST(InkTextBridge, PerLineFormSendsOneGreyImagePerLine) {
    FakeHost host;
    host.answer = [](const QString &, const QVariantMap &) {
        return Reply::success(QVariantMap{{"texts", QVariantList{"top", "bottom"}}, {"scores", QVariantList{0.9, 0.4}},
                                          {"recognizerVersion", "tesseract-5.3.0|eng"}});
    };
    InkTextBridge bridge(host.channel(), InkTextBridge::thisPlatform(), std::nullopt, {}, QLocale(QLocale::English));
    const InkTextResult r = test::wait(bridge.recognize(letterRowsBlob({5, 3})));
    ASSERT_EQ(host.calls.size(), 1);
    const QVariantMap sent = host.calls[0].second;
    EXPECT_EQ(sent.value("language").toString(), "en-US");
    const QVariantList entries = sent.value("lines").toList();
    ASSERT_EQ(entries.size(), 2);
    for (const QVariant &e : entries) {
        const QVariantMap m = e.toMap();
        EXPECT_EQ(m.value("gh").toInt(), 48);
        EXPECT_GT(m.value("gw").toInt(), 28);
        EXPECT_EQ(m.value("gray").toByteArray().size(), m.value("gw").toInt() * 48);
        EXPECT_TRUE(m.value("gray").toByteArray().contains('\0')) << "ink is drawn black";
    }
    ASSERT_EQ(r.lines.size(), 2);
    EXPECT_EQ(r.lines[0].text, "top");
    EXPECT_EQ(r.lines[0].confidence, 0.9);
    // The host sends no boxes; they come from the strokes. The first text has to land on the upper
    // row, so lines are sent and matched from top to bottom.
    EXPECT_LT(r.lines[0].box.top(), r.lines[1].box.top());
    EXPECT_EQ(r.recognizerVersion, "tesseract-5.3.0|eng+marks1");
}

TEST(InkTextBridge, PerLinePolylinesAndNothingToSend) {
    FakeHost host;
    // An empty map is enough of an answer, since only the request is examined.
    host.answer = [](const QString &, const QVariantMap &) { return Reply::success(QVariantMap{}); };
    InkTextBridge bridge(host.channel(), InkTextPlatform{true, true, false});
    test::wait(bridge.recognize(letterRowsBlob({2})));
    ASSERT_EQ(host.calls.size(), 1);
    const QVariantMap entry = host.calls[0].second.value("lines").toList().value(0).toMap();
    EXPECT_EQ(entry.value("ctxSep").toString(), " ");
    EXPECT_EQ(entry.value("strokes").toList().size(), 2);
    // Coordinates lie flat in one list, x then y, so four points make eight numbers.
    EXPECT_EQ(entry.value("strokes").toList().value(0).toList().size(), 8) << "x and y of four points";
    EXPECT_GT(entry.value("w").toDouble(), 0);

    // No strokes: nothing is sent and nothing comes back.
    const InkTextResult none = test::wait(bridge.recognize(encodeEntityBlob({})));
    EXPECT_TRUE(none.lines.isEmpty());
    // The count is still that of the first recognition: without strokes the bridge returns before
    // it asks the host.
    EXPECT_EQ(host.calls.size(), 1);
    // A damaged blob is the caller's error, under its own code.
    try {
        // A blob that cannot be decoded fails with the same exception type as a host error, so a
        // caller needs only one handler and tells the two apart by the code.
        test::wait(bridge.recognize(QByteArray("QXINK-damaged")));
        ADD_FAILURE() << "a damaged blob was accepted";
    } catch (const InkChannelError &e) {
        EXPECT_EQ(e.code(), "decode_failed");
    }
}
