/*
 * Turns a chosen template and a user's description into a Markdown document streamed from the
 * language model. The catalogue is built once, on the first call to templates(), and its system
 * prompts are assembled from heading skeletons with a shared closing paragraph. generate() checks
 * its input, builds the request, queues a job and returns the job's ID together with the output
 * stream. When the job runs, runTemplateJob pumps the provider's stream into that output and ends
 * it. Bad input is therefore raised straight from generate(), while a provider failure during the
 * run arrives through the stream.
 */
#include "core/ai/ai_template_service.h"

#include "core/ai/ai_job_scheduler.h"
#include "core/ai/ai_service.h"
#include "core/ai/ai_streamed_job.h"
#include "core/ai/ai_text_stream.h"

#include <QStringList>

#include <utility>

namespace zd {

namespace {

// Both prompt() and emailPrompt() append this last. It speaks of the template structure "above",
// so it has to stay behind the skeleton. A new prompt builder must append it as well, or its
// template would lack the instruction to keep the facts of the user's note.
const QString kClosing = QStringLiteral(
    "IMPORTANT: When the user provides their existing note content as context, you MUST reorganize that content into "
    "the template structure above. Preserve ALL key information, names, dates, numbers, and facts from the original "
    "note. Do not invent information that is not in the original note. Respond in the same language as the user's note "
    "content.");

// One second-level heading and the text beneath it. It holds bare pointers, so the strings must
// outlive the prompt() call, as the literals passed here do.
struct Section {
    const char *heading;
    const char *body;
};

// Opening sentence, skeleton, rules line, closing paragraph.
QString prompt(const char *opening, const char *title, const QStringList &meta, std::initializer_list<Section> sections,
               const char *rules) {
    // The items are joined with newlines at the end, so an empty QString between two items puts a
    // blank line between two blocks of the prompt.
    QStringList parts;
    // The literals are decoded as UTF-8 because titles, headings and bodies contain long dashes
    // and symbols that a Latin-1 conversion would garble.
    parts << QString::fromUtf8(opening) << QString();
    parts << QStringLiteral("# ") + QString::fromUtf8(title) << QString();
    // The meta lines follow one another directly; a single blank line closes the whole block.
    for (const QString &m : meta)
        parts << m;
    // Without this test an empty list, as the daily journal passes, would leave two blank lines
    // between the title and the first section.
    if (!meta.isEmpty())
        parts << QString();
    // A body goes in as it stands, including its own line breaks, so one list item can span
    // several lines. The section Strengths of the interview notes gives its heading, one bullet
    // line and a blank line.
    for (const Section &s : sections)
        parts << QStringLiteral("## ") + QString::fromUtf8(s.heading) << QString::fromUtf8(s.body) << QString();
    // Callers pass the rules without the "Rules: " label, which is added here. emailPrompt()
    // writes the label itself.
    parts << QStringLiteral("Rules: ") + QString::fromUtf8(rules) << QString() << kClosing;
    return parts.join(u'\n');
}

// Builds one line with a bold label and a bracketed placeholder: meta("Owner", "Name") gives Owner
// in bold, a colon and [Name]. Inside prompt() the same name means the list parameter, not this
// function.
QString meta(const char *label, const char *placeholder) {
    return QStringLiteral("**") + QString::fromUtf8(label) + QStringLiteral("**: [") + QString::fromUtf8(placeholder) +
           u']';
}

// The email skeleton does not fit prompt(): it has no title or section headings, and its To and
// Subject lines stand above a horizontal rule. It still ends with a rules line and kClosing, so a
// change to that ending in prompt() has to be repeated here.
QString emailPrompt() {
    QStringList parts;
    parts << QStringLiteral("Create a professional email draft in Markdown.") << QString()
          << QStringLiteral("**To**: [Recipient]") << QStringLiteral("**Subject**: [Subject line]") << QString()
          << QStringLiteral("---") << QString() << QStringLiteral("[Greeting],") << QString()
          << QStringLiteral("[Body paragraphs]") << QString() << QStringLiteral("[Closing],") << QString()
          << QStringLiteral("[Your name]") << QString()
          << QStringLiteral("Rules: Professional tone. Clear and concise. Output ONLY the email in Markdown.") << QString()
          << kClosing;
    return parts.join(u'\n');
}

// Fills an AiTemplate from literals. The Chinese description comes after both hints and not beside
// the English one. Nearly all parameters are plain character pointers, so two swapped arguments
// still compile and show up just as wrong text in the catalogue.
AiTemplate make(const char *id, const char *name, const char *nameZh, const char *category, const char *emoji,
                char32_t icon, const char *description, const char *hint, const char *hintZh, const char *descriptionZh,
                QString systemPrompt) {
    AiTemplate t;
    t.id = QString::fromUtf8(id);
    t.name = QString::fromUtf8(name);
    t.nameZh = QString::fromUtf8(nameZh);
    t.description = QString::fromUtf8(description);
    t.descriptionZh = QString::fromUtf8(descriptionZh);
    t.icon = icon;
    // The prompt is taken by value and moved, which avoids copying the longest string of the
    // entry.
    t.systemPrompt = std::move(systemPrompt);
    t.hint = QString::fromUtf8(hint);
    t.hintZh = QString::fromUtf8(hintZh);
    t.category = QString::fromUtf8(category);
    t.emoji = QString::fromUtf8(emoji);
    return t;
}

// Builds the catalogue in the order in which templates() presents it. getTemplate() returns the
// first match, so a repeated id would hide the later entry. The id also becomes part of the job
// name in generate(). To add a template, append a make() call with an id of its own and a category
// that categoryLabel() knows; with another category the raw key would be shown as the label.
QList<AiTemplate> buildTemplates() {
    QList<AiTemplate> list;
    // This entry shows the full pattern: an opening sentence, the title, four meta lines from Date
    // to Facilitator, four sections from Agenda to Notes, and the rules. Its opening ends with
    // "Include these sections:", so the skeleton has to follow it directly. The topics in
    // Discussion are third-level headings, which places them under the section's own second-level
    // heading.
    list << make("meeting_notes", "Meeting Notes", "会议纪要", "work", "📋", 0xF233,
                 "Structured meeting notes with agenda, attendees, and action items",
                 "What is this meeting about? Who is attending?", "这个会议关于什么？有哪些参会人？",
                 "包含议程、参会人和行动项的结构化会议纪要",
                 prompt("You are a meeting notes template generator. Create a structured meeting notes document in "
                        "Markdown format. Include these sections:",
                        "Meeting: [Title]",
                        {meta("Date", "Date"), meta("Time", "Time"), meta("Attendees", "Names"),
                         meta("Facilitator", "Name")},
                        {{"Agenda", "1. [Topic 1]\n2. [Topic 2]\n3. [Topic 3]"},
                         {"Discussion", "### [Topic 1]\n- [Key point]\n- [Decision made]\n\n### [Topic 2]\n- [Key point]"},
                         {"Action Items", "- [ ] [Task] — [Owner] — [Due date]\n- [ ] [Task] — [Owner] — [Due date]"},
                         {"Notes", "[Additional notes, follow-ups, next meeting date]"}},
                        "Generate realistic content. Use Markdown. Keep professional. Output ONLY the Markdown document."));
    // The Metrics body is a Markdown table made of a header row, a separator row and one empty row
    // to fill. Under the usual table rules the separator needs as many cells as the header, here
    // four, or the lines are shown as ordinary text.
    list << make("weekly_report", "Weekly Report", "周报", "work", "📊", 0xE916,
                 "Weekly work summary with progress, issues, and next week plan", "What did you work on this week?",
                 "本周做了什么工作？", "包含本周进展、问题和下周计划的工作周报",
                 prompt("Create a professional weekly report in Markdown.", "Weekly Report — [Date Range]",
                        {meta("Name", "Your name"), meta("Team", "Team")},
                        {{"This Week's Accomplishments", "- [Accomplishment with measurable result]\n- [Accomplishment]"},
                         {"In Progress", "- [Task] — [Progress %] — [Expected completion]"},
                         {"Issues & Blockers", "- [Issue] — [Impact] — [Help needed]"},
                         {"Next Week Plan", "- [ ] [Planned task]\n- [ ] [Planned task]"},
                         {"Metrics / KPIs", "| Metric | Target | Actual | Trend |\n|---|---|---|---|\n| | | | |"}},
                        "Be concise and data-driven. Output ONLY Markdown."));
    // The one entry whose prompt comes from emailPrompt(), so edits to prompt() do not reach it.
    list << make("email_draft", "Email Draft", "邮件草稿", "work", "✉️", 0xE159,
                 "Professional email structure with tone options", "Who are you writing to and about what?",
                 "你要给谁写邮件？关于什么内容？", "专业邮件结构，支持不同语气风格", emailPrompt());
    // Three of the five sections are tables, with four, three and four columns. A column added to
    // a header needs one more cell in the separator and in the empty row as well.
    list << make("work_handover", "Work Handover", "工作交接", "work", "🔄", 0xE8D4,
                 "Comprehensive handover document for role transition", "What role/project are you handing over?",
                 "你要交接什么岗位/项目？", "工作交接文档，涵盖职责、项目状态和关键联系人",
                 prompt("Create a work handover document in Markdown.", "Work Handover: [Role/Project]",
                        {meta("From", "Name"), meta("To", "Name"), meta("Handover Date", "Date")},
                        {{"Role Overview", "[Responsibilities and scope of the role]"},
                         {"Current Projects", "| Project | Status | Next Step | Deadline |\n|---|---|---|---|\n| | | | |"},
                         {"Recurring Tasks", "| Task | Frequency | How-to / Location |\n|---|---|---|\n| | | |"},
                         {"Key Contacts", "| Name | Role | Contact | Notes |\n|---|---|---|---|\n| | | | |"},
                         {"Important Notes", "- [Access, passwords location, pending decisions, known risks]"}},
                        "Be thorough. Output ONLY Markdown."));
    list << make("interview_notes", "Interview Notes", "面试记录", "work", "🎯", 0xF106,
                 "Structured interview evaluation with scoring rubric", "What position? Who is the candidate?",
                 "面试什么职位？候选人是谁？", "结构化面试评估，包含评分标准",
                 prompt("Create structured interview notes in Markdown.", "Interview: [Candidate Name]",
                        {meta("Position", "Role"), meta("Date", "Date"), meta("Interviewer", "Name")},
                        {{"Technical Assessment", "| Skill | Score (1-5) | Notes |\n|---|---|---|\n| | | |"},
                         {"Behavioral Questions", "- **[Question]**: [Candidate's answer and observations]"},
                         {"Strengths", "- [Strength]"},
                         {"Concerns", "- [Concern]"},
                         {"Overall Recommendation", "[Hire / No hire / Next round] — [Reasoning]"}},
                        "Objective evaluation. Output ONLY Markdown."));
    // The title consists of placeholders alone, so course and topic have to come from the user's
    // description, which is what the hint asks for. Questions and Summary are separate sections
    // because the Cornell layout sets them apart from the notes themselves.
    list << make("lecture_notes", "Lecture Notes", "课堂笔记", "study", "🎓", 0xE80C,
                 "Organized lecture notes with Cornell method structure", "What course/lecture is this for?",
                 "这是什么课程/讲座？", "使用康奈尔笔记法的结构化课堂笔记",
                 prompt("Create structured lecture notes using a Cornell-style format in Markdown.",
                        "[Course]: [Lecture Topic]", {meta("Date", "Date"), meta("Instructor", "Name")},
                        {{"Key Concepts", "- **[Concept]**: [Definition]"},
                         {"Detailed Notes", "### [Subtopic]\n- [Note]\n- [Example]"},
                         {"Questions", "- [Question to review or ask]"},
                         {"Summary", "[A few sentences summarizing the lecture in your own words]"}},
                        "Clear, scannable structure. Output ONLY Markdown."));
    // A dash followed by brackets with a space between them is an open task-list item in Markdown.
    // Without that space the box is not recognised.
    list << make("study_plan", "Study Plan", "学习计划", "study", "📅", 0xEBCC,
                 "Structured study schedule with goals and milestones", "What are you studying? What's the deadline?",
                 "你在学什么？截止日期是什么时候？", "包含目标和里程碑的结构化学习计划",
                 prompt("Create a study plan in Markdown.", "Study Plan: [Subject/Exam]",
                        {meta("Goal", "Target outcome"), meta("Deadline", "Date"), meta("Hours per week", "Hours")},
                        {{"Week-by-Week Schedule", "| Week | Topics | Activities | Milestone |\n|---|---|---|---|\n| | | | |"},
                         {"Key Topics Checklist", "- [ ] [Topic]\n- [ ] [Topic]"},
                         {"Resources", "- [Book, course or link]"},
                         {"Progress Tracker", "| Date | Completed | Notes |\n|---|---|---|\n| | | |"}},
                        "Actionable and realistic. Output ONLY Markdown."));
    // The quote in Chapter Notes starts its own line with a greater-than sign; the line break
    // before it is what lets Markdown read it as a block quote.
    list << make("reading_notes", "Reading Notes", "读书笔记", "study", "📖", 0xEA19,
                 "Structured notes for books or articles", "What book or article are you reading?",
                 "你在读什么书或文章？", "书籍或文章的结构化笔记",
                 prompt("Create structured reading notes in Markdown.", "[Book/Article Title]",
                        {meta("Author", "Author"), meta("Date Read", "Date")},
                        {{"Key Takeaways", "- [Takeaway]"},
                         {"Chapter Notes", "### [Chapter]\n- [Note]\n> [Quote]"},
                         {"My Thoughts", "[Reflections, agreements, disagreements]"},
                         {"Action Items", "- [ ] [What to apply or read next]"}},
                        "Include space for quotes and reflections. Output ONLY Markdown."));
    // The Body literal is split in the middle of a list item. Adjacent literals are joined by the
    // compiler, so the dash and space that end the first part belong to the [Analysis] that starts
    // the second. The blank lines inside it separate the two arguments and the counterargument,
    // each under a third-level heading.
    list << make("essay_outline", "Essay Outline", "论文大纲", "study", "📝", 0xF88C,
                 "Academic essay structure with thesis and arguments", "What is your essay topic and thesis?",
                 "你的论文主题和论点是什么？", "学术论文结构，包含论点和论据框架",
                 prompt("Create an academic essay outline in Markdown.", "[Essay Title]",
                        {meta("Course", "Course"), meta("Due Date", "Date")},
                        {{"Thesis Statement", "[One clear, arguable sentence]"},
                         {"Introduction", "- [Hook]\n- [Background]\n- [Thesis]"},
                         {"Body", "### [Argument 1]\n- [Evidence]\n- [Analysis]\n\n### [Argument 2]\n- [Evidence]\n- "
                                  "[Analysis]\n\n### [Counterargument]\n- [Rebuttal]"},
                         {"Conclusion", "- [Restated thesis]\n- [Broader significance]"},
                         {"References", "- [Source]"}},
                        "Academic tone. Logical structure. Output ONLY Markdown."));
    // The rules ask for prompts in brackets, so this result may keep fill-in marks for the author,
    // whereas the meeting notes ask for realistic content.
    list << make("research_report", "Research Report", "调研报告", "research", "🔬", 0xEA4B,
                 "Structured research report with methodology and findings", "What topic are you researching?",
                 "你在研究什么主题？", "包含方法论和发现的结构化调研报告",
                 prompt("Create a structured research report in Markdown.", "[Research Topic]",
                        {meta("Author", "Name"), meta("Date", "Date")},
                        {{"Abstract", "[Summary of purpose, method and key findings]"},
                         {"Background", "[Context and research question]"},
                         {"Methodology", "- [Approach]\n- [Data sources]\n- [Sample]"},
                         {"Findings", "1. [Finding]\n2. [Finding]"},
                         {"Analysis", "[Interpretation of the findings]"},
                         {"Conclusion", "[Conclusions and recommendations]"},
                         {"References", "- [Source]"}},
                        "Academic tone. Provide prompts in brackets. Output ONLY Markdown."));
    // The bold labels inside Search Strategy are typed out by hand, since a Section body is a
    // plain literal and meta() returns a QString.
    list << make("literature_review", "Literature Review", "文献综述", "research", "📚", 0xE02F,
                 "Systematic review of existing research and publications", "What research area are you reviewing?",
                 "你在综述哪个研究领域？", "对现有研究和文献的系统性综述",
                 prompt("Create a literature review document in Markdown.", "Literature Review: [Topic]",
                        {meta("Date", "Date"), meta("Scope", "Years, fields")},
                        {{"Research Questions", "1. [Question]"},
                         {"Search Strategy", "- **Databases**: [Databases]\n- **Keywords**: [Keywords]\n- **Criteria**: "
                                             "[Inclusion / exclusion]"},
                         {"Thematic Analysis", "### [Theme]\n- [Key studies and their findings]"},
                         {"Gaps in Literature", "- [Gap]"},
                         {"Summary Table", "| Study | Year | Method | Key Finding |\n|---|---|---|---|\n| | | | |"},
                         {"Conclusion", "[Synthesis and directions for future research]"}},
                        "Academic rigor. Identify gaps. Output ONLY Markdown."));
    // prompt() writes the sections in the order listed, so the hypothesis and setup come before
    // results and conclusion. Nothing else in the prompt states that order.
    list << make("experiment_log", "Experiment Log", "实验记录", "research", "🧪", 0xEA3A,
                 "Detailed experiment record with hypothesis, procedure, and results", "What experiment are you conducting?",
                 "你在做什么实验？", "详细实验记录，包含假设、步骤和结果",
                 prompt("Create an experiment log in Markdown.", "Experiment: [Title]",
                        {meta("Date", "Date"), meta("Researcher", "Name")},
                        {{"Hypothesis", "[What you expect and why]"},
                         {"Materials & Setup", "- [Material or instrument]\n- [Setup detail]"},
                         {"Procedure", "1. [Step]\n2. [Step]"},
                         {"Results", "| Trial | Condition | Measurement | Notes |\n|---|---|---|---|\n| | | | |"},
                         {"Analysis", "[What the results show]"},
                         {"Conclusion", "[Hypothesis supported or not; next steps]"}},
                        "Reproducible detail. Output ONLY Markdown."));
    list << make("data_analysis", "Data Analysis Report", "数据分析报告", "research", "📈", 0xEF3E,
                 "Data-driven analysis with metrics, charts description, and insights", "What data are you analyzing?",
                 "你在分析什么数据？", "数据驱动的分析报告，包含指标、图表描述和洞察",
                 prompt("Create a data analysis report in Markdown.", "Data Analysis: [Topic]",
                        {meta("Date", "Date"), meta("Analyst", "Name")},
                        {{"Objective", "[Question the analysis answers]"},
                         {"Data Sources", "- [Source] — [Period] — [Size]"},
                         {"Key Metrics", "| Metric | Value | Change | Notes |\n|---|---|---|---|\n| | | | |"},
                         {"Analysis", "[Patterns, trends, segments]"},
                         {"Visualizations", "- [Chart description and what it shows]"},
                         {"Recommendations", "1. [Actionable recommendation]"}},
                        "Data-driven. Actionable insights. Output ONLY Markdown."));
    // Each milestone is a third-level heading with its own checkboxes. The literal is cut right
    // after the heading marks of the second milestone, so the space at the end of the first part
    // must stay: without it the marks would touch [Milestone 2] and Markdown would not read a
    // heading.
    list << make("project_plan", "Project Plan", "项目计划", "management", "📐", 0xE2E6,
                 "Task breakdown with milestones and deadlines", "What project are you planning?", "你在规划什么项目？",
                 "包含里程碑和截止日期的任务分解",
                 prompt("Create a structured project plan in Markdown.", "Project: [Name]",
                        {meta("Owner", "Name"), meta("Start Date", "Date"), meta("Deadline", "Date")},
                        {{"Overview", "[Goal, scope and success criteria]"},
                         {"Milestones", "### [Milestone 1] — [Date]\n- [ ] [Task] — [Owner]\n- [ ] [Task] — [Owner]\n\n### "
                                        "[Milestone 2] — [Date]\n- [ ] [Task] — [Owner]"},
                         {"Resources", "| Resource | Role | Availability |\n|---|---|---|\n| | | |"},
                         {"Risks", "| Risk | Likelihood | Impact | Mitigation |\n|---|---|---|---|\n| | | | |"}},
                        "Realistic tasks. Use checkboxes. Output ONLY Markdown."));
    // The comparison table has a column for each option named under Options, A and B, next to
    // Criterion and Weight. A third option in the skeleton would need a fifth cell in all three
    // table rows.
    list << make("decision_matrix", "Decision Matrix", "决策矩阵", "management", "⚖️", 0xEAF6,
                 "Compare options with pros, cons, and criteria", "What decision are you making? What are the options?",
                 "你在做什么决定？有哪些选项？", "比较选项的优缺点和标准",
                 prompt("Create a decision matrix in Markdown.", "Decision: [Topic]",
                        {meta("Date", "Date"), meta("Decision Maker", "Name")},
                        {{"Context", "[Why this decision is needed and by when]"},
                         {"Options", "1. **[Option A]**: [Description]\n2. **[Option B]**: [Description]"},
                         {"Comparison", "| Criterion | Weight | Option A | Option B |\n|---|---|---|---|\n| | | | |"},
                         {"Recommendation", "[Chosen option and reasoning]"}},
                        "Balanced and objective. Output ONLY Markdown."));
    list << make("retrospective", "Retrospective", "复盘总结", "management", "🔍", 0xE042,
                 "Project or sprint retrospective with lessons learned", "What project/sprint are you reviewing?",
                 "你在复盘什么项目/迭代？", "项目或迭代复盘，总结经验教训",
                 prompt("Create a retrospective document in Markdown.", "Retrospective: [Project/Sprint Name]",
                        {meta("Date", "Date"), meta("Team", "Team")},
                        {{"What Went Well", "- [Success]"},
                         {"What Didn't Go Well", "- [Problem]"},
                         {"What We Learned", "- [Lesson]"},
                         {"Action Items", "- [ ] [Improvement] — [Owner] — [Due date]"},
                         {"Metrics", "| Metric | Planned | Actual |\n|---|---|---|\n| | | |"}},
                        "Honest, constructive. Output ONLY Markdown."));
    // This entry has the same emoji as the weekly report, so an emoji cannot identify a template;
    // use the id for that.
    list << make("performance_review", "Performance Review", "绩效评估", "management", "📊", 0xE8E5,
                 "Structured performance evaluation with goals and feedback", "Who are you reviewing? What period?",
                 "评估谁？什么周期？", "结构化绩效评估，包含目标和反馈",
                 prompt("Create a performance review document in Markdown.", "Performance Review: [Name]",
                        {meta("Period", "Review period"), meta("Reviewer", "Name")},
                        {{"Goals Achievement", "| Goal | Result | Rating |\n|---|---|---|\n| | | |"},
                         {"Strengths", "- [Strength with example]"},
                         {"Areas for Improvement", "- [Area with example]"},
                         {"Key Accomplishments", "- [Accomplishment]"},
                         {"Next Period Goals", "| Goal | Measure | Deadline |\n|---|---|---|\n| | | |"},
                         {"Overall Rating", "[Rating] — [Summary]"}},
                        "Specific, evidence-based. Output ONLY Markdown."));
    // Usage contains a fenced code block. The three backticks must stand on lines of their own, so
    // both line breaks inside the literal are needed.
    list << make("tech_doc", "Technical Doc", "技术文档", "dev", "💻", 0xE86F,
                 "API docs, architecture notes, or technical specs", "What technical topic are you documenting?",
                 "你在记录什么技术主题？", "API 文档、架构笔记或技术规格",
                 prompt("Create structured technical documentation in Markdown.", "[Feature/System Name]",
                        {meta("Version", "Version"), meta("Author", "Name"), meta("Last Updated", "Date")},
                        {{"Overview", "[What it does and why it exists]"},
                         {"Architecture", "[Components and how they interact]"},
                         {"API / Interface", "| Endpoint / Function | Parameters | Returns |\n|---|---|---|\n| | | |"},
                         {"Usage", "```\n[Example code]\n```"},
                         {"Configuration", "| Option | Default | Description |\n|---|---|---|\n| | | |"},
                         {"Troubleshooting", "- **[Symptom]**: [Cause and fix]"}},
                        "Include code blocks and tables. Output ONLY Markdown."));
    list << make("bug_report", "Bug Report", "Bug 报告", "dev", "🐛", 0xE868, "Detailed bug report with reproduction steps",
                 "What bug did you encounter?", "你遇到了什么 Bug？", "详细的 Bug 报告，包含复现步骤",
                 prompt("Create a bug report in Markdown.", "Bug: [Short description]",
                        {meta("Reported by", "Name"), meta("Date", "Date")},
                        {{"Environment", "- **OS**: [OS]\n- **Version**: [App version]\n- **Device**: [Device]"},
                         {"Steps to Reproduce", "1. [Step]\n2. [Step]\n3. [Step]"},
                         {"Expected Behavior", "[What should happen]"},
                         {"Actual Behavior", "[What happens instead]"},
                         {"Screenshots/Logs", "```\n[Log output]\n```"},
                         {"Severity", "[Critical / High / Medium / Low]"},
                         {"Workaround", "[Temporary workaround, if any]"}},
                        "Reproducible detail. Output ONLY Markdown."));
    // A meta() placeholder can also list choices: Status becomes [Draft / Review / Approved].
    list << make("product_requirements", "Product Requirements", "需求文档", "dev", "📄", 0xE873,
                 "Product requirement document with user stories", "What feature are you specifying?",
                 "你在定义什么功能？", "产品需求文档，包含用户故事",
                 prompt("Create a product requirements document in Markdown.", "PRD: [Feature Name]",
                        {meta("Author", "Name"), meta("Date", "Date"), meta("Status", "Draft / Review / Approved")},
                        {{"Problem Statement", "[The user problem and why it matters]"},
                         {"User Stories", "- As a [user], I want [goal] so that [benefit]."},
                         {"Requirements", "| ID | Requirement | Priority |\n|---|---|---|\n| | | |"},
                         {"UI/UX", "[Screens, flows and interaction notes]"},
                         {"Success Metrics", "- [Metric and target]"},
                         {"Timeline", "| Phase | Deliverable | Date |\n|---|---|---|\n| | | |"}},
                        "Clear user value. Output ONLY Markdown."));
    // Passes an empty meta list, so the skeleton goes from the title straight to Today's
    // Highlights, and the date stands in the title instead. The empty braces cannot be left out,
    // because prompt() takes its arguments by position.
    list << make("daily_journal", "Daily Journal", "日记/日志", "life", "📓", 0xE742, "Daily journal with prompts for reflection",
                 "Any specific theme or focus for today?", "今天有什么特别的主题或关注点吗？", "包含反思提示的每日日志",
                 prompt("Create a reflective journal entry in Markdown.", "[Date] — [Theme/Mood]", {},
                        {{"Today's Highlights", "- [Moment worth remembering]"},
                         {"Reflections", "[What I felt, learned or noticed]"},
                         {"Gratitude", "1. [Thing I am grateful for]\n2. [Thing]\n3. [Thing]"},
                         {"Tomorrow's Intentions", "- [ ] [Intention]"}},
                        "Personal and thoughtful. Output ONLY Markdown."));
    // One day serves as the pattern for the itinerary. The number of days is not in the skeleton;
    // it has to come from the description, and the hint asks how long the trip is.
    list << make("travel_plan", "Travel Plan", "旅行计划", "life", "✈️", 0xE539,
                 "Detailed travel itinerary with day-by-day schedule", "Where are you traveling? When and for how long?",
                 "你要去哪里旅行？什么时候去，去多久？", "详细旅行行程，包含每日安排",
                 prompt("Create a travel itinerary in Markdown.", "Trip to [Destination]",
                        {meta("Dates", "Start – End"), meta("Travelers", "Names")},
                        {{"Packing Checklist", "- [ ] [Item]\n- [ ] [Item]"},
                         {"Day-by-Day Itinerary", "### Day 1 — [Date]\n- **Morning**: [Plan]\n- **Afternoon**: [Plan]\n- "
                                                  "**Evening**: [Plan]"},
                         {"Budget Breakdown", "| Category | Estimated | Actual |\n|---|---|---|\n| | | |"},
                         {"Useful Info", "- [Addresses, bookings, emergency numbers]"}},
                        "Practical and organized. Output ONLY Markdown."));
    // The two spaces before each sub-idea make Markdown nest it under the idea above; without them
    // it would be a bullet on the same level. The wanted number of ideas stands in the rules line
    // and not in the skeleton.
    list << make("brainstorm", "Brainstorm", "头脑风暴", "writing", "💡", 0xE90F, "Mind-map style hierarchical idea list",
                 "What topic are you brainstorming about?", "你想头脑风暴什么主题？", "思维导图式层级想法列表",
                 prompt("Generate a mind-map style document in Markdown.", "Brainstorm: [Topic]", {meta("Date", "Date")},
                        {{"Core Ideas", "- [Idea]\n  - [Sub-idea]\n  - [Sub-idea]"},
                         {"Wild Ideas", "- [Unconventional idea]"},
                         {"Connections", "- [Idea] ↔ [Idea]: [How they relate]"},
                         {"Next Steps", "- [ ] [Idea to explore]"}},
                        "5-8 diverse ideas. Creative. Output ONLY Markdown."));
    list << make("pros_cons", "Pros & Cons", "利弊分析", "writing", "⚡", 0xE8DD,
                 "Balanced pros and cons analysis for any decision", "What are you evaluating?", "你在评估什么？",
                 "针对任何决策的利弊平衡分析",
                 prompt("Create a pros and cons analysis in Markdown.", "Pros & Cons: [Topic]", {meta("Date", "Date")},
                        {{"Context", "[What is being evaluated and why]"},
                         {"Pros ✅", "- [Pro] — [Weight: high / medium / low]"},
                         {"Cons ❌", "- [Con] — [Weight: high / medium / low]"},
                         {"Verdict", "[Conclusion and reasoning]"}},
                        "Balanced, specific. Output ONLY Markdown."));
    // Plot Outline fixes the labels Beginning, Middle and End, and leaves just the bracketed parts
    // to be filled.
    list << make("creative_writing", "Creative Writing", "创意写作", "writing", "✍️", 0xE666,
                 "Story outline or creative writing scaffold", "What story or piece are you writing?",
                 "你在写什么故事或作品？", "故事大纲或创意写作框架",
                 prompt("Create a creative writing scaffold in Markdown.", "[Title]",
                        {meta("Genre", "Genre"), meta("Target Length", "Length")},
                        {{"Premise", "[One or two sentences about the story]"},
                         {"Characters", "- **[Name]**: [Role, motivation, flaw]"},
                         {"Setting", "[Time, place, atmosphere]"},
                         {"Plot Outline", "1. **Beginning**: [Setup]\n2. **Middle**: [Conflict]\n3. **End**: [Resolution]"},
                         {"Key Scenes", "- [Scene]"},
                         {"Themes", "- [Theme]"}},
                        "Inspiring, structured. Output ONLY Markdown."));
    // A study template placed after the writing ones. Entries of one category need not be
    // neighbours, so code that groups them has to filter on category and not cut the list into
    // runs.
    list << make("course_syllabus", "Course Syllabus", "课程大纲", "study", "🏫", 0xE86E,
                 "Course structure with schedule, topics, and grading", "What course are you designing?",
                 "你在设计什么课程？", "课程结构，包含时间表、主题和评分标准",
                 prompt("Create a course syllabus in Markdown.", "[Course Name]",
                        {meta("Instructor", "Name"), meta("Term", "Term"), meta("Meeting Times", "Days and times")},
                        {{"Course Description", "[What the course covers and who it is for]"},
                         {"Learning Objectives", "1. [Objective]\n2. [Objective]"},
                         {"Schedule", "| Week | Topic | Readings | Assignments |\n|---|---|---|---|\n| | | | |"},
                         {"Grading", "| Component | Weight |\n|---|---|\n| | |"},
                         {"Policies", "- [Attendance, late work, academic integrity]"}},
                        "Professional, complete. Output ONLY Markdown."));
    // This one also stands apart from the other research entries, which come between the essay
    // outline and the project plan.
    list << make("grant_proposal", "Grant Proposal", "基金申请", "research", "💰", 0xE227,
                 "Research grant proposal with budget and timeline", "What research are you proposing?",
                 "你要申请什么研究项目？", "研究基金申请书，包含预算和时间表",
                 prompt("Create a grant proposal outline in Markdown.", "[Research Project Title]",
                        {meta("Principal Investigator", "Name"), meta("Funding Agency", "Agency"),
                         meta("Requested Amount", "Amount")},
                        {{"Abstract", "[Summary of the research and its impact]"},
                         {"Specific Aims", "1. [Aim]\n2. [Aim]"},
                         {"Background & Significance", "[Why this research matters now]"},
                         {"Research Plan", "### [Aim 1]\n- [Approach]\n- [Expected outcome]"},
                         {"Timeline", "| Phase | Activities | Months |\n|---|---|---|\n| | | |"},
                         {"Budget", "| Item | Justification | Amount |\n|---|---|---|\n| | | |"}},
                        "Persuasive, rigorous. Output ONLY Markdown."));
    return list;
}

// The body of a template job. Its parameters are taken by value, so they live in the coroutine
// frame and survive each co_await even if the lambda that made the call is gone. The service is a
// bare pointer and must outlive the job. A failure leaves as an exception from finishAttempt; a
// cancel ends the task normally and closes nothing here.
QCoro::Task<void> runTemplateJob(std::shared_ptr<AiJob> job, AiRequest request, AiService *service,
                                 std::shared_ptr<AiBroadcastStream> out) {
    co_await ai_jobs::nextTurn();
    // The job may have been cancelled during the turn just awaited; leaving now avoids starting a
    // provider request for nothing.
    if (job->cancelled)
        co_return;
    // Gathers two kinds of failure: an exception thrown while starting or pumping the stream, and
    // an error reported by the stream itself, which pump returns in its outcome without throwing.
    // Null means that neither happened.
    std::exception_ptr failure;
    try {
        auto source = service->completeStream(request, job->name);
        const ai_jobs::PumpOutcome outcome = co_await ai_jobs::pump(job, source, out);
        failure = outcome.error;
    } catch (...) {
        failure = std::current_exception();
    }
    // Called outside the try block because finishAttempt rethrows the failure for the scheduler;
    // the catch-all above would swallow it.
    ai_jobs::finishAttempt(*job, *out, failure, "AiTemplateService");
}

} // namespace

// Finds the label for a category key, so "dev" gives "Tech" or "技术" depending on the flag. A key
// that is not in the table comes back unchanged in either language.
QString AiTemplate::categoryLabel(const QString &category, bool chinese) {
    struct Label {
        const char *category;
        const char *en;
        const char *zh;
    };
    // The key "all" has a label, but no template in the catalogue carries it, so comparing a
    // template's category with it matches nothing.
    static const Label labels[] = {{"all", "All", "全部"},          {"work", "Work", "工作"},
                                   {"study", "Study", "学习"},      {"research", "Research", "研究"},
                                   {"life", "Life", "生活"},        {"dev", "Tech", "技术"},
                                   {"writing", "Writing", "写作"},  {"management", "Management", "管理"}};
    // The keys are ASCII, which makes a QLatin1String comparison enough; the labels need UTF-8
    // decoding.
    for (const Label &l : labels)
        if (category == QLatin1String(l.category))
            return QString::fromUtf8(chinese ? l.zh : l.en);
    return category;
}

AiTemplateService &AiTemplateService::instance() {
    static AiTemplateService service;
    return service;
}

// Either pointer may be null, which service() and scheduler() answer with the process-wide
// instance. Both look at the pointer on each call, so an object passed in must outlive this
// service.
AiTemplateService::AiTemplateService(AiService *service, AiJobScheduler *scheduler)
    : m_service(service), m_scheduler(scheduler) {}

AiService &AiTemplateService::service() const { return m_service ? *m_service : AiService::instance(); }
AiJobScheduler &AiTemplateService::scheduler() const { return m_scheduler ? *m_scheduler : AiJobScheduler::instance(); }

// A function-local static is built on the first call, and C++ makes that initialisation
// thread-safe. The list is const and lives until the program ends, which lets getTemplate() hand
// out pointers into it.
const QList<AiTemplate> &AiTemplateService::templates() {
    static const QList<AiTemplate> list = buildTemplates();
    return list;
}

// Searches by exact, case-sensitive id: "Bug_Report" finds nothing. An unknown id gives null, so
// callers must test the result. A pointer that was found belongs to the catalogue and must not be
// deleted.
const AiTemplate *AiTemplateService::getTemplate(const QString &id) {
    for (const AiTemplate &t : templates())
        if (t.id == id)
            return &t;
    return nullptr;
}

// Puts the output language behind the stored prompt, as the last instruction of the system prompt.
// The flag decides it, whatever language the description is in. The stored template stays
// unchanged, so one entry serves both languages.
QString AiTemplateService::systemPromptFor(const AiTemplate &aiTemplate, bool chinese) {
    return aiTemplate.systemPrompt + (chinese ? QStringLiteral("\n\nIMPORTANT: Generate all content in Chinese (中文).")
                                              : QStringLiteral("\n\nIMPORTANT: Generate all content in English."));
}

// Checks, then builds, then queues. The three checks throw AiProviderException before a stream or
// job exists, so a refused call leaves nothing to undo. On success the handle comes back without
// waiting for the answer, whose text follows on the stream.
AiTemplateHandle AiTemplateService::generate(bool chinese, const QString &templateId, const QString &description) {
    if (!service().provider())
        throw AiProviderException(QStringLiteral("AI provider is not configured"));
    const AiTemplate *aiTemplate = getTemplate(templateId);
    if (!aiTemplate)
        throw AiProviderException(QStringLiteral("Unknown template: ") + templateId);
    // A description of blanks alone is refused like an empty one, and the trimmed text becomes the
    // user prompt.
    const QString trimmed = description.trimmed();
    if (trimmed.isEmpty())
        throw AiProviderException(QStringLiteral("Description cannot be empty"));

    AiRequest request;
    request.systemPrompt = systemPromptFor(*aiTemplate, chinese);
    request.prompt = trimmed;
    // A model is set just when the configuration names one; otherwise the request keeps its
    // default.
    const QString model = service().config().model;
    if (!model.isEmpty())
        request.model = model;
    request.temperature = 0.7;
    request.maxTokens = 3000;
    request.jsonMode = false;
    request.disableThinking = true;

    // The run lambda, the job's two end handlers and the returned handle share this stream, so it
    // stays alive even if the caller drops the handle while the job is running.
    auto out = AiBroadcastStream::create();
    // Resolved at request time, so the lambda can capture this pointer and does not depend on the
    // AiTemplateService object.
    AiService *svc = &service();
    // The lambda is not a coroutine itself: it copies its captures into the arguments of
    // runTemplateJob, whose frame then owns them. If it used co_await, the captures would stay in
    // the lambda object and be lost should that be destroyed first.
    AiJob::Run run = [request, svc, out](std::shared_ptr<AiJob> job) {
        return runTemplateJob(std::move(job), request, svc, out);
    };
    // A study_plan request runs under the name template_study_plan, which runTemplateJob passes to
    // the service and finishAttempt writes to the log.
    auto job = ai_jobs::makeStreamedJob(scheduler(), QStringLiteral("template_") + aiTemplate->id, QString(),
                                        std::move(run), out);
    // The ID is copied before the next line moves job away, which leaves the pointer null.
    const QString id = job->id;
    scheduler().enqueue(std::move(job), false);
    return {id, out};
}

} // namespace zd
