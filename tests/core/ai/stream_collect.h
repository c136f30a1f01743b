/*
 * Gathers a stream's pieces into a record that the callbacks share, so it stays valid even if the
 * caller drops it.
 */
#pragma once
// Listens to an AI text stream and keeps what it delivered.
#include "core/ai/ai_text_stream.h"
#include "utils/errors.h"

#include <memory>

namespace zd::test {

// done marks the end however it came; error stays null unless the end callback passed one.
struct Collected {
    QString text;
    bool done = false;
    std::exception_ptr error;
};

inline std::shared_ptr<Collected> collect(const std::shared_ptr<AiTextStream> &stream) {
    auto c = std::make_shared<Collected>();
    stream->listen([c](const QString &p) { c->text += p; },
                   [c](std::exception_ptr e) {
                       c->error = e;
                       c->done = true;
                   });
    return c;
}

inline QString errorText(const std::exception_ptr &e) { return e ? errorMessage(e) : QString(); }

} // namespace zd::test
