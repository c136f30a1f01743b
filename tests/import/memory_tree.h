#pragma once
// An export tree held in memory, for tests of the Markdown sources.
#include "import/other_apps/notes/sources/export_tree.h"

#include <QMap>

namespace zd::test {

class MemoryEntry : public ExportEntry {
public:
    MemoryEntry(QString relPath, QByteArray bytes, QDateTime modified = {})
        : m_relPath(std::move(relPath)), m_bytes(std::move(bytes)), m_modified(std::move(modified))
    {
    }
    QString relPath() const override { return m_relPath; }
    QDateTime modified() const override { return m_modified; }
    QCoro::Task<EntryRead> readPrefix(qint64 maxBytes) const override
    {
        EntryRead out;
        out.bytes = m_bytes.left(maxBytes);
        out.truncated = m_bytes.size() > maxBytes;
        co_return out;
    }

private:
    QString m_relPath;
    QByteArray m_bytes;
    QDateTime m_modified;
};

// A tree of the given files (path to content).
inline ExportTreePtr memoryTree(const QMap<QString, QByteArray> &files, const QDateTime &modified = {})
{
    std::vector<ExportEntryPtr> entries;
    for (auto it = files.begin(); it != files.end(); ++it)
        entries.push_back(std::make_shared<MemoryEntry>(it.key(), it.value(), modified));
    return std::make_shared<ExportTree>(QStringLiteral("mem"), std::move(entries));
}

} // namespace zd::test
