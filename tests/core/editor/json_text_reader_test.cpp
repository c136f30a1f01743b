// The fast JSON reader against the general parser: the same value, or the same failure.
#include "core/editor/json_text_reader.h"
#include "core/editor/rich_doc_editor_state.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <clocale>
#include <random>
#include <string>
#include <vector>

namespace {

using zd::Json;

// Compares value, types included (dump() writes 1 and 1.0 apart, unsigned and signed alike).
void expectSameValue(const std::optional<Json> &fast, const std::optional<Json> &general, const std::string &text) {
    // In a helper, an ASSERT returns from the helper alone and marks the test as fatally failed.
    // The calling loops look at HasFatalFailure() for that reason. Past this line both sides hold
    // a value or both are empty, so testing one of them below is enough.
    ASSERT_EQ(general.has_value(), fast.has_value()) << text;
    // Two failures count as agreement. The general parser sets what is expected, so a malformed
    // text in a table needs no mark of its own.
    if (!general)
        return;
    // The dumped text carries the keys in their stored order, so an object that came out as b, a
    // instead of a, b shows here, and a failure prints both forms side by side.
    EXPECT_EQ(fast->dump(), general->dump()) << text;
    EXPECT_TRUE(*fast == *general) << text;
    // Types as well: ordered_json compares 1 (unsigned) and 1 (signed) equal.
    std::vector<std::pair<const Json *, const Json *>> stack{{&*fast, &*general}};
    // Walks both trees in step with an explicit stack of node pairs instead of recursion. The
    // pointers go into the two optionals, which outlive the loop.
    while (!stack.empty()) {
        auto [a, b] = stack.back();
        stack.pop_back();
        // This is the check the dump and the comparison above cannot make: a 1 stored as signed on
        // one side and unsigned on the other passes both of them and fails here.
        ASSERT_EQ(int(a->type()), int(b->type())) << text;
        // Arrays and objects alike push their children by position. For an object the iterator
        // yields the member's value; its key was already compared through the dump.
        if (a->is_structured())
            for (std::size_t i = 0; i < a->size(); ++i)
                stack.push_back({&*std::next(a->begin(), std::ptrdiff_t(i)), &*std::next(b->begin(), std::ptrdiff_t(i))});
    }
}

// UTF-16 text reads as its UTF-8 form does.
void expectUtf16AsItsUtf8(const QString &text) {
    // Both sides go through readJsonText(), so this shows that the two overloads agree with each
    // other, not that either is right. The tie to parseJson() comes from expectSameAsParseJson(),
    // which checks the UTF-8 overload first.
    expectSameValue(zd::readJsonText(QStringView(text)), zd::readJsonText(text.toUtf8()), text.toUtf8().toStdString());
}

// Runs one byte text through three readings: the UTF-8 reader against parseJson(), then the UTF-16
// reader against the UTF-8 one. Bytes that are not valid UTF-8 are replaced while decoding to
// QString, so for such input the second step compares the readings of the replaced text, not of
// the original bytes.
void expectSameAsParseJson(const QByteArray &text) {
    expectSameValue(zd::readJsonText(text), zd::parseJson(text), text.toStdString());
    expectUtf16AsItsUtf8(QString::fromUtf8(text));
}

// The table gives no expected results; whatever parseJson() makes of an entry, a value or a
// failure, is what the fast reader has to give. A new case therefore needs only its text. Cases
// holding a NUL cannot go in the table and are built with an explicit length further down.
TEST(JsonTextReader, AgreesWithTheGeneralParserOnEdgeCases) {
    // The long integers sit on the edges of the 64-bit types. 9223372036854775807 is the largest
    // signed value and 9223372036854775808 fits only unsigned; 18446744073709551615 is the largest
    // unsigned value and the next one fits neither. 18446744073709551609 and 18446744073709551610
    // straddle the point where a digit-by-digit reader reaches the prefix 1844674407370955161,
    // after which a last digit above 5 overflows.
    const char *cases[] = {
        // values and numbers
        "{}", "[]", "null", "true", "false", "0", "-0", "1", "-1", "12.5", "-0.0", "1e3", "1E-3", "1.5e+2",
        "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
        "18446744073709551615", "18446744073709551616", "1844674407370955159", "18446744073709551599",
        "18446744073709551609", "18446744073709551610", "-18446744073709551615", "184467440737095516150", "1e400", "-1e400", "1e-400", "4.9e-324", "0.1",
        "01", "1.", ".5", "-", "+1", "1e", "1e+", "0x10", "1a", "[1,]", "[,1]", "{,}", "{\"a\"}", "{\"a\":}",
        "{\"a\":1,}", "{\"a\" 1}", "[1 2]", "tru", "nul", "falsey", "[true,false,null]", "", "   ", "\t\n\r 7 \n",
        "[[[[[]]]]]", "[[[[[]]]]", "]", "}", "{\"a\":[1,{\"b\":2}],\"c\":{}}",
        // strings
        "\"\"", "\"abc\"", "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"", "\"\\u0041\\u00e9\\u20AC\"", "\"\\u0000\"",
        "\"\\ud83d\\ude00\"", "\"\\ud83d\"", "\"\\ud83dx\"", "\"\\ude00\"", "\"\\ud83d\\u0041\"", "\"\\u12\"", "\"\\x\"",
        "\"tab\there\"", "\"line\nbreak\"", "\"unclosed", "\"\xc3\xa9\"", "\"\xe2\x82\xac\"", "\"\xf0\x9f\x98\x80\"",
        "\"\xc3\"", "\"\xc0\xaf\"", "\"\xe0\x80\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xff\"", "\"\x7f\"",
        // objects: a repeated key keeps its first place and takes the last value
        "{\"a\":1,\"b\":2,\"a\":3}", "{\"\":1}",
        // byte order mark
        "\xef\xbb\xbf{\"a\":1}", "\xef\xbb{}", "\xef{}",
    };
    // QByteArray(c) measures the text up to its first NUL, which suits these entries because none
    // has one inside.
    for (const char *c : cases)
        expectSameAsParseJson(QByteArray(c));
    // The length is given because the text has a NUL in the middle: bracket, 1, comma, NUL, space,
    // 2, bracket make 7 bytes. The space also ends the octal escape; without it the compiler would
    // read \02 as a single character.
    expectSameAsParseJson(QByteArray("[1,\0 2]", 7));
    // Objects past the size where repeated keys are found through an index.
    std::string big = "{";
    // 40 members over 25 names: k0 to k24 come once, then i = 25 to 39 repeat k0 to k14. The
    // repeats thus arrive when the object already has 25 distinct keys.
    for (int i = 0; i < 40; ++i)
        big += "\"k" + std::to_string(i % 25) + "\":" + std::to_string(i) + ",";
    // Closes the list without a trailing comma and gives k3 its third value. It was 3, then 28,
    // and ends as "last", still in fourth place, with a value of another type than before.
    big += "\"k3\":\"last\"}";
    expectSameAsParseJson(QByteArray::fromStdString(big));
    // One whose index grows several times, with keys repeated before and after each growth.
    std::string many = "{";
    // 300 distinct names in 700 members. The first 300 make the object grow, the next 300 repeat
    // each name once, and the last 100 repeat m0 to m99 again. With the closing member, m0 goes
    // through 0, 300, 600 and "last".
    for (int i = 0; i < 700; ++i)
        many += "\"m" + std::to_string(i % 300) + "\":" + std::to_string(i) + ",";
    many += "\"m0\":\"last\"}";
    expectSameAsParseJson(QByteArray::fromStdString(many));
}

// Units a UTF-16 reader must not take for the ASCII character of their low byte, lone and paired
// surrogates (a lone one reads as '?', as QString::toUtf8() writes it), byte order marks.
TEST(JsonTextReader, ReadsUtf16AsItsUtf8Form) {
    // The low bytes of these units are, in order, the quote, the backslash, the two braces, 0, 1,
    // the comma, the colon, e and u. A reader that narrowed a unit to 8 bits before comparing it
    // would take each for JSON syntax.
    const QChar lowByteLookalikes[] = {QChar(0x0122), QChar(0x015C), QChar(0x017B), QChar(0x017D), QChar(0x0130),
                                       QChar(0x0131), QChar(0x012C), QChar(0x013A), QChar(0x0165), QChar(0x0175)};
    const QString around[][2] = {
        {"[1", "]"},   {"[\"a", "\"]"}, {"{\"k", "\":1}"}, {"{\"k\"", ":1}"}, {"[\"\\u00", "1\"]"},
        {"[\"\\", "\"]"}, {"[-", "1]"}, {"[1.", "]"}, {"", "[]"},     {"[true", "]"},
    };
    // Crosses the ten units with the ten surroundings, a hundred texts. Many of them are failures
    // on both sides, which is a result worth comparing too.
    for (const QChar c : lowByteLookalikes)
        for (const auto &[before, after] : around)
            expectUtf16AsItsUtf8(before + c + after);
    // Together the two make U+1F600: 0x10000 + (0x3D << 10) + 0x200. Either half alone, or the two
    // in the wrong order, is no character.
    const char16_t high = 0xD83D, low = 0xDE00;
    // Pairs, lone halves in the middle and at the end of a string, a high half before a full pair,
    // a reversed pair, and halves in a key or outside a string. The order matters: the check at
    // the end picks entry 1, the lone high half, by its index, so new entries belong after it.
    const QString surrogates[] = {
        QStringLiteral("[\"a") + QChar(high) + QChar(low) + QStringLiteral("b\"]"),
        QStringLiteral("[\"a") + QChar(high) + QStringLiteral("b\"]"),
        QStringLiteral("[\"a") + QChar(low) + QStringLiteral("b\"]"),
        QStringLiteral("[\"a") + QChar(high) + QStringLiteral("\"]"),
        QStringLiteral("[\"") + QChar(high) + QChar(high) + QChar(low) + QStringLiteral("\"]"),
        QStringLiteral("[\"") + QChar(low) + QChar(high) + QStringLiteral("\"]"),
        QStringLiteral("{\"") + QChar(high) + QStringLiteral("\":") + QChar(low) + QStringLiteral("}"),
        QStringLiteral("[") + QChar(high) + QStringLiteral("]"),
        QString(QChar(0xFEFF)) + QStringLiteral("{\"a\":\"\uFEFF\uFFFF\u00e9\u4e2d\"}"),
        QString(QChar(0xFEFF)) + QChar(0xFEFF) + QStringLiteral("[]"),
        QStringLiteral("[\"") + QChar(0) + QStringLiteral("\"]"),
    };
    // The entry with a zero unit reaches the reader whole, since a QString carries its length and
    // does not end at NUL.
    for (const QString &s : surrogates)
        expectUtf16AsItsUtf8(s);
    // A lone surrogate in a string is the '?' of the UTF-8 form.
    const auto read = zd::readJsonText(QStringView(surrogates[1]));
    // Has to stop the test here, because the next line dereferences the optional.
    ASSERT_TRUE(read.has_value());
    // Agreement between the two readers would also hold if both dropped the unit, so the result is
    // spelled out once: a, the high half with no low half after it, b gives "a?b".
    EXPECT_EQ((*read)[0].get<std::string>(), "a?b");
}

// Plain ASCII in a string is passed over four units at a time: whatever unit stops that, at
// any place in a group of four and after a long run, the string reads as its UTF-8 form.
TEST(JsonTextReader, ReadsEveryUnitAfterARunOfPlainOnes) {
    // What follows the run of plain letters: escapes, the last ASCII unit U+007F and the first one
    // past it U+0080, wider characters, a surrogate pair and a lone half, and a raw control unit,
    // which JSON does not allow in a string. Space and "~" are plain and should not end the run.
    // U+5C22 holds the byte of a backslash and that of a quote, so a test made on bytes instead of
    // units would trip on it.
    const QString stops[] = {QStringLiteral("\\\""), QStringLiteral("\\\\"), QStringLiteral("\\u0001"), QStringLiteral("\\n"),
                             QStringLiteral("\u007F"), QStringLiteral("\u0080"), QStringLiteral("\u00E9"), QStringLiteral("\u4E2D"),
                             QStringLiteral("\U0001F600"), QString(QChar(0xD83D)), QStringLiteral(" "), QStringLiteral("~"),
                             QString(QChar(0x1F)), QString(QChar(0x0122)), QString(QChar(0x5C22))};
    // Lengths 0 to 7 put the stop at each place of the first and the second group of four. 1000 is
    // a multiple of four and 100'003 leaves three over, so long runs end both on and off a group
    // boundary. The seven letters after the stop let the fast path start again within the same
    // string.
    for (const int before : {0, 1, 2, 3, 4, 5, 6, 7, 1000, 100'003})
        for (const QString &stop : stops)
            expectUtf16AsItsUtf8(QStringLiteral("[\"") + QString(before, QLatin1Char('a')) + stop + QStringLiteral("bcdefgh\"]"));
}

// Floats are read the same under a locale whose decimal point is a comma.
TEST(JsonTextReader, ReadsFloatsWhateverTheLocale) {
    // Copied into a string because setlocale() returns a pointer to storage that a later call may
    // overwrite, and there are more calls before the name is used to restore the locale.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    // setlocale() returns null and changes nothing when the German locale is not installed. The
    // fallback has a dot as its decimal point, so on such a machine the test checks the plain
    // reading of the two floats and says nothing about commas.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        std::setlocale(LC_NUMERIC, "C.UTF-8");
    // A conversion that follows the locale, as strtod() does, would stop at the dot under a
    // decimal comma and read 1.25 as 1.
    const auto j = zd::readJsonText("[1.25, 2e-1]");
    // Restored before the first ASSERT. The locale belongs to the whole process, and a failed
    // ASSERT returns at once, which would leave later tests running under the changed one.
    std::setlocale(LC_NUMERIC, before.c_str());
    ASSERT_TRUE(j.has_value());
    EXPECT_DOUBLE_EQ((*j)[0].get<double>(), 1.25);
    EXPECT_DOUBLE_EQ((*j)[1].get<double>(), 0.2);
}

// Random edits of a draft payload (bytes dropped, doubled, replaced by JSON punctuation and
// by bytes of any value) read the same through both.
TEST(JsonTextReader, AgreesWithTheGeneralParserOnDamagedPayloads) {
    const std::string seed =
        R"({"format":"qxnote.draft","schema_version":1,"doc":{"root":["p","q"],"blocks":{"p":{"id":"p","type":"paragraph",)"
        R"("content":{"text":"h\u00e9llo w\ud83d\ude00rld","spans":[{"kind":"bold","start":0,"end":4},)"
        R"({"kind":"link","data":{"url":"https://example.org/a?b=c"},"start":6,"end":10},)"
        R"({"kind":"font_size","data":{"scale":1.25},"start":-3,"end":18446744073709551615}]}},)"
        R"("q":{"id":"q","type":"todo_item","attrs":{"checked":true,"due":null},"content":{"text":"x\ty","spans":[]}}}}})";
    // The fixed seed makes a failing round come back on the next run with the same standard
    // library. The engine's numbers are set by the standard, but those of the distributions may
    // differ between libraries.
    std::mt19937 rng(9);
    // Besides brackets and quotes it has the characters that bend numbers and escapes: a sign, a
    // dot, an exponent letter, a zero that can become a leading one, and u after a backslash.
    const std::string punctuation = "{}[],:\"\\ -+.eE0u";
    for (int round = 0; round < 4000; ++round) {
        std::string s = seed;
        // The number of edits is drawn once, when the loop starts, and each edit works on the
        // result of the one before. At most four bytes can go, far fewer than the seed has, so
        // s.size() - 1 below cannot wrap.
        for (int edits = std::uniform_int_distribution<int>(1, 4)(rng); edits > 0; --edits) {
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, s.size() - 1)(rng);
            switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
            case 0: s.erase(at, 1); break;
            case 1: s.insert(at, 1, s[at]); break;
            case 2: s[at] = punctuation[std::uniform_int_distribution<std::size_t>(0, punctuation.size() - 1)(rng)]; break;
            // Gives any byte, NUL and broken UTF-8 sequences included. Both string types carry a
            // length, so a NUL does not cut the text short on its way to the readers.
            default: s[at] = char(std::uniform_int_distribution<int>(0, 255)(rng));
            }
        }
        expectSameAsParseJson(QByteArray::fromStdString(s));
        // Stops at the first fatal difference. The helper's own return does not end this loop,
        // which would otherwise go on through the remaining rounds.
        if (HasFatalFailure())
            return;
    }
}

// What a read gives of nodes: their text, spans and metadata, and the block each writes.
std::string describe(const std::optional<zd::NodeList> &nodes, const zd::RichDocEditorState &state) {
    // Keeps a failed read apart from one that gives an empty list, which is described by an empty
    // string.
    if (!nodes)
        return "none";
    std::string out;
    for (const auto &n : *nodes) {
        out += n->toString().toStdString() + "\n";
        // Text nodes add their text with its debug form, so a difference in spans shows even where
        // the node's short description is the same.
        if (auto t = folivane::nodeAs<folivane::TextNode>(n))
            out += t->text().toDebugString().toStdString() + "\n";
        // Writes the node back with the state the caller passed, the same one that read it. A node
        // that gives no block leaves a line too, so the two descriptions stay aligned node by
        // node.
        const auto block = state.blockWriter().serializeNodeToBlock(n);
        out += (block ? block->dump() : std::string("no block")) + "\n";
    }
    return out;
}

// Compares the records field by field, so that a failure names the record and the field. The sizes
// are asserted first, since the loop indexes both lists by the length of the first. Enum fields
// are cast to int so that a failure prints their numbers.
void expectSameRecords(const zd::InlineSpanRecords &a, const zd::InlineSpanRecords &b, const std::string &text) {
    ASSERT_EQ(a.size(), b.size()) << text;
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(int(a[i].kind), int(b[i].kind)) << text << " record " << i;
        EXPECT_EQ(a[i].startIsInteger, b[i].startIsInteger) << text << " record " << i;
        EXPECT_EQ(a[i].endIsInteger, b[i].endIsInteger) << text << " record " << i;
        EXPECT_EQ(a[i].start, b[i].start) << text << " record " << i;
        EXPECT_EQ(a[i].end, b[i].end) << text << " record " << i;
        EXPECT_EQ(a[i].dataIsObject, b[i].dataIsObject) << text << " record " << i;
        EXPECT_EQ(int(a[i].value), int(b[i].value)) << text << " record " << i;
        EXPECT_EQ(a[i].text, b[i].text) << text << " record " << i;
        EXPECT_EQ(a[i].scaleIsNumber, b[i].scaleIsNumber) << text << " record " << i;
        // Compared exactly, with no tolerance: both values come from the same digits, so a
        // difference in the last bit is a difference in reading.
        EXPECT_EQ(a[i].scale, b[i].scale) << text << " record " << i;
    }
}

// A draft payload read with its block span arrays straight into span records: the same
// failure, the same arrays given back, the same records and the same nodes as through the
// value readJsonText() gives.
void expectSpanArraysAsTheirValues(const std::string &text) {
    // Kept in a named variable because the arrays point into the bytes they were read from. It is
    // declared before them and must live until the last call of json(), records() and the block
    // reader below.
    const QByteArray bytes = QByteArray::fromStdString(text);
    const auto general = zd::readJsonText(bytes);
    zd::DraftSpanArrays arrays;
    const auto draft = zd::readDraftJsonText(bytes, arrays);
    ASSERT_EQ(general.has_value(), draft.has_value()) << text;
    if (!general)
        return;
    const Json *blocks = nullptr;
    // Each step is tested before it is taken. The value is const, and operator[] on a const object
    // must not be given a missing key. Damaged payloads come through here with doc or blocks gone
    // or of another type, and then there are no arrays to compare.
    if (general->is_object() && general->contains("doc") && (*general)["doc"].is_object() && (*general)["doc"].contains("blocks"))
        blocks = &(*general)["doc"]["blocks"];
    int placeholders = 0;
    if (blocks && blocks->is_object())
        for (auto it = blocks->begin(); it != blocks->end(); ++it) {
            // A block without a content object, or with no spans in it, has nothing to look up,
            // and following the same path in the draft would ask for a key that is not there.
            if (!it->is_object() || !it->contains("content") || !(*it)["content"].is_object() || !(*it)["content"].contains("spans"))
                continue;
            const Json &value = (*it)["content"]["spans"];
            // Bound by reference, so that indexOf() gets the address of the value inside the draft
            // itself and not that of a copy. The path is the one just verified in the general
            // value; the two trees have to match down to this member.
            const Json &stand = (*draft)["doc"]["blocks"][it.key()]["content"]["spans"];
            const int index = arrays.indexOf(&stand);
            // Spans that are null, an object or a number are not read as records: they have no
            // index, and the draft holds the plain value itself.
            if (!value.is_array()) {
                EXPECT_EQ(index, -1) << text;
                EXPECT_EQ(stand.dump(), value.dump()) << text;
                continue;
            }
            // Asserted, not just expected, because the index is used in the next checks and -1
            // names no array.
            ASSERT_GE(index, 0) << text;
            ++placeholders;
            // The array given back as JSON has to equal the general value, and after that its
            // records have to equal those inlineSpanRecords() makes from that value. A record
            // misread by a shortcut can pass the first check and fail the second.
            EXPECT_EQ(arrays.json(index).dump(), value.dump()) << text;
            expectSameRecords(arrays.records(index), zd::inlineSpanRecords(value), text);
        }
    zd::ManualClock clock;
    // Two states on the same clock, so that nodes read through one have no part in what the other
    // reads or writes.
    zd::RichDocEditorState fast(clock), slow(clock);
    // The last check goes through the block reader. The draft needs its arrays passed along, since
    // its span members do not hold the values; the general tree is passed without any. When
    // neither read gives nodes, both sides are "none" and agree.
    EXPECT_EQ(describe(fast.blockReader().tryBuildParagraphNodesFromBlocksV1SubFromMap(*draft, false, false, &arrays), fast),
              describe(slow.blockReader().tryBuildParagraphNodesFromBlocksV1SubFromMap(*general, false, false), slow))
        << text;
}

// A draft payload in UTF-16 reads as its UTF-8 form: the same value and failures, the same span
// arrays and records, the same nodes.
void expectDraftUtf16AsItsUtf8(const QString &text) {
    // Used in failure messages. In it a lone surrogate already shows as "?", so the printed text
    // may differ from the units that were read.
    const std::string label = text.toUtf8().toStdString();
    zd::DraftSpanArrays wideArrays, narrowArrays;
    const auto wide = zd::readDraftJsonText(QStringView(text), wideArrays);
    const QByteArray utf8 = text.toUtf8(); // the arrays point into it
    const auto narrow = zd::readDraftJsonText(utf8, narrowArrays);
    expectSameValue(wide, narrow, label);
    // expectSameValue() returns to this point even after a fatal difference, when one side can be
    // empty. Leaving on either keeps the dereferences below valid, and it also covers the two
    // failing alike.
    if (!wide || !narrow)
        return;
    // The flag tells which text the arrays point into. It has to be set once there is an array;
    // with none, its value does not matter here.
    EXPECT_TRUE(wideArrays.utf16 || wideArrays.arrays.empty()) << label;
    // Both readers have to record the arrays in the same order, as the loop pairs them by index.
    ASSERT_EQ(wideArrays.arrays.size(), narrowArrays.arrays.size()) << label;
    for (std::size_t i = 0; i < wideArrays.arrays.size(); ++i) {
        EXPECT_EQ(wideArrays.json(int(i)).dump(), narrowArrays.json(int(i)).dump()) << label;
        expectSameRecords(wideArrays.records(int(i)), narrowArrays.records(int(i)), label);
    }
    zd::ManualClock clock;
    zd::RichDocEditorState a(clock), b(clock);
    // Each draft goes with the arrays of its own read. Mixing them up would pair the value of one
    // text with positions in the other.
    EXPECT_EQ(describe(a.blockReader().tryBuildParagraphNodesFromBlocksV1SubFromMap(*wide, false, false, &wideArrays), a),
              describe(b.blockReader().tryBuildParagraphNodesFromBlocksV1SubFromMap(*narrow, false, false, &narrowArrays), b))
        << label;
}

// Each entry of the table is put into block p between a fixed head and tail. Blocks q and r after
// it have spans of their own, so a reader that loses its place at the end of p's array shows it in
// them as well. Entries that are malformed break the whole payload, and both ways of reading must
// then fail.
TEST(JsonTextReader, ReadsBlockSpanArraysAsTheirValues) {
    // Ends right after the colon of "spans", so a table entry can be any JSON value or a broken
    // one. The text of p has 26 units: 25 is its last offset, while ends of 26 or 40 lie past it.
    const std::string head = R"({"payload_kind":"blocks_v1_sub","doc":{"root":["p","q","r"],"blocks":{"p":{"id":"p","type":"paragraph",)"
                             R"("content":{"text":"hello world, a longer text","spans":)";
    // Opens by closing p's content and p itself. The two blocks that follow bring a type named
    // "mystery" and a text with a lone dollar sign.
    const std::string tail = R"(}},"q":{"id":"q","type":"mystery","content":{"text":"ab","spans":[{"kind":"bold","start":0,"end":1}]}},)"
                             R"("r":{"id":"r","type":"heading","content":{"text":"a $x b","spans":[{"kind":"italic","start":0,"end":2}]}}}}})";
    const char *spans[] = {
        "[]", "null", "{}", "[1,\"x\",null,[],{}]",
        R"([{"kind":"bold","start":0,"end":3},{"kind":"italic","start":2,"end":5}])",
        R"([{"start":1,"end":2,"kind":"b\u006fld"},{"kind":"code","start":"1","end":2},{"kind":"code","start":1.0,"end":2}])",
        R"([{"kind":"bold","start":-0,"end":18446744073709551615},{"kind":"bold","start":-9223372036854775808,"end":1e1}])",
        R"([{"kind":"italic","kind":"bold","start":0,"start":2,"end":4},{"kind":"strike","start":0,"end":1,"x":{"a":[1,{"b":null}]}}])",
        R"([{"kind":"link","data":{"url":"https://e.org/\u00e9?a=\"b\""},"start":0,"end":4},{"kind":"wiki","data":{"target":null},"start":0,"end":1}])",
        R"([{"kind":"link","data":{"url":"x"},"data":{"target":"y"},"start":0,"end":4},{"kind":"wiki","data":{"target":"T","target":"U"},"start":6,"end":8}])",
        R"([{"kind":"font_size","data":{"scale":1},"start":0,"end":1},{"kind":"font_size","data":{"scale":"2"},"start":2,"end":3},{"kind":"font_size","data":{"scale":18446744073709551615},"start":4,"end":5}])",
        R"([{"kind":"math_inline_new","data":{"latex":"x^2"},"start":0,"end":0},{"kind":"math_inline_new","data":{"latex":[1]},"start":1,"end":1}])",
        R"([{"kind":"highlight","data":{"color":"#ff0"},"start":0,"end":3},{"kind":"text_color","data":{"color":7},"start":0,"end":3},{"kind":"text_color","data":[],"start":0,"end":3}])",
        R"([{"kind":"bold","start":0,"end":3},{"kind":"wiki","data":{"target":"A"},"start":0,"end":3},{"kind":"wiki","data":{"target":"B"},"start":2,"end":4}])",
        // Records near the compact form this program writes, which a shortcut reads.
        R"([{"end":3,"start":0,"kind":"code"},{"kind":"bold","start":0,"end":3,"kind":"italic"},{"kind":"bold","start":0, "end":3}])",
        R"([{"kind":"link","data":{"target":"x"},"start":0,"end":1},{"kind":"font_size","data":{},"start":0,"end":1},{"kind":7,"start":0,"end":1}])",
        // Offsets of every length up to eight digits, zeros among them, and numbers that turn real.
        R"([{"kind":"bold","start":7,"end":89},{"kind":"italic","start":123,"end":4567},{"kind":"code","start":89012,"end":345678},)"
        R"({"kind":"strike","start":9012345,"end":67890123},{"kind":"bold","start":1000000,"end":1020304},{"kind":"bold","start":50,"end":9999999},)"
        R"({"kind":"italic","start":0,"end":45E1},{"kind":"italic","start":0,"end":1234567.5},{"kind":"code","start":00,"end":1}])",
        R"([{"kind":"bold","start":0,"end":123456789012345678},{"kind":"italic","start":0,"end":1234567890123456789},{"kind":"code","start":0,"end":99999999999999999999}])",
        R"([{"kind":"link","data":{"url":"a"b"},"start":0,"end":1},{"kind":"link","data":{"url":"x","title":"y"},"start":2,"end":3},{"kind":"link","data":{"urlx":"x"},"start":4,"end":5}])",
        R"([{"kind":"wiki","data":{"target":5},"start":0,"end":2},{"kind":"bold","start":0,"end":3.5},{"kind":"bold","start":0,"end":3e0},{"kind":"bold","start":0,"end":3,"x":1}])",
        R"([{"kind":"bold","start":0,"end":0},{"kind":"italic","start":0,"end":00}])", R"([{"kind":"bold","start":0,"end":-1},{"kind":"bold","start":0,"end":3}{"kind":"bold"}])",
        // Records in text order, which a text without spans takes as they come while they stay
        // inside it, apart, and no two touching ones join; and each way out of that.
        R"([{"kind":"bold","start":0,"end":4},{"kind":"link","data":{"url":"u"},"start":6,"end":10},{"kind":"wiki","data":{"target":"T"},"start":13,"end":13},)"
        R"({"kind":"italic","start":14,"end":14},{"kind":"highlight","data":{"color":"#ff0"},"start":15,"end":16},{"kind":"font_size","data":{"scale":1.5},"start":17,"end":24},{"kind":"code","start":25,"end":25}])",
        R"([{"kind":"bold","start":0,"end":4},{"kind":"code","start":15,"end":26}])", R"([{"kind":"bold","start":0,"end":4},{"kind":"code","start":30,"end":40}])",
        R"([{"kind":"bold","start":0,"end":4},{"kind":"bold","start":5,"end":7}])", R"([{"kind":"bold","start":0,"end":4},{"kind":"italic","start":5,"end":7}])",
        R"([{"kind":"link","data":{"url":"u"},"start":0,"end":4},{"kind":"link","data":{"url":"u"},"start":5,"end":7}])",
        R"([{"kind":"link","data":{"url":"u"},"start":0,"end":4},{"kind":"link","data":{"url":"v"},"start":5,"end":7},{"kind":"link","data":{"url":"w"},"start":7,"end":9}])",
        R"([{"kind":"wiki","data":{"target":"A"},"start":0,"end":4},{"kind":"wiki","data":{"target":"A"},"start":5,"end":7},{"kind":"wiki","data":{"target":"B"},"start":8,"end":9}])",
        R"([{"kind":"italic","start":6,"end":8},{"kind":"bold","start":0,"end":3}])", R"([{"kind":"bold","start":0,"end":5},{"kind":"italic","start":3,"end":8}])",
        R"([{"kind":"bold","start":-2,"end":3},{"kind":"italic","start":5,"end":6}])", R"([{"kind":"bold","start":-5,"end":-1},{"kind":"italic","start":5,"end":6}])",
        R"([{"kind":"bold","start":0,"end":2},{"kind":"italic","start":5,"end":3},{"kind":"code","start":100,"end":80},{"kind":"strike","start":7,"end":7}])",
        R"([{"kind":"bold","start":0,"end":2},{"kind":"italic","start":3000000000,"end":3000000001},{"kind":"code","start":4,"end":9223372036854775807}])",
        R"([{"kind":"link","data":{"url":""},"start":0,"end":4},{"kind":"bold","start":2,"end":3},{"kind":"wiki","data":{},"start":2,"end":9},{"kind":"link","start":3,"end":5},{"kind":"mystery","start":1,"end":8}])",
        R"([{"kind":"bold","start":0,"end":2},{"kind":"math_inline_new","data":{"latex":"x"},"start":4,"end":4},{"kind":"italic","start":6,"end":8}])",
        R"([{"kind":"wiki","data":{"target":"A"},"start":0,"end":4},{"kind":"wiki","data":{"target":"B"},"start":3,"end":6}])",
        R"([{"kind":"highlight","data":{"color":"red"},"start":0,"end":4},{"kind":"highlight","data":{"color":"blue"},"start":5,"end":6},{"kind":"text_color","data":{"color":"red"},"start":7,"end":8},{"kind":"text_color","data":{"color":"red"},"start":9,"end":9}])",
        R"([{"kind":"bold","start":0,"end":3},])", R"([{"kind":"bold","start":0,"end":3})", R"([{"kind":"bold" "start":0}])",
        // Kinds that share their first letters, or one kind's name the start of another's.
        R"([{"kind":"bold","start":0,"end":1},{"kind":"superscript","start":2,"end":3},{"kind":"subscript","start":4,"end":5},{"kind":"strike","start":6,"end":7},)"
        R"({"kind":"bolder","start":8,"end":9},{"kind":"subscript","start":10,"end":11},{"kind":"b","start":12,"end":12},{"kind":"superscript","start":13,"end":14}])",
        R"([{"kind":"bold","start":01}])", R"([{"kind":"\ud800"}])", "[{\"kind\":\"b\xc3\"}]", R"([{"kind":"bold",}])",
        // A known kind's letters without its closing quote, and short kinds of every length.
        R"([{"kind":"bold","start":0,"end":1},{"kind":"boldx,"start":2,"end":3}])", R"([{"kind":"code","start":0,"end":1},{"kind":"codex","start":2,"end":3}])",
        R"([{"kind":"a","start":0,"end":1},{"kind":"ab","start":1,"end":2},{"kind":"abc","start":2,"end":3},{"kind":"abcdefg","start":3,"end":4},)"
        R"({"kind":"abcdefgh","start":4,"end":5},{"kind":"abcdefg","start":5,"end":6},{"kind":"abcdefgx,"start":6,"end":7}])",
        R"([{"kind":"strike","start":0,"end":1},{"kind":"strike","start":2,"end":3},{"kind":"strik","start":4,"end":5},{"kind":"striker","start":6,"end":7}])",
        // Kinds in turn, then breaking the turn: with another kind, with the expected kind's
        // letters and more, with fewer of them, with a kind of another length.
        R"([{"kind":"bold","start":0,"end":1},{"kind":"code","start":2,"end":3},{"kind":"bold","start":4,"end":5},{"kind":"code","start":6,"end":7},)"
        R"({"kind":"bold","start":8,"end":9},{"kind":"italic","start":10,"end":11},{"kind":"bold","start":12,"end":13},{"kind":"codex","start":14,"end":15},)"
        R"({"kind":"bold","start":16,"end":17},{"kind":"cod","start":18,"end":19},{"kind":"bold","start":20,"end":21},{"kind":"code","start":22,"end":23},)"
        R"({"kind":"bold","start":24,"end":25},{"kind":"code","start":26,"end":27},{"kind":"bold","start":28,"end":29},{"kind":"bold","start":30,"end":31},)"
        R"({"kind":"code","start":32,"end":33},{"kind":"superscript","start":34,"end":35},{"kind":"code","start":36,"end":37},{"kind":"superscript","start":38,"end":39}])",
        R"([{"kind":"bold","start":0,"end":1},{"kind":"bold","start":2,"end":3},{"kind":"bold","start":4,"end":5},{"kind":"boldx,"start":6,"end":7}])",
        R"([{"kind":"code","start":0,"end":1},{"kind":"bold","start":2,"end":3},{"kind":"code","start":4,"end":5},{"kind":"boldx,"start":6,"end":7}])",
    };
    // The same arrays in the other text blocks, and in texts that are empty or hold a lone dollar sign.
    const std::string otherHeads[] = {
        R"({"payload_kind":"blocks_v1_sub","doc":{"root":["p","q","r"],"blocks":{"p":{"id":"p","type":"heading","attrs":{"level":2},)"
        R"("content":{"text":"hello world, a longer text","spans":)",
        R"({"payload_kind":"blocks_v1_sub","doc":{"root":["p","q","r"],"blocks":{"p":{"id":"p","type":"asset",)"
        R"("content":{"text":"hello world, a longer text","spans":)",
        R"({"payload_kind":"blocks_v1_sub","doc":{"root":["p","q","r"],"blocks":{"p":{"id":"p","type":"todo_item",)"
        R"("content":{"text":"","spans":)",
        R"({"payload_kind":"blocks_v1_sub","doc":{"root":["p","q","r"],"blocks":{"p":{"id":"p","type":"blockquote",)"
        R"("content":{"text":"hello $world, a longer text","spans":)",
    };
    // Runs each entry five times from UTF-8, once in the paragraph and once under each of the four
    // other heads, and once from UTF-16. The heads close with the same tail, so they must open the
    // same levels as the first one. Under the head with an empty text, each offset from 0 up is
    // already past the end.
    for (const char *s : spans) {
        expectSpanArraysAsTheirValues(head + s + tail);
        expectDraftUtf16AsItsUtf8(QString::fromStdString(head + s + tail));
        for (const std::string &other : otherHeads)
            expectSpanArraysAsTheirValues(other + s + tail);
    }
    // Only the span arrays of blocks are read as records; others keep their value.
    expectSpanArraysAsTheirValues(R"({"payload_kind":"blocks_v1_sub","doc":{"root":["c"],"blocks":{"c":{"id":"c","type":"collapsible",)"
                                  R"("content":{"title":{"text":"ti","spans":[{"kind":"bold","start":0,"end":1}]},"body":{"text":"b","spans":[]}},)"
                                  R"("spans":[{"kind":"bold"}]}}},"spans":[1]})");
}

// Records of a few kinds in turn, as a styled text has them (bold, italic, inline code, a link
// and a wiki link on every word): after the first turns the reader expects each kind and reads
// its record in one pass. Each way a record can leave that form reads as its value does.
TEST(JsonTextReader, ReadsRecordsOfKindsInTurnAsTheirValues) {
    // Builds record i in the compact form, its kind set by i % 5. Links and wiki links carry i in
    // their value, so no two of them are equal and neighbours have no reason to join.
    auto record = [](int i, int start, int end) {
        const std::string offsets = R"("start":)" + std::to_string(start) + R"(,"end":)" + std::to_string(end) + "}";
        switch (i % 5) {
        case 0: return R"({"kind":"bold",)" + offsets;
        case 1: return R"({"kind":"italic",)" + offsets;
        case 2: return R"({"kind":"code",)" + offsets;
        case 3: return R"({"kind":"link","data":{"url":"https://example.org/)" + std::to_string(i) + R"("},)" + offsets;
        default: return R"({"kind":"wiki","data":{"target":"w)" + std::to_string(i) + R"("},)" + offsets;
        }
    };
    // The text is 400 letters long, well beyond the last regular record, number 29, which covers
    // 87 to 88. Offsets alone therefore do not push a regular record out of the text.
    auto payload = [](const std::string &records) {
        return R"({"payload_kind":"blocks_v1_sub","doc":{"root":["p"],"blocks":{"p":{"id":"p","type":"paragraph",)"
               R"("content":{"text":")" + std::string(400, 'a') + R"(","spans":[)" + records + "]}}}}}";
    };
    const int count = 30;
    // Joins the 30 records, with the one at index replaced exchanged for the given text. -1
    // matches no index and gives the regular sequence. The replacement is pasted in as it stands,
    // so it may be broken JSON or close the array early.
    auto records = [&](int replaced, const std::string &with) {
        std::string out;
        // Record i starts at 3i and ends at 3i + 1, which keeps the records in text order with
        // gaps between them. A replacement at index 20 that starts at 30 steps back behind record
        // 19, which starts at 57, so it leaves the ordered case as well.
        for (int i = 0; i < count; ++i)
            out += (i ? "," : "") + (i == replaced ? with : record(i, 3 * i, 3 * i + 1));
        return out;
    };
    expectSpanArraysAsTheirValues(payload(records(-1, "")));
    expectDraftUtf16AsItsUtf8(QString::fromStdString(payload(records(-1, ""))));
    // What stands in place of a record well after the turn is known: of each kind expected there.
    const std::vector<std::vector<std::string>> insteadOf = {
        // bold
        {R"({"kind":"bold","start":01,"end":40})", R"({"kind":"bold","start":30,"end":40.5})", R"({"kind":"bold","start":30,"end":4e1})",
         R"({"kind":"bold","start":30,"end":40,"x":1})", R"({"kind":"bold","start":30, "end":40})", R"({"kind":"bold","start":12345678,"end":123456789})",
         R"({"kind":"bold","end":40,"start":30})", R"({"kind":"bold","data":{"url":"u"},"start":30,"end":40})", R"({"kind":"bolder","start":30,"end":40})",
         R"({"kind":"bold","start":1234567,"end":9999999})", R"({"kind":"bold","start":0,"end":0})", R"({"kind":"bold","start":-1,"end":40})",
         R"({"kind":"bold","start":40,"end":30})", R"({"kind":"bold","start":30,"end":40)", R"({"kind":"bold","start":30,"end":})"},
        // italic
        {R"({"kind":"italic","start":30,"end":00})", R"({"kind":"italic","start":3,"end":4})", R"({"kind":"italic","start":30,"end":40}])"},
        // code
        {R"({"kind":"code","start":30,"end":40E0})", R"({"kind":"cod","start":30,"end":40})", R"({"kind":"code","start":"30","end":40})"},
        // link
        {R"({"kind":"link","data":{"target":"x"},"start":30,"end":40})", R"({"kind":"link","data":{"url":""},"start":30,"end":40})",
         R"({"kind":"link","data":{"url":"a"b"},"start":30,"end":40})", R"({"kind":"link","data":{"url":"u","x":1},"start":30,"end":40})",
         R"({"kind":"link","start":30,"end":40})", R"({"kind":"link","data":{"url":"é"},"start":30,"end":40})",
         R"({"kind":"link","data":{"url":"u"},"start":030,"end":40})", R"({"kind":"link","data":{"url":"u"} ,"start":30,"end":40})",
         R"({"kind":"link","data":{"url":"https://example.org/same"},"start":57,"end":59})"},
        // wiki
        {R"({"kind":"wiki","data":{"url":"x"},"start":30,"end":40})", R"({"kind":"wiki","data":{"target":null},"start":30,"end":40})",
         R"({"kind":"wiki","data":{"target":"w"},"start":30,"end":40.0})", R"({"kind":"wiki","data":{},"start":30,"end":40})",
         R"({"kind":"math_inline_new","data":{"latex":"x"},"start":30,"end":30})"},
    };
    // 20 is a multiple of five, so index 20 + kind is where a record of that kind is due, after
    // four full turns. The lists in insteadOf must follow the order of the cases in record():
    // bold, italic, code, link, wiki.
    for (int kind = 0; kind < 5; ++kind)
        for (const std::string &with : insteadOf[std::size_t(kind)]) {
            const std::string text = payload(records(20 + kind, with));
            expectSpanArraysAsTheirValues(text);
            expectDraftUtf16AsItsUtf8(QString::fromStdString(text));
            // Ends the whole test, the random rounds below included, after a fatal difference.
            if (HasFatalFailure())
                return;
        }
    // Random edits of the records in turn.
    const std::string seed = payload(records(-1, ""));
    std::mt19937 rng(7);
    const std::string punctuation = "{}[],:\"\\ -+.eE0u";
    for (int round = 0; round < 2000; ++round) {
        std::string s = seed;
        for (int edits = std::uniform_int_distribution<int>(1, 2)(rng); edits > 0; --edits) {
            // Edits fall in the second half of the payload. The head, the 400 letters and the
            // first turn of records all lie before it, so the reader meets the damage after it has
            // seen the kinds in turn.
            const std::size_t at = std::uniform_int_distribution<std::size_t>(s.size() / 2, s.size() - 1)(rng);
            switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
            case 0: s.erase(at, 1); break;
            case 1: s.insert(at, 1, s[at]); break;
            // Replacements come from the punctuation alone, so the text stays ASCII and its
            // conversion to UTF-16 below loses nothing.
            default: s[at] = punctuation[std::uniform_int_distribution<std::size_t>(0, punctuation.size() - 1)(rng)];
            }
        }
        expectSpanArraysAsTheirValues(s);
        expectDraftUtf16AsItsUtf8(QString::fromUtf8(s.data(), qsizetype(s.size())));
        if (HasFatalFailure())
            return;
    }
}

// Random edits of a payload whose span arrays hold many shapes read the same both ways.
TEST(JsonTextReader, ReadsDamagedBlockSpanArraysAsTheirValues) {
    // The spans mix kinds with and without data, a fractional scale, and offsets from -3 to the
    // largest unsigned 64-bit number. The second block has an array too, so an edit in the first
    // can change what is read of the second.
    const std::string seed =
        R"({"payload_kind":"blocks_v1_sub","doc":{"root":["p","q"],"blocks":{"p":{"id":"p","type":"list_item",)"
        R"("content":{"text":"h\u00e9llo w\ud83d\ude00rld and more","spans":[{"kind":"bold","start":0,"end":4},)"
        R"({"kind":"link","data":{"url":"https://example.org/a?b=c"},"start":6,"end":10},{"kind":"wiki","data":{"target":"N"},"start":12,"end":14},)"
        R"({"kind":"font_size","data":{"scale":1.25},"start":-3,"end":18446744073709551615},{"kind":"code","start":15,"end":16}]}},)"
        R"("q":{"id":"q","type":"todo_item","attrs":{"checked":true},"content":{"text":"x\ty","spans":[{"kind":"italic","start":0,"end":2}]}}}}})";
    // Kinds seen before in the payload, as most records are, take the reader's shortest way.
    const std::string repeated =
        R"({"payload_kind":"blocks_v1_sub","doc":{"root":["p"],"blocks":{"p":{"id":"p","type":"paragraph",)"
        R"("content":{"text":"one two three four","spans":[{"kind":"bold","start":0,"end":2},{"kind":"link","data":{"url":"u"},"start":4,"end":6},)"
        R"({"kind":"wiki","data":{"target":"T"},"start":8,"end":12},{"kind":"bold","start":14,"end":17},{"kind":"link","data":{"url":"https://v"},"start":0,"end":1},)"
        R"({"kind":"wiki","data":{"target":"W"},"start":2,"end":3},{"kind":"link","data":{"target":"x"},"start":5,"end":5},{"kind":"wiki","start":9,"end":9}]}}}}})";
    // The undamaged payload is checked first, in both encodings, so that a fault in the plain
    // reading is seen apart from the random edits.
    expectSpanArraysAsTheirValues(repeated);
    expectDraftUtf16AsItsUtf8(QString::fromStdString(repeated));
    std::mt19937 rng(5);
    const std::string punctuation = "{}[],:\"\\ -+.eE0u";
    for (int round = 0; round < 6000; ++round) {
        // The first 3000 rounds damage the mixed payload and the other 3000 the one with repeated
        // kinds. One generator runs through both, so changing the split or the edits changes the
        // later texts too.
        std::string s = round < 3000 ? seed : repeated;
        for (int edits = std::uniform_int_distribution<int>(1, 3)(rng); edits > 0; --edits) {
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, s.size() - 1)(rng);
            switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
            case 0: s.erase(at, 1); break;
            case 1: s.insert(at, 1, s[at]); break;
            case 2: s[at] = punctuation[std::uniform_int_distribution<std::size_t>(0, punctuation.size() - 1)(rng)]; break;
            default: s[at] = char(std::uniform_int_distribution<int>(0, 255)(rng));
            }
        }
        expectSpanArraysAsTheirValues(s);
        // The length is passed so that a NUL put in by an edit does not end the text. Bytes that
        // are no valid UTF-8 are replaced in the conversion, so this call compares the two
        // encodings of the replaced text.
        expectDraftUtf16AsItsUtf8(QString::fromUtf8(s.data(), qsizetype(s.size())));
        if (HasFatalFailure())
            return;
    }
}

// Random edits of a UTF-16 payload, with units outside ASCII and surrogates put anywhere, read
// as its UTF-8 form does.
TEST(JsonTextReader, ReadsDamagedUtf16PayloadsAsTheirUtf8Form) {
    const QString seed = QString::fromUtf8(
        R"({"payload_kind":"blocks_v1_sub","doc":{"root":["p","q"],"blocks":{"p":{"id":"p","type":"paragraph",)"
        R"("content":{"text":"h\u00e9llo w\ud83d\ude00rld \u4e2d and more","spans":[{"kind":"bold","start":0,"end":4},)"
        R"({"kind":"link","data":{"url":"https://example.org/\u00e9"},"start":6,"end":10},{"kind":"wiki","data":{"target":"N\u00e9"},"start":12,"end":14},)"
        R"({"kind":"font_size","data":{"scale":1.25},"start":-3,"end":18446744073709551615},{"kind":"code","start":15,"end":16}]}},)"
        R"("q":{"id":"q","type":"todo_item","attrs":{"checked":true},"content":{"text":"x\ty","spans":[{"kind":"italic","start":0,"end":2}]}}}}})");
    // Surrogates from both halves, with the last high one 0xDBFF and the first low one 0xDC00,
    // units whose low byte looks like JSON syntax, a byte order mark, 0xFFFF, two ordinary wide
    // characters, and real syntax characters. An edit may split a pair, make one, or break the
    // structure.
    const char16_t units[] = {0xD83D, 0xDE00, 0xDBFF, 0xDC00, 0x0122, 0x015C, 0x017B, 0x017D, 0x0130, 0x0131,
                              0x012C, 0x013A, 0xFEFF, 0xFFFF, 0x00E9, 0x4E2D, u'"', u'\\', u'{', u'}', u',', u'0'};
    std::mt19937 rng(11);
    for (int round = 0; round < 3000; ++round) {
        QString s = seed;
        for (int edits = std::uniform_int_distribution<int>(1, 3)(rng); edits > 0; --edits) {
            const auto at = qsizetype(std::uniform_int_distribution<int>(0, int(s.size()) - 1)(rng));
            // Drawn before the choice of edit, even for a removal, which does not use it. Moving
            // it into the cases would change the random sequence and with it the texts that are
            // tested.
            const QChar u(units[std::uniform_int_distribution<std::size_t>(0, std::size(units) - 1)(rng)]);
            switch (std::uniform_int_distribution<int>(0, 2)(rng)) {
            case 0: s.remove(at, 1); break;
            case 1: s.insert(at, u); break;
            default: s[at] = u;
            }
        }
        expectDraftUtf16AsItsUtf8(s);
        if (HasFatalFailure())
            return;
    }
}

} // namespace

namespace {

// A draft whose block nests half a million levels deep reads as parseJson reads it: the part
// past the tree depth held as its text, written back byte for byte, from UTF-8 and UTF-16.
TEST(JsonTextReader, DeeplyNestedBlocksAreKeptAsTheirText) {
    QByteArray deep;
    // The levels repeat as object, array, array: i = 0 opens an object with the key k, 1 and 2
    // open arrays, 3 an object again. Both kinds of bracket are therefore open at any depth past
    // the second level.
    for (int i = 0; i < 500'000; ++i)
        deep += i % 3 ? "[" : "{\"k\":";
    // The innermost value is a string with a closing bracket in it, which must not be counted as
    // one, and with an escape, which has to come back as the six characters it was written with
    // and not as the letter it stands for.
    deep += "\"\\u00e9]\"";
    // Goes backwards with the same test on i, so each closing bracket matches the opening one of
    // its level. The index is signed because the loop ends at -1.
    for (int i = 500'000 - 1; i >= 0; --i)
        deep += i % 3 ? "]" : "}";
    // The five closing braces belong to attrs, the block u, blocks, doc and the outermost object.
    const QByteArray text = R"({"doc":{"root":["u"],"blocks":{"u":{"id":"u","type":"future","attrs":{"t":)" + deep + "}}}}}";
    const std::optional<Json> general = zd::parseJson(text);
    ASSERT_TRUE(general);
    for (const bool wide : {false, true}) {
        SCOPED_TRACE(wide ? "UTF-16" : "UTF-8");
        zd::DraftSpanArrays spans;
        const std::optional<Json> read =
            wide ? zd::readDraftJsonText(QStringView(QString::fromUtf8(text)), spans) : zd::readDraftJsonText(text, spans);
        ASSERT_TRUE(read);
        // Compares with the source text itself, so for the UTF-16 reading as well the deep part
        // has to come back as the original UTF-8 bytes, escape included.
        EXPECT_EQ(zd::dumpJson(*read), text);
        // Writing back the right text is not enough: the value must also equal the one parseJson()
        // gives, so the two have to hold the deep part in a form that compares equal.
        EXPECT_TRUE(*read == *general);
    }
    // A deep run that does not close, or holds what is no JSON, is no JSON at all.
    for (const QByteArray &bad : {text.chopped(6) + "]}}}}}", QByteArray(text).replace("\"\\u00e9]\"", "nul")}) {
        // The first bad text loses its last six bytes, the five outer braces and the brace that
        // closes level 0, and gets a square bracket in place of the latter. The mistake thus comes
        // at the very end of the deep run. The second has "nul" at the innermost level, where the
        // brackets still match and only the value is wrong.
        zd::DraftSpanArrays spans;
        EXPECT_FALSE(zd::readDraftJsonText(bad, spans));
        EXPECT_FALSE(zd::parseJson(bad));
    }
}

} // namespace
