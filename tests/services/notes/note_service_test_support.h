#pragma once
// A note service on a hand-driven clock over a fake store, with the storage log on.
#include "core/diagnostics/diagnostic_log.h"
#include "core/tags/tag_service.h"
#include "fake_note_store.h"
#include "services/notes/note_service.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <nlohmann/json_fwd.hpp>

namespace zd::test {

// The setting answered at once, so timer-driven flushes finish inside clock.advance().
inline QCoro::Task<bool> enabledNow() {
    co_return true;
}

struct NoteServiceFixture : ::testing::Test {
    QTemporaryDir dir;
    ManualClock clock{1'700'000'000'000};
    std::unique_ptr<FakeNoteStore> store;
    std::unique_ptr<NoteService> service;

    void SetUp() override {
        store = std::make_unique<FakeNoteStore>(dir.path());
        NoteStore::setCurrent(store.get());
        service = std::make_unique<NoteService>(clock);
        service->handedTags().hand(TagService::instance());
        service->primaryJsonEnabledReader = enabledNow;
        DiagnosticLog::instance().initFileLog(dir.path(), true);
    }
    void TearDown() override {
        DiagnosticLog::instance().disposeFileLog();
        service.reset();
        NoteStore::setCurrent(nullptr);
    }

    std::shared_ptr<NoteEntry> entry(const QString &id, const QString &title = QStringLiteral("T")) {
        auto meta = std::make_shared<NoteMeta>(title);
        meta->createdMs = 1000;
        return std::make_shared<NoteEntry>(dir.path() + "/notes/" + id + ".md.enc", meta, QString());
    }

    // A document of one paragraph holding `text`.
    static SharedJson blocks(const QString &text);
    // The note file of `id` as stored.
    Json onDisk(const QString &id);
    // The text of the paragraph of a document made by blocks().
    static QString textOf(const Json &doc);

    // "action result" of every storage line so far.
    QStringList storageResults() {
        DiagnosticLog::instance().flushAppends();
        QStringList out;
        const auto path = DiagnosticLog::instance().logFilePath();
        if (!path)
            return out;
        QFile f(*path);
        if (!f.open(QIODevice::ReadOnly))
            return out;
        for (const QString &line : QString::fromUtf8(f.readAll()).split('\n')) {
            const qsizetype a = line.indexOf("action=");
            const qsizetype r = line.indexOf("result=");
            if (a < 0 || r < 0)
                continue;
            out << line.mid(a + 7, line.indexOf(' ', a) - a - 7) + " " + line.mid(r + 7).section(' ', 0, 0);
        }
        return out;
    }

    QStringList storageDetails() {
        DiagnosticLog::instance().flushAppends();
        QFile f(*DiagnosticLog::instance().logFilePath());
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }
};

} // namespace zd::test
