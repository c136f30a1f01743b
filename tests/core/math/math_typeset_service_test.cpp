#include "core/diagnostics/diagnostic_log.h"
#include "core/math/math_typeset_service.h"

#include <gtest/gtest.h>

#include <QFile>

namespace zd {
namespace {

// The typesetter's library is looked for where the environment says; when it cannot be loaded,
// formulas get an error that says so (never a hang or an empty picture) and the log says why.
TEST(MathTypesetService, WithoutItsLibraryEveryFormulaIsAnErrorAndTheLogSaysWhy) {
    const QString missing = QStringLiteral("/nonexistent-folder/libzodozad_math.so");
    qputenv("ZD_MATH_LIBRARY", QFile::encodeName(missing));
    EXPECT_EQ(mathPluginCandidatePaths(), QStringList{missing});

    QFuture<MathTypesetResult> future = mathTypesetService().typeset({QStringLiteral("x^2")});
    ASSERT_TRUE(future.isFinished());
    const MathTypesetResult result = future.result();
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.image.isNull());
    EXPECT_EQ(result.error->text(), QStringLiteral("LaTeX: the formula typesetter is unavailable"));
    EXPECT_FALSE(mathTypesetService().cached({QStringLiteral("x^2")}).has_value());

    const QStringList entries = DiagnosticLog::instance().entries();
    const auto logged = std::count_if(entries.begin(), entries.end(), [&](const QString &e) {
        return e.contains(QStringLiteral("Math typesetter: cannot load libzodozad_math.so")) && e.contains(QStringLiteral("no such file"));
    });
    EXPECT_EQ(logged, 1) << entries.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace zd
