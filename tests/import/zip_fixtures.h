#pragma once
// Test archives made by Python's zipfile, so their layout (systems, names, dates) is exactly
// what another program writes.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <fstream>
#include <string>

namespace zd::test {

// Runs `script` with `out` bound to the archive path; `z` is a zipfile.ZipFile open for writing.
inline ::testing::AssertionResult makeZip(const QString &out, const std::string &script) {
    const std::string program = "import sys, zipfile, os\nout = sys.argv[1]\n"
                                "with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:\n" +
                                [&] {
                                    std::string indented;
                                    size_t start = 0;
                                    while (start <= script.size()) {
                                        const size_t end = script.find('\n', start);
                                        const std::string line = script.substr(start, end == std::string::npos ? std::string::npos : end - start);
                                        indented += "    " + line + "\n";
                                        if (end == std::string::npos)
                                            break;
                                        start = end + 1;
                                    }
                                    return indented;
                                }();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromStdString(program), out});
    if (!python.waitForFinished(120000))
        return ::testing::AssertionFailure() << "python did not finish";
    if (python.exitCode() != 0)
        return ::testing::AssertionFailure() << python.readAllStandardError().toStdString();
    return ::testing::AssertionSuccess();
}

// Resident memory of this process in bytes (from /proc).
inline qint64 residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return qint64(resident) * 4096;
}

} // namespace zd::test
