#include "core/ai/ai_template_service.h"

#include "streamed_job_fixture.h"

#include <QSet>

using namespace zd;
using zd::test::ScriptedReply;

namespace {

const QString kClosingStart = QStringLiteral("IMPORTANT: When the user provides their existing note content as context");

TEST(AiTemplates, TheListHoldsTheTwentySevenTemplatesInOrder) {
    const auto &list = AiTemplateService::templates();
    ASSERT_EQ(list.size(), 27);
    EXPECT_EQ(list.first().id, "meeting_notes");
    EXPECT_EQ(list[13].id, "project_plan");
    EXPECT_EQ(list.last().id, "grant_proposal");
    QSet<QString> ids;
    const QSet<QString> categories = {"work", "study", "research", "management", "dev", "life", "writing"};
    for (const AiTemplate &t : list) {
        ids.insert(t.id);
        EXPECT_TRUE(categories.contains(t.category)) << t.id.toStdString();
        EXPECT_FALSE(t.name.isEmpty() || t.nameZh.isEmpty() || t.description.isEmpty() || t.descriptionZh.isEmpty() ||
                     t.hint.isEmpty() || t.hintZh.isEmpty() || t.emoji.isEmpty())
            << t.id.toStdString();
        EXPECT_NE(t.icon, 0u);
        EXPECT_TRUE(t.systemPrompt.contains("\nRules: ")) << t.id.toStdString();
        EXPECT_TRUE(t.systemPrompt.endsWith("Respond in the same language as the user's note content.")) << t.id.toStdString();
        EXPECT_EQ(t.systemPrompt.count(kClosingStart), 1) << t.id.toStdString();
    }
    EXPECT_EQ(ids.size(), 27);
}

struct SkeletonCase {
    const char *id;
    const char *opening;
    const char *title;
    QStringList headings;
    const char *rules;
};

void PrintTo(const SkeletonCase &c, std::ostream *os) { *os << c.id; }

class TemplateSkeletons : public ::testing::TestWithParam<SkeletonCase> {};

TEST_P(TemplateSkeletons, ThePromptIsOpeningTitleSectionsInOrderAndRules) {
    const SkeletonCase &c = GetParam();
    const AiTemplate *t = AiTemplateService::getTemplate(c.id);
    ASSERT_NE(t, nullptr);
    const QString p = t->systemPrompt;
    EXPECT_TRUE(p.startsWith(QString::fromUtf8(c.opening) + "\n\n# " + QString::fromUtf8(c.title) + "\n")) << p.toStdString();
    qsizetype at = 0;
    for (const QString &h : c.headings) {
        const qsizetype found = p.indexOf("\n## " + h + "\n", at);
        ASSERT_GE(found, at) << h.toStdString();
        at = found + 1;
    }
    EXPECT_EQ(p.count("\n## "), c.headings.size());
    EXPECT_GT(p.indexOf("\nRules: " + QString::fromUtf8(c.rules) + "\n\n" + kClosingStart), at);
}

INSTANTIATE_TEST_SUITE_P(
    Some, TemplateSkeletons,
    ::testing::Values(
        SkeletonCase{"meeting_notes",
                     "You are a meeting notes template generator. Create a structured meeting notes document in Markdown "
                     "format. Include these sections:",
                     "Meeting: [Title]", {"Agenda", "Discussion", "Action Items", "Notes"},
                     "Generate realistic content. Use Markdown. Keep professional. Output ONLY the Markdown document."},
        SkeletonCase{"weekly_report", "Create a professional weekly report in Markdown.", "Weekly Report — [Date Range]",
                     {"This Week's Accomplishments", "In Progress", "Issues & Blockers", "Next Week Plan", "Metrics / KPIs"},
                     "Be concise and data-driven. Output ONLY Markdown."},
        SkeletonCase{"bug_report", "Create a bug report in Markdown.", "Bug: [Short description]",
                     {"Environment", "Steps to Reproduce", "Expected Behavior", "Actual Behavior", "Screenshots/Logs",
                      "Severity", "Workaround"},
                     "Reproducible detail. Output ONLY Markdown."},
        SkeletonCase{"pros_cons", "Create a pros and cons analysis in Markdown.", "Pros & Cons: [Topic]",
                     {"Context", "Pros ✅", "Cons ❌", "Verdict"}, "Balanced, specific. Output ONLY Markdown."},
        SkeletonCase{"research_report", "Create a structured research report in Markdown.", "[Research Topic]",
                     {"Abstract", "Background", "Methodology", "Findings", "Analysis", "Conclusion", "References"},
                     "Academic tone. Provide prompts in brackets. Output ONLY Markdown."}),
    [](const auto &info) { return std::string(info.param.id); });

TEST(AiTemplates, TheEmailDraftHasNoHeadings) {
    const AiTemplate *t = AiTemplateService::getTemplate("email_draft");
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->systemPrompt.contains("\n#"));
    EXPECT_TRUE(t->systemPrompt.contains("**To**: [Recipient]\n**Subject**: [Subject line]\n\n---\n\n[Greeting],\n\n[Body "
                                         "paragraphs]\n\n[Closing],\n\n[Your name]\n"));
}

TEST(AiTemplates, CategoriesAndLookUp) {
    const AiTemplate *bug = AiTemplateService::getTemplate("bug_report");
    ASSERT_NE(bug, nullptr);
    EXPECT_EQ(bug->category, "dev");
    EXPECT_EQ(AiTemplate::categoryLabel(bug->category, false), "Tech");
    EXPECT_EQ(AiTemplate::categoryLabel(bug->category, true), "技术");
    EXPECT_EQ(AiTemplate::categoryLabel("all", true), "全部");
    EXPECT_EQ(AiTemplate::categoryLabel("management", false), "Management");
    EXPECT_EQ(AiTemplate::categoryLabel("unheard", true), "unheard");
    EXPECT_EQ(AiTemplateService::getTemplate("no_such"), nullptr);
    EXPECT_EQ(AiTemplateService::getTemplate("grant_proposal")->icon, 0xE227u);
    EXPECT_EQ(AiTemplateService::getTemplate("daily_journal")->nameZh, "日记/日志");
}

class TemplateServiceTest : public test::StreamedJobTest {
protected:
    AiTemplateService templates{&service, &scheduler};
};

TEST_F(TemplateServiceTest, GenerationIsRefusedInOrderBeforeAnyJob) {
    auto messageOf = [&](const QString &id, const QString &description) {
        try {
            templates.generate(false, id, description);
        } catch (const AiProviderException &e) {
            return e.message();
        }
        return QStringLiteral("no error");
    };
    EXPECT_EQ(messageOf("nope", "  "), "AI provider is not configured");
    configure();
    EXPECT_EQ(messageOf("nope", "  "), "Unknown template: nope");
    EXPECT_EQ(messageOf("weekly_report", " \n "), "Description cannot be empty");
    EXPECT_TRUE(scheduler.stats().empty());
    EXPECT_TRUE(server.bodies.isEmpty());
}

TEST_F(TemplateServiceTest, TheDocumentStreamsUnderTheTemplatesJobName) {
    configure();
    server.replies = {test::sseReply({"# Weekly", " Report"})};
    auto handle = templates.generate(true, "weekly_report", "  shipped the importer  ");
    auto log = test::record(handle.stream);
    ASSERT_TRUE(test::waitUntil([&] { return log->closes == 1; }));
    EXPECT_EQ(log->text(), "# Weekly Report");
    const auto b = body();
    EXPECT_EQ(systemOf(b), AiTemplateService::getTemplate("weekly_report")->systemPrompt +
                               "\n\nIMPORTANT: Generate all content in Chinese (中文).");
    EXPECT_TRUE(systemOf(b).endsWith("user's note content.\n\nIMPORTANT: Generate all content in Chinese (中文)."));
    EXPECT_EQ(userOf(b), "shipped the importer");
    EXPECT_DOUBLE_EQ(b["temperature"].get<double>(), 0.7);
    EXPECT_EQ(b["max_tokens"].get<int>(), 3000);
    ASSERT_TRUE(test::waitUntil([&] { return idle(); }));
    EXPECT_EQ(scheduler.stats().back().name, "template_weekly_report");
    EXPECT_EQ(service.recentUsage().back().usageLabel, "template_weekly_report");
    EXPECT_TRUE(AiTemplateService::systemPromptFor(*AiTemplateService::getTemplate("brainstorm"), false)
                    .endsWith("\n\nIMPORTANT: Generate all content in English."));
}

TEST_F(TemplateServiceTest, TwoGenerationsBothRunAndACancelLeavesItsStreamOpen) {
    auto silent = configureSilent();
    auto first = templates.generate(false, "brainstorm", "names for a cat");
    auto second = templates.generate(false, "brainstorm", "names for a dog");
    auto firstLog = test::record(first.stream);
    auto secondLog = test::record(second.stream);
    ASSERT_TRUE(test::waitUntil([&] { return silent->streams.size() == 2; }));
    EXPECT_EQ(scheduler.runningIds().size(), 2);
    EXPECT_FALSE(silent->streams[0]->cancelled);
    scheduler.cancel(first.jobId);
    ASSERT_TRUE(test::waitUntil([&] { return silent->streams[0]->cancelled; }));
    EXPECT_FALSE(silent->streams[1]->cancelled);
    EXPECT_EQ(firstLog->closes, 0);
    EXPECT_TRUE(firstLog->errors.isEmpty());
    EXPECT_EQ(silent->streams[1]->request.prompt, "names for a dog");
}

TEST_F(TemplateServiceTest, AProviderFailureIsOneSanitisedErrorThenTheEnd) {
    configure();
    server.replies = {test::jsonError(500, "upstream broke for key sk-test-0123456789abcdefghij")};
    auto log = test::record(templates.generate(false, "tech_doc", "the sync engine").stream);
    ASSERT_TRUE(test::waitUntil([&] { return log->closes == 1; }));
    ASSERT_EQ(log->errors.size(), 1);
    EXPECT_FALSE(log->errorText().contains("0123456789abcdefghij")) << log->errorText().toStdString();
    ASSERT_TRUE(test::waitUntil([&] { return idle(); }));
    EXPECT_EQ(server.bodies.size(), 1);
}

} // namespace
