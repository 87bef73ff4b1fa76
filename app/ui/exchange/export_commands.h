#pragma once

#include "app/ui/page/studio_commands.h"

namespace orvel {

// The commands that write the book for the world or carry it between devices: the export
// in a chosen format, the print PDF, the portable file out and back, the transfer package.
// Every refusal and failure is shown to the author here.
class ExportCommands : public StudioCommands {
public:
    using StudioCommands::StudioCommands;

    void register_commands(CommandTable& table) override;

    // File → "Экспортировать книгу…" and the toolbar's "Экспорт": saves the open scene with a
    // snapshot, asks what to export, in which format and where, writes the file and shows
    // its path.
    void _export_book();
    // File → "Печатный PDF с настройками…": the layout dialog over the book's stored print
    // settings, the target, the open scene saved with a snapshot, the PDF (behind a wait
    // cursor) and the settings stored.
    void _export_print_pdf();
    // File → "Передать книгу на другое устройство…": the portable file for the companion app.
    void _export_portable_project();
    // File → "Обновить книгу с другого устройства…": merges a portable file into the open book
    // after a snapshot save and a backup copy; stops when the open scene cannot be saved.
    // The studio binds the merged book again afterwards.
    void _import_portable_project();
    // File → "Создать пакет для передачи…": a fresh backup copy packed with the attachments.
    void _create_transfer_package();
};

}  // namespace orvel
