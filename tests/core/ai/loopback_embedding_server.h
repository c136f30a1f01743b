/*
 * Stands in for an embedding service: it parses each HTTP request from a loopback socket, turns
 * the texts of its JSON "input" into word-count vectors and writes one reply before closing the
 * connection. Requests are logged before they are answered, so a test that has its reply can read
 * them back, and requests answered with a failure are logged too. The settings are public fields
 * read again for each request, so a test may change them between calls. Everything runs on Qt
 * signals, so the thread's event loop has to run while a client waits.
 */
#pragma once
// An embedding server on 127.0.0.1 that speaks the OpenAI "/embeddings" and the Ollama
// "/api/embed" shapes. Its vectors are deterministic: each word (lower-cased, letters only)
// is first mapped through a small synonym table ("feline" -> "cat"), then counted into one
// of `dims` buckets chosen by its hash, and the counts are normalised. Texts sharing words
// (or synonyms) point the same way; others are nearly orthogonal. It logs every request.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <optional>
#include <utility>
#include <memory>

namespace zd::test {

class LoopbackEmbeddingServer : public QObject {
public:
    struct Request {
        QByteArray path;
        QByteArray head;
        QByteArray body;
    };

    // Port 0 lets the system pick a free port, so several servers can run side by side; baseUrl()
    // reports the one chosen.
    explicit LoopbackEmbeddingServer(int dims = 256) : dims(dims) {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, so the queue is
            // emptied each time.
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                s->setParent(this);
                // A request can arrive in several reads. Each connection gathers its bytes in its
                // own buffer, which the readyRead handler keeps alive.
                auto buffer = std::make_shared<QByteArray>();
                QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    *buffer += s->readAll();
                    const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
                    if (headEnd < 0)
                        return;
                    // Stays 0 when there is no Content-Length line, so a request without a body is
                    // complete as soon as its head is.
                    qsizetype length = 0;
                    for (const QByteArray &line : buffer->left(headEnd).split('\n'))
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    // The 4 is the blank line's CR LF CR LF. With the head ending at 120 and a
                    // length of 30, nothing is answered until 154 bytes are there.
                    if (buffer->size() < headEnd + 4 + length)
                        return;
                    Request r;
                    r.head = buffer->left(headEnd);
                    r.body = buffer->mid(headEnd + 4, length);
                    // The request line splits at its spaces: "POST /v1/embeddings HTTP/1.1" gives
                    // the path "/v1/embeddings".
                    const QList<QByteArray> first = r.head.left(r.head.indexOf('\r')).split(' ');
                    r.path = first.size() > 1 ? first[1] : QByteArray();
                    buffer->clear();
                    requests.append(r);
                    answer(s, r);
                });
            }
        });
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    // The OpenAI-compatible providers take the base with its "/v1".
    QString openAiBaseUrl() const { return baseUrl() + QStringLiteral("/v1"); }

    // The vector of `text` as the server computes it.
    std::vector<double> vectorOf(const QString &text) const {
        std::vector<double> v(size_t(dims), 0.0);
        // Any character outside a to z ends a word, so digits and accented letters split the text.
        static const QRegularExpression word(QStringLiteral("[a-z]+"));
        auto it = word.globalMatch(text.toLower());
        while (it.hasNext()) {
            QString w = it.next().captured(0);
            // One lookup only: a synonym's target is not mapped again, and a word without an entry
            // stays as it is. The stop words are checked after this step.
            w = synonyms.value(w, w);
            if (stopWords().contains(w))
                continue;
            // A hand-written 32-bit hash, wrapping on overflow, gives the same bucket in every
            // run; Qt's own qHash is seeded per process by default. Two different words can still
            // share a bucket.
            quint32 h = 2166136261u;
            for (const QChar c : w)
                h = (h ^ c.unicode()) * 16777619u;
            v[h % quint32(dims)] += 1.0;
        }
        double n = 0;
        for (double x : v)
            n += x * x;
        n = std::sqrt(n);
        // A text with no counted word keeps its all-zero vector; dividing by 0 would fill it with
        // NaN.
        if (n > 0)
            for (double &x : v)
                x /= n;
        return v;
    }

    // Every text the server was asked to embed, in order.
    QStringList embeddedTexts() const {
        QStringList out;
        for (const Request &r : requests) {
            // With exceptions off, a body that is not JSON gives a discarded value, which
            // is_object() rejects. The contains() check is needed because [] on a const object
            // must not be given an absent key.
            const auto j = nlohmann::json::parse(r.body.toStdString(), nullptr, false);
            if (j.is_object() && j.contains("input"))
                for (const auto &t : j["input"])
                    out << QString::fromStdString(t.get<std::string>());
        }
        return out;
    }
    // One string of all logged bodies, for checking that some text was or was not sent.
    QByteArray allBodies() const {
        QByteArray out;
        for (const Request &r : requests)
            out += r.body + '\n';
        return out;
    }

    // The length of each vector. It must be above 0, because vectorOf() takes the hash modulo this
    // value.
    int dims;
    QString modelReported = QStringLiteral("word-vectors");
    // Keys must be lower-case letters only, as the lookup happens after the text has been
    // lower-cased and split.
    QHash<QString, QString> synonyms = {{QStringLiteral("feline"), QStringLiteral("cat")},
                                        {QStringLiteral("kitten"), QStringLiteral("cat")},
                                        {QStringLiteral("cats"), QStringLiteral("cat")},
                                        {QStringLiteral("canine"), QStringLiteral("dog")},
                                        {QStringLiteral("dogs"), QStringLiteral("dog")},
                                        {QStringLiteral("automobile"), QStringLiteral("car")}};
    // Answer every request with this status (e.g. 500) when set.
    int failStatus = 0;
    // The answer to a request of another path (a chat completion), when set: its content type
    // and body; none: 404.
    std::function<std::optional<std::pair<QByteArray, QByteArray>>(const Request &)> otherPaths;
    QList<Request> requests;

private:
    static const QSet<QString> &stopWords() {
        static const QSet<QString> words = {QStringLiteral("the"), QStringLiteral("a"), QStringLiteral("about"),
                                            QStringLiteral("and"), QStringLiteral("of"), QStringLiteral("on"),
                                            QStringLiteral("in"), QStringLiteral("my"), QStringLiteral("note")};
        return words;
    }

    // failStatus wins over every path, then come the two embedding routes, then otherPaths. Paths
    // are compared by their ending, so a base such as "/v1" in front makes no difference.
    void answer(QTcpSocket *s, const Request &r) {
        nlohmann::json out;
        int status = failStatus ? failStatus : 200;
        const auto j = nlohmann::json::parse(r.body.toStdString(), nullptr, false);
        nlohmann::json vectors = nlohmann::json::array();
        // Iterating a plain JSON string yields the string itself once, so "input" may be one text
        // or an array. An element that is not a string makes get() throw.
        if (j.is_object() && j.contains("input"))
            for (const auto &t : j["input"])
                vectors.push_back(vectorOf(QString::fromStdString(t.get<std::string>())));
        if (status != 200) {
            out = {{"error", {{"message", "scripted failure"}}}};
        } else if (r.path.endsWith("/api/embed")) {
            out = {{"model", modelReported.toStdString()}, {"embeddings", vectors}};
        } else if (r.path.endsWith("/embeddings")) {
            // This shape wraps each vector in an object with its index, while the one above sends
            // bare arrays; both keep the order of the inputs.
            nlohmann::json data = nlohmann::json::array();
            for (size_t i = 0; i < vectors.size(); ++i)
                data.push_back({{"object", "embedding"}, {"index", i}, {"embedding", vectors[i]}});
            out = {{"model", modelReported.toStdString()}, {"data", data}};
        } else if (otherPaths) {
            if (const std::optional<std::pair<QByteArray, QByteArray>> other = otherPaths(r)) {
                // The scripted reply has its own content type, so it is written here and skips the
                // JSON reply below.
                s->write("HTTP/1.1 200 OK\r\nContent-Type: " + other->first + "\r\nContent-Length: " +
                         QByteArray::number(other->second.size()) + "\r\nConnection: close\r\n\r\n" + other->second);
                s->flush();
                s->disconnectFromHost();
                return;
            }
            status = 404;
            out = {{"error", "no such route"}};
        } else {
            status = 404;
            out = {{"error", "no such route"}};
        }
        const QByteArray body = QByteArray::fromStdString(out.dump());
        s->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
                 QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        s->flush();
        // disconnectFromHost() closes only after the pending bytes are written, so the reply is
        // not cut short.
        s->disconnectFromHost();
    }

    QTcpServer m_server;
};

} // namespace zd::test
