#pragma once

#include "app/core/storage_row.h"

#include <QString>

#include <array>
#include <optional>

namespace orvel {

class AIClient;
class Storage;

// One fixed kind of writing advice: three about the open scene, three about the whole book.
// The answers go to the assistant's chat and never change the book.
struct WritingTool {
    const char* id;
    const char* title;  // UTF-8
    bool needs_scene;
    // The user text of the request. A scene tool gets the scene block; a book tool ignores
    // its arguments and reads the store.
    QString (*build)(Storage& storage, const QString& scene_block);
};

// In menu order ("ИИ" → "Инструменты" and the palette).
extern const std::array<WritingTool, 6> TOOLS;
// The tool with this id; nullptr for an id that names none.
const WritingTool* find_tool(const QString& tool_id);

extern const QString TOOLS_SYSTEM;
extern const QString LOGIC_SYSTEM;
inline constexpr int TOOL_REPLY_TOKENS = 2500;
inline constexpr int LOGIC_REPLY_TOKENS = 3500;
inline constexpr qsizetype TOOL_SCENE_CHARS = 12000;
inline constexpr qsizetype TOOL_MIN_SCENE_CHARS = 40;
inline constexpr qsizetype LOGIC_TEXT_CHARS = 45000;

struct ToolPrompt {
    QString system;
    QString user;
};

// The request of one tool, read from the store (GUI thread). A scene tool without a scene
// row, or with less than 40 characters of stored text, is refused with a UserError whose
// message is shown to the author as it is.
ToolPrompt build_prompt(const QString& tool_id, Storage& storage,
                        const std::optional<StorageRow>& scene_row = std::nullopt,
                        const QString& chapter_title = {});

// The whole-book logic check in two steps: the request, read from the store on the GUI
// thread, and the question to the service, which needs nothing but the finished request
// and runs in a worker. The second throws AIError.
QString build_report_request(Storage& storage);
QString build_report(const AIClient& client, const QString& request);

}  // namespace orvel
