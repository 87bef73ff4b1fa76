#pragma once

// Story-structure templates: the skeleton of a classic plot laid over the book in one step.
// Each adds chapters and placeholder scenes whose cards already hold a summary and a goal;
// scene texts stay empty and nothing that exists in the book is changed.

#include <QString>

#include <vector>

namespace orvel {

class Storage;

struct TemplateScene {
    const char* title;    // UTF-8
    const char* summary;  // UTF-8
    const char* goal;     // UTF-8
};

struct TemplateChapter {
    const char* title;  // UTF-8
    std::vector<TemplateScene> scenes;
};

struct StoryTemplate {
    const char* id;
    const char* title;        // UTF-8, shown in the dialog's list
    const char* description;  // UTF-8, one paragraph shown under the list
    std::vector<TemplateChapter> chapters;
};

// The templates in the order the dialog lists them. A list and not a map keyed by id: a
// map would sort the ids and reorder the dialog.
extern const std::vector<StoryTemplate> TEMPLATES;

// Nothing for an unknown id.
const StoryTemplate* find_template(const QString& template_id);

struct TemplateCounts {
    int chapters = 0;
    int scenes = 0;
};

// Appends the template's chapters after every existing chapter, each with its scenes in
// template order: empty text, status "Задумка", the summary and the goal on the card and
// every other card field empty. All of it is one transaction: a failure midway leaves the
// book as it was and propagates. An unknown id is a UserError and writes nothing.
TemplateCounts apply_template(Storage& storage, const QString& template_id);

}  // namespace orvel
