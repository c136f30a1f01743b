#pragma once
// A handwriting recogniser for tests: it says it can read, and answers each "recognize" as the
// test scripts it, after a delay the test may choose.
#include "core/ink_text/ink_text_bridge.h"
#include "core/platform/host_channels.h"

#include <QCoroTimer>
#include <QVariantList>
#include <QVariantMap>

#include <chrono>
#include <functional>

namespace zd::test {

// A recogniser that answers each "recognize" as the test scripts it.
struct ScriptedHost {
    std::function<channel::Reply(int call, const QVariantMap &arguments)> answer;
    std::function<std::chrono::milliseconds(int call)> delay = [](int) { return std::chrono::milliseconds(0); };
    bool needsModel = false;
    int calls = 0;

    InkTextChannel channel() {
        return [this](QString method, QVariantMap arguments) -> QCoro::Task<channel::Reply> {
            if (method == QLatin1String("capability")) {
                QVariantMap cap{{"available", true}, {"recognizerVersion", "scripted-1"}};
                if (needsModel)
                    cap.insert("needsModel", true);
                co_return channel::Reply::success(cap);
            }
            if (method != QLatin1String("recognize"))
                co_return channel::Reply::notImplemented();
            const int call = calls++;
            if (const std::chrono::milliseconds wait = delay(call); wait.count() > 0)
                co_await QCoro::sleepFor(wait);
            co_return answer(call, arguments);
        };
    }
    // Every line reads as `text`.
    static channel::Reply reading(const QVariantMap &arguments, const QString &text) {
        QVariantList texts;
        QVariantList scores;
        for (int i = 0; i < arguments.value("lines").toList().size(); ++i) {
            texts << text;
            scores << 0.9;
        }
        return channel::Reply::success(QVariantMap{{"texts", texts}, {"scores", scores}, {"recognizerVersion", "scripted-1"}});
    }
};


} // namespace zd::test
