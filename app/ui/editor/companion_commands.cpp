#include "app/ui/window/main_window.h"
#include "app/ui/page/command_table.h"

#include "app/config/clock.h"
#include "app/config/settings.h"
#include "app/core/storage.h"
#include "app/services/project/atmosphere.h"
#include "app/services/project/read_aloud.h"
#include "app/ui/editor/editor.h"
#include "app/ui/page/prompter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

namespace orvel {

namespace {

double now_seconds() { return double(clock::now().toMSecsSinceEpoch()) / 1000.0; }

}  // namespace

QString MainWindow::sounds_folder() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/sounds"));
}

void MainWindow::_build_companions() {
    atmosphere = new Atmosphere(sounds_folder(), qt_sound_player_factory(), this);
    // A sound that started may still fail to play: the author hears nothing, so says so.
    connect(atmosphere, &Atmosphere::playback_failed, this, [this](const QString& reason) {
        statusBar()->showMessage(QStringLiteral("Звук не воспроизводится: ") + reason, 6000);
    });
    read_aloud = new ReadAloud(qt_speech_engine_factory(), this);
    connect(read_aloud, &ReadAloud::speech_failed, this, [this](const QString& reason) {
        statusBar()->showMessage(QStringLiteral("Озвучка прервалась: ") + reason, 6000);
    });
    pet = new Pet([this] { return _pet_stats(); }, this);
    connect(pet, &Pet::say, this, &MainWindow::_pet_say);
}

// ---- Ambience -------------------------------------------------------------------------------

void MainWindow::_atmosphere_on(const QString& mode) {
    const CompanionResult result = atmosphere->play(mode);
    if (result.ok) atmosphere->set_volume(settings.get_int("atmosphere_volume", 40));
    statusBar()->showMessage(result.message, 6000);
}

void MainWindow::_atmosphere_off() {
    atmosphere->stop();
    statusBar()->showMessage(QStringLiteral("Тишина."), 3000);
}

void MainWindow::_atmosphere_custom() {
    const auto path = prompter().open_file(this, QStringLiteral("Выберите фоновый звук"),
                                           settings.get_text("atmosphere_last_dir"),
                                           QStringLiteral("Аудио (*.mp3 *.wav *.ogg *.flac *.m4a *.aac);;Все файлы (*)"));
    if (!path) return;
    const QFileInfo info(*path);
    const CompanionResult result = atmosphere->play_file(*path, QStringLiteral("Свой звук — ") + info.completeBaseName());
    if (result.ok) {
        settings.data["atmosphere_last_dir"] = info.absolutePath().toStdString();
        _save_settings_noting_failure();
        atmosphere->set_volume(settings.get_int("atmosphere_volume", 40));
    }
    // The save's note, if any, gives way to the sound's own message only when there is none.
    if (!result.ok || statusBar()->currentMessage().isEmpty()) statusBar()->showMessage(result.message, 6000);
}

void MainWindow::_atmosphere_volume() {
    const int stored = std::clamp(settings.get_int("atmosphere_volume", 40), 0, 100);
    const auto volume = prompter().integer(this, QStringLiteral("Громкость"), QStringLiteral("Громкость (0–100):"),
                                           stored, 0, 100);
    if (!volume) return;
    settings.data["atmosphere_volume"] = *volume;
    _save_settings_noting_failure();
    atmosphere->set_volume(*volume);
}

// ---- Reading aloud ------------------------------------------------------------------------------

void MainWindow::_speak_scene() {
    if (!storage || !current_scene_id) {
        prompter().information(this, QStringLiteral("Озвучка"), QStringLiteral("Сначала откройте сцену."));
        return;
    }
    statusBar()->showMessage(read_aloud->speak(editor->toPlainText()).message, 6000);
}

void MainWindow::_stop_speaking() {
    read_aloud->stop();
    statusBar()->showMessage(QStringLiteral("Озвучка остановлена."), 3000);
}

// ---- Writing sprint -------------------------------------------------------------------------------

void MainWindow::_start_sprint() {
    if (!storage) {
        prompter().information(this, QStringLiteral("Спринт письма"), QStringLiteral("Сначала откройте проект."));
        return;
    }
    if (sprint_end) {
        if (prompter().question(this, QStringLiteral("Спринт уже идёт"), QStringLiteral("Завершить текущий спринт досрочно?"))) {
            _finish_sprint(true);
        }
        return;
    }
    const auto minutes = prompter().integer(
        this, QStringLiteral("Спринт письма"),
        QStringLiteral("Сколько минут пишем без отвлечений?\nОбычно берут 15, 25 или 45 минут."), 25, 5, 120, 5,
        QStringLiteral("Начать"), QStringLiteral("Отмена"));
    if (minutes) _begin_sprint(*minutes);
}

void MainWindow::_begin_sprint(int minutes) {
    save_current_scene(false);
    sprint_end = now_seconds() + minutes * 60.0;
    sprint_start_words = storage ? int(storage->total_words()) : 0;
    sprint_timer->start(1000);
    _sprint_tick();
    statusBar()->showMessage(QStringLiteral("Спринт на %1 мин начался. Просто пишите — счёт слов идёт.").arg(minutes), 5000);
}

void MainWindow::_sprint_tick() {
    if (!sprint_end) {
        sprint_timer->stop();
        return;
    }
    const auto remaining = qint64(*sprint_end - now_seconds());  // whole seconds, toward zero
    if (remaining <= 0) {
        _finish_sprint();
        return;
    }
    sprint_label->setText(QStringLiteral("спринт %1:%2")
                              .arg(remaining / 60, 2, 10, QLatin1Char('0'))
                              .arg(remaining % 60, 2, 10, QLatin1Char('0')));
}

void MainWindow::_finish_sprint(bool early, bool with_box) {
    sprint_timer->stop();
    sprint_end.reset();
    sprint_label->clear();
    if (!storage) return;
    save_current_scene(false);
    // Words deleted during the sprint count against it.
    const qint64 words = std::max<qint64>(0, storage->total_words() - sprint_start_words);
    QString message;
    if (early) {
        message = QStringLiteral("Спринт остановлен. Написано слов: %1.").arg(words);
    } else if (words > 0) {
        message = QStringLiteral("Спринт завершён. Написано слов: %1.").arg(words);
    } else {
        message = QStringLiteral("Спринт завершён без новых слов.");
    }
    _pet_say(QStringLiteral("Домовой: ") + message);
    if (with_box) prompter().information(this, QStringLiteral("Спринт письма"), message);
}

void MainWindow::_end_sprint_with_project() {
    if (sprint_end) _finish_sprint(true, false);
}

// ---- The pet ------------------------------------------------------------------------------------------

std::optional<PetStats> MainWindow::_pet_stats() const {
    if (!storage) return std::nullopt;
    // Before the first key press the pause counts from the opening of the book, not from 1970.
    const double since = std::max(editor->last_activity, _pet_awake_since);
    return PetStats{storage->today_written(), now_seconds() - since};
}

void MainWindow::_wake_pet() {
    _pet_awake_since = now_seconds();
    pet->reset();
    if (settings.get_bool("pet_enabled", true)) pet->start();
}

// ---- Commands ------------------------------------------------------------------------------

void MainWindow::_register_companion_commands(CommandTable& table) {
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
