/*
 * Runs a real Apache as a child process for WebDAV tests, with its configuration, scripts, logs
 * and served files kept in the object's temporary folder. start() prepares the folders, picks a
 * port, has writeConfig() write the files for that port, launches the server and polls through
 * waitForPort(). The port and the folder outlive stop() and kill(), so a later start() brings back
 * the same files, normally at the same address. The URL getters build on the port, which is 0
 * until start() has chosen one. Failures come back as false with a message in `error`, which must
 * not be null.
 */
#include "support/apache_dav_server.h"

#include "support/free_port.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zd::test {
namespace {

// These ids must name the same account as the "User nobody" and "Group nogroup" lines in
// writeConfig(): handOver() gives files to the numbers, while the server switches to the names.
constexpr uid_t kNobodyUid = 65534;
constexpr gid_t kNogroupGid = 65534;
const QString kModules = QStringLiteral("/usr/lib/apache2/modules");

// Looks in PATH first and in the fixed folders second, because an ordinary user's PATH often lacks
// /usr/sbin, where Debian puts apache2. The result is empty when both searches fail.
QString findTool(const QString &name) {
    const QStringList extra{QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin")};
    QString found = QStandardPaths::findExecutable(name);
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(name, extra);
    return found;
}


// Tests the port with a blocking TCP connect on loopback and closes the connection without sending
// a request. A failure to create the socket counts as "not accepting", so the caller simply polls
// again.
bool portAccepts(quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

bool runningAsRoot() { return ::geteuid() == 0; }

// Replaces the whole file; Truncate keeps a shorter text from leaving the tail of a longer one. A
// short write counts as a failure like a failed open, and `error` is touched only then.
bool writeFile(const QString &path, const QByteArray &bytes, QString *error) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

// Builds nested entities: e1 is ten references to e0, e2 ten to e1, and so on up to e9. The
// document sent is small, but a parser that expands &e9; in the href would produce 10^9 copies of
// e0's text. A client passes by refusing or limiting the expansion.
const char *kBombLua = R"LUA(function handle(r)
  r.status = 207
  r.content_type = "application/xml; charset=utf-8"
  local decl = '<!ENTITY e0 "lollollollollollollollollollol">'
  for i = 1, 9 do
    local refs = string.rep("&e" .. (i - 1) .. ";", 10)
    decl = decl .. '<!ENTITY e' .. i .. ' "' .. refs .. '">'
  end
  r:puts('<?xml version="1.0" encoding="utf-8"?>\n<!DOCTYPE d:multistatus [' .. decl .. ']>\n' ..
         '<d:multistatus xmlns:d="DAV:"><d:response><d:href>/bomb/&e9;</d:href></d:response></d:multistatus>\n')
  return apache2.OK
end
)LUA";

// "/stall/head" waits 3 s before answering; "/stall/body" sends its head and a first piece
// at once and then waits 3 s before the rest.
const char *kStallLua = R"LUA(function handle(r)
  if string.find(r.uri, "/stall/head", 1, true) then
    os.execute("sleep 3")
  end
  r.status = 200
  r.content_type = "application/octet-stream"
  r:puts(string.rep("x", 1000))
  r:flush()
  if string.find(r.uri, "/stall/body", 1, true) then
    os.execute("sleep 3")
  end
  r:puts("end")
  return apache2.OK
end
)LUA";

// Answers every request with 207 and the bytes of the file the test put in place
// (setCannedReply), read again for each request.
const char *kCannedLua = R"LUA(function handle(r)
  r.status = 207
  r.content_type = "application/xml; charset=utf-8"
  local f = io.open([[@FILE@]], "rb")
  if f then
    r:puts(f:read("*a"))
    f:close()
  end
  return apache2.OK
end
)LUA";

} // namespace

ApacheDavServer::ApacheDavServer() = default;

// The body runs before the members are destroyed, so the server has ended before m_dir removes the
// folder it writes to.
ApacheDavServer::~ApacheDavServer() { stop(); }

QString ApacheDavServer::davRoot() const { return m_dir.filePath(QStringLiteral("dav")); }
QString ApacheDavServer::davUrl() const { return QStringLiteral("http://127.0.0.1:%1/dav/").arg(m_port); }
QString ApacheDavServer::slowDavUrl() const { return QStringLiteral("http://127.0.0.1:%1/slowdav/").arg(m_port); }
QString ApacheDavServer::bombUrl() const { return QStringLiteral("http://127.0.0.1:%1/bomb/").arg(m_port); }
QString ApacheDavServer::brokenUrl() const { return QStringLiteral("http://127.0.0.1:%1/broken/").arg(m_port); }
QString ApacheDavServer::stallUrl() const { return QStringLiteral("http://127.0.0.1:%1/stall/").arg(m_port); }
QString ApacheDavServer::elsewhereUrl() const { return QStringLiteral("http://127.0.0.1:%1/elsewhere/").arg(m_port); }
QString ApacheDavServer::cannedUrl() const { return QStringLiteral("http://127.0.0.1:%1/canned/").arg(m_port); }

// Works before or after start(), since the folder exists from construction on and the script opens
// the file for each request. Until the first call there is no file, and canned/ answers 207 with
// an empty body.
bool ApacheDavServer::setCannedReply(const QByteArray &body, QString *error) {
    const QString path = m_dir.filePath(QStringLiteral("canned.xml"));
    if (!writeFile(path, body, error))
        return false;
    // The server may run as another user.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ReadOther);
    return true;
}

// The log is not cleared by start(), so lines from before a restart stay in the list; a test that
// counts requests should compare with an earlier reading. A missing file gives an empty list, and
// SkipEmptyParts drops the empty piece after the last newline.
QStringList ApacheDavServer::accessLog() const {
    QFile f(m_dir.filePath(QStringLiteral("access.log")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Returns a readable placeholder instead of an empty string when the log cannot be opened, because
// the result is appended to the error messages of waitForPort().
QString ApacheDavServer::errorLog() const {
    QFile f(m_dir.filePath(QStringLiteral("error.log")));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("(no error log: %1)").arg(f.errorString());
    return QString::fromUtf8(f.readAll());
}

// Without root the server runs as the test's own user and nothing has to change. As root, the path
// itself is chowned and, for a folder, its whole content, hidden entries included. Files the test
// creates later are root's again, so call this after writing them. A failed chown is only logged.
void ApacheDavServer::handOver(const QString &path) const {
    if (!runningAsRoot())
        return;
    auto own = [](const QString &p) {
        if (::chown(QFile::encodeName(p).constData(), kNobodyUid, kNogroupGid) != 0)
            qWarning().noquote() << "[ApacheDavServer] chown failed:" << p;
    };
    own(path);
    if (QFileInfo(path).isDir()) {
        QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            own(it.next());
    }
}

// Must run before each launch, because the port is written into the Listen and Redirect lines. The
// files are replaced as a whole, so repeating the call for another port leaves nothing of the
// previous one.
bool ApacheDavServer::writeConfig(QString *error) {
    const QString root = m_dir.path();
    const QString htpasswd = findTool(QStringLiteral("htpasswd"));
    if (htpasswd.isEmpty()) {
        *error = QStringLiteral("htpasswd not found: install the Debian package apache2-utils (scripts/install-deps.sh)");
        return false;
    }
    QProcess pw;
    // -b takes the password from the command line, so there is no prompt to wait for; -c creates
    // the file anew, so a restart does not add to an old one; -m selects the MD5 format.
    pw.start(htpasswd, {QStringLiteral("-bcm"), m_dir.filePath(QStringLiteral("htpasswd")), user(), password()});
    // waitForFinished() also returns false when the program could not be started, so this test
    // covers a failed start, a timeout, a crash and a non-zero exit.
    if (!pw.waitForFinished(10000) || pw.exitStatus() != QProcess::NormalExit || pw.exitCode() != 0) {
        *error = QStringLiteral("htpasswd failed: ") + QString::fromUtf8(pw.readAllStandardError());
        return false;
    }
    // @FILE@ sits inside a Lua long bracket, [[...]], where backslashes and quotes need no
    // escaping, so the path can be inserted as it is.
    if (!writeFile(m_dir.filePath(QStringLiteral("bomb.lua")), kBombLua, error) ||
        !writeFile(m_dir.filePath(QStringLiteral("stall.lua")), kStallLua, error) ||
        !writeFile(m_dir.filePath(QStringLiteral("canned.lua")),
                   QByteArray(kCannedLua).replace("@FILE@", QFile::encodeName(m_dir.filePath(QStringLiteral("canned.xml")))),
                   error))
        return false;

    QStringList lines;
    lines << QStringLiteral("ServerRoot \"%1\"").arg(root) << QStringLiteral("ServerName 127.0.0.1")
          << QStringLiteral("Listen 127.0.0.1:%1").arg(m_port);
    for (const char *module : {"mpm_event", "authn_core", "authn_file", "authz_core", "authz_user", "auth_basic",
                               "dav", "dav_fs", "alias", "env", "ratelimit", "lua", "rewrite"}) {
        // %1 is filled in twice: "dav_fs" gives "LoadModule dav_fs_module
        // /usr/lib/apache2/modules/mod_dav_fs.so".
        lines << QStringLiteral("LoadModule %1_module %2/mod_%1.so").arg(QLatin1String(module), kModules);
    }
    if (runningAsRoot())
        lines << QStringLiteral("User nobody") << QStringLiteral("Group nogroup");
    // dav/ and slowdav/ are aliases of one folder, so the Directory block gives both WebDAV and
    // authentication, and the Location block adds just the rate limit. DavLockDB needs the
    // writable lock folder that start() creates. With -X there is a single process, so
    // ThreadsPerChild bounds the requests handled at once; a stalled script occupies one of the 16
    // threads while the others go on serving.
    lines << QStringLiteral("PidFile \"%1/httpd.pid\"").arg(root) << QStringLiteral("ErrorLog \"%1/error.log\"").arg(root)
          << QStringLiteral("LogLevel warn") << QStringLiteral("LogFormat \"%{Host}i %m %U\" hostlog")
          << QStringLiteral("CustomLog \"%1/access.log\" hostlog").arg(root) << QStringLiteral("DavLockDB \"%1/lock/DavLock\"").arg(root)
          << QStringLiteral("KeepAlive On") << QStringLiteral("MaxKeepAliveRequests 0")
          << QStringLiteral("ThreadsPerChild 16") << QStringLiteral("Timeout 60")
          << QStringLiteral("Alias /dav \"%1/dav\"").arg(root) << QStringLiteral("Alias /slowdav \"%1/dav\"").arg(root)
          << QStringLiteral("<Directory \"%1/dav\">").arg(root) << QStringLiteral("  Dav On")
          << QStringLiteral("  AuthType Basic") << QStringLiteral("  AuthName \"dav\"")
          << QStringLiteral("  AuthUserFile \"%1/htpasswd\"").arg(root) << QStringLiteral("  Require valid-user")
          << QStringLiteral("</Directory>") << QStringLiteral("<Location /slowdav>")
          << QStringLiteral("  SetOutputFilter RATE_LIMIT") << QStringLiteral("  SetEnv rate-limit 64")
          << QStringLiteral("</Location>") << QStringLiteral("Alias /bomb \"%1/bomb.lua\"").arg(root)
          << QStringLiteral("<Location /bomb>") << QStringLiteral("  SetHandler lua-script")
          << QStringLiteral("</Location>") << QStringLiteral("Alias /stall \"%1/stall.lua\"").arg(root)
          << QStringLiteral("<Location /stall>") << QStringLiteral("  SetHandler lua-script")
          << QStringLiteral("</Location>") << QStringLiteral("Alias /canned \"%1/canned.lua\"").arg(root)
          << QStringLiteral("<Location /canned>") << QStringLiteral("  SetHandler lua-script")
          << QStringLiteral("</Location>")
          // Another origin: "localhost" is not "127.0.0.1".
          << QStringLiteral("Redirect 302 /elsewhere http://localhost:%1/dav").arg(m_port)
          // Every method, HEAD included, answered with a server error.
          << QStringLiteral("RewriteEngine On") << QStringLiteral("RewriteRule \"^/broken\" \"-\" [R=500]");
    return writeFile(m_dir.filePath(QStringLiteral("httpd.conf")), lines.join(QLatin1Char('\n')).toUtf8() + '\n',
                     error);
}

// Polls every 20 ms for up to 10 s. Both failure messages end with the server's error log, which
// start() searches to decide whether another port is worth trying.
bool ApacheDavServer::waitForPort(QString *error) {
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (m_process->state() == QProcess::NotRunning) {
            *error = QStringLiteral("apache2 exited at start: %1 %2")
                         .arg(QString::fromUtf8(m_process->readAllStandardError()), errorLog());
            return false;
        }
        if (portAccepts(m_port))
            return true;
        QThread::msleep(20);
    }
    *error = QStringLiteral("apache2 did not accept connections within 10 s: ") + errorLog();
    return false;
}

// Calling it on a running server changes nothing and returns true. Otherwise up to five launches
// are tried, and `error` gets the reason of the last one.
bool ApacheDavServer::start(QString *error) {
    if (running())
        return true;
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder: ") + m_dir.errorString();
        return false;
    }
    const QString apache = findTool(QStringLiteral("apache2"));
    if (apache.isEmpty() || !QFileInfo::exists(kModules + QStringLiteral("/mod_dav_fs.so"))) {
        *error = QStringLiteral("apache2 with mod_dav_fs not found: install the Debian packages apache2-bin and "
                                "apache2-utils (scripts/install-deps.sh)");
        return false;
    }
    // mkpath() accepts folders that already exist, so files served before a stop() are still there
    // after a restart.
    QDir(m_dir.path()).mkpath(QStringLiteral("dav"));
    QDir(m_dir.path()).mkpath(QStringLiteral("lock"));
    if (runningAsRoot()) {
        // The server, dropped to "nobody", must reach its folders.
        QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                                QFileDevice::ReadOther | QFileDevice::ExeOther);
        // Runs at each start, so files the test added while the server was down are handed over
        // too.
        handOver(davRoot());
        handOver(m_dir.filePath(QStringLiteral("lock")));
    }
    QString lastError;
    // freeLoopbackPort() can only report a port as free at that moment; another process may bind
    // it before Apache does. Hence the loop: attempt 0 keeps a port from an earlier start, and
    // attempts 1 to 4 each ask for a new one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A restarted server keeps its address, as a real one does.
        if (attempt > 0 || m_port == 0)
            m_port = test::freeLoopbackPort();
        if (m_port == 0) {
            *error = QStringLiteral("no free port on 127.0.0.1");
            return false;
        }
        if (!writeConfig(error))
            return false;
        // Apache appends to its log, so an "Address already in use" from an earlier attempt would
        // otherwise be found again and blamed on this one.
        QFile::remove(m_dir.filePath(QStringLiteral("error.log")));
        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        m_process->start(apache, {QStringLiteral("-X"), QStringLiteral("-d"), m_dir.path(), QStringLiteral("-f"),
                                  m_dir.filePath(QStringLiteral("httpd.conf"))});
        if (!m_process->waitForStarted(10000)) {
            *error = QStringLiteral("apache2 did not start: ") + m_process->errorString();
            return false;
        }
        if (waitForPort(&lastError))
            return true;
        stop();
        // Only a taken port can be cured by choosing another. Any other failure, such as a
        // rejected configuration, would repeat itself, so the loop ends at once.
        if (!lastError.contains(QLatin1String("Address already in use")))
            break;
    }
    *error = lastError;
    return false;
}

bool ApacheDavServer::running() const { return m_process && m_process->state() != QProcess::NotRunning; }

// Waits up to 10 s after SIGTERM and, if that was not enough, up to 5 s after SIGKILL. Waiting
// before the reset matters: the port should be released by the time a following start() binds it
// again. Without a process this does nothing.
void ApacheDavServer::stop() {
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            qWarning().noquote() << "[ApacheDavServer] apache2 ignored SIGTERM; killing it";
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

// Skips SIGTERM so that Apache gets no chance to finish requests or clean up. m_port and the
// folder stay, so start() can play the server coming back after a crash.
void ApacheDavServer::kill() {
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    m_process.reset();
}

} // namespace zd::test
