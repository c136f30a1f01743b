#pragma once
// A link and search index service loaded from an index record the test builds; it reads no
// notes and stores nothing.
#include "core/derived/derived_service.h"
#include "support/qcoro_wait.h"

#include <memory>

namespace zd::test {

inline std::unique_ptr<DerivedService> loadedDerivedService(const DerivedIndex &record) {
    auto service = std::make_unique<DerivedService>();
    DerivedServiceCallbacks cb;
    const QByteArray text = record.toJsonText();
    cb.loadBlob = [text](QString) -> QCoro::Task<std::optional<QByteArray>> { co_return text; };
    cb.noteIdsProvider = []() -> QCoro::Task<QStringList> { co_return QStringList(); };
    cb.noteLoader = [](QString) -> QCoro::Task<std::optional<Json>> { co_return std::nullopt; };
    cb.saveBlob = [](QString, QByteArray) -> QCoro::Task<void> { co_return; };
    cb.extraTextProvider = [](QString, std::shared_ptr<const Json>) -> QCoro::Task<std::optional<QString>> {
        co_return std::nullopt;
    };
    wait(service->init(std::move(cb)));
    return service;
}

} // namespace zd::test
