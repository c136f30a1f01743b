/*
 * Builds the one-paragraph document the note tests save and reads stored files back, with block id
 * b1 as the shared key; textOf() looks under "doc", so it takes the stored file, not the bare
 * document blocks() returns.
 */
#include "note_service_test_support.h"

#include <nlohmann/json.hpp>

namespace zd::test {

SharedJson NoteServiceFixture::blocks(const QString &text) {
    Json doc = Json::object();
    doc["root"] = Json::array({"b1"});
    Json b = Json::object();
    b["id"] = "b1";
    b["type"] = "paragraph";
    b["content"] = Json::object({{"text", toStd(text)}, {"spans", Json::array()}});
    b["attrs"] = Json::object();
    doc["blocks"] = Json::object({{"b1", b}});
    return SharedJson(doc);
}

Json NoteServiceFixture::onDisk(const QString &id) {
    QFile f(store->pathOf(id));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return Json::parse(f.readAll().toStdString());
}

QString NoteServiceFixture::textOf(const Json &doc) {
    return fromStd(doc["doc"]["blocks"]["b1"]["content"]["text"].get<std::string>());
}

} // namespace zd::test
