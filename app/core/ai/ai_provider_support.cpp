#include "core/ai/ai_provider_support.h"

#include "core/ai/ai_service.h"
#include "core/ai/ai_text_stream.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <stdexcept>

namespace zd::ai_detail {

QString decodeBody(const QByteArray &body, const QByteArray &contentType) {
    static const QRegularExpression charsetRe(QStringLiteral("charset\\s*=\\s*\"?([^\";\\s]+)"),
                                              QRegularExpression::CaseInsensitiveOption);
    const QString type = QString::fromLatin1(contentType);
    const auto m = charsetRe.match(type);
    if (m.hasMatch()) {
        QStringDecoder decoder(m.captured(1).toLatin1().constData());
        if (decoder.isValid())
            return decoder.decode(body);
        return QString::fromUtf8(body);
    }
    if (type.isEmpty() || type.startsWith(QLatin1String("application/json"), Qt::CaseInsensitive))
        return QString::fromUtf8(body);
    return QString::fromLatin1(body);
}

Json parseJson(const QByteArray &body, const QByteArray &contentType) {
    const QByteArray utf8 = decodeBody(body, contentType).toUtf8();
    return Json::parse(utf8.constBegin(), utf8.constEnd());
}

std::string utf8(const QString &s) { return s.toStdString(); }

Json parseView(QByteArrayView bytes) { return Json::parse(bytes.begin(), bytes.end()); }

QString qs(const Json &j) { return j.is_string() ? QString::fromStdString(j.get<std::string>()) : QString(); }

QString textAt(const Json &obj, const char *key) {
    if (!obj.is_object())
        return {};
    auto it = obj.find(key);
    return it == obj.end() ? QString() : qs(*it);
}

qint64 intAt(const Json &obj, const char *key, qint64 fallback) {
    if (!obj.is_object())
        return fallback;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number())
        return fallback;
    return it->get<qint64>();
}

void raiseForTransport(const AiHttpResponse &response, const QString &timeoutMessage) {
    if (response.timedOut)
        throw AiProviderException(timeoutMessage, std::nullopt, true);
    if (!response.networkError.isEmpty())
        throw AiProviderException(AiService::sanitizeError(response.networkError));
}

std::shared_ptr<AiTextStream> openLineStream(const std::shared_ptr<AiHttpClient> &client, LineStreamSpec spec) {
    auto shared = std::make_shared<LineStreamSpec>(std::move(spec));
    return AiTextStream::create([client, shared](const std::shared_ptr<AiTextStream> &out) {
        std::weak_ptr<AiTextStream> weak = out;
        auto reader = std::make_shared<AiLineReader>();
        auto status = std::make_shared<int>(0);
        auto errorBody = std::make_shared<QByteArray>();
        auto handle = std::make_shared<std::shared_ptr<AiHttpStreamHandle>>();
        auto failWith = [weak, handle](std::exception_ptr e) {
            if (auto o = weak.lock())
                o->fail(e);
            if (*handle)
                (*handle)->cancel();
        };
        auto lineFn = [weak, shared, failWith](QByteArrayView line) -> bool {
            auto o = weak.lock();
            if (!o || o->isClosed())
                return false;
            try {
                if (shared->onLine(line, *o) == LineStep::done) {
                    o->end();
                    return false;
                }
            } catch (...) {
                failWith(std::current_exception());
                return false;
            }
            return true;
        };
        AiHttpStreamHandlers h;
        h.onHead = [status, shared, failWith](int s, const QByteArray &) {
            *status = s;
            if (s != 200 && !shared->readErrorBody)
                failWith(shared->onStatus(s, QString()));
        };
        h.onData = [status, errorBody, reader, lineFn, failWith](const QByteArray &bytes) {
            if (*status != 200) {
                const qint64 room = kErrorBodyCap - errorBody->size();
                if (room > 0)
                    errorBody->append(bytes.left(room));
                return;
            }
            QString error;
            if (!reader->feed(bytes, lineFn, &error) && !error.isEmpty())
                failWith(std::make_exception_ptr(AiProviderException(error)));
        };
        h.onEnd = [weak, status, errorBody, reader, lineFn, shared, failWith](const AiHttpStreamEnd &end) {
            auto o = weak.lock();
            if (!o || o->isClosed())
                return;
            if (end.timedOut) {
                failWith(std::make_exception_ptr(AiProviderException(shared->timeoutMessage, std::nullopt, true)));
                return;
            }
            if (*status != 200 && *status != 0) {
                failWith(shared->onStatus(*status, decodeBody(*errorBody, QByteArray())));
                return;
            }
            if (!end.error.isEmpty()) {
                failWith(std::make_exception_ptr(AiProviderException(AiService::sanitizeError(end.error))));
                return;
            }
            QString error;
            if (!reader->finish(lineFn, &error) && !error.isEmpty()) {
                failWith(std::make_exception_ptr(AiProviderException(error)));
                return;
            }
            if (o->isClosed())
                return;
            if (shared->onBodyEnd)
                shared->onBodyEnd();
            o->end();
        };
        *handle = client->openStream(shared->request, std::move(h));
        out->setCancelHandler([handle] {
            if (*handle)
                (*handle)->cancel();
        });
    });
}

} // namespace zd::ai_detail
