// Published test vectors first, then the cipher box form the vault stores.
#include "core/crypto/crypto.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zd::crypto;

namespace {
// QByteArray::fromHex skips characters that are not hex digits instead of failing, so a mistyped
// vector shows up as a wrong result in the comparison and not as an error here.
QByteArray hex(const char *h) {
    return QByteArray::fromHex(h);
}
// Builds the inputs that the standards give as one byte repeated, such as 32 bytes of 0x01.
QByteArray rep(char c, int n) {
    return QByteArray(n, c);
}
} // namespace

// Every field but name is hex text. The expected values must be in lower case, because they are
// compared with the output of toHex(). The name becomes part of the test's name, so it has to be
// unique within the suite and hold only letters, digits and underscores.
struct GcmVector {
    const char *name, *key, *iv, *pt, *aad, *ct, *tag;
};

// Carries the parameter type only; the vectors share no state.
class AesGcmVectors : public ::testing::TestWithParam<GcmVector> {};

// The vector's own iv is passed in, which makes the output repeatable. Decryption then takes the
// sealed value just made, so the nonce it uses is the one stored in it, while the associated data
// has to be supplied again.
TEST_P(AesGcmVectors, EncryptsAndDecryptsAsPublished) {
    const auto &v = GetParam();
    const GcmSealed s = aesGcmEncrypt(hex(v.key), hex(v.pt), hex(v.iv), hex(v.aad));
    EXPECT_EQ(s.ct.toHex(), QByteArray(v.ct));
    EXPECT_EQ(s.tag.toHex(), QByteArray(v.tag));
    EXPECT_EQ(aesGcmDecrypt(hex(v.key), s, hex(v.aad)).toHex(), QByteArray(v.pt));
}

// NIST GCM test cases 13, 14 and 16 (AES-256).
INSTANTIATE_TEST_SUITE_P(
    Nist, AesGcmVectors,
    ::testing::Values(
        GcmVector{"tc13", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
                  "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
        GcmVector{"tc14", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
                  "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18",
                  "d0d1c8a799996bf0265b98b5d48ab919"},
        GcmVector{"tc16", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
                  "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39",
                  "feedfacedeadbeeffeedfacedeadbeefabaddad2",
                  "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662",
                  "76fc6ece0f4e1768cddf8853bb2d551b"}),
    [](const auto &info) { return std::string(info.param.name); });

// Two kinds of failure are kept apart: AuthenticationError for well-formed input that does not
// verify, FormatError for a key or nonce of the wrong length.
TEST(AesGcm, RejectsAnyChangedByteAndWrongKey) {
    const QByteArray key = randomBytes(32);
    const GcmSealed s = aesGcmEncrypt(key, "secret text");
    // Walks the three fields by pointer to member. Each round starts from a new copy and flips the
    // lowest bit of the first byte, so exactly one field differs from the valid value and a
    // failure can be pinned on it.
    for (auto field : {&GcmSealed::nonce, &GcmSealed::ct, &GcmSealed::tag}) {
        GcmSealed t = s;
        (t.*field)[0] = static_cast<char>((t.*field)[0] ^ 1);
        EXPECT_THROW((void)aesGcmDecrypt(key, t), AuthenticationError);
    }
    EXPECT_THROW((void)aesGcmDecrypt(randomBytes(32), s), AuthenticationError);
    // A 16-byte key is valid for AES-128, but this interface takes 32-byte keys and refuses it.
    // The next line does the same for a nonce one byte short of the usual 12.
    EXPECT_THROW((void)aesGcmEncrypt(randomBytes(16), "x"), zd::FormatError);
    EXPECT_THROW((void)aesGcmEncrypt(key, "x", randomBytes(11)), zd::FormatError);
}

// Unlike GcmVector, password and salt are plain text here; only expected is hex. Its digits number
// twice the length: 64 bytes make 128 digits.
struct KdfVector {
    const char *name, *password, *salt;
    qint64 iterations;
    int length;
    const char *expected;
};
class Pbkdf2Vectors : public ::testing::TestWithParam<KdfVector> {};

TEST_P(Pbkdf2Vectors, DerivesPublishedKey) {
    const auto &v = GetParam();
    EXPECT_EQ(pbkdf2Sha256(v.password, v.salt, v.iterations, v.length).toHex(), QByteArray(v.expected));
}

// RFC 7914 section 11 (PBKDF2-HMAC-SHA256).
INSTANTIATE_TEST_SUITE_P(
    Rfc7914, Pbkdf2Vectors,
    ::testing::Values(
        KdfVector{"c1", "passwd", "salt", 1, 64,
                  "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
        KdfVector{"c80000", "Password", "NaCl", 80000, 64,
                  "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"}),
    [](const auto &info) { return std::string(info.param.name); });

// The count is signed, so a negative value arrives as such and has to be refused like zero, with
// an exception and not with a key derived from no rounds.
TEST(Pbkdf2, RefusesIterationCountsOutsideRange) {
    EXPECT_THROW((void)pbkdf2Sha256("p", "salt", 0, 32), zd::FormatError);
    EXPECT_THROW((void)pbkdf2Sha256("p", "salt", -5, 32), zd::FormatError);
}

// Argon2Params is filled by position with memory in KiB first, then passes, then lanes, which is
// not the order in which the RFC's line below names them. The 32 after it is the tag length; the
// last two arguments are the secret and the associated data.
TEST(Argon2id, MatchesRfc9106Vector) {
    // RFC 9106 section 5.3: t=3, m=32 KiB, p=4, with secret and associated data.
    const QByteArray tag = argon2id(rep('\x01', 32), rep('\x02', 16), Argon2Params{32, 3, 4}, 32, rep('\x03', 8),
                                    rep('\x04', 12));
    EXPECT_EQ(tag.toHex(), QByteArray("0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659"));
}

// The first comparison repeats the same call, showing that the result is repeatable; without that
// the inequalities after it would prove nothing. Each of those changes one input: passes from 1 to
// 2, memory from 8192 to 8200 KiB, or one letter's case in the password. Argon2 rounds memory down
// to a multiple of four times the lanes; 8200 is a multiple of 4, so the change survives.
TEST(Argon2id, DependsOnEveryParameter) {
    const QByteArray base = argon2id("pw", "saltsalt", Argon2Params{8192, 1, 1}, 32);
    EXPECT_EQ(base, argon2id("pw", "saltsalt", Argon2Params{8192, 1, 1}, 32));
    EXPECT_NE(base, argon2id("pw", "saltsalt", Argon2Params{8192, 2, 1}, 32));
    EXPECT_NE(base, argon2id("pw", "saltsalt", Argon2Params{8200, 1, 1}, 32));
    EXPECT_NE(base, argon2id("pW", "saltsalt", Argon2Params{8192, 1, 1}, 32));
}

TEST(Digests, MatchPublishedValues) {
    EXPECT_EQ(sha256Hex("abc"), QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // RFC 4231 test case 1.
    EXPECT_EQ(hmacSha256(rep('\x0b', 20), "Hi There").toHex(),
              QByteArray("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"));
    // RFC 5869 test case 1.
    EXPECT_EQ(hkdfSha256(rep('\x0b', 22), hex("000102030405060708090a0b0c"), hex("f0f1f2f3f4f5f6f7f8f9"), 42).toHex(),
              QByteArray("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"));
    // Feeding the text in two parts must give the digest of the whole, so where the input is split
    // makes no difference.
    Sha256 h;
    h.add("a");
    h.add("bc");
    EXPECT_EQ(h.finish(), sha256("abc"));
}

TEST(CipherBox, HasTheStoredKeyOrderAndOpens) {
    const QByteArray key = randomBytes(32);
    // Twelve bytes divide into four groups of three, so the nonce encodes to 16 characters without
    // padding: 07 07 07 gives "BwcH", four times over. That is what lets the start of the box be
    // written out literally below.
    const QByteArray box = sealBoxWithNonce(key, "hello", QByteArray(12, '\x07'));
    EXPECT_TRUE(box.startsWith("{\"nonce\":\"BwcHBwcHBwcHBwcH\",\"mac\":\""));
    EXPECT_TRUE(box.contains("\",\"ct\":\""));
    EXPECT_TRUE(looksLikeBox(box));
    EXPECT_EQ(openBox(key, box), QByteArray("hello"));
    EXPECT_NE(sealBox(key, "hello"), sealBox(key, "hello")); // fresh nonce each time
}

// A box text reads as its JSON does, in the form sealBox writes it or in any other: the
// three fields' base64 decoded, or FormatError when the text is not such an object.
TEST(CipherBox, ReadsEveryFormOfTheTextAsItsJsonReads) {
    // The expected result is worked out for each text with the JSON parser and Qt's base64
    // decoder, so no verdict is listed by hand and new texts can simply be added.
    const QByteArray key = randomBytes(32);
    const QByteArray box = sealBoxWithNonce(key, "secret text", QByteArray(12, '\x01'));
    const auto written = nlohmann::json::parse(box.toStdString());
    const std::string n = written["nonce"], m = written["mac"], c = written["ct"];
    char escapedFirst[8];
    std::snprintf(escapedFirst, sizeof escapedFirst, "\\u%04x", static_cast<unsigned char>(c[0]));
    const auto text = [](const std::string &t) { return QByteArray::fromStdString(t); };
    // The second and third entries are opened by index at the end of the test, so new texts belong
    // after them. The list goes from other spellings of a valid box, through an extra and a
    // repeated field, to missing, mistyped and undecodable fields and text that is cut short or
    // runs on.
    std::vector<QByteArray> texts = {
        box,
        text(" {\n \"ct\" : \"" + c + "\", \"mac\":\"" + m + "\",\t\"nonce\":\"" + n + "\" }\r\n"),
        text(R"({"nonce":")" + n + R"(","mac":")" + m + R"(","ct":")" + escapedFirst + c.substr(1) + R"("})"),
        text(R"({"v":1,"nonce":")" + n + R"(","mac":")" + m + R"(","ct":")" + c + R"("})"),
        text(R"({"nonce":"AAAA","nonce":")" + n + R"(","mac":")" + m + R"(","ct":")" + c + R"("})"),
        text(R"({"nonce":")" + n + R"(","ct":")" + c + R"("})"),
        text(R"({"nonce":")" + n + R"(","mac":5,"ct":")" + c + R"("})"),
        text(R"({"nonce":")" + n + R"(","mac":")" + m + R"(","ct":"@@@"})"),
        text(R"({"nonce":")" + n + R"(","mac":")" + m + R"(","ct":"\u00e9"})"),
        box + "x",
        box.chopped(2),
        QByteArray(),
        QByteArray("[]"),
    };
    // The ciphertext's base64 in every length of padding, and in forms other than the strict
    // padded one the writer makes.
    const auto withCt = [&](const std::string &ct) {
        return text(R"({"nonce":")" + n + R"(","mac":")" + m + R"(","ct":")" + ct + R"("})");
    };
    // Sizes 0 to 19 cover each remainder by three, and so no padding, one sign and two. The bytes
    // are random and would not decrypt, which is fine because these texts are parsed and not
    // opened.
    for (int size = 0; size < 20; ++size)
        texts.push_back(withCt(randomBytes(size).toBase64().toStdString()));
    // The forms include missing padding, nonzero spare bits, a space, the URL alphabet and data
    // after padding. The last holds a real line break inside a JSON string, which JSON forbids, so
    // it fails as JSON before base64 is considered.
    for (const char *ct : {"QQ", "QR==", "QUJ=", "QUI=", "Q Q==", "-_-_", "QQ==QQ==", "====", "QQ=", "Q===", "QUJD\n"})
        texts.push_back(withCt(ct));
    for (const QByteArray &t : texts) {
        // Names the failing text by its first 80 bytes.
        SCOPED_TRACE(t.left(80).toStdString());
        // What the JSON reading of the text holds.
        const auto j = nlohmann::ordered_json::parse(t.constData(), t.constData() + t.size(), nullptr, false);
        // The order matters: with exceptions off, a failed parse yields a value that is not an
        // object, and reading a missing key of a const JSON object is undefined, so contains has
        // to come before the type checks.
        const bool threeTexts = j.is_object() && j.contains("nonce") && j.contains("mac") && j.contains("ct") &&
                                j["nonce"].is_string() && j["mac"].is_string() && j["ct"].is_string();
        // Only the shape counts for looksLikeBox. A ct of "@@@" is a text, so the answer is true,
        // although parseBox refuses the same box below.
        EXPECT_EQ(looksLikeBox(t), threeTexts);
        // Left empty, it means that parseBox must throw.
        std::optional<GcmSealed> expected;
        if (threeTexts) {
            const auto decode = [&](const char *k) {
                return QByteArray::fromBase64Encoding(QByteArray::fromStdString(j[k].get<std::string>()),
                                                      QByteArray::AbortOnBase64DecodingErrors);
            };
            const auto nonce = decode("nonce"), mac = decode("mac"), ct = decode("ct");
            // One undecodable field is enough to reject the box. GcmSealed takes the nonce, then
            // the ciphertext, then the tag, so mac goes last here although it stands second in the
            // written text.
            if (nonce && mac && ct)
                expected = GcmSealed{*nonce, *ct, *mac};
        }
        if (!expected) {
            EXPECT_THROW((void)parseBox(t), zd::FormatError);
            continue;
        }
        const GcmSealed read = parseBox(t);
        EXPECT_EQ(read.nonce, expected->nonce);
        EXPECT_EQ(read.ct, expected->ct);
        EXPECT_EQ(read.tag, expected->tag);
    }
    // Spacing, field order and escapes are not covered by the authentication, so a respelled box
    // still opens.
    EXPECT_EQ(openBox(key, texts[1]), QByteArray("secret text"));
    EXPECT_EQ(openBox(key, texts[2]), QByteArray("secret text"));
}

// The box is the ciphertext's compact JSON text with standard padded base64, for every
// length of padding, around the pieces it is encrypted in and for a note-sized ciphertext.
TEST(CipherBox, WritesStandardBase64OfEveryLength) {
    const QByteArray key = randomBytes(32);
    const QByteArray nonce = randomBytes(12);
    std::vector<int> sizes;
    for (int n = 0; n < 70; ++n)
        sizes.push_back(n);
    // Sizes one below, at and one above 196608 bytes, which leave remainders 2, 0 and 1 by three,
    // and then one just over 3 MiB. GCM ciphertext is as long as its plaintext, so n alone settles
    // the padding.
    for (int n : {3 * 65536 - 1, 3 * 65536, 3 * 65536 + 1, 3 * 1024 * 1024 + 1})
        sizes.push_back(n);
    for (int n : sizes) {
        const QByteArray plain = randomBytes(n);
        // Sealing separately under the same key and nonce gives the same bytes, so the expected
        // text can be put together with Qt's own base64 and compared exactly.
        const GcmSealed s = aesGcmEncrypt(key, plain, nonce);
        const QByteArray expected = "{\"nonce\":\"" + s.nonce.toBase64() + "\",\"mac\":\"" + s.tag.toBase64() +
                                    "\",\"ct\":\"" + s.ct.toBase64() + "\"}";
        const QByteArray box = sealBoxWithNonce(key, plain, nonce);
        ASSERT_EQ(box, expected) << n;
        EXPECT_EQ(openBox(key, box), plain) << n;
    }
}

// The box handed over in pieces is, joined, the box sealBox makes under the same nonce, for a
// text sealed whole and for long ones encoded a piece at a time (ending on and off a piece),
// with the tag known first or patched in at the end.
TEST(CipherBox, PiecesJoinToTheWholeBox) {
    const QByteArray key = randomBytes(32);
    const QByteArray nonce = randomBytes(12);
    // 2 MiB is the size from which the box comes in several pieces, so it is tried with one byte
    // less as well. 4718592 bytes divide by three and need no padding, two more bytes need one
    // sign, and 7654321 leaves one byte over and needs two.
    for (int n : {0, 5, 2 * 1024 * 1024 - 1, 2 * 1024 * 1024, 3 * 512 * 1024 * 3, 3 * 512 * 1024 * 3 + 2, 7'654'321})
        for (bool patched : {false, true}) {
            const QByteArray plain = randomBytes(n);
            QByteArray joined;
            int pieces = 0;
            int patches = 0;
            // The view does not own its bytes, so they are copied into joined at once.
            const auto sink = [&](QByteArrayView piece) {
                joined.append(piece);
                ++pieces;
            };
            // The mac stands before the ciphertext in the box, but GCM knows the tag only once all
            // of the text is encrypted; the patch fills it in afterwards. The offset counts from
            // the start of the box and must lie within what the sink has already received.
            // Replacing as many bytes as are given keeps the length unchanged.
            const auto patch = [&](qsizetype at, QByteArrayView bytes) {
                ASSERT_LE(at + bytes.size(), joined.size());
                joined.replace(at, bytes.size(), bytes.toByteArray());
                ++patches;
            };
            if (patched)
                sealBoxTo(key, plain, sink, nonce, patch);
            else
                sealBoxTo(key, plain, sink, nonce);
            // Comparing inside ASSERT_TRUE keeps megabytes of binary data out of the message when
            // it fails; n and patched are printed instead.
            ASSERT_TRUE(joined == sealBoxWithNonce(key, plain, nonce)) << n << patched;
            EXPECT_EQ(pieces > 1, n >= 2 * 1024 * 1024) << n;
            // The condition covers both tests before the question mark: a patched run of 2097151
            // bytes expects no patch, one of 2097152 expects one.
            EXPECT_EQ(patches, patched && n >= 2 * 1024 * 1024 ? 1 : 0) << n;
            EXPECT_TRUE(openBox(key, joined) == plain) << n;
        }
    // Without a nonce given each box has a fresh one, and opens.
    QByteArray a, b;
    const QByteArray plain = randomBytes(3 * 1024 * 1024);
    sealBoxTo(key, plain, [&](QByteArrayView piece) { a.append(piece); });
    sealBoxTo(key, plain, [&](QByteArrayView piece) { b.append(piece); });
    // The opening {"nonce":" takes 10 characters and the nonce 16, so the first 40 hold the whole
    // nonce and the start of the mac.
    EXPECT_NE(a.left(40), b.left(40));
    EXPECT_TRUE(openBox(key, a) == plain);
    // A sink that fails stops the sealing with its error.
    int taken = 0;
    // At 3 MiB the box has more than one piece, so the second call is reached and throws. The
    // count checked afterwards shows that the sink is not called again once it has failed.
    EXPECT_THROW(sealBoxTo(key, plain, [&](QByteArrayView) {
                     if (++taken == 2)
                         throw std::runtime_error("disk full");
                 }),
                 std::runtime_error);
    EXPECT_EQ(taken, 2);
}

// The last text has all three fields in valid base64, but each decodes to a single byte. That
// counts as a format error, not as a failed authentication.
TEST(CipherBox, MalformedBoxesRaiseFormatErrors) {
    const QByteArray key = randomBytes(32);
    for (const char *bad : {"", "[]", "{\"nonce\":\"AA==\",\"mac\":\"AA==\"}", "{\"nonce\":1,\"mac\":\"\",\"ct\":\"\"}",
                            "{\"nonce\":\"@@@\",\"mac\":\"AA==\",\"ct\":\"AA==\"}",
                            "{\"nonce\":\"AA==\",\"mac\":\"AA==\",\"ct\":\"AA==\"}"}) {
        EXPECT_THROW((void)openBox(key, bad), zd::FormatError) << bad;
    }
}

// sameAs compares identity and not content: b is a copy of a and matches, while c is built anew
// from the same bytes and does not. Code that needs to know whether two keys have equal bytes
// cannot rely on it.
TEST(SecretKey, CopiesShareIdentity) {
    SecretKey a(randomBytes(32));
    SecretKey b = a;
    SecretKey c(a.bytes());
    EXPECT_TRUE(a.sameAs(b));
    EXPECT_FALSE(a.sameAs(c));
    EXPECT_TRUE(SecretKey().isNull());
    EXPECT_EQ(randomBytes(24).size(), 24);
}
