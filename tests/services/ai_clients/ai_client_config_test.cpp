/*
 * Checks how a server entry is merged into the JSON configuration files of AI clients: what is
 * created, what survives, what is refused and which mode the file ends up with. The fixture gives
 * each test a temporary folder and a cleared umask; a typical test writes a starting file, merges,
 * and reads the result back as JSON or raw bytes. The other tests cover finding the home folder,
 * the relay command and the skill texts.
 */
#include "services/ai_clients/ai_client_config.h"

#include "utils/errors.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace zd {
namespace {

using OJson = nlohmann::ordered_json;

// A file that cannot be opened is reported first; the empty text then makes parse throw, so the
// test cannot go on with a made-up value.
OJson readJson(const QString &path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return OJson::parse(f.readAll().toStdString());
}

// Replaces the whole file and creates its folders. Without perms the mode is left to the umask. A
// failed ASSERT leaves only this helper, not the calling test.
void writeText(const QString &path, const QByteArray &text, QFile::Permissions perms = {}) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
    f.close();
    if (perms) {
        ASSERT_TRUE(f.setPermissions(perms));
    }
}

QByteArray readBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

mode_t modeOf(const QString &path) {
    struct stat st{};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Drops the file type bits, so the result compares directly with a mode such as 0600.
    return st.st_mode & 0777;
}

// A umask of 0 lets nothing but the code's own choice decide the new file's mode.
class AiClientConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The umask belongs to the whole process, so the old one is kept for TearDown to put back.
        oldMask = ::umask(0);
    }
    void TearDown() override { ::umask(oldMask); }
    QString entry(int port = 9721) { return AiClientConfig::serverEntryJson("daveruz-mcp", port); }

    QTemporaryDir dir;
    mode_t oldMask = 0;
};

TEST_F(AiClientConfigTest, AMissingFileAndFolderAreCreatedOwnerOnlyWithTheEntryAlone) {
    const QString path = AiClientConfig::cursorConfigPath(dir.path());
    EXPECT_EQ(path, dir.path() + "/.cursor/mcp.json");
    AiClientConfig::mergeServerEntry(path, entry(9800));
    const OJson j = readJson(path);
    ASSERT_EQ(j.size(), 1u);
    ASSERT_EQ(j["mcpServers"].size(), 1u);
    const OJson &e = j["mcpServers"]["daveruz"];
    EXPECT_EQ(e["command"], "daveruz-mcp");
    EXPECT_EQ(e["args"], OJson::array());
    // An ordered_json object compares as a sequence, so both the pairs and their order must match.
    EXPECT_EQ(e["env"], (OJson{{"DAVERUZ_USE_KEYCHAIN", "1"}, {"DAVERUZ_HTTP_URL", "http://127.0.0.1:9800/api/v1/mcp"}}));
    EXPECT_EQ(modeOf(path), 0600u);
    // The merge may not leave a .tmp sibling behind.
    EXPECT_FALSE(QFileInfo::exists(path + ".tmp"));
    // Indented by two blanks.
    EXPECT_TRUE(readBytes(path).contains("\n  \"mcpServers\""));
}

TEST_F(AiClientConfigTest, OtherServersAndKeysSurviveAndAnOlderEntryIsReplaced) {
    const QString path = AiClientConfig::claudeCodeConfigPath(dir.path());
    // The starting file has mode 0644, a foreign server with its own secret, and an older entry
    // whose env holds a token.
    writeText(path,
              R"({"theme":"dark","mcpServers":{"other":{"command":"x","env":{"SECRET":"s3"}},)"
              R"("daveruz":{"command":"old","env":{"DAVERUZ_TOKEN":"leaked"}}},"projects":{"a":1}})",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    AiClientConfig::mergeServerEntry(path, entry());
    const OJson j = readJson(path);
    EXPECT_EQ(j["theme"], "dark");
    EXPECT_EQ(j["projects"], (OJson{{"a", 1}}));
    // The double braces make env an object with one pair; a single pair of braces would make it an
    // array of two strings.
    EXPECT_EQ(j["mcpServers"]["other"], (OJson{{"command", "x"}, {"env", {{"SECRET", "s3"}}}}));
    EXPECT_EQ(j["mcpServers"]["daveruz"]["command"], "daveruz-mcp");
    // Searching the raw bytes shows that the old entry was replaced whole, not merged key by key,
    // and that its token was not kept elsewhere in the file.
    EXPECT_FALSE(readBytes(path).contains("leaked"));
    // Rewriting an existing file narrows its mode too, here from 0644.
    EXPECT_EQ(modeOf(path), 0600u);
}

TEST_F(AiClientConfigTest, TheEntryCarriesNoToken) {
    const OJson e = OJson::parse(entry().toStdString());
    EXPECT_EQ(e.size(), 3u);
    for (auto it = e["env"].begin(); it != e["env"].end(); ++it)
        EXPECT_EQ(it.key().find("TOKEN"), std::string::npos) << it.key();
}

struct BadFile {
    const char *name;
    const char *content;
};

// Joins the fixture to the parameter interface, so the parameterised test has the same temporary
// folder and umask.
class AiClientConfigBadFile : public AiClientConfigTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(AiClientConfigBadFile, IsRefusedAndLeftAsItWas) {
    const QString path = dir.path() + "/.claude.json";
    writeText(path, GetParam().content, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_THROW(AiClientConfig::mergeServerEntry(path, entry()), ZdError);
    // Comparing bytes rather than JSON also catches a file that was merely reformatted or cut
    // short.
    EXPECT_EQ(readBytes(path), QByteArray(GetParam().content));
}

// The first two are a top level that is no object and a text that ends too early. The last two are
// valid JSON whose mcpServers is no object. The names become part of the test names, so they hold
// only letters.
INSTANTIATE_TEST_SUITE_P(Files, AiClientConfigBadFile,
                         ::testing::Values(BadFile{"list", "[1, 2]"}, BadFile{"broken", "{\"a\":"},
                                           BadFile{"serversList", "{\"mcpServers\": []}"},
                                           BadFile{"serversText", "{\"mcpServers\": \"x\"}"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(AiClientConfigTest, BlanksOrANullServerListCountAsEmpty) {
    const QString path = dir.path() + "/blank.json";
    // Blanks alone are not valid JSON, yet they count as an empty configuration instead of being
    // refused.
    writeText(path, "  \n\t ");
    AiClientConfig::mergeServerEntry(path, entry());
    EXPECT_TRUE(readJson(path)["mcpServers"].contains("daveruz"));
    writeText(path, R"({"mcpServers": null, "k": true})");
    AiClientConfig::mergeServerEntry(path, entry());
    const OJson j = readJson(path);
    EXPECT_EQ(j["k"], true);
    EXPECT_EQ(j["mcpServers"].size(), 1u);
}

TEST_F(AiClientConfigTest, WithoutAHomeFolderNothingIsWritten) {
    const QByteArray home = qgetenv("HOME");
    const QByteArray profile = qgetenv("USERPROFILE");
    // With both variables gone, home() is empty; with USERPROFILE alone, it supplies the folder.
    // The environment is shared by the process, so the old values go back before the remaining
    // checks.
    qunsetenv("HOME");
    qunsetenv("USERPROFILE");
    EXPECT_EQ(AiClientConfig::home(), "");
    qputenv("USERPROFILE", dir.path().toUtf8());
    EXPECT_EQ(AiClientConfig::home(), dir.path());
    qunsetenv("USERPROFILE");
    qputenv("HOME", home);
    if (!profile.isEmpty())
        qputenv("USERPROFILE", profile);

    EXPECT_EQ(AiClientConfig::cursorConfigPath(""), "");
    EXPECT_EQ(AiClientConfig::claudeCodeConfigPath(""), "");
    EXPECT_THROW(AiClientConfig::mergeServerEntry("", entry()), IoError);
}

TEST_F(AiClientConfigTest, TheRelayIsFoundBesideTheExecutable) {
    // The same call gives the bare command name before the file exists and its full path
    // afterwards; an empty folder gives the bare name again.
    EXPECT_EQ(AiClientConfig::relayCommand(dir.path()), "daveruz-mcp");
    writeText(dir.path() + "/daveruz-mcp", "#!/bin/sh\n", QFile::ReadOwner | QFile::ExeOwner);
    EXPECT_EQ(AiClientConfig::relayCommand(dir.path()), dir.path() + "/daveruz-mcp");
    EXPECT_EQ(AiClientConfig::relayCommand(""), "daveruz-mcp");
}

TEST_F(AiClientConfigTest, TheAsyncMergeReportsItsError) {
    const QString path = dir.path() + "/list.json";
    writeText(path, "[]");
    bool failed = false;
    // The test body returns void and so cannot use co_await itself. The lambda is a named local
    // because its coroutine reads the captures through it until waitFor returns.
    auto run = [&]() -> QCoro::Task<void> {
        try {
            QCoro::Task<void> task = AiClientConfig::mergeServerEntryAsync(path, entry());
            co_await std::move(task);
        } catch (const FormatError &) {
            failed = true;
        }
    };
    QCoro::waitFor(run());
    EXPECT_TRUE(failed);
}

TEST_F(AiClientConfigTest, SkillTextsComeFromBesideTheExecutableOrTheBuiltInCopy) {
    // The temporary folder is still empty here, so these texts can only be the built-in copies.
    // The local file written next takes precedence over its copy.
    for (const char *asset : {"assets/skills/import-file-direct-en.txt", "assets/skills/import-file-direct-zh.txt",
                              "assets/skills/generate-quen-vault-en.txt", "assets/skills/generate-quen-vault-zh.txt"})
        EXPECT_TRUE(AiClientConfig::loadSkillText(asset, dir.path()).contains("Agent API")) << asset;
    writeText(dir.path() + "/assets/skills/import-file-direct-en.txt", "local copy");
    EXPECT_EQ(AiClientConfig::loadSkillText("assets/skills/import-file-direct-en.txt", dir.path()), "local copy");
    EXPECT_THROW(AiClientConfig::loadSkillText("assets/skills/none.txt", dir.path()), IoError);
}

} // namespace
} // namespace zd
