// The default device name from the host name, the model and the fingerprint, and the model
// probe over a DMI folder the test lays out.
#include "core/nearby/nearby_device_name.h"

#include "support/qcoro_wait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zd;

TEST(NearbyDeviceName, DefaultNameFromHostModelAndFingerprint) {
    struct Case {
        const char *host;
        std::optional<QString> model;
        const char *prefix;
        QString expected;
    };
    const QString dot = QStringLiteral(" \u00B7 ");
    const Case cases[] = {
        {"Studio-Mini.local", std::nullopt, "3f9a0011", QStringLiteral("Linux (Studio-Mini)")},
        {"  Studio-Mini.local ", QStringLiteral("ThinkPad"), "3f9a", QStringLiteral("Linux (Studio-Mini)")},
        {"workbench-12", std::nullopt, "3f9a", QStringLiteral("Linux (workbench)")},
        {"MacBook-Pro-3.local", QStringLiteral("MacBook Pro"), "3f9a0011", QStringLiteral("MacBook Pro") + dot + "3f9a"},
        {"MacBook-Pro-3.local", std::nullopt, "3f9a0011", QStringLiteral("Linux") + dot + "3f9a"},
        {"mac-5f3a2b", std::nullopt, "3f9a", QStringLiteral("Linux") + dot + "3f9a"},
        {"localhost", std::nullopt, "3f9a", QStringLiteral("Linux") + dot + "3f9a"},
        {"localhost.localdomain", std::nullopt, "3f9a", QStringLiteral("Linux") + dot + "3f9a"},
        {"192-168-1-5", std::nullopt, "3f9a", QStringLiteral("Linux") + dot + "3f9a"},
        {"linux", std::nullopt, "3f9a", QStringLiteral("Linux") + dot + "3f9a"},
        {"", QStringLiteral("Unknown Model"), "3f9a", QStringLiteral("Linux") + dot + "3f9a"},
        {"", QStringLiteral("Mac"), "3f9a", QStringLiteral("Linux") + dot + "3f9a"},
        {"", QStringLiteral("  ThinkPad X1 Carbon "), "3f9a", QStringLiteral("ThinkPad X1 Carbon") + dot + "3f9a"},
        {"", QStringLiteral("ThinkPad X1 Carbon"), "  ", QStringLiteral("ThinkPad X1 Carbon")},
        {"", std::nullopt, "", QStringLiteral("Linux")},
        {"", std::nullopt, "ab", QStringLiteral("Linux") + dot + "ab"},
    };
    for (const Case &k : cases)
        EXPECT_EQ(nearbyDefaultDeviceName(QString::fromLatin1(k.prefix), QString::fromLatin1(k.host), k.model), k.expected)
            << "host '" << k.host << "'";
}

namespace {
void put(const QTemporaryDir &dir, const char *name, const QByteArray &value) {
    QFile f(QDir(dir.path()).filePath(QString::fromLatin1(name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(value);
}
} // namespace

TEST(NearbyDeviceName, ModelComesFromTheProductLineNotThePartNumber) {
    struct Case {
        const char *what;
        std::vector<std::pair<const char *, QByteArray>> files;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"family first", {{"product_family", "ThinkPad X1 Carbon 5th\n"}, {"product_name", "20HRCTO1WW\n"}},
         QStringLiteral("ThinkPad X1 Carbon 5th")},
        {"version when the family is a placeholder",
         {{"product_family", "To be filled by O.E.M.\n"}, {"product_version", "ThinkPad T14 Gen 3\n"}, {"product_name", "21AH"}},
         QStringLiteral("ThinkPad T14 Gen 3")},
        {"name when the rest is a number", {{"product_version", "1.0\n"}, {"product_name", "XPS 13 9310\n"}},
         QStringLiteral("XPS 13 9310")},
        {"all placeholders", {{"product_family", "Default string"}, {"product_name", "System Product Name"}}, std::nullopt},
        {"unknown", {{"product_name", "Unknown Product"}}, std::nullopt},
        {"no files", {}, std::nullopt},
    };
    for (const Case &k : cases) {
        QTemporaryDir dir;
        for (const auto &[name, value] : k.files)
            put(dir, name, value);
        EXPECT_EQ(readDmiModelName(dir.path()), k.expected) << k.what;
    }
}

TEST(NearbyDeviceName, ProbeIsCachedAndAMissingTableGivesNone) {
    QTemporaryDir dir;
    put(dir, "product_family", "Framework Laptop\n");
    setDeviceModelSourceForTesting(dir.path());
    EXPECT_EQ(test::wait(probeDeviceModelName()), std::optional<QString>(QStringLiteral("Framework Laptop")));
    put(dir, "product_family", "Changed\n");
    EXPECT_EQ(test::wait(probeDeviceModelName()), std::optional<QString>(QStringLiteral("Framework Laptop")));

    setDeviceModelSourceForTesting(dir.filePath(QStringLiteral("absent")));
    EXPECT_EQ(test::wait(probeDeviceModelName()), std::nullopt);
    setDeviceModelSourceForTesting(QStringLiteral("/sys/class/dmi/id"));
}
