// How the listings of outside archives grow: the ZIP reader's listing of a central directory,
// the notes package reader (index, note entries and attachments of every note) and the plan
// of a whole-vault restore, each on an archive of N and of 10N entries. The 10N run is timed
// against the N run, interleaved, and "ratio: X" is the median of the rounds' ratios: linear
// work gives about 10, and the goal is at most 12.
//   archive_listing_bench [--rounds=R]
#include "import/notes_package_reader.h"
#include "services/backup/restore_archive.h"
#include "utils/zip/zip_reader.h"

#include "support/ratio_reporter.h"

#include <QBuffer>
#include <QCoreApplication>

#include <quazip.h>
#include <quazipfile.h>
#include <quazipnewinfo.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

using namespace zd;

constexpr double kGoal = 12.0;

using Entries = QList<std::pair<QString, QByteArray>>;

QByteArray zipOf(const Entries &entries) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    zip.setUtf8Enabled(true);
    if (!zip.open(QuaZip::mdCreate))
        throw std::runtime_error("cannot write the archive");
    for (const auto &[name, data] : entries) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, Z_DEFLATED, Z_BEST_SPEED) ||
            file.write(data) != data.size())
            throw std::runtime_error("cannot write " + name.toStdString());
        file.close();
    }
    zip.close();
    return bytes;
}

// `n` files spread over folders, each a few bytes.
QByteArray plainArchive(int n) {
    Entries entries;
    for (int i = 0; i < n; ++i)
        entries.append({QStringLiteral("Export/folder-%1/sub/note-%2.md").arg(i % 97).arg(i), QByteArray("text ") + QByteArray::number(i)});
    return zipOf(entries);
}

// A notes package of `n` Markdown notes, each with one attachment.
QByteArray notesPackage(int n) {
    QByteArray index = "{\"format_version\":1,\"items\":[";
    Entries entries;
    for (int i = 0; i < n; ++i) {
        const QString id = QStringLiteral("0b5e7c1a-3f2d-4a6b-9c8d-%1").arg(i, 12, 10, QLatin1Char('0'));
        index += (i ? "," : "") + QStringLiteral(R"({"id":"%1","kind":"note","title":"Note %2","tags":["t%3"],"pinned":false,"hidden":false,"created":1000,"updated":2000})")
                                      .arg(id).arg(i).arg(i % 13).toUtf8();
        entries.append({QStringLiteral("notes/%1.md").arg(id), QByteArray("# Note ") + QByteArray::number(i)});
        entries.append({QStringLiteral("notes/attachments/%1/pic.png").arg(id), QByteArray("png bytes ") + QByteArray::number(i)});
    }
    index += "]}";
    entries.prepend({QStringLiteral("index.partial.json"), index});
    return zipOf(entries);
}

// A vault archive: the key file and `n` files in the folders a vault has.
QByteArray vaultArchive(int n) {
    Entries entries{{QStringLiteral("Vault/mk.json"), QByteArray("{}")}};
    for (int i = 0; i < n; ++i)
        entries.append({QStringLiteral("Vault/notes/attachments/%1/file-%2.enc").arg(i % 211).arg(i), QByteArray::number(i)});
    return zipOf(entries);
}

void growth(const std::string &label, const std::function<std::function<qsizetype()>(int)> &prepare, int n, int rounds) {
    zd::bench::printGrowthRatio(label, prepare, n, rounds, kGoal);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rounds = zd::bench::roundsArgument(argc, argv, 5);

    growth("ZIP reader listing", [](int n) {
        const QByteArray bytes = plainArchive(n);
        return std::function<qsizetype()>([bytes] {
            QByteArray copy = bytes;
            QBuffer buffer(&copy);
            buffer.open(QIODevice::ReadOnly);
            ZipReader zip(&buffer);
            return qsizetype(zip.members().size()) + zip.indexOf(QStringLiteral("Export/folder-1/sub/note-1.md"));
        });
    }, 2000, rounds);

    growth("notes package read", [](int n) {
        const QByteArray bytes = notesPackage(n);
        return std::function<qsizetype()>([bytes] {
            NotesPackageLimits limits;
            limits.maxEntries = 1'000'000;
            const ParsedNotesPackage parsed = parseNotesPackage(bytes, QStringLiteral("1.0.0"), limits);
            if (parsed.notes.isEmpty() || parsed.notes.first().attachments.isEmpty())
                throw std::runtime_error("the package read no attachments");
            return parsed.notes.size();
        });
    }, 1000, rounds);

    growth("vault restore plan", [](int n) {
        auto bytes = std::make_shared<QByteArray>(vaultArchive(n));
        auto buffer = std::make_shared<QBuffer>(bytes.get());
        buffer->open(QIODevice::ReadOnly);
        auto zip = std::make_shared<ZipReader>(buffer.get());
        return std::function<qsizetype()>([bytes, buffer, zip] { return qsizetype(planVaultArchive(*zip).files.size()); });
    }, 2000, rounds);
    return 0;
}
