// The companions of the writing: background sound, reading the scene aloud, the pet and the
// writing sprint.

#include "app/ui/editor/companion_commands.h"

#include "app/ui/page/book_session.h"
#include "app/ui/page/command_table.h"
#include "app/ui/page/studio_context.h"

#include "app/config/clock.h"
#include "app/config/editor_style.h"
#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/services/project/atmosphere.h"
#include "app/services/project/read_aloud.h"
#include "app/ui/editor/editor.h"
#include "app/ui/page/prompter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>

namespace orvel {

namespace {

// Fractional seconds since the epoch: 1500 ms gives 1.5. The editor stamps last_activity from the
// same clock in the same unit, which is what lets _pet_stats subtract one from the other.
double now_seconds() { return double(clock::now().toMSecsSinceEpoch()) / 1000.0; }

}  // namespace

// Resolved against the program's own folder, so the working directory the program was launched
// from does not matter. The path is only joined here; whether the folder exists is not checked.
QString CompanionCommands::sounds_folder() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/sounds"));
}

// Everything made here has this object as its parent and lives as long as it does. The pet and the
// sprint then follow the session's signals, while sound and speech wait for a command.
CompanionCommands::CompanionCommands(StudioContext& context, QObject* parent) : StudioCommands(context, parent) {
    atmosphere = new Atmosphere(sounds_folder(), qt_sound_player_factory(), this);
    // A sound that started may still fail to play: the author hears nothing, so says so.
    connect(atmosphere, &Atmosphere::playback_failed, this, [this](const QString& reason) {
        _context.show_status(QStringLiteral("Атмосфера остановлена — звук не воспроизводится: ") + reason, 8000);
    });
    read_aloud = new ReadAloud(qt_speech_engine_factory(), this);
    // speak() reports through its result how the start went; a failure in the middle of the
    // reading comes later, by this signal.
    connect(read_aloud, &ReadAloud::speech_failed, this, [this](const QString& reason) {
        _context.show_status(QStringLiteral("Озвучка прервалась: ") + reason, 6000);
    });
    // The pet is given a callback instead of numbers, so every question is answered from the
    // current book and clock, or with nothing while no book is open.
    pet = new Pet([this] { return _pet_stats(); }, this);
    connect(pet, &Pet::say, this, &CompanionCommands::_pet_say);

    sprint_timer = new QTimer(this);
    sprint_timer->setObjectName(QStringLiteral("sprint_timer"));
    sprint_timer->setInterval(1000);
    connect(sprint_timer, &QTimer::timeout, this, &CompanionCommands::_sprint_tick);

    BookSession& session = _context.session();
    connect(&session, &BookSession::bound, this, [this] { _wake_pet(); });
    // Tied to closing and not to unbound: finishing a sprint saves the open scene and counts the
    // words in the store, so the store must still be there.
    connect(&session, &BookSession::closing, this, [this] { _end_sprint_with_project(); });
}

// A missing pet_enabled counts as on and a missing volume as 40. With no book open an enabled pet
// is not started here; _wake_pet does that at the next bind.
void CompanionCommands::apply_settings() {
    if (_context.settings().get_bool("pet_enabled", true)) {
        if (_context.session().store()) pet->start();
    } else {
        // Stopping the timer alone would leave the pet's last remark standing, so its line is
        // emptied as well.
        pet->timer->stop();
        _context.show_companion_line(StudioContext::CompanionLine::Pet, QString());
    }
    atmosphere->set_volume(_context.settings().get_int("atmosphere_volume", 40));
}

void CompanionCommands::stop_sounds() {
    read_aloud->stop();
    atmosphere->stop();
}

void CompanionCommands::_pet_say(const QString& text) {
    _context.show_companion_line(StudioContext::CompanionLine::Pet, text);
}

// ---- Ambience -------------------------------------------------------------------------------

void CompanionCommands::_atmosphere_on(const QString& mode) {
    // `mode` is the label of one of Atmosphere::MODES, as register_commands passes it. The
    // result's message is shown whether or not the sound started.
    const CompanionResult result = atmosphere->play(mode);
    if (result.ok) atmosphere->set_volume(_context.settings().get_int("atmosphere_volume", 40));
    _context.show_status(result.message, 6000);
}

void CompanionCommands::_atmosphere_off() {
    atmosphere->stop();
    _context.show_status(QStringLiteral("Тишина."), 3000);
}

void CompanionCommands::_atmosphere_custom() {
    config::Settings& settings = _context.settings();
    const auto path = _context.prompter().open_file(
        _context.dialog_parent(), QStringLiteral("Выберите фоновый звук"), settings.get_text("atmosphere_last_dir"),
        QStringLiteral("Аудио (*.mp3 *.wav *.ogg *.flac *.m4a *.aac);;Все файлы (*)"));
    // A cancelled choice leaves the current sound and the remembered folder as they were.
    if (!path) return;
    const QFileInfo info(*path);
    // completeBaseName drops only the last suffix: "rain.loop.mp3" is announced as "rain.loop".
    const CompanionResult result = atmosphere->play_file(*path, QStringLiteral("Свой звук — ") + info.completeBaseName());
    bool noted = false;
    if (result.ok) {
        // The folder is remembered only once the file has started, so a file that cannot be played
        // does not change where the next dialog opens.
        settings.data["atmosphere_last_dir"] = info.absolutePath().toStdString();
        config::save_settings_noting_failure(settings, [this, &noted](const QString& reason) {
            _context.show_status(reason, 5000);
            // Tells the last line of this method that the status line already carries the reason
            // the save failed.
            noted = true;
        });
        atmosphere->set_volume(settings.get_int("atmosphere_volume", 40));
    }
    // The save's note, if any, gives way to the sound's own message only when there is none.
    if (!result.ok || !noted) _context.show_status(result.message, 6000);
}

void CompanionCommands::_atmosphere_volume() {
    // The settings may hold a number outside the dialog's range: 150 opens it at 100, -5 at 0.
    const int stored = std::clamp(_context.settings().get_int("atmosphere_volume", 40), 0, 100);
    const auto volume = _context.prompter().integer(_context.dialog_parent(), QStringLiteral("Громкость"),
                                                    QStringLiteral("Громкость (0–100):"), stored, 0, 100);
    if (!volume) return;
    // Stored as well as applied, because _atmosphere_on, _atmosphere_custom and apply_settings
    // take the volume from the settings and would otherwise bring the old one back.
    _context.settings().data["atmosphere_volume"] = *volume;
    _context.save_settings_noting_failure();
    atmosphere->set_volume(*volume);
}

// ---- Reading aloud ------------------------------------------------------------------------------

void CompanionCommands::_speak_scene() {
    if (!_context.session().store() || !_context.session().open_scene()) {
        _context.prompter().information(_context.dialog_parent(), QStringLiteral("Озвучка"),
                                        QStringLiteral("Сначала откройте сцену."));
        return;
    }
    // The text comes from the editor, not from the store, so edits not yet saved are read aloud
    // too.
    _context.show_status(read_aloud->speak(_context.editor().toPlainText()).message, 6000);
}

void CompanionCommands::_stop_speaking() {
    read_aloud->stop();
    _context.show_status(QStringLiteral("Озвучка остановлена."), 3000);
}

// ---- Writing sprint -------------------------------------------------------------------------------

void CompanionCommands::_start_sprint() {
    if (!_context.session().store()) {
        _context.prompter().information(_context.dialog_parent(), QStringLiteral("Спринт письма"),
                                        QStringLiteral("Сначала откройте проект."));
        return;
    }
    // One sprint at a time: while sprint_end is set, the command offers to end the running sprint
    // and never begins another in the same call.
    if (sprint_end) {
        if (_context.prompter().question(_context.dialog_parent(), QStringLiteral("Спринт уже идёт"),
                                         QStringLiteral("Завершить текущий спринт досрочно?"))) {
            _finish_sprint(true);
        }
        return;
    }
    const auto minutes = _context.prompter().integer(
        _context.dialog_parent(), QStringLiteral("Спринт письма"),
        QStringLiteral("Сколько минут пишем без отвлечений?\nОбычно берут 15, 25 или 45 минут."), 25, 5, 120, 5,
        QStringLiteral("Начать"), QStringLiteral("Отмена"));
    if (minutes) _begin_sprint(*minutes);
}

void CompanionCommands::_begin_sprint(int minutes) {
    // Saved before the count, because total_words counts what is stored. Text typed before the
    // sprint but still unsaved would otherwise be credited to it when _finish_sprint saves.
    _context.session().save_open_scene(false);
    // The end is kept as a moment, not as a number of ticks, so late or missed ticks do not
    // lengthen the sprint.
    sprint_end = now_seconds() + minutes * 60.0;
    Storage* store = _context.session().store();
    sprint_start_words = store ? int(store->total_words()) : 0;
    sprint_timer->start(1000);
    // Shows the clock at once; the timer's first tick is a second away.
    _sprint_tick();
    _context.show_status(QStringLiteral("Спринт на %1 мин начался. Просто пишите — счёт слов идёт.").arg(minutes),
                         5000);
}

void CompanionCommands::_sprint_tick() {
    if (!sprint_end) {
        sprint_timer->stop();
        return;
    }
    // With 754.6 s left this is 754, shown as 12:34. With 0.4 s left it is 0, and the sprint
    // finishes on this tick.
    const auto remaining = qint64(*sprint_end - now_seconds());  // whole seconds, toward zero
    if (remaining <= 0) {
        _finish_sprint();
        return;
    }
    _context.show_companion_line(StudioContext::CompanionLine::Sprint,
                                 QStringLiteral("спринт %1:%2")
                                     .arg(remaining / 60, 2, 10, QLatin1Char('0'))
                                     .arg(remaining % 60, 2, 10, QLatin1Char('0')));
}

// The sprint is marked as over before anything is saved or shown: a tick or a closing project that
// arrives while the box is open finds sprint_end empty and does not finish it again. Without a
// store it ends with no report.
void CompanionCommands::_finish_sprint(bool early, bool with_box) {
    sprint_timer->stop();
    sprint_end.reset();
    _context.show_companion_line(StudioContext::CompanionLine::Sprint, QString());
    Storage* store = _context.session().store();
    if (!store) return;
    // The last typed words must be in the store before total_words is read, as at the start of the
    // sprint.
    _context.session().save_open_scene(false);
    // Words deleted during the sprint count against it.
    const qint64 words = std::max<qint64>(0, store->total_words() - sprint_start_words);
    QString message;
    // Checked first, so a sprint stopped early names its count even when that is 0; only one that
    // ran its full time gets the wording for no new words.
    if (early) {
        message = QStringLiteral("Спринт остановлен. Написано слов: %1.").arg(words);
    } else if (words > 0) {
        message = QStringLiteral("Спринт завершён. Написано слов: %1.").arg(words);
    } else {
        message = QStringLiteral("Спринт завершён без новых слов.");
    }
    _pet_say(QStringLiteral("Домовой: ") + message);
    if (with_box) _context.prompter().information(_context.dialog_parent(), QStringLiteral("Спринт письма"), message);
}

void CompanionCommands::_end_sprint_with_project() {
    // Reported as stopped early and without the box, so the closing does not wait for an answer.
    // With no sprint running nothing is saved or said.
    if (sprint_end) _finish_sprint(true, false);
}

// ---- The pet ------------------------------------------------------------------------------------------

std::optional<PetStats> CompanionCommands::_pet_stats() const {
    Storage* store = _context.session().store();
    if (!store) return std::nullopt;
    // Before the first key press the pause counts from the opening of the book, not from 1970.
    const double since = std::max(_context.editor().last_activity, _pet_awake_since);
    return PetStats{store->today_written(), now_seconds() - since};
}

void CompanionCommands::_wake_pet() {
    // Set before the pet starts, so the pause it asks about is measured from this book's opening
    // and not from the one before.
    _pet_awake_since = now_seconds();
    pet->reset();
    if (_context.settings().get_bool("pet_enabled", true)) pet->start();
}

// ---- Commands ------------------------------------------------------------------------------

void CompanionCommands::register_commands(CommandTable& table) {
    // The rows' functions hold a pointer to this object, so the table must not run them after it
    // is gone.
    table.add({
        .id = QStringLiteral("sprint"),
        .title = QStringLiteral("Спринт письма…"),
        .palette_hint = QStringLiteral("Таймер на 15–45 минут со счётом слов"),
        .palette_section = QStringLiteral("Рукопись"),
        .run = [this] { _start_sprint(); },
    });
    table.add({
        .id = QStringLiteral("speak_scene"),
        .title = QStringLiteral("Прослушать сцену"),
        .palette_hint = QStringLiteral("Озвучка системным голосом, без интернета"),
        .palette_section = QStringLiteral("Рукопись"),
        .run = [this] { _speak_scene(); },
    });
    table.add({
        .id = QStringLiteral("stop_speaking"),
        .title = QStringLiteral("Остановить озвучку"),
        .palette_section = QStringLiteral("Рукопись"),
        .run = [this] { _stop_speaking(); },
    });
    table.add({
        .id = QStringLiteral("silence"),
        .title = QStringLiteral("Тишина"),
        .palette_title = QStringLiteral("Атмосфера: тишина"),
        .palette_hint = QStringLiteral("Выключить фоновый звук"),
        .run = [this] { _atmosphere_off(); },
    });
    table.add({
        .id = QStringLiteral("custom_sound"),
        .title = QStringLiteral("Свой звук…"),
        .palette_title = QStringLiteral("Атмосфера: свой звук"),
        .palette_hint = QStringLiteral("Выбрать аудиофайл и повторять по кругу"),
        .run = [this] { _atmosphere_custom(); },
    });
    table.add({
        .id = QStringLiteral("sound_volume"),
        .title = QStringLiteral("Громкость…"),
        .run = [this] { _atmosphere_volume(); },
    });
    // One row for each built-in mode. The label serves as the title, as the tail of the id and as
    // the argument of play(), so rewording a label also changes its command's id.
    for (const Atmosphere::Mode& mode : Atmosphere::MODES) {
        const QString label = QString::fromUtf8(mode.label);
        table.add({
            .id = QStringLiteral("ambience.") + label,
            .title = label,
            .palette_title = QStringLiteral("Атмосфера: ") + label,
            .palette_hint = QStringLiteral("Фоновый звук"),
            .run = [this, label] { _atmosphere_on(label); },
        });
    }
}

}  // namespace orvel
