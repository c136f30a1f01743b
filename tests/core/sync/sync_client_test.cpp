/*
 * Checks how sync recognises an unchanged remote file and how it reads transport failures and
 * folder listings. Header values become a ResourceFingerprint with cleaned ETags; a
 * RemoteFingerprint pairs two of these, for index and meta, and compares them through sameAs.
 * Errors are sorted by type and text, and a listing gives names only when it is complete. The
 * tests share no state and can run in any order.
 */
#include "core/sync/sync_client.h"
#include "core/sync/sync_errors.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

namespace zd::sync {
namespace {

TEST(ResourceFingerprint, NormalizesEtags) {
    struct Case {
        std::optional<QString> in;
        std::optional<QString> out;
    };
    // Blanks are trimmed both before and after the weak prefix is cut, and the prefix may be "W/"
    // or "w/": "w/ \"x\"" loses "w/", then the blank, and keeps its quotes. If nothing remains,
    // the tag is absent, not empty, so two blank tags cannot pass for equal validators.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral("  "), std::nullopt},
        {QStringLiteral("W/"), std::nullopt},
        {QStringLiteral("w/  "), std::nullopt},
        {QStringLiteral("W/\"abc\""), QStringLiteral("\"abc\"")},
        {QStringLiteral(" \"abc\" "), QStringLiteral("\"abc\"")},
        {QStringLiteral("w/ \"x\""), QStringLiteral("\"x\"")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ResourceFingerprint::normalizeEtag(c.in), c.out) << (c.in ? c.in->toStdString() : "none");
    EXPECT_EQ(ResourceFingerprint::blankToNull(QStringLiteral(" a ")), QStringLiteral("a"));
    EXPECT_EQ(ResourceFingerprint::blankToNull(QStringLiteral("   ")), std::nullopt);
}

TEST(ResourceFingerprint, ReadsHeaders) {
    const auto fp = ResourceFingerprint::fromHeaders({{QStringLiteral("etag"), QStringLiteral("W/\"1\"")},
                                                      {QStringLiteral("last-modified"), QStringLiteral(" Mon ")},
                                                      {QStringLiteral("content-length"), QStringLiteral(" 42 ")}});
    EXPECT_EQ(fp.etag(), QStringLiteral("\"1\""));
    EXPECT_EQ(fp.lastModified(), QStringLiteral("Mon"));
    EXPECT_EQ(fp.contentLength(), 42);
    // A length that is not wholly a number is dropped: "4x" is read neither as 4 nor as 0.
    const auto bad = ResourceFingerprint::fromHeaders({{QStringLiteral("content-length"), QStringLiteral("4x")}});
    EXPECT_EQ(bad.contentLength(), std::nullopt);
    EXPECT_EQ(bad.etag(), std::nullopt);
    EXPECT_EQ(bad.toString(), QStringLiteral("Res(etag: null, lm: null, len: null)"));
}

TEST(ResourceFingerprint, ComparesByValidators) {
    using RF = ResourceFingerprint;
    const QString e = QStringLiteral("\"e\"");
    struct Case {
        RF a, b;
        bool same;
        const char *what;
    };
    // With equal ETags, length and last-modified can still veto a match, but only when both sides
    // have them: 5 against 6 differs, 5 against nothing does not. Without ETags there is no such
    // leniency, and a length missing on one side is enough to differ.
    const Case cases[] = {
        {RF(e, std::nullopt, 5), RF(e, std::nullopt, 6), false, "equal etags, different lengths"},
        {RF(e, std::nullopt, 5), RF(e, std::nullopt, std::nullopt), true, "one side lacks the length"},
        {RF(e, QStringLiteral("a"), std::nullopt), RF(e, QStringLiteral("b"), std::nullopt), false, "lm differs"},
        {RF(QStringLiteral("W/\"e\""), std::nullopt, std::nullopt), RF(e, std::nullopt, std::nullopt), true, "weak = strong"},
        {RF(e, std::nullopt, std::nullopt), RF(QStringLiteral("\"f\""), std::nullopt, std::nullopt), false, "etags differ"},
        {RF(e, std::nullopt, std::nullopt), RF(std::nullopt, QStringLiteral("lm"), std::nullopt), false, "etag vs lm"},
        {RF(std::nullopt, QStringLiteral("lm"), 3), RF(std::nullopt, QStringLiteral("lm"), 3), true, "no etags, equal"},
        {RF(std::nullopt, QStringLiteral("lm"), 3), RF(std::nullopt, QStringLiteral("lm"), std::nullopt), false,
         "no etags, one length missing"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.a.sameAs(c.b), c.same) << c.what;
        // Several cases lack a value on one side only, so the swapped call shows that the result
        // does not depend on which side lacks it.
        EXPECT_EQ(c.b.sameAs(c.a), c.same) << c.what << " (swapped)";
    }
}

TEST(RemoteFingerprint, ComparesAndMergesSelfWritten) {
    const ResourceFingerprint a(QStringLiteral("\"a\""), std::nullopt, std::nullopt);
    const ResourceFingerprint b(QStringLiteral("\"b\""), std::nullopt, std::nullopt);
    EXPECT_TRUE(RemoteFingerprint().sameAs(RemoteFingerprint()));
    EXPECT_FALSE(RemoteFingerprint(a, std::nullopt).sameAs(RemoteFingerprint()));
    // The round-trip time describes the request, not the files, so 5 ms against the default still
    // compares as the same.
    EXPECT_TRUE(RemoteFingerprint(a, b, std::chrono::milliseconds(5)).sameAs(RemoteFingerprint(a, b)));
    const RemoteFingerprint seen(a, a, std::chrono::milliseconds(9));
    // Parts that this device wrote replace the seen ones, and absent parts leave them alone: the
    // index becomes "b", while the meta tag "a" and the 9 ms stay.
    const RemoteFingerprint merged = seen.mergedWithSelfWritten(RemoteFingerprint(b, std::nullopt));
    EXPECT_EQ(merged.index()->etag(), QStringLiteral("\"b\""));
    EXPECT_EQ(merged.meta()->etag(), QStringLiteral("\"a\""));
    EXPECT_EQ(merged.rtt().count(), 9);
    EXPECT_EQ(RemoteFingerprint().toString(), QStringLiteral("RemoteFp(index: null, meta: null, rtt: 0ms)"));
}

TEST(TransportErrors, TellUnreachableFromOtherFailures) {
    struct Case {
        // An exception_ptr keeps the real type of the error, which counts here as much as its
        // text.
        std::exception_ptr error;
        bool unreachable;
        const char *what;
    };
    // Socket and timeout errors count as unreachable by type. For HttpError and
    // ClientConnectionError the text decides, with case observed: "Broken pipe" matches, "broken
    // pipe" does not. The same words inside AuthRequired or MessageError do not count, so a failed
    // login is not taken for a lost connection.
    const Case cases[] = {
        {std::make_exception_ptr(AuthRequired(QStringLiteral("Authentication failed (401) Broken pipe"))), false, "auth"},
        {std::make_exception_ptr(SocketError(QStringLiteral("refused"))), true, "socket"},
        {std::make_exception_ptr(TimeoutError(QStringLiteral("slow"), std::chrono::seconds(30))), true, "timeout"},
        {std::make_exception_ptr(ClientConnectionError(QStringLiteral("Connection reset by peer"))), true, "reset"},
        {std::make_exception_ptr(ClientConnectionError(QStringLiteral("aborted"))), false, "aborted"},
        {std::make_exception_ptr(HttpError(QStringLiteral("GET x => 500"))), false, "500"},
        {std::make_exception_ptr(HttpError(QStringLiteral("write: Broken pipe"))), true, "broken pipe"},
        {std::make_exception_ptr(HttpError(QStringLiteral("broken pipe"))), false, "case-sensitive"},
        {std::make_exception_ptr(MessageError(QStringLiteral("Connection reset by peer"))), false, "other kind"},
        {std::make_exception_ptr(std::runtime_error("x")), false, "foreign"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isTransportUnreachableError(c.error), c.unreachable) << c.what;
    EXPECT_TRUE(isPreconditionFailed(HttpError(QStringLiteral("PUT v/index.json => 412 (Precondition Failed)"))));
    EXPECT_FALSE(isPreconditionFailed(MessageError(QStringLiteral("412"))));
    EXPECT_TRUE(isNotFound(HttpError(QStringLiteral("GET file a => 404 (Not Found)"))));
}

// The listing is taken by value, so the coroutine owns its copy and does not depend on the
// caller's object.
QCoro::Task<RemoteListing> listingOf(RemoteListing listing) {
    co_return listing;
}

TEST(RemoteListingCompat, IncompleteListingIsNeverEmpty) {
    RemoteListing whole{{QStringLiteral("a"), QStringLiteral("b/")}, true};
    EXPECT_EQ(test::wait(RemoteListingCompat::namesOrThrow(listingOf(whole))), whole.names);
    // Empty but complete is a valid answer and gives an empty list; only the flag in the second
    // member decides whether names may be used.
    RemoteListing empty{{}, true};
    EXPECT_TRUE(test::wait(RemoteListingCompat::namesOrThrow(listingOf(empty))).isEmpty());
    // Returning just "a" here would make every other remote file look deleted, so a partial
    // listing has to throw.
    RemoteListing partial{{QStringLiteral("a")}, false};
    try {
        test::wait(RemoteListingCompat::namesOrThrow(listingOf(partial)));
        FAIL() << "an incomplete listing gave names";
    } catch (const HttpError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("remote listing incomplete (not a 404)"));
    }
}

} // namespace
} // namespace zd::sync
