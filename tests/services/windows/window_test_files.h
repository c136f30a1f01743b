#pragma once
// Reading and writing the shared window files directly in the tests.
#include <gtest/gtest.h>

#include <QFile>

namespace zd::test {

inline QByteArray readWindowFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

inline void writeWindowFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    f.write(bytes);
}

} // namespace zd::test
