/*
 * Drives a Pet by hand, one _tick() at a time, and checks which lines it says. The statistics, the
 * random roll and the clock are passed in as functions, so a test changes a captured variable and
 * the next tick sees the new value without any waiting. Each tick can bring praise for a word
 * count, a nudge after long idling or a chance encouragement, and the inputs are chosen to let
 * through just the kind under test. The real timer is looked at only in the last test.
 */
#include "app/ui/editor/pet_widget.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

using namespace orvel;

class TestPet : public QObject {
    Q_OBJECT

private slots:
    void praises_one_milestone_a_tick();
    void idle_nudges_data();
    void idle_nudges();
    void encouragement_while_typing();
    void silent_without_a_project();
    void reset_and_timer();
};

void TestPet::praises_one_milestone_a_tick() {
    PetStats stats{0, 30};
    // A roll of 0.99 keeps the chance encouragement silent, so each line counted here is praise.
    Pet pet([&] { return std::optional<PetStats>(stats); }, nullptr, [] { return 0.99; }, [] { return 1000.0; });
    QSignalSpy said(&pet, &Pet::say);
    pet._tick();
    QCOMPARE(said.count(), 0);
    stats.today = 2500;
    // 2500 words pass four milestones at once: 100, 500, 1000 and 2000. Each tick praises one,
    // lowest first, and the two spare ticks must add nothing.
    for (int i = 0; i < 6; ++i) pet._tick();
    QStringList lines;
    for (const QList<QVariant>& args : said) lines << args.first().toString();
    QCOMPARE(lines, (QStringList{"Домовой: первые 100 слов сегодня — разгон пошёл!", "Домовой: 500 слов сегодня! Отличный темп.",
                                 "Домовой: 1000 слов за день — это уже серьёзно!",
                                 "Домовой: 2000 слов! Сегодня муза с тобой."}));
    stats.today = 3000;
    pet._tick();
    QCOMPARE(said.last().first().toString(), QStringLiteral("Домовой: 3000 слов за день."));
}

void TestPet::idle_nudges_data() {
    // Ticks as "minute:idle seconds"; which of them nudge.
    QTest::addColumn<QString>("ticks");
    QTest::addColumn<QString>("nudged");
    QTest::newRow("under 10 minutes") << "0:599" << "-";
    QTest::newRow("at 10 minutes") << "0:600" << "0";
    // The pause is counted from the last nudge and must be longer than 15 minutes: minute 15 is
    // still silent, minute 16 in the next row is not.
    QTest::newRow("not again within 15 minutes") << "0:600 1:660 15:1500" << "0";
    QTest::newRow("again after 15 minutes") << "0:600 1:660 16:1560" << "0 16";
}

void TestPet::idle_nudges() {
    QFETCH(QString, ticks);
    QFETCH(QString, nudged);
    PetStats stats{0, 0};
    double now = 1'700'000'000;
    Pet pet([&] { return std::optional<PetStats>(stats); }, nullptr, [] { return 0.5; }, [&] { return now; });
    QStringList seen;
    const double start = now;
    for (const QString& tick : ticks.split(' ')) {
        const QStringList parts = tick.split(':');
        now = start + parts.at(0).toInt() * 60;
        stats.idle = parts.at(1).toDouble();
        // A new spy for each tick, so its count tells whether this very tick nudged.
        QSignalSpy said(&pet, &Pet::say);
        pet._tick();
        if (said.count()) {
            seen << parts.at(0);
            const QString line = said.first().first().toString();
            // The line names the idle time in whole minutes, for example 1560 / 60 = 26, and no
            // {m} placeholder may be left in it.
            QVERIFY2(line.contains(QString::number(int(stats.idle / 60))), qPrintable(line));
            QVERIFY(line.startsWith("Домовой: ") && !line.contains("{m}"));
        }
    }
    QCOMPARE(seen.isEmpty() ? QStringLiteral("-") : seen.join(' '), nudged);
}

void TestPet::encouragement_while_typing() {
    // Encouragement needs a roll below 0.06, so 0.05 speaks and 0.06 does not.
    double roll = 0.05;
    PetStats stats{0, 10};
    Pet pet([&] { return std::optional<PetStats>(stats); }, nullptr, [&] { return roll; }, [] { return 0.0; });
    QSignalSpy said(&pet, &Pet::say);
    pet._tick();
    QCOMPARE(said.count(), 1);
    QCOMPARE(said.first().first().toString(), QStringLiteral("Домовой: хорошая строчка — та, что написана."));
    roll = 0.06;  // not below 0.06
    pet._tick();
    stats.idle = 95;
    // The lowest possible roll, so the silence can only come from the 95 idle seconds.
    roll = 0.0;
    pet._tick();  // not while the author pauses
    QCOMPARE(said.count(), 1);
}

void TestPet::silent_without_a_project() {
    Pet pet([] { return std::optional<PetStats>(); });
    QSignalSpy said(&pet, &Pet::say);
    pet._tick();
    QCOMPARE(said.count(), 0);
}

void TestPet::reset_and_timer() {
    // 150 words pass just the first milestone, so the second tick has nothing left to praise.
    // After reset() the same milestone is praised again.
    PetStats stats{150, 30};
    Pet pet([&] { return std::optional<PetStats>(stats); }, nullptr, [] { return 0.99; });
    QSignalSpy said(&pet, &Pet::say);
    pet._tick();
    pet._tick();
    QCOMPARE(said.count(), 1);
    pet.reset();
    pet._tick();
    QCOMPARE(said.count(), 2);
    // Creating a Pet does not start its timer. start() does, with one tick a minute.
    QVERIFY(!pet.timer->isActive());
    pet.start();
    QCOMPARE(pet.timer->interval(), 60000);
    QVERIFY(pet.timer->isActive());
}

QTEST_MAIN(TestPet)
#include "test_pet.moc"
