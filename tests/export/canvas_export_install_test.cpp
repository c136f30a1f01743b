/*
 * Runs a whole Markdown export of one note held in memory and checks that its two results agree:
 * the text links to a picture, and the note's resources hold that picture as PNG data.
 */
#include "views/export/canvas_export_install.h"
#include "export/export_service.h"

#include "support/qcoro_wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;

// A canvas block of a note exported to Markdown becomes a picture the text links to.
TEST(CanvasExportInstall, CanvasBlocksOfAnExportBecomePictures) {
    const Json canvas = Json::parse(R"({"nodes":[{"id":"a","type":"text","text":"Hello","x":0,"y":0,"width":240,"height":120}],
                                        "edges":[]})");
    const Json stored = {{"doc", {{"root", {"c1"}}, {"blocks", {{"c1", {{"type", "canvas"}, {"content", {{"canvas_data", canvas}}}}}}}}}};
    ExportContext::Inputs in;
    in.noteIds = {"n1"};
    in.format = ExportFormat::markdownFolder;
    in.options.markdown.imageStrategy = ImageStrategy::copy;
    in.options.markdown.includeFrontmatter = false;
    in.loadDraftJson = [stored](QString) -> QCoro::Task<std::optional<SharedJson>> { co_return SharedJson(stored); };
    ExportContext context(std::move(in));

    ExportService service;
    // Has to come before run(), as it adds the step that turns canvas blocks into pictures.
    installCanvasPreRender(service);
    // The result arrives only through the completed event, so the listener shares this holder; it
    // stays empty if the export ends without that event.
    auto result = std::make_shared<std::optional<ExportResult>>();
    ExportProgressListener listener = [result](const ExportProgress &e) {
        if (const auto *c = std::get_if<ExportProgressCompleted>(&e))
            *result = c->result;
        return true;
    };
    test::wait(service.run(std::move(context), listener), std::chrono::seconds(60));
    ASSERT_TRUE(*result);
    ASSERT_EQ((*result)->artifacts.size(), 1);
    // The name joins note and block id, here n1 and c1. With frontmatter off, the link is the
    // entire text.
    EXPECT_EQ((*result)->artifacts[0].text->toStdString(), "![](assets/canvas_n1_c1.png)\n");
    const ResolvedResource *png = (*result)->resources["n1"].find("canvas_n1_c1");
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->bytes.startsWith("\x89PNG"));
}
