#pragma once

#include "app/ui/editor/pet_widget.h"
#include "app/ui/page/studio_commands.h"

#include <QString>

#include <optional>

class QTimer;

namespace orvel {

class Atmosphere;
class ReadAloud;

// The companions of the writing: background sound, reading the scene aloud, the pet on the
// status bar's line and the writing sprint with its clock.
class CompanionCommands : public StudioCommands {
public:
    // Makes the sound, the speech and the pet; the sounds come from assets/sounds beside the
    // program.
    CompanionCommands(StudioContext& context, QObject* parent = nullptr);

    void register_commands(CommandTable& table) override;

    // The stored settings again: the pet on or off (its line cleared when off), the volume.
    void apply_settings();
    // The studio closes: no sound goes on.
    void stop_sounds();

    // Kept for the controller's whole life.
    Atmosphere* atmosphere = nullptr;
    ReadAloud* read_aloud = nullptr;
    Pet* pet = nullptr;
    // Ticks every second while a sprint runs.
    QTimer* sprint_timer = nullptr;
    std::optional<double> sprint_end;  // seconds since the epoch
    int sprint_start_words = 0;
    std::optional<PetStats> _pet_stats() const;

    // Where the built-in sounds are looked for.
    static QString sounds_folder();

private:
    void _atmosphere_on(const QString& mode);
    void _atmosphere_off();
    void _atmosphere_custom();
    void _atmosphere_volume();
    void _speak_scene();
    void _stop_speaking();
    void _start_sprint();
    void _begin_sprint(int minutes);
    void _sprint_tick();
    // Ends the sprint and reports the words to the pet's line and, unless `with_box` is off,
    // in a box.
    void _finish_sprint(bool early = false, bool with_box = true);
    // A closing project takes its sprint with it, counted against its own book.
    void _end_sprint_with_project();
    // Bind step: the pet forgets the last book and starts when it is enabled.
    void _wake_pet();
    void _pet_say(const QString& text);
    double _pet_awake_since = 0;  // epoch seconds of the last project bind
};

}  // namespace orvel
