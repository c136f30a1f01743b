// Makes the example vault the application ships: a new vault folder under the example
// password with a few notes that show the editor, their tags as a flat list (the
// application gives them their hierarchy on first open) and a recovery key, whose text is
// printed. scripts/make-demo-vault.sh packs the folder into the application's asset.
//
//   zd_make_demo_vault <empty folder> <lang: en|zh>
#include "core/md_blocks/markdown_to_blocks.h"
#include "core/tags/tag_files.h"
#include "core/tags/tag_service.h"
#include "models/note/shared_json.h"
#include "services/demo_vault/demo_vault_installer.h"
#include "services/notes/encrypted_repo_note_store.h"
#include "services/notes/note_creation_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cstdio>

using namespace zd;

namespace {

// Runs one coroutine inside a Qt event loop and turns its outcome into the process exit code. main
// checks the arguments and starts make, which initialises a repository in the folder, binds it to
// the shared note store and loads the tag service for the same folder. Each sample from notesFor
// then becomes tag ids, an in-memory note and Markdown blocks before it is persisted. Order
// matters: the repository is bound before notes are created, and tags are saved after the last
// note has added its own.
struct ExampleNote {
    QString title;
    QStringList tags;
    QString markdown;
};

// Only an exact "zh" selects the Chinese list; any other value, even a mistyped one, yields
// English. The writing note links to the first note by its title, so change both together.
QList<ExampleNote> notesFor(const QString &lang) {
    if (lang == QLatin1String("zh"))
        return {
            {QStringLiteral("欢迎来到示例库"), {QStringLiteral("入门")},
             QStringLiteral("# 欢迎\n\n这是一个**加密**的示例库。每篇笔记都用库密码保护。\n\n"
                            "- 左侧是笔记列表\n- 标签可以有上下级\n- 试着编辑这篇笔记\n\n"
                            "- [x] 打开示例库\n- [ ] 新建一篇笔记\n")},
            {QStringLiteral("表格与公式"), {QStringLiteral("表格"), QStringLiteral("数学")},
             QStringLiteral("## 一张小表\n\n| 项目 | 数量 |\n| --- | --- |\n| 苹果 | 3 |\n| 梨 | 5 |\n\n"
                            "公式：$$E = mc^2$$\n")},
            {QStringLiteral("写作技巧"), {QStringLiteral("写作")},
             QStringLiteral("> 好的笔记是写给未来的自己。\n\n用 [[欢迎来到示例库]] 这样的维基链接把笔记连起来。\n")},
            {QStringLiteral("项目计划"), {QStringLiteral("想法")},
             QStringLiteral("## 下一步\n\n1. 收集想法\n2. 排出优先级\n3. 开始动手\n")},
            {QStringLiteral("旅行清单"), {QStringLiteral("旅行")},
             QStringLiteral("- [ ] 护照\n- [ ] 充电器\n- [ ] 雨伞\n")},
        };
    return {
        {QStringLiteral("Welcome to the example vault"), {QStringLiteral("Getting started")},
         QStringLiteral("# Welcome\n\nThis is an **encrypted** example vault. Every note is protected by the vault password.\n\n"
                        "- The note list is on the left\n- Tags can have parents\n- Try editing this note\n\n"
                        "- [x] Open the example vault\n- [ ] Create a note of your own\n")},
        {QStringLiteral("Tables and formulas"), {QStringLiteral("Tables"), QStringLiteral("Math")},
         QStringLiteral("## A small table\n\n| Item | Count |\n| --- | --- |\n| Apples | 3 |\n| Pears | 5 |\n\n"
                        "A formula: $$E = mc^2$$\n")},
        {QStringLiteral("Writing tips"), {QStringLiteral("Writing")},
         QStringLiteral("> A good note is written for your future self.\n\n"
                        "Link notes with wiki links such as [[Welcome to the example vault]].\n")},
        {QStringLiteral("Project plan"), {QStringLiteral("Ideas")},
         QStringLiteral("## Next steps\n\n1. Collect ideas\n2. Set priorities\n3. Get going\n")},
        {QStringLiteral("Travel checklist"), {QStringLiteral("Travel")},
         QStringLiteral("- [ ] Passport\n- [ ] Charger\n- [ ] Umbrella\n")},
    };
}

// Takes its strings by value so that the coroutine frame owns them across each co_await. Failures
// leave as exceptions; the only value returned is 0.
QCoro::Task<int> make(QString folder, QString lang) {
    const QString password = kDemoVaultPassword();
    PasswordPrompt ask = [password](QString) -> QCoro::Task<std::optional<QString>> { co_return password; };
    AtomicWriter writer = [](QString path, QString text) -> QCoro::Task<void> {
        writeFileAtomic(path, text.toUtf8());
        co_return;
    };
    EncryptedRepo repo(ask, writer, true);
    co_await repo.init(folder);
    notesVaultStore().bind(repo);
    EncryptedRepoNoteStore::install();

    TagService &tags = TagService::instance();
    // The tag service is a singleton and may keep this callback longer than repo lives. QPointer
    // turns null when repo is destroyed, so the callback then yields no key instead of touching a
    // dead object.
    QPointer<EncryptedRepo> store(&repo);
    co_await tags.loadForVault(folder, TagFileCipher([store]() -> std::optional<QByteArray> {
                                   if (!store || !store->isUnlocked())
                                       return std::nullopt;
                                   return store->tagFileKey().bytes();
                               }));
    NoteCreationService &creation = NoteCreationService::instance();
    for (const ExampleNote &note : notesFor(lang)) {
        QStringList ids;
        for (const QString &name : note.tags)
            ids.append(tags.ensureTagSync(name));
        // Only the title and tag ids go in here; the Markdown body follows at persist time as
        // initialDoc.
        QCoro::Task<NoteCreationResult> creating =
            creation.createInMemory(QStringLiteral("note"), QByteArray(), ids, note.title, repo.rootPath());
        const NoteCreationResult created = co_await std::move(creating);
        const mdblocks::MarkdownBlocksResult blocks = mdblocks::MarkdownToBlocks::convert(note.markdown);
        Json map = Json::object();
        // Root blocks go in first, in document order, and the next loop adds those not listed in
        // root. With root [a, b] and blocks {c, b, a}, the insertions run a, b, c.
        for (const QString &id : blocks.root) {
            const auto it = blocks.blocks.find(id);
            if (it != blocks.blocks.end())
                map[id.toStdString()] = it->second;
        }
        for (const auto &[id, block] : blocks.blocks)
            if (!map.contains(id.toStdString()))
                map[id.toStdString()] = block;
        NotePersistOptions persist;
        persist.initialDoc = InitialDoc{SharedJson(std::move(map)), blocks.root};
        QCoro::Task<void> persisting = creation.persistToStorage(created, std::move(persist));
        co_await std::move(persisting);
    }
    co_await tags.save();
    const QString recovery = co_await repo.setupRecoveryKey();
    // Results go to stdout as key=value lines, while errors use stderr. Both language lists hold
    // five notes, so this prints note_count=5.
    std::printf("recovery_key=%s\nnote_count=%d\n", qPrintable(recovery), int(notesFor(lang).size()));
    // Must come before the frame ends, because the loaded cipher refers to the local repo.
    tags.unload();
    co_return 0;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    // The program name counts as an argument, so two user arguments make 3.
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: zd_make_demo_vault <empty folder> <en|zh>\n");
        return 2;
    }
    int code = 1;
    // Deferred until exec is running: exit has no effect before that, and a coroutine finishing
    // early would leave the loop running forever.
    QTimer::singleShot(0, [&] {
        // Captures nothing, since the closure is gone once the coroutine first suspends. The
        // strings are copied into its frame, and out refers to main's code, which outlives the
        // loop.
        [](int &out, QString folder, QString lang) -> QCoro::Task<void> {
            // Nothing awaits this task, so an exception escaping it would be lost and exit never
            // reached.
            try {
                QCoro::Task<int> making = make(folder, lang);
                out = co_await std::move(making);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "zd_make_demo_vault: %s\n", qPrintable(errorMessage(e)));
                out = 1;
            }
            QCoreApplication::exit(out);
        }(code, QDir(args[1]).absolutePath(), args[2]);
    });
    QCoreApplication::exec();
    return code;
}
