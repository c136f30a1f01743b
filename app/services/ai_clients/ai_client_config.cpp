#include "services/ai_clients/ai_client_config.h"

#include "utils/errors.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <exception>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace zd {

namespace {

using OJson = nlohmann::ordered_json;

std::string utf8(const QString &s) { return s.toStdString(); }

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace

QString AiClientConfig::home() {
    const QString h = qEnvironmentVariable("HOME");
    if (!h.isEmpty())
        return h;
    return qEnvironmentVariable("USERPROFILE");
}

QString AiClientConfig::cursorConfigPath(const QString &home) {
    return home.isEmpty() ? QString() : home + QStringLiteral("/.cursor/mcp.json");
}

QString AiClientConfig::claudeCodeConfigPath(const QString &home) {
    return home.isEmpty() ? QString() : home + QStringLiteral("/.claude.json");
}

QString AiClientConfig::relayCommand(const QString &executableDir) {
    if (!executableDir.isEmpty()) {
        const QFileInfo beside(QDir(executableDir).absoluteFilePath(QLatin1String(kRelayName)));
        if (beside.isFile())
            return beside.absoluteFilePath();
    }
    return QString::fromLatin1(kRelayName);
}

QString AiClientConfig::serverEntryJson(const QString &command, int port) {
    OJson entry = OJson::object();
    entry["command"] = utf8(command);
    entry["args"] = OJson::array();
    entry["env"] = OJson{{"DAVERUZ_USE_KEYCHAIN", "1"},
                         {"DAVERUZ_HTTP_URL", utf8(QStringLiteral("http://127.0.0.1:%1/api/v1/mcp").arg(port))}};
    return QString::fromStdString(entry.dump());
}

void AiClientConfig::mergeServerEntry(const QString &path, const QString &entryJson) {
    if (path.isEmpty() || !QFileInfo(path).isAbsolute())
        throw IoError(QStringLiteral("no home folder to write the configuration under"));
    OJson entry = OJson::parse(utf8(entryJson), nullptr, false);
    if (entry.is_discarded() || !entry.is_object())
        throw FormatError(QStringLiteral("the server entry is not a JSON object"));

    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw IoError(QStringLiteral("cannot create the folder ") + info.absolutePath());

    OJson root = OJson::object();
    if (info.exists()) {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            throw IoError(QStringLiteral("cannot read ") + path + QStringLiteral(": ") + in.errorString());
        const QByteArray bytes = in.readAll();
        if (!bytes.trimmed().isEmpty()) {
            root = OJson::parse(bytes.begin(), bytes.end(), nullptr, false);
            if (root.is_discarded())
                throw FormatError(path + QStringLiteral(" is not valid JSON"));
            if (!root.is_object())
                throw FormatError(path + QStringLiteral(" does not hold a JSON object"));
        }
    }
    OJson servers = OJson::object();
    if (root.contains("mcpServers") && !root["mcpServers"].is_null()) {
        if (!root["mcpServers"].is_object())
            throw FormatError(QStringLiteral("\"mcpServers\" in ") + path + QStringLiteral(" is not an object"));
        servers = root["mcpServers"];
    }
    servers[kServerName] = entry;
    root["mcpServers"] = servers;
    const QByteArray text = QByteArray::fromStdString(root.dump(2)) + '\n';

    // The sibling is created owner-only before a byte goes in, so other clients' secrets in
    // the same file are never readable by others, not even for a moment.
    const QString tmp = path + QStringLiteral(".tmp");
    if (QFileInfo::exists(tmp) && !QFile::remove(tmp))
        throw IoError(QStringLiteral("cannot remove the old ") + tmp);
    const QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    QFile out(tmp);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly))
        throw IoError(QStringLiteral("cannot create ") + tmp + QStringLiteral(": ") + out.errorString());
    if (!out.setPermissions(ownerOnly))
        throw IoError(QStringLiteral("cannot make ") + tmp + QStringLiteral(" owner-only: ") + out.errorString());
    if (out.write(text) != text.size() || !out.flush())
        throw IoError(QStringLiteral("cannot write ") + tmp + QStringLiteral(": ") + out.errorString());
    if (::fsync(out.handle()) != 0)
        throw IoError(QStringLiteral("cannot flush ") + tmp + QStringLiteral(": ") + systemError());
    out.close();
    if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0)
        throw IoError(QStringLiteral("cannot replace ") + path + QStringLiteral(": ") + systemError());
}

QCoro::Task<void> AiClientConfig::mergeServerEntryAsync(QString path, QString entryJson) {
    // The worker hands its error back whole: a future would only carry Qt's own exceptions.
    auto work = [path, entryJson]() -> std::exception_ptr {
        try {
            mergeServerEntry(path, entryJson);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    };
    QFuture<std::exception_ptr> future = QtConcurrent::run(work);
    std::exception_ptr error = co_await future;
    if (error)
        std::rethrow_exception(error);
}

QString AiClientConfig::loadSkillText(const QString &assetPath, const QString &executableDir) {
    QStringList candidates;
    if (!executableDir.isEmpty())
        candidates << QDir(executableDir).absoluteFilePath(assetPath);
    candidates << QDir::current().absoluteFilePath(assetPath) << QStringLiteral(":/") + assetPath;
    QString lastError;
    for (const QString &candidate : candidates) {
        QFile f(candidate);
        if (!f.exists())
            continue;
        if (!f.open(QIODevice::ReadOnly)) {
            lastError = candidate + QStringLiteral(": ") + f.errorString();
            continue;
        }
        return QString::fromUtf8(f.readAll());
    }
    throw IoError(lastError.isEmpty() ? QStringLiteral("no such asset: ") + assetPath : lastError);
}

} // namespace zd
