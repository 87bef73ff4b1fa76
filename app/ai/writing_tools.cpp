/*
 * Turns a tool id into a ready pair of system and user texts, and separately builds and sends the
 * request for a contradiction report. `build_prompt` finds the tool in TOOLS, prepares the scene
 * block if the tool needs one and calls the tool's builder through its function pointer; it sends
 * nothing itself. Scene tools work from that block alone, while book tools read the store through
 * `BookMemory`. The report has two steps: `build_report_request` reads the store, then
 * `build_report` needs just the client and the finished text.
 */
#include "app/ai/writing_tools.h"

#include "app/ai/ai_client.h"
#include "app/ai/book_memory.h"
#include "app/config/user_error.h"
#include "app/core/count_words.h"
#include "app/core/storage.h"

namespace orvel {

namespace {

// These caps apply per section, not to the whole prompt. The structure overview and the timeline
// are asked for without a cap here, so a prompt can grow beyond the sum of the numbers.
constexpr qsizetype CARDS_CHARS = 5000;
constexpr qsizetype BOOK_TEXT_CHARS = 5000;
constexpr qsizetype NAMES_TEXT_CHARS = 6000;

// The task goes after the material, so it is the last thing the model reads. The literals are
// UTF-8 Cyrillic and have to be decoded with `fromUtf8`.
QString with_instruction(const QString& block, const char* instruction) {
    return block + QStringLiteral("\n\n") + QString::fromUtf8(instruction);
}

// Shared by the blurb and plot tools, so a change here alters both prompts. The store is read anew
// at each call and nothing is cached between tools.
QString book_block(Storage& storage) {
    const BookMemory memory(storage);
    return QStringLiteral("СТРУКТУРА КНИГИ:\n") + memory.structure_overview() + QStringLiteral("\n\nКАРТОЧКИ:\n") +
           memory.cards_summary(CARDS_CHARS) + QStringLiteral("\n\nХРОНОЛОГИЯ:\n") + memory.timeline_summary() +
           QStringLiteral("\n\nФРАГМЕНТЫ ТЕКСТА:\n") + memory.full_text(BOOK_TEXT_CHARS);
}

// The unnamed storage parameter is there because every builder must fit the one function pointer
// type in TOOLS. The scene tools use just the block, the book tools just the storage.
QString summary_text(Storage&, const QString& scene_block) {
    return with_instruction(scene_block,
                            "Перескажи сцену в 3–5 предложениях: что произошло, что изменилось для героев, какие "
                            "«ружья» повешены. Последней строкой назови главное напряжение сцены.");
}

QString style_text(Storage&, const QString& scene_block) {
    return with_instruction(scene_block,
                            "Дай 5–7 конкретных замечаний по стилю: повторы, канцелярит, слабые глаголы, рваный "
                            "ритм, лишние наречия. Для каждого приведи цитату из текста и вариант получше. Не "
                            "переписывай сцену целиком — только точечные примеры.");
}

QString continue_text(Storage&, const QString& scene_block) {
    return with_instruction(scene_block,
                            "Предложи три разных направления продолжения сцены (по 2–3 предложения каждое): "
                            "спокойное, неожиданное и конфликтное. Не пиши готовый текст за автора — только "
                            "направления и почему они могут сработать.");
}

// The cards are included so that the model can see which names are taken, as the instruction tells
// it to avoid them. Structure and timeline are left out, and the text excerpt gets 6000 characters
// instead of the usual 5000.
QString names_text(Storage& storage, const QString&) {
    const BookMemory memory(storage);
    const QString block = QStringLiteral("КАРТОЧКИ КНИГИ:\n") + memory.cards_summary(CARDS_CHARS) +
                          QStringLiteral("\n\nФРАГМЕНТЫ ТЕКСТА:\n") + memory.full_text(NAMES_TEXT_CHARS);
    return with_instruction(block,
                            "Предложи 10 имён новых персонажей, которые подойдут миру этой книги: 5 мужских и 5 "
                            "женских. К каждому имени — один штрих характера или роли. Избегай имён, уже занятых "
                            "в карточках.");
}

QString blurb_text(Storage& storage, const QString&) {
    return with_instruction(book_block(storage),
                            "Напиши два варианта аннотации для обложки (по 60–90 слов каждый), без спойлеров "
                            "финала, и пять коротких рекламных слоганов. Тон подбери по настроению текста.");
}

QString plot_text(Storage& storage, const QString&) {
    return with_instruction(book_block(storage),
                            "Проанализируй сюжет: 1) какие нити и обещания читателю сейчас провисают; 2) три "
                            "возможных направления развития истории с плюсами и рисками каждого; 3) чего "
                            "читатель, скорее всего, ждёт — и где его можно красиво удивить. Решение всегда за "
                            "автором: не выбирай за него.");
}

}  // namespace

// The flag must agree with the builder: with `false`, `build_prompt` skips its scene checks and
// passes an empty block, so a builder that uses the block would send an instruction with no scene.
// The ids are compared as Latin-1 and should stay ASCII, while the labels are Cyrillic.
const std::array<WritingTool, 6> TOOLS{{
    {"summary", "Пересказать сцену", true, &summary_text},
    {"style", "Советы по стилю сцены", true, &style_text},
    {"continue", "Идеи: что дальше в сцене", true, &continue_text},
    {"names", "Придумать имена персонажей", false, &names_text},
    {"blurb", "Аннотация и слоганы книги", false, &blurb_text},
    {"plot", "Куда движется сюжет", false, &plot_text},
}};

// The match is exact, including case. The returned pointer refers to an element of the global
// table, so callers do not own it; an unknown id gives null.
const WritingTool* find_tool(const QString& tool_id) {
    for (const WritingTool& tool : TOOLS) {
        if (tool_id == QLatin1String(tool.id)) return &tool;
    }
    return nullptr;
}

// Goes with all six tools; the contradiction report uses LOGIC_SYSTEM instead.
const QString TOOLS_SYSTEM = QStringLiteral(
    "Ты — опытный литературный редактор и консультант писателя. Работаешь на русском языке. Ты помогаешь "
    "автору, но не пишешь книгу за него: советы конкретные, короткие, с примерами из присланного текста. Если "
    "материала мало для уверенного ответа — честно скажи об этом.");

const QString LOGIC_SYSTEM = QStringLiteral(
    "Ты — придирчивый редактор-корректор логики художественного произведения. Твоя задача — найти "
    "фактические противоречия в рукописи. Отвечай по-русски.");

ToolPrompt build_prompt(const QString& tool_id, Storage& storage, const std::optional<StorageRow>& scene_row,
                        const QString& chapter_title) {
    const WritingTool* tool = find_tool(tool_id);
    // Callers pass registered ids only; an unknown one is a fault of the caller.
    if (!tool) throw std::invalid_argument("unknown writing tool: " + tool_id.toStdString());
    QString scene_block;
    // The scene is examined just for tools that need it, so the book tools work with no scene
    // open. Both checks come before the builder runs and report to the user through `UserError`,
    // unlike the unknown id above.
    if (tool->needs_scene) {
        if (!scene_row) throw UserError(QStringLiteral("Сначала откройте сцену в редакторе."));
        // Trimmed before counting, so a scene of blank lines cannot reach the minimum length.
        const QString text = scene_row->text(QStringLiteral("content")).trimmed();
        if (code_point_count(text) < TOOL_MIN_SCENE_CHARS) {
            throw UserError(QStringLiteral("В сцене пока слишком мало текста для анализа."));
        }
        // The length check has seen the whole text, and the cut to TOOL_SCENE_CHARS happens here.
        // The "---" lines mark where the author's text begins and ends, apart from the titles and
        // the instruction.
        scene_block = QStringLiteral("Сцена «") + scene_row->text(QStringLiteral("title")) + QStringLiteral("» (глава «") +
                      chapter_title + QStringLiteral("»):\n---\n") + cut_text(text, TOOL_SCENE_CHARS) +
                      QStringLiteral("\n---");
    }
    return {TOOLS_SYSTEM, tool->build(storage, scene_block)};
}

// The checklist comes first and the manuscript last, with its heading warning the model that the
// text may be cut. Without that hint, a missing passage could be taken for a contradiction. Cards
// and text have separate caps, so long cards do not shorten the text.
QString build_report_request(Storage& storage) {
    const BookMemory memory(storage);
    return QStringLiteral(
               "Проверь материалы книги на противоречия:\n"
               "1. Внешность персонажей (цвет глаз, волос, шрамы и т.п.).\n"
               "2. Возраст и даты (сходится ли арифметика).\n"
               "3. Хронология (события в правильном порядке, мёртвые не появляются живыми позже).\n"
               "4. Места (персонаж не может быть в двух местах одновременно).\n"
               "5. Имена и титулы (не меняются ли без причины).\n"
               "6. Законы мира (магия, техника, правила, которые сами себе противоречат).\n"
               "\n"
               "Для КАЖДОЙ найденной проблемы укажи: где именно (глава/сцена), в чём противоречие,\n"
               "и цитаты или пересказ обоих конфликтующих мест. Отсортируй по серьёзности.\n"
               "Если противоречий нет — так и напиши. Если текста мало для выводов — скажи об этом.\n"
               "\n"
               "КАРТОЧКИ ПЕРСОНАЖЕЙ И МИРА:\n") +
           memory.cards_summary(CARDS_CHARS) + QStringLiteral("\n\nХРОНОЛОГИЯ:\n") + memory.timeline_summary() +
           QStringLiteral("\n\nТЕКСТ КНИГИ (может быть усечён):\n") + memory.full_text(LOGIC_TEXT_CHARS);
}

// The reply is returned as the client gives it: the report is free text, with no JSON format to
// check.
QString build_report(const AIClient& client, const QString& request) {
    return client.ask(LOGIC_SYSTEM, request, LOGIC_REPLY_TOKENS);
}

}  // namespace orvel
