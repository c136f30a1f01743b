// daveruz-mcp: the stdio relay that outside AI clients start to reach the notes of the running
// app. It reads one JSON-RPC message per line from standard input, posts each one to the
// agent API's protocol endpoint (the URL in DAVERUZ_HTTP_URL) with the bearer token, and
// writes each answer as one line to standard output; the empty answer to a notification
// writes nothing. The token is DAVERUZ_TOKEN, or, with DAVERUZ_USE_KEYCHAIN set to "1", the
// keychain item in which the app keeps it. Whatever goes wrong is told on standard error, and
// to the client as a JSON-RPC error when the message it concerns awaits an answer.
#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <qt6keychain/keychain.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

// Where the app keeps the agent API token.
constexpr const char *kKeychainService = "ZodozadErire";
constexpr const char *kKeychainAccount = "agent-api-token";
// A keychain that does not answer in this time counts as unavailable, as in the app.
constexpr int kKeychainTimeLimitMs = 5000;

// JSON-RPC error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kInternalError = -32603;

void tell(const QString &text) {
    std::fputs(("daveruz-mcp: " + text + u'\n').toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
}

// One message per line: the line breaks a JSON text may hold between its tokens become
// blanks (inside strings they are escaped already).
void writeLine(QByteArray message) {
    message.replace('\r', ' ');
    message.replace('\n', ' ');
    message.append('\n');
    std::fwrite(message.constData(), 1, size_t(message.size()), stdout);
    std::fflush(stdout);
}

void writeError(const QJsonValue &id, int code, const QString &message) {
    QJsonObject error{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    QJsonObject response{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                         {QStringLiteral("id"), id},
                         {QStringLiteral("error"), error}};
    writeLine(QJsonDocument(response).toJson(QJsonDocument::Compact));
}

bool isLoopback(const QUrl &url) {
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// The text of an error answer of the agent API ({"error": ..., "message": ...}), if any.
QString answerErrorText(const QByteArray &body) {
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    QString text = object.value(QStringLiteral("error")).toString();
    const QString detail = object.value(QStringLiteral("message")).toString();
    if (!detail.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral(": ")) + detail;
    return text;
}

class Relay {
public:
    Relay(QUrl endpoint, QString token) : m_endpoint(std::move(endpoint)), m_token(std::move(token)) {
        if (isLoopback(m_endpoint))
            m_net.setProxy(QNetworkProxy::NoProxy); // a proxy of the environment never sees the token
    }

    void onLine(const QByteArray &raw) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            return;
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
        if (parseError.error != QJsonParseError::NoError) {
            tell(QStringLiteral("a message that is not JSON: ") + parseError.errorString());
            writeError(QJsonValue::Null, kParseError, QStringLiteral("Parse error: ") + parseError.errorString());
            return;
        }
        if (!document.isObject()) {
            tell(QStringLiteral("a message that is not one JSON object (batches are not supported)"));
            writeError(QJsonValue::Null, kInvalidRequest, QStringLiteral("Invalid Request: one JSON object per message"));
            return;
        }
        const QJsonObject message = document.object();
        const bool awaitsAnswer = message.contains(QStringLiteral("id"));
        const QJsonValue id = message.value(QStringLiteral("id"));

        QNetworkRequest request(m_endpoint);
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
        QNetworkReply *reply = m_net.post(request, line);
        ++m_pending;
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, awaitsAnswer, id] {
            reply->deleteLater();
            answer(*reply, awaitsAnswer, id);
            --m_pending;
            quitWhenDone();
        });
    }

    void onInputEnded() {
        m_inputEnded = true;
        quitWhenDone();
    }

private:
    void answer(QNetworkReply &reply, bool awaitsAnswer, const QJsonValue &id) {
        const QVariant statusAttribute = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const QByteArray body = reply.readAll();
        if (!statusAttribute.isValid()) {
            const QString why = QStringLiteral("cannot reach the notes app at ") + m_endpoint.toString() +
                                QStringLiteral(" (") + reply.errorString() +
                                QStringLiteral("); is it running, with the Agent API enabled?");
            tell(why);
            if (awaitsAnswer)
                writeError(id, kInternalError, why);
            return;
        }
        const int status = statusAttribute.toInt();
        if (status == 200 && !body.trimmed().isEmpty()) {
            writeLine(body);
            return;
        }
        if (status == 204 || (status == 200 && !awaitsAnswer))
            return;
        QString why = QStringLiteral("the notes app answered HTTP %1").arg(status);
        if (const QString text = answerErrorText(body); !text.isEmpty())
            why += QStringLiteral(": ") + text;
        if (status == 401)
            why += QStringLiteral(" (the token is not the one the app's Agent API uses)");
        tell(why);
        if (awaitsAnswer)
            writeError(id, kInternalError, why);
    }

    void quitWhenDone() {
        if (m_inputEnded && m_pending == 0)
            QCoreApplication::quit();
    }

    QUrl m_endpoint;
    QString m_token;
    QNetworkAccessManager m_net;
    int m_pending = 0;
    bool m_inputEnded = false;
};

// Reads the token from the keychain, then calls `done` with it, or with none and the reason.
void readKeychainToken(QObject *context, std::function<void(std::optional<QString>, QString)> done) {
    auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kKeychainService), context);
    job->setKey(QString::fromLatin1(kKeychainAccount));
    job->setAutoDelete(false);
    job->setInsecureFallback(false); // never a plain settings file
    auto *timer = new QTimer(context);
    timer->setSingleShot(true);
    // Whichever comes first, the answer or the time limit, settles it.
    auto settled = std::make_shared<bool>(false);
    QObject::connect(job, &QKeychain::Job::finished, context, [job, timer, settled, done] {
        job->deleteLater();
        timer->deleteLater();
        if (*settled)
            return;
        *settled = true;
        if (job->error() != QKeychain::NoError)
            return done(std::nullopt, QStringLiteral("the keychain could not be read: ") + job->errorString());
        const QString token = job->textData().trimmed();
        if (token.isEmpty())
            return done(std::nullopt, QStringLiteral("the keychain holds no Agent API token; open the app's "
                                                     "Agent API settings to make one"));
        done(token, QString());
    });
    QObject::connect(timer, &QTimer::timeout, context, [settled, done] {
        if (*settled)
            return;
        *settled = true;
        done(std::nullopt, QStringLiteral("the keychain did not answer within %1 s").arg(kKeychainTimeLimitMs / 1000));
    });
    timer->start(kKeychainTimeLimitMs);
    job->start();
}

// Lines of standard input, each handed to the event loop, then the end of the input.
void startReading(QObject *context, Relay *relay) {
    std::thread reader([context, relay] {
        std::string line;
        while (std::getline(std::cin, line)) {
            QByteArray bytes = QByteArray::fromStdString(line);
            QMetaObject::invokeMethod(context, [relay, bytes] { relay->onLine(bytes); }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(context, [relay] { relay->onInputEnded(); }, Qt::QueuedConnection);
    });
    // The process may end while the reader still waits for input.
    reader.detach();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("daveruz-mcp"));

    const QString url = qEnvironmentVariable("DAVERUZ_HTTP_URL").trimmed();
    const QUrl endpoint(url, QUrl::StrictMode);
    if (url.isEmpty() || !endpoint.isValid() ||
        (endpoint.scheme() != QLatin1String("http") && endpoint.scheme() != QLatin1String("https"))) {
        tell(url.isEmpty() ? QStringLiteral("DAVERUZ_HTTP_URL is not set; it names the Agent API's MCP endpoint, "
                                            "such as http://127.0.0.1:9721/api/v1/mcp")
                           : QStringLiteral("DAVERUZ_HTTP_URL is no http(s) URL: ") + url);
        return 2;
    }

    std::unique_ptr<Relay> relay;
    int exitCode = 0;
    auto begin = [&](std::optional<QString> token, const QString &why) {
        if (!token) {
            tell(why);
            exitCode = 1;
            QCoreApplication::exit(1);
            return;
        }
        relay = std::make_unique<Relay>(endpoint, *token);
        startReading(&app, relay.get());
    };
    const QString token = qEnvironmentVariable("DAVERUZ_TOKEN").trimmed();
    if (!token.isEmpty()) {
        begin(token, QString());
    } else if (qEnvironmentVariable("DAVERUZ_USE_KEYCHAIN") == QLatin1String("1")) {
        readKeychainToken(&app, begin);
    } else {
        tell(QStringLiteral("no token: set DAVERUZ_TOKEN to the Agent API token, or DAVERUZ_USE_KEYCHAIN=1 to read it "
                            "from the keychain"));
        return 1;
    }
    const int loopCode = exitCode ? exitCode : app.exec();
    std::fflush(stdout);
    return exitCode ? exitCode : loopCode;
}
