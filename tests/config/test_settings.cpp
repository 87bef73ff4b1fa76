/*
 * Runs Settings on real files in temporary folders, with a fake credential store in place of the
 * system keychain. Settings is built from a path, a legacy path (empty where no move is tested)
 * and a store it owns, while the test keeps the FakeVault behind that store to steer its answers
 * and count the calls. The checks follow two paths: values travel between the file and the data
 * map, and the AI key travels between the data map and the vault and must stay out of the saved
 * file. The last two tests are a pair: the first starts this program again inside a private D-Bus
 * session, where the second uses the real keychain.
 */
#include "app/config/settings.h"
#include "app/config/user_error.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif
#include <memory>

using orvel::config::CredentialResult;
using orvel::config::CredentialStatus;
using orvel::config::CredentialStore;
using orvel::config::DEFAULTS;
using orvel::config::Json;
using orvel::config::KeyStorageStatus;
using orvel::config::Settings;

namespace {

// The stored fixture holds this same key, so a search for these bytes in a saved file tells
// whether the key got out.
const QByteArray kSecret = "sk-test-DO-NOT-LEAK-4f1c";

// A credential store whose answers the test decides; the state outlives the store that
// `Settings` owns, so the test can look at it afterwards.
struct FakeVault {
    // Kept apart from the text, so that an absent entry and an empty one are different states.
    bool has = false;
    QString secret;
    CredentialStatus read_fails_with = CredentialStatus::Ok;  // Ok: answers normally
    CredentialStatus write_fails_with = CredentialStatus::Ok;
    CredentialStatus remove_fails_with = CredentialStatus::Ok;
    // Attempts are counted, failed ones included, so a test can also prove that the store was not
    // asked at all.
    int reads = 0, writes = 0, removes = 0;
    // Called inside a write before its outcome is settled, which lets a test act while the write
    // is still under way.
    std::function<void()> during_write;
};

// Shares the vault with the test, since Settings takes the store itself away through a unique_ptr.
// Several stores on one vault play the part of several program starts.
class FakeStore : public CredentialStore {
public:
    explicit FakeStore(std::shared_ptr<FakeVault> vault) : vault_(std::move(vault)) {}

    // A planned failure comes before the look at the entry, so a locked store does not reveal
    // whether a key exists.
    CredentialResult read() override {
        ++vault_->reads;
        if (vault_->read_fails_with != CredentialStatus::Ok) return {vault_->read_fails_with, {}, "locked"};
        if (!vault_->has) return {CredentialStatus::NotFound, {}, {}};
        return {CredentialStatus::Ok, vault_->secret, {}};
    }
    // The secret is stored after the hook returns, so anything the hook puts into the vault is
    // replaced by this call. A planned failure leaves the previous entry as it was.
    CredentialResult write(const QString& secret) override {
        ++vault_->writes;
        if (vault_->during_write) vault_->during_write();
        if (vault_->write_fails_with != CredentialStatus::Ok) return {vault_->write_fails_with, {}, "no service"};
        vault_->has = true;
        vault_->secret = secret;
        return {CredentialStatus::Ok, {}, {}};
    }
    // Removing from an empty vault answers NotFound rather than Ok, and a planned failure keeps
    // the entry.
    CredentialResult remove() override {
        ++vault_->removes;
        if (vault_->remove_fails_with != CredentialStatus::Ok) return {vault_->remove_fails_with, {}, "denied"};
        const bool had = vault_->has;
        vault_->has = false;
        vault_->secret.clear();
        return {had ? CredentialStatus::Ok : CredentialStatus::NotFound, {}, {}};
    }

private:
    std::shared_ptr<FakeVault> vault_;
};

std::unique_ptr<CredentialStore> store_of(const std::shared_ptr<FakeVault>& vault) {
    return std::make_unique<FakeStore>(vault);
}

QByteArray read_all(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// Creates the folders on the way, so tests can name nested paths directly. A failed check here
// leaves the helper only; the calling test is marked as failed and continues.
void write_all(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// ORVEL_TEST_FIXTURES has to be a string literal, because it is joined to the slash at compile
// time.
QString fixture(const char* name) { return QStringLiteral(ORVEL_TEST_FIXTURES "/") + QLatin1String(name); }

#ifndef Q_OS_WIN
// Gives -1 for a file that cannot be examined, which no real mode equals. The mask keeps the
// set-id and sticky bits, so a comparison with 0600 rules those out too.
int file_mode(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 07777);
}
#endif

// Comparing the written form makes the order of keys count and gives readable output when a check
// fails.
QByteArray dumped(const Json& value) { return QByteArray::fromStdString(value.dump()); }

}  // namespace

// A slot ending in _data supplies the rows for the slot of the same name and is not a test of its
// own. systemKeychainChild is also called in an ordinary run, where it skips itself.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void savedFileMatchesGoldenBytes();
    void mergeOverDefaults_data();
    void mergeOverDefaults();
    void noFileKeepsDefaultsAndWritesNothing();
    void nullSectionWrittenBackAsDefaults();
    void refusedFileSetAside_data();
    void refusedFileSetAside();
    void getAndReadersOfDamagedValues();
    void privacyFlagsNeverReadAsOff_data();
    void privacyFlagsNeverReadAsOff();
    void aiSnapshotIsIndependentCopy();
    void saveFailurePropagates();
    void legacyFileMovedOnce();
    void legacyKeyNeverLandsInBackup();
    void unreadableLegacyStaysInPlace();
    void legacyStaysWhenNewFileCannotBeWritten();
    void storedKeyLoadedAndClearedOnlyWhenAsked();
    void keyReadPutOffUntilNeeded_data();
    void keyReadPutOffUntilNeeded();
    void unreadableStoreNeverDeletesKey();
    void unavailableStoreKeepsKeyInMemory();
    void failedRemovalIsReported();
    void nestedSaveDuringKeyWrite();
    void defaultPathFollowsEnvironment_data();
    void defaultPathFollowsEnvironment();
    void systemKeychainRoundTrip();
    void systemKeychainChild();
};

void TestSettings::savedFileMatchesGoldenBytes() {
    QTemporaryDir dir;
    const QString path = dir.filePath("cfg/settings.json");
    write_all(path, read_all(fixture("settings_stored.json")));
    // The file starts out readable by group and others, so the 0600 found later shows that saving
    // narrows the rights rather than keeping them.
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ReadOther));
    // A leftover temporary must neither stop the save nor survive it.
    write_all(path + ".tmp", "stale half-written file");
    auto vault = std::make_shared<FakeVault>();

    Settings settings(path, {}, store_of(vault));
    // A key still written in the file is in effect at once, without asking the store.
    QCOMPARE(settings.ai_snapshot().api_key(), QString::fromLatin1(kSecret));
    QCOMPARE(vault->reads, 0);
    // Moves the key from the file to the store and writes the file without it; the key stays in
    // effect in memory.
    settings.save();

    const QByteArray saved = read_all(path);
    QCOMPARE(saved, read_all(fixture("settings_saved.json")));
    QVERIFY(!saved.contains(kSecret));
    QVERIFY(!QFile::exists(path + ".tmp"));
#ifndef Q_OS_WIN
    QCOMPARE(file_mode(path), 0600);
#endif
    QCOMPARE(vault->secret, QString::fromLatin1(kSecret));
    QCOMPARE(settings.ai_snapshot().api_key(), QString::fromLatin1(kSecret));
    QCOMPARE(settings.key_storage_status(), KeyStorageStatus::Kept);

    // The next start finds the key in the store and an unchanged file after saving again.
    Settings again(path, {}, store_of(vault));
    QCOMPARE(again.ai_snapshot().api_key(), QString::fromLatin1(kSecret));
    again.save();
    QCOMPARE(read_all(path), read_all(fixture("settings_saved.json")));
    // One write for two saves: the second start got the key from the store and had nothing new to
    // put there.
    QCOMPARE(vault->writes, 1);
}

void TestSettings::mergeOverDefaults_data() {
    QTest::addColumn<QByteArray>("stored");
    // JSON pointer -> value pairs applied to a copy of DEFAULTS, in this order.
    QTest::addColumn<QByteArray>("changes");

    QTest::newRow("nested map merged") << QByteArray(R"({"editor_style": {"size": 22}})")
                                       << QByteArray(R"([["/editor_style/size", 22]])");
    QTest::newRow("three levels deep") << QByteArray(R"({"ai": {"context": {"cards": false}}})")
                                       << QByteArray(R"([["/ai/context/cards", false]])");
    QTest::newRow("list replaced whole")
        << QByteArray(R"({"recent_projects": [{"path": "/b", "title": "Б"}]})")
        << QByteArray(R"([["/recent_projects", [{"path": "/b", "title": "Б"}]]])");
    // No changes: a null where the defaults have a map counts as absent. A null for a plain value
    // is kept, as getAndReadersOfDamagedValues shows.
    QTest::newRow("null map is the defaults") << QByteArray(R"({"privacy": null})") << QByteArray("[]");
    QTest::newRow("null editor style is the defaults")
        << QByteArray(R"({"editor_style": null, "theme": "light"})") << QByteArray(R"([["/theme", "light"]])");
    QTest::newRow("null inner map is the defaults")
        << QByteArray(R"({"ai": {"context": null, "model": "m"}})") << QByteArray(R"([["/ai/model", "m"]])");
    // A value of another kind still replaces the default whole; the typed readers deal with it
    // when it is used.
    QTest::newRow("text replaces map") << QByteArray(R"({"editor_style": "big"})")
                                       << QByteArray(R"([["/editor_style", "big"]])");
    QTest::newRow("map replaces text") << QByteArray(R"({"theme": {"id": "paper"}})")
                                       << QByteArray(R"([["/theme", {"id": "paper"}]])");
    // The file names backup_min first, but both keys exist in DEFAULTS and keep their places
    // there.
    QTest::newRow("default order kept") << QByteArray(R"({"backup_min": 5, "theme": "light"})")
                                        << QByteArray(R"([["/theme", "light"], ["/backup_min", 5]])");
    // Unknown keys go after the known ones of their own map: zz and aa at the end of ai, zeta and
    // alpha at the end of the top level. They are not sorted.
    QTest::newRow("new keys in first-seen order")
        << QByteArray(R"({"zeta": 1, "ai": {"zz": true, "aa": false}, "alpha": {"b": 1, "a": 2}})")
        << QByteArray(R"([["/ai/zz", true], ["/ai/aa", false], ["/zeta", 1], ["/alpha", {"b": 1, "a": 2}]])");
    QTest::newRow("byte-order mark tolerated") << QByteArray("\xEF\xBB\xBF{\"theme\": \"light\"}")
                                               << QByteArray(R"([["/theme", "light"]])");
    QTest::newRow("top level is a list") << QByteArray("[1, 2]") << QByteArray("[]");
    QTest::newRow("not JSON") << QByteArray("theme = dark") << QByteArray("[]");
    // The theme could be read before the break, yet nothing of a broken file is used.
    QTest::newRow("truncated") << QByteArray(R"({"theme": "light", "ai": {)") << QByteArray("[]");
    QTest::newRow("empty file") << QByteArray() << QByteArray("[]");
    // C3 opens a two-byte sequence and 28 cannot continue it.
    QTest::newRow("invalid UTF-8") << QByteArray("{\"theme\": \"\xC3\x28\"}") << QByteArray("[]");
}

void TestSettings::mergeOverDefaults() {
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, changes);
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    write_all(path, stored);

    Settings settings(path, {}, store_of(std::make_shared<FakeVault>()));

    Json expected = DEFAULTS;
    // Setting a key that exists keeps its place, and a pointer to an absent key adds it, so the
    // order of the pairs decides the order of new keys.
    for (const Json& change : Json::parse(changes.toStdString()))
        expected[Json::json_pointer(change[0].get<std::string>())] = change[1];
    QCOMPARE(dumped(settings.data), dumped(expected));
    // Nothing is written on load, not even over a bad file.
    QCOMPARE(read_all(path), stored);
}

void TestSettings::noFileKeepsDefaultsAndWritesNothing() {
    QTemporaryDir dir;
    const QString path = dir.filePath("deep/er/settings.json");
    Settings settings(path, dir.filePath("missing-legacy.json"), store_of(std::make_shared<FakeVault>()));
    QCOMPARE(dumped(settings.data), dumped(DEFAULTS));
    // Loading creates no folders either, so a start without saving leaves no trace.
    QVERIFY(!QFileInfo::exists(dir.filePath("deep")));

    settings.data["editor_style"]["size"] = 20;
    QCOMPARE(DEFAULTS["editor_style"]["size"].get<int>(), 18);  // data is a deep copy

    settings.set("theme", "light");  // creates the folders with the file
    QVERIFY(QFileInfo::exists(path));
    Settings reread(path, {}, store_of(std::make_shared<FakeVault>()));
    QCOMPARE(reread.get_text("theme"), QStringLiteral("light"));
    // The size was changed in data without a save of its own; setting the theme wrote the whole
    // map and took it along.
    QCOMPARE(orvel::config::json_int(reread.data["editor_style"]["size"], 0), 20);
}

void TestSettings::nullSectionWrittenBackAsDefaults() {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    write_all(path, R"({"editor_style": null})");
    {
        Settings settings(path, {}, store_of(std::make_shared<FakeVault>()));
        settings.save();
    }
    // The file now has the full default section instead of the null, so the merge result is what
    // gets saved.
    const Json written = Json::parse(read_all(path).toStdString());
    QCOMPARE(dumped(written["editor_style"]), dumped(DEFAULTS["editor_style"]));
    Settings reread(path, {}, store_of(std::make_shared<FakeVault>()));
    QCOMPARE(dumped(reread.data), dumped(DEFAULTS));
}

// Rows on both sides of the two bounds, depth and size. A refused file is moved away, unlike the
// merely broken ones in mergeOverDefaults, which stay in place.
void TestSettings::refusedFileSetAside_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("refused");
    const int deep = 100'000;
    QTest::newRow("list 100,000 deep") << QByteArray(deep, '[') + QByteArray(deep, ']') << true;
    // Each bracket turns into five characters, so the file has about 500,000 bytes. That is far
    // under the size bound, so the depth alone gets it refused.
    QTest::newRow("map 100,000 deep, unclosed")
        << QByteArray(R"({"theme": "light", "x": )") + QByteArray(deep, '{').replace("{", R"({"a":)") << true;
    // 300 lists inside two maps make 302 levels. With the accepted row of 201 levels below, the
    // bound lies between the two.
    QTest::newRow("deep inside a known map")
        << QByteArray(R"({"ai": {"context": )") + QByteArray(300, '[') + QByteArray(300, ']') + "}}" << true;
    // 16,777,216 letters and 13 characters around them: 13 bytes more than 16 MiB, with a single
    // level of nesting.
    QTest::newRow("past 16 MB") << QByteArray(R"({"theme": ")") + QByteArray(16 * 1024 * 1024, 'a') + "\"}" << true;
    // Brackets inside texts are not nesting.
    QTest::newRow("brackets in a text") << QByteArray(R"({"theme": ")") + QByteArray(100'000, '[') + "\"}" << false;
    // 200 lists inside one map make 201 levels. The key is unknown to the defaults, so depth is
    // checked without regard to names.
    QTest::newRow("deep but within the bound")
        << QByteArray(R"({"x": )") + QByteArray(200, '[') + QByteArray(200, ']') + "}" << false;
}

void TestSettings::refusedFileSetAside() {
    QFETCH(QByteArray, stored);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    write_all(path, stored);
    // The file is judged and set aside during construction; no later call is needed for that.
    Settings settings(path, {}, store_of(std::make_shared<FakeVault>()));

    const QStringList aside = QDir(dir.path()).entryList({"settings.refused-*.json"}, QDir::Files);
    if (!refused) {
        QVERIFY(settings.set_aside_notice().isEmpty());
        QVERIFY(aside.isEmpty());
        QCOMPARE(read_all(path), stored);
        return;
    }
    QCOMPARE(dumped(settings.data), dumped(DEFAULTS));
    // The file has been moved rather than copied, which frees the path for the next save.
    QVERIFY(!QFileInfo::exists(path));
    QCOMPARE(aside.size(), 1);
    QVERIFY(QRegularExpression("^settings\\.refused-\\d{8}-\\d{6}\\.json$").match(aside.first()).hasMatch());
    QCOMPARE(read_all(dir.filePath(aside.first())), stored);  // kept whole for the author
    const QString notice = settings.set_aside_notice();
    // The author has to learn three things: which file was refused, where it is now and that the
    // defaults apply.
    QVERIFY2(notice.contains(QDir::toNativeSeparators(path)) && notice.contains(aside.first()) &&
                 notice.contains(QStringLiteral("по умолчанию")),
             qPrintable(notice));

    // Said once: the next start finds no file and says nothing.
    settings.save();
    Settings next(path, {}, store_of(std::make_shared<FakeVault>()));
    QVERIFY(next.set_aside_notice().isEmpty());
    QCOMPARE(dumped(next.data), dumped(DEFAULTS));
}

void TestSettings::getAndReadersOfDamagedValues() {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    // Every value is valid JSON, so the file loads, but the kinds differ from what the readers
    // below ask for.
    write_all(path, R"({"last_project": null, "autosave_sec": "often", "backup_min": 7.6,
                        "pet_enabled": 1, "editor_style": [1], "window_layout": "AAA="})");
    Settings settings(path, {}, store_of(std::make_shared<FakeVault>()));

    QCOMPARE(settings.get("absent", 5), Json(5));
    QVERIFY(settings.get("absent").is_null());
    QVERIFY(settings.get("last_project", "fallback").is_null());  // a stored null stays null
    QCOMPARE(settings.get_text("window_layout"), QStringLiteral("AAA="));
    // The raw get passes a stored null on, while the typed reader takes its fallback.
    QCOMPARE(settings.get_text("last_project", "x"), QStringLiteral("x"));
    QCOMPARE(settings.get_int("autosave_sec", 30), 30);
    // A fraction is rounded, not cut: 7.6 gives 8, where cutting would give 7.
    QCOMPARE(settings.get_int("backup_min", 10), 8);
    QCOMPARE(settings.get_bool("pet_enabled", true), true);
    // A list read as a map gives an empty map, the same as an absent key, so callers can look up
    // members without checking the kind first.
    QCOMPARE(dumped(settings.get_map("editor_style")), QByteArray("{}"));
    QCOMPARE(dumped(settings.get_map("absent")), QByteArray("{}"));
    QCOMPARE(settings.get_map("ai")["model"], Json("claude-sonnet-5"));
}

// Damaged flags fall to the private side, which is a different value for each: external AI is off
// and masking is on.
void TestSettings::privacyFlagsNeverReadAsOff_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<bool>("allow_external");
    QTest::addColumn<bool>("mask");

    QTest::newRow("privacy null") << QByteArray(R"({"privacy": null})") << false << true;
    QTest::newRow("privacy a list") << QByteArray(R"({"privacy": []})") << false << true;
    QTest::newRow("flags missing") << QByteArray(R"({"privacy": {"other": 1}})") << false << true;
    // Text and numbers are not taken as yes or no: "yes" does not allow external AI, and 0 does
    // not turn masking off.
    QTest::newRow("flags of the wrong kind")
        << QByteArray(R"({"privacy": {"allow_external_ai": "yes", "mask_personal_data": 0}})") << false << true;
    QTest::newRow("author's choices") << QByteArray(R"({"privacy": {"allow_external_ai": true, "mask_personal_data": false}})")
                                      << true << false;
}

void TestSettings::privacyFlagsNeverReadAsOff() {
    QFETCH(QByteArray, stored);
    QFETCH(bool, allow_external);
    QFETCH(bool, mask);
    QTemporaryDir dir;
    write_all(dir.filePath("settings.json"), stored);
    Settings settings(dir.filePath("settings.json"), {}, store_of(std::make_shared<FakeVault>()));

    const auto snapshot = settings.ai_snapshot();
    QCOMPARE(snapshot.allow_external_ai(), allow_external);
    QCOMPARE(snapshot.mask_personal_data(), mask);
    // The free reader applied to the raw section has to agree with the snapshot.
    QCOMPARE(orvel::config::privacy_flag(settings.data["privacy"], "mask_personal_data"), mask);
}

void TestSettings::aiSnapshotIsIndependentCopy() {
    QTemporaryDir dir;
    auto vault = std::make_shared<FakeVault>();
    vault->has = true;
    vault->secret = "from-store";
    Settings settings(dir.filePath("settings.json"), {}, store_of(vault));

    // Taken before the changes below; a snapshot that shared the map with the settings would show
    // them.
    const auto snapshot = settings.ai_snapshot();
    settings.data["ai"]["model"] = "other";
    settings.data["ai"]["api_key"] = "changed";
    settings.data["privacy"] = nullptr;
    QCOMPARE(snapshot.ai["model"], Json("claude-sonnet-5"));
    QCOMPARE(snapshot.api_key(), QStringLiteral("from-store"));
    QCOMPARE(snapshot.privacy["mask_personal_data"], Json(true));

    // With a number in place of the section the snapshot still offers an object, and the key
    // loaded earlier does not reappear in it.
    settings.data["ai"] = 3;
    QVERIFY(settings.ai_snapshot().ai.is_object());
    QCOMPARE(settings.ai_snapshot().api_key(), QString());
}

void TestSettings::saveFailurePropagates() {
    QTemporaryDir dir;
    write_all(dir.filePath("plain-file"), "x");
    // The parent of the path is a regular file, so its folder cannot be created whatever rights
    // the user has.
    const QString path = dir.filePath("plain-file/settings.json");
    Settings settings(path, {}, store_of(std::make_shared<FakeVault>()));  // no throw on load
    QVERIFY_THROWS_EXCEPTION(orvel::UserError, settings.save());
    // set saves at once, so the error reaches its caller as well.
    QVERIFY_THROWS_EXCEPTION(orvel::UserError, settings.set("theme", "light"));
}

void TestSettings::legacyFileMovedOnce() {
    QTemporaryDir dir;
    const QString legacy = dir.filePath("program/settings.json");
    const QString path = dir.filePath("user/tamberlowick/settings.json");
    const QString backup = dir.filePath("user/tamberlowick/settings.legacy-backup.json");
    const QByteArray legacy_bytes = "{\"theme\":\"midnight\",\"last_project\":\"D:\\\\Книги\\\\Лес\"}\n";
    write_all(legacy, legacy_bytes);
    auto vault = std::make_shared<FakeVault>();

    {
        // The whole move happens in the constructor: the values are merged, the new file and the
        // backup are written, and the old file is removed.
        Settings settings(path, legacy, store_of(vault));
        QCOMPARE(settings.get_text("theme"), QStringLiteral("midnight"));
        QCOMPARE(settings.get_text("last_project"), QStringLiteral("D:\\Книги\\Лес"));
        QVERIFY(!QFileInfo::exists(legacy));
        // Without a key in it the old file is backed up byte for byte, down to the line break at
        // its end.
        QCOMPARE(read_all(backup), legacy_bytes);
        Json expected = DEFAULTS;
        expected["theme"] = "midnight";
        expected["last_project"] = "D:\\Книги\\Лес";
        // Fixes the form on disk: an indent of two, the order of DEFAULTS and no line break after
        // the last bracket.
        QCOMPARE(read_all(path), QByteArray::fromStdString(expected.dump(2)));
#ifndef Q_OS_WIN
        QCOMPARE(file_mode(path), 0600);
        QCOMPARE(file_mode(backup), 0600);
#endif
        QCOMPARE(vault->writes + vault->removes, 0);  // no key anywhere: the store is not touched
    }

    // A second start uses the new file; a legacy file that turns up again is left alone,
    // and so is the existing backup.
    write_all(legacy, R"({"theme": "light"})");
    Settings second(path, legacy, store_of(vault));
    QCOMPARE(second.get_text("theme"), QStringLiteral("midnight"));
    QVERIFY(QFileInfo::exists(legacy));
    QCOMPARE(read_all(backup), legacy_bytes);
}

void TestSettings::legacyKeyNeverLandsInBackup() {
    QTemporaryDir dir;
    const QString legacy = dir.filePath("program/settings.json");
    const QString path = dir.filePath("user/settings.json");
    const QString backup = dir.filePath("user/settings.legacy-backup.json");
    write_all(legacy, R"({"ai": {"api_key": ")" + kSecret + R"(", "model": "m1"}, "theme": "graphite"})");
    auto vault = std::make_shared<FakeVault>();

    // No save is called: the key goes to the store while the old file is being moved.
    Settings settings(path, legacy, store_of(vault));
    QCOMPARE(settings.ai_snapshot().api_key(), QString::fromLatin1(kSecret));
    QCOMPARE(vault->secret, QString::fromLatin1(kSecret));
    QVERIFY(!QFileInfo::exists(legacy));
    QVERIFY(!read_all(path).contains(kSecret));

    const QByteArray backup_bytes = read_all(backup);
    QVERIFY(!backup_bytes.contains(kSecret));
    const Json kept = Json::parse(backup_bytes.toStdString());
    // The backup is rewritten here instead of copied: the key becomes an empty text and the other
    // values stay. Defaults are not merged in.
    QCOMPARE(dumped(kept), QByteArray(R"({"ai":{"api_key":"","model":"m1"},"theme":"graphite"})"));
}

void TestSettings::unreadableLegacyStaysInPlace() {
    QTemporaryDir dir;
    const QString legacy = dir.filePath("program/settings.json");
    const QString path = dir.filePath("user/settings.json");
    write_all(legacy, "{broken");

    // A file that cannot be parsed is not moved, so its content stays where the author can repair
    // it, and no new folder appears.
    Settings settings(path, legacy, store_of(std::make_shared<FakeVault>()));
    QCOMPARE(dumped(settings.data), dumped(DEFAULTS));
    QCOMPARE(read_all(legacy), QByteArray("{broken"));
    QVERIFY(!QFileInfo::exists(dir.filePath("user")));
}

void TestSettings::legacyStaysWhenNewFileCannotBeWritten() {
    QTemporaryDir dir;
    const QString legacy = dir.filePath("program/settings.json");
    write_all(legacy, R"({"theme": "paper"})");
    write_all(dir.filePath("plain-file"), "x");

    // The constructor does not throw. The old values apply for this run, and the old file stays
    // because nothing else holds them yet.
    Settings settings(dir.filePath("plain-file/settings.json"), legacy, store_of(std::make_shared<FakeVault>()));
    QCOMPARE(settings.get_text("theme"), QStringLiteral("paper"));
    QCOMPARE(read_all(legacy), QByteArray(R"({"theme": "paper"})"));
}

void TestSettings::storedKeyLoadedAndClearedOnlyWhenAsked() {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    auto vault = std::make_shared<FakeVault>();
    vault->has = true;
    vault->secret = "stored-key";

    Settings settings(path, {}, store_of(vault));
    QCOMPARE(settings.ai_snapshot().api_key(), QStringLiteral("stored-key"));
    // A save compares the key with the one already in the store and leaves the store alone when
    // they are equal.
    settings.set("theme", "light");
    QCOMPARE(vault->writes + vault->removes, 0);  // an unchanged key is not written again
    QVERIFY(!read_all(path).contains("stored-key"));

    // Replacing the whole `ai` map by something else is no request to remove the key.
    settings.data["ai"] = nullptr;
    settings.save();
    QCOMPARE(vault->removes, 0);
    QVERIFY(vault->has);

    // The author empties the key: that removes the entry.
    settings.data["ai"] = DEFAULTS["ai"];
    settings.data["ai"]["api_key"] = "";
    settings.save();
    QCOMPARE(vault->removes, 1);
    QVERIFY(!vault->has);
    QCOMPARE(settings.key_storage_status(), KeyStorageStatus::Kept);
    QVERIFY(settings.key_storage_message().isEmpty());
}

// The first column names the call that should trigger the read; the second makes that read fail.
void TestSettings::keyReadPutOffUntilNeeded_data() {
    QTest::addColumn<QString>("first_use");
    QTest::addColumn<bool>("store_fails");
    QTest::newRow("AI snapshot") << "snapshot" << false;
    QTest::newRow("AI map") << "map" << false;
    QTest::newRow("storage status, store locked") << "status" << true;
    QTest::newRow("key typed before any use") << "typed" << false;
}

void TestSettings::keyReadPutOffUntilNeeded() {
    QFETCH(QString, first_use);
    QFETCH(bool, store_fails);
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    auto vault = std::make_shared<FakeVault>();
    vault->has = true;
    vault->secret = "stored-key";
    if (store_fails) vault->read_fails_with = CredentialStatus::Failed;

    // With WhenNeeded the constructor does not ask the store, which can make the user unlock it.
    Settings settings(path, {}, store_of(vault), orvel::config::StoredKeyRead::WhenNeeded);
    QCOMPARE(vault->reads, 0);
    // Other settings and their saves leave the store alone.
    QCOMPARE(settings.get_text("theme"), QStringLiteral("dark"));
    // Saving must not take the unread key for an emptied one, or changing the theme would delete
    // the entry.
    settings.set("theme", "light");
    QCOMPARE(vault->reads + vault->writes + vault->removes, 0);
    QVERIFY(!read_all(path).contains("stored-key"));

    QString expected = store_fails ? QString() : QStringLiteral("stored-key");
    if (first_use == u"snapshot") {
        QCOMPARE(settings.ai_snapshot().api_key(), expected);
    } else if (first_use == u"map") {
        // Reading the ai section has to fetch the key first, since a caller would otherwise see it
        // as empty.
        QCOMPARE(orvel::config::json_text(orvel::config::json_member(settings.get_map("ai"), "api_key")), expected);
    } else if (first_use == u"status") {
        // Asking for the status triggers the read too, because the state of the store is not known
        // before that.
        QCOMPARE(settings.key_storage_status(), KeyStorageStatus::Unread);
        QVERIFY(settings.key_storage_message().contains(QStringLiteral("не тронут")));
    } else {
        // A key given before the store was asked wins, as a typed key does.
        settings.data["ai"]["api_key"] = "typed-key";
        settings.save();
        QCOMPARE(vault->writes, 1);
        QCOMPARE(vault->secret, QStringLiteral("typed-key"));
        expected = QStringLiteral("typed-key");
    }
    // A typed key makes the read needless: it is written over the entry without asking what was
    // there.
    QCOMPARE(vault->reads, first_use == u"typed" ? 0 : 1);
    QCOMPARE(settings.ai_snapshot().api_key(), expected);
    settings.save();
    QCOMPARE(vault->reads, first_use == u"typed" ? 0 : 1);  // read once at most
    QCOMPARE(vault->writes, first_use == u"typed" ? 1 : 0);
    QCOMPARE(vault->removes, 0);  // a store that could not be read keeps its entry
    QVERIFY(vault->has);
    // After a failed read expected is empty, and every text contains the empty text. The search
    // then looks for the stored key instead.
    QVERIFY(!read_all(path).contains(expected.isEmpty() ? QByteArray("stored-key") : expected.toUtf8()));
}

void TestSettings::unreadableStoreNeverDeletesKey() {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    auto vault = std::make_shared<FakeVault>();
    vault->has = true;
    vault->secret = "precious";
    vault->read_fails_with = CredentialStatus::Failed;

    // The failed read leaves the key empty in memory, though the store still has one. The rest of
    // the test makes sure that this emptiness is not carried over to the store.
    Settings settings(path, {}, store_of(vault));
    QCOMPARE(settings.ai_snapshot().api_key(), QString());
    QCOMPARE(settings.key_storage_status(), KeyStorageStatus::Unread);
    QVERIFY(settings.key_storage_message().contains(QStringLiteral("не тронут")));
    settings.save();
    // Writes the section back with its empty key, as a settings window would. It equals what was
    // loaded, so it is not a request to remove anything.
    settings.set("ai", settings.get("ai"));
    QCOMPARE(vault->removes, 0);
    QCOMPARE(vault->writes, 0);
    QCOMPARE(vault->secret, QStringLiteral("precious"));

    // An explicit clear removes the entry even though it was never read.
    settings.clear_api_key();
    QCOMPARE(vault->removes, 1);
    QVERIFY(!vault->has);
    QCOMPARE(settings.key_storage_status(), KeyStorageStatus::Kept);
}

void TestSettings::unavailableStoreKeepsKeyInMemory() {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    auto vault = std::make_shared<FakeVault>();
    // All three operations fail, as on a system without a keychain service.
    vault->read_fails_with = CredentialStatus::Unavailable;
    vault->write_fails_with = CredentialStatus::Unavailable;
    vault->remove_fails_with = CredentialStatus::Unavailable;

    Settings settings(path, {}, store_of(vault));
    settings.data["ai"]["api_key"] = "typed-key";
    settings.save();
    // The file is written all the same and the save does not throw; that the key was not kept is
    // told through the status.
    QCOMPARE(settings.key_storage_status(), KeyStorageStatus::NotKept);
    QVERIFY(settings.key_storage_message().contains(QStringLiteral("до закрытия программы")));
    QCOMPARE(settings.ai_snapshot().api_key(), QStringLiteral("typed-key"));
    QVERIFY(!read_all(path).contains("typed-key"));

    settings.set("theme", "light");
    QCOMPARE(vault->writes, 1);  // the same key is not retried at every save
    QCOMPARE(settings.ai_snapshot().api_key(), QStringLiteral("typed-key"));

    // Once the author removes the unkept key there is nothing left to warn about.
    vault->remove_fails_with = CredentialStatus::Ok;
    // Emptying the key calls remove, which now finds no entry. That counts as success and ends the
    // warning.
    settings.data["ai"]["api_key"] = "";
    settings.save();
    QCOMPARE(settings.key_storage_status(), KeyStorageStatus::Kept);
}

void TestSettings::failedRemovalIsReported() {
    QTemporaryDir dir;
    auto vault = std::make_shared<FakeVault>();
    vault->has = true;
    vault->secret = "k";
    vault->remove_fails_with = CredentialStatus::Failed;

    Settings settings(dir.filePath("settings.json"), {}, store_of(vault));
    // The author empties a key that the store will not give up.
    settings.data["ai"]["api_key"] = "";
    settings.save();
    QCOMPARE(settings.key_storage_status(), KeyStorageStatus::NotCleared);
    QVERIFY(!settings.key_storage_message().isEmpty());
    // An ordinary save does not repeat the failed removal, so the count stays at one.
    settings.save();
    QCOMPARE(vault->removes, 1);

    vault->remove_fails_with = CredentialStatus::Ok;
    // An explicit clear tries again even though the key is already empty in memory.
    settings.clear_api_key();
    QCOMPARE(vault->removes, 2);
    QCOMPARE(settings.key_storage_status(), KeyStorageStatus::Kept);
}

void TestSettings::nestedSaveDuringKeyWrite() {
    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    auto vault = std::make_shared<FakeVault>();
    Settings settings(path, {}, store_of(vault));
    // The keychain waits in a local event loop, where a timer may save the settings again
    // and change the key meanwhile.
    vault->during_write = [&] {
        vault->during_write = nullptr;
        settings.data["ai"]["api_key"] = "second";
        settings.save();
    };
    settings.data["ai"]["api_key"] = "first";
    settings.save();
    // The fake stores its secret after the hook returns, so a write of "second" made inside the
    // hook would be replaced by "first". For "second" to remain, it has to be written after the
    // first write has returned.
    QCOMPARE(vault->writes, 2);
    QCOMPARE(vault->secret, QStringLiteral("second"));
    // The two saves overlap, and the file must still hold one complete document.
    QVERIFY(Json::parse(read_all(path).toStdString()).is_object());
}

// A skip in the data slot skips the test itself, so no rows are needed on Windows.
void TestSettings::defaultPathFollowsEnvironment_data() {
#ifdef Q_OS_WIN
    QSKIP("The XDG variables do not apply on Windows.");
#endif
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected_below_tmp");

    QTest::newRow("unset") << false << QString() << QStringLiteral("home/.config/tamberlowick/settings.json");
    // A variable that is set but empty must not lead to a path relative to the working folder or
    // the root.
    QTest::newRow("empty counts as unset") << true << QString() << QStringLiteral("home/.config/tamberlowick/settings.json");
    QTest::newRow("set") << true << QStringLiteral("xdg") << QStringLiteral("xdg/tamberlowick/settings.json");
}

void TestSettings::defaultPathFollowsEnvironment() {
    QFETCH(bool, set);
    QFETCH(QString, value);
    QFETCH(QString, expected_below_tmp);
    QTemporaryDir dir;
    const QByteArray old_home = qgetenv("HOME");
    const QByteArray old_xdg = qgetenv("XDG_CONFIG_HOME");
    // An unset variable and an empty one read the same through qgetenv, so the difference has to
    // be remembered to put it back exactly.
    const bool had_xdg = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    // A failed QCOMPARE returns early; the guard restores the environment even then, so later
    // tests do not see the temporary home.
    auto restore = qScopeGuard([&] {
        qputenv("HOME", old_home);
        if (had_xdg)
            qputenv("XDG_CONFIG_HOME", old_xdg);
        else
            qunsetenv("XDG_CONFIG_HOME");
    });
    qputenv("HOME", QFile::encodeName(dir.filePath("home")));
    // An empty value is set as such: passed through dir.filePath it would become a real folder and
    // the case would be lost.
    if (!set)
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", value.isEmpty() ? QByteArray() : QFile::encodeName(dir.filePath(value)));

    QCOMPARE(orvel::config::default_settings_path(), dir.filePath(expected_below_tmp));
}

// The real qtkeychain backend against a throw-away Secret Service: a private D-Bus session
// with its own gnome-keyring in a temporary home, so the author's keyring is never touched.
void TestSettings::systemKeychainRoundTrip() {
    const QString bus = QStandardPaths::findExecutable("dbus-run-session");
    const QString keyring = QStandardPaths::findExecutable("gnome-keyring-daemon");
    // Both programs are needed, so a machine without them skips the test rather than failing it.
    if (bus.isEmpty() || keyring.isEmpty()) QSKIP("dbus-run-session or gnome-keyring-daemon is not installed.");
    QTemporaryDir home;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The environment is changed for the child alone. Home, data and runtime folders all lie in
    // the temporary folder, which is deleted together with the keyring made there.
    env.insert("HOME", home.path());
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_RUNTIME_DIR", home.path());
    env.insert("ORVEL_KEYCHAIN_CHILD", "1");
    env.remove("DISPLAY");
    child.setProcessEnvironment(env);
    // The checks below search one text, so the error output of the session and the shell has to be
    // in it as well.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The daemon runs in the foreground of this shell, so the shell stops it by its own id.
    const QString script = QStringLiteral(
        "printf pw | \"$1\" --foreground --unlock --components=secrets >/dev/null 2>&1 & daemon=$!; "
        "\"$2\" systemKeychainChild; status=$?; kill $daemon 2>/dev/null; wait $daemon 2>/dev/null; "
        "exit $status");
    // The "sh" after the script fills $0, so the keyring daemon becomes $1 and this test program
    // $2.
    child.start(bus, {"--", "sh", "-c", script, "sh", keyring, QCoreApplication::applicationFilePath()});
    QVERIFY(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    // Looked at before the exit code, because a skipped test ends with 0 and would pass for a
    // success.
    if (output.contains("SKIP")) QSKIP("The private Secret Service did not start.");
    // dbus-run-session itself can fail on a loaded machine (file limits) before the child runs.
    if (!output.contains("Start testing of TestSettings")) QSKIP("The private D-Bus session did not start.");
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // The exit code alone does not prove that the slot ran; its PASS line does.
    QVERIFY2(output.contains("PASS   : TestSettings::systemKeychainChild()"), output.constData());
}

void TestSettings::systemKeychainChild() {
    // Without the variable this slot would talk to the author's own keychain.
    if (qgetenv("ORVEL_KEYCHAIN_CHILD") != "1") QSKIP("Runs only inside systemKeychainRoundTrip.");
    // The probe asks for an entry of its own name, so waiting for the service does not touch the
    // entry used for the AI key.
    orvel::config::KeychainCredentialStore probe(QStringLiteral("ORVEL test"), QStringLiteral("probe"), 20000);
    // The daemon was started just before this process and may not be on the bus yet.
    bool ready = false;
    for (int attempt = 0; attempt < 50 && !ready; ++attempt) {
        // NotFound is the sign of readiness: the service answered and has no such entry. Other
        // answers count as not there yet.
        ready = probe.read().status == CredentialStatus::NotFound;
        // Fifty pauses of 100 ms make up to five seconds of waiting, on top of the time the reads
        // take. qWait keeps the event loop running meanwhile.
        if (!ready) QTest::qWait(100);
    }
    if (!ready) QSKIP("No Secret Service answered.");

    QTemporaryDir dir;
    const QString path = dir.filePath("settings.json");
    // A fresh store for each start, as Settings takes ownership, so the key can pass from one
    // block to the next through the keychain alone.
    auto make_store = [] {
        return std::make_unique<orvel::config::KeychainCredentialStore>(QStringLiteral("ORVEL test"),
                                                                        QStringLiteral("ai_api_key"), 20000);
    };
    {
        Settings settings(path, {}, make_store());
        // An empty keychain that answers is in order: with no key to keep, the status is Kept.
        QCOMPARE(settings.key_storage_status(), KeyStorageStatus::Kept);
        settings.data["ai"]["api_key"] = QString::fromLatin1(kSecret).toStdString();
        settings.save();
        QCOMPARE(settings.key_storage_status(), KeyStorageStatus::Kept);
    }
    QVERIFY(!read_all(path).contains(kSecret));
    {
        Settings settings(path, {}, make_store());
        // The second start finds the key although the file has none, so it came from the service.
        QCOMPARE(settings.ai_snapshot().api_key(), QString::fromLatin1(kSecret));
        settings.data["ai"]["api_key"] = "";
        settings.save();
    }
    Settings settings(path, {}, make_store());
    QCOMPARE(settings.ai_snapshot().api_key(), QString());
    // Asks the keychain directly as well, since an empty key in Settings could also come from a
    // failed read.
    QCOMPARE(make_store()->read().status, CredentialStatus::NotFound);
}

// Starts a QCoreApplication without a display, which suits the keychain child too: it needs an
// event loop and the path of this program but no windows.
QTEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
