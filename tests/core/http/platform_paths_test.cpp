/*
 * Checks how the user's folders are found, how the sandbox test is cached, how links are opened
 * and which HTTP client is made. Tests replace process-wide state: environment variables through
 * EnvGuard, and the hooks in platformFacilities() with lambdas that count or record calls. The
 * fixture resets the hooks and the cached sandbox answer after each test, so the order of tests
 * does not matter. Coroutines are run to their end with QCoro::waitFor.
 */
#include "core/http/http_client.h"
#include "core/http/platform_paths.h"
#include "utils/errors.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QTemporaryDir>

using namespace zd;

namespace {

// Restores an environment variable when the test ends.
class EnvGuard {
public:
    // m_set is kept apart from m_value because qgetenv gives an empty array both for an unset
    // variable and for one set to nothing.
    explicit EnvGuard(const char *name) : m_name(name), m_set(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name)) {}
    ~EnvGuard() {
        if (m_set)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the tests pass string
    // literals.
    const char *m_name;
    bool m_set;
    QByteArray m_value;
};

class PlatformPaths : public ::testing::Test {
protected:
    // The hooks set by the tests capture locals by reference, so none may stay installed for the
    // next test.
    void TearDown() override {
        resetPlatformFacilitiesForTesting();
        resetSandboxCacheForTesting();
    }
};

} // namespace

TEST_F(PlatformPaths, DocumentsFolderFallsBackToHomeThenWorkingDirectory) {
    const auto exists = [](const QString &p) { return p == QLatin1String("/h/with/Documents"); };
    EXPECT_EQ(resolveUserDocumentsDir(exists, {{QStringLiteral("HOME"), QStringLiteral("/h/with")}}),
              QStringLiteral("/h/with/Documents"));
    EXPECT_EQ(resolveUserDocumentsDir(exists, {{QStringLiteral("HOME"), QStringLiteral("/h/without")}}),
              QStringLiteral("/h/without"));
    // With no HOME in the given environment, the working directory is the last resort.
    EXPECT_EQ(resolveUserDocumentsDir([](const QString &) { return false; }, {}), QDir::currentPath());
}

// Without HOME the Documents path is a fixed absolute one, the Downloads path is relative, and
// only userHomeDirOrNull() reports the absence.
TEST_F(PlatformPaths, HomeBasedFoldersWithoutHome) {
    EnvGuard guard("HOME");
    qunsetenv("HOME");
    EXPECT_EQ(realUserDocumentsPath(), QStringLiteral("/Users/unknown/Documents"));
    EXPECT_EQ(userDownloadsDir(), QStringLiteral("./Downloads"));
    EXPECT_FALSE(userHomeDirOrNull().has_value());
    qputenv("HOME", "/home/zz");
    EXPECT_EQ(realUserDocumentsPath(), QStringLiteral("/home/zz/Documents"));
    EXPECT_EQ(userDownloadsDir(), QStringLiteral("/home/zz/Downloads"));
    EXPECT_EQ(userHomeDirOrNull(), QStringLiteral("/home/zz"));
}

TEST_F(PlatformPaths, UserDocumentsDirUsesTheRealDisk) {
    EnvGuard guard("HOME");
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    EXPECT_EQ(userDocumentsDir(), home.path());
    // The same call changes its answer once the folder exists, so the result must not be cached.
    QDir(home.path()).mkdir(QStringLiteral("Documents"));
    EXPECT_EQ(userDocumentsDir(), home.path() + QStringLiteral("/Documents"));
}

TEST_F(PlatformPaths, SandboxContainerPaths) {
    EXPECT_TRUE(isInsideSandboxContainer(QStringLiteral("/Users/a/Library/Containers/x/Data/Documents")));
    EXPECT_FALSE(isInsideSandboxContainer(QStringLiteral("/Users/a/Documents")));
}

// The hook returns an empty path on its first call and a container path afterwards. The empty one
// must surface as IoError and leave the cache unset, or one early failure would fix the answer for
// the whole process.
TEST_F(PlatformPaths, SandboxTestIsCachedAndFailuresCacheNothing) {
    int asked = 0;
    platformFacilities().appDocumentsDir = [&] {
        ++asked;
        return asked == 1 ? QString() : QStringLiteral("/Users/a/Library/Containers/x/Data/Documents");
    };
    EXPECT_FALSE(cachedIsMacSandbox().has_value());
    // Turns the exception into text, so that failure and both answers can be compared in one way.
    const auto attempt = []() -> QCoro::Task<QString> {
        try {
            co_return (co_await isMacSandbox()) ? QStringLiteral("true") : QStringLiteral("false");
        } catch (const IoError &) {
            co_return QStringLiteral("IoError");
        }
    };
    EXPECT_EQ(QCoro::waitFor(attempt()), QStringLiteral("IoError"));
    EXPECT_FALSE(cachedIsMacSandbox().has_value());
    EXPECT_TRUE(QCoro::waitFor(isMacSandbox()));
    EXPECT_TRUE(QCoro::waitFor(isMacSandbox()));
    // One failed call and one successful call; the last isMacSandbox() was answered from the
    // cache.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(cachedIsMacSandbox(), true);
}

TEST_F(PlatformPaths, SafeLaunchUrlOpensOnlyWhatParsesAndCanBeOpened) {
    QList<QUrl> launched;
    bool canOpen = true;
    platformFacilities().canLaunchUrl = [&](const QUrl &) { return canOpen; };
    platformFacilities().launchUrl = [&](const QUrl &u) {
        launched << u;
        return true;
    };
    // The bracket of the IPv6 host is never closed, so this does not parse as an address.
    QCoro::waitFor(safeLaunchUrl(QStringLiteral("http://[::1")));
    QCoro::waitFor(safeLaunchUrl(QString()));
    EXPECT_TRUE(launched.isEmpty());
    QCoro::waitFor(safeLaunchUrl(QStringLiteral("https://example.com/a b")));
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched[0].host(), QStringLiteral("example.com"));
    canOpen = false;
    QCoro::waitFor(safeLaunchUrl(QStringLiteral("zzz://nothing")));
    EXPECT_EQ(launched.size(), 1);
    // An exception from the launcher must stay inside safeLaunchUrl().
    platformFacilities().launchUrl = [](const QUrl &) -> bool { throw std::runtime_error("no handler"); };
    canOpen = true;
    EXPECT_NO_THROW(QCoro::waitFor(safeLaunchUrl(QStringLiteral("https://example.com"))));
}

TEST_F(PlatformPaths, HttpClientHonoursTheOverrideAndFallsBackToTheDefault) {
    QNetworkAccessManager *made = nullptr;
    std::unique_ptr<QNetworkAccessManager> sandboxed; // alive to the end, so no later client reuses its address
    {
        HttpClientOverride scope([&] {
            auto c = std::make_unique<QNetworkAccessManager>();
            made = c.get();
            return c;
        });
        auto client = createPlatformHttpClient();
        EXPECT_EQ(client.get(), made);
        // Inside a sandbox the native client is missing here, so the override still applies.
        platformFacilities().appDocumentsDir = [] { return QStringLiteral("/Users/a/Library/Containers/x"); };
        // Fills the cached sandbox answer before the next client is made.
        QCoro::waitFor(isMacSandbox());
        sandboxed = createPlatformHttpClient();
        EXPECT_EQ(sandboxed.get(), made);
    }
    // The override ended with its scope. made still points to the client held by sandboxed, so a
    // different address proves a different client.
    auto plain = createPlatformHttpClient();
    ASSERT_NE(plain, nullptr);
    EXPECT_NE(plain.get(), made);
}
