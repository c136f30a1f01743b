/*
 * Checks which relative paths an export accepts and how clashing file names are numbered.
 * uniqueExportFileName adds each name it returns to the caller's set, so one set has to serve the
 * whole run, and the order of calls decides who gets a number.
 */
#include "export/export_paths.h"

#include <gtest/gtest.h>

using namespace zd;

TEST(ExportPaths, OnlyPlainRelativePathsPass) {
    struct Case {
        const char *name;
        bool ok;
    };
    // Segments of one or two dots are refused wherever they stand, but "..a.png" is an ordinary
    // name and passes.
    for (const Case c : {Case{"a.png", true}, Case{"assets/a.png", true}, Case{"__ink__/b1.png", true},
                         Case{"..a.png", true}, Case{"", false}, Case{"../../x.png", false}, Case{"a/../../b", false},
                         Case{"/etc/passwd", false}, Case{"C:evil", false}, Case{"c:/x", false}, Case{"a\\b.png", false},
                         Case{"a//b", false}, Case{"a/", false}, Case{"./a", false}, Case{"a/.", false},
                         Case{"a\nb", false}, Case{"..", false}})
        EXPECT_EQ(safeRelativeExportPath(QString::fromLatin1(c.name)).has_value(), c.ok) << c.name;
}

TEST(ExportPaths, NamesAreUniquePerRun) {
    QSet<QString> taken;
    EXPECT_EQ(uniqueExportFileName("Plan.md", taken), QStringLiteral("Plan.md"));
    EXPECT_EQ(uniqueExportFileName("Plan.md", taken), QStringLiteral("Plan (2).md"));
    // Names are compared without regard to case, since some file systems do the same. "plan.MD"
    // meets both earlier names, gets 3 and keeps its own spelling.
    EXPECT_EQ(uniqueExportFileName("plan.MD", taken), QStringLiteral("plan (3).MD"));
    EXPECT_EQ(uniqueExportFileName("Plan (2).md", taken), QStringLiteral("Plan (2) (2).md"));
    EXPECT_EQ(uniqueExportFileName("README", taken), QStringLiteral("README"));
    EXPECT_EQ(uniqueExportFileName("README", taken), QStringLiteral("README (2)"));
    // A leading dot starts no extension, so the number goes last, and a dot in a folder name is
    // ignored too.
    EXPECT_EQ(uniqueExportFileName(".md", taken), QStringLiteral(".md"));
    EXPECT_EQ(uniqueExportFileName(".md", taken), QStringLiteral(".md (2)"));
    EXPECT_EQ(uniqueExportFileName("v1.2/a", taken), QStringLiteral("v1.2/a"));
    EXPECT_EQ(uniqueExportFileName("v1.2/a", taken), QStringLiteral("v1.2/a (2)"));
}
