// Story-world operations of the store: cards, timeline, relations, saved fragments, plan,
// plotlines, story promises and research items.

#include "app/core/storage.h"
#include "app/core/storage_internal.h"

#include "app/core/release_records.h"
#include "app/core/sqlite_db.h"

#include <QSet>

namespace orvel {

namespace {

// Timeline and plan: a new item goes after every other one, also after gaps left by
// deletions.
QString next_position_sql(const QString& table) {
    // Gives a subquery to paste into VALUES, so the position is worked out inside the inserting
    // statement itself. Positions 1, 2, 5 give 6, and an empty table gives 1. The table name
    // becomes part of the SQL text and cannot be bound, so pass a literal, as the callers here do.
    return QStringLiteral("(SELECT COALESCE(MAX(position), 0) + 1 FROM %1)").arg(table);
}

// The complete new card text, not just the addition, with the number of lines added, which the
// append methods return.
struct CardFacts {
    QString card;
    int added = 0;
};

// The new card text of the fact-appending rule, or nothing when no line is new. The test
// runs against the card as it was before the call, so two equal new lines are both kept.
std::optional<CardFacts> card_with_facts(const QString& card, const QStringList& lines) {
    QStringList kept;
    for (const QString& line : lines) {
        const QString fact = line.trimmed();
        // A case-sensitive substring test: "tall" is dropped when the card already says "a tall
        // man", while "Tall" is added.
        if (fact.isEmpty() || card.contains(fact)) continue;
        kept.append(fact);
    }
    if (kept.isEmpty()) return std::nullopt;
    // Whitespace at the end of the old card is cut so that the facts start on the very next line.
    // For "Tall." followed by two line breaks, end stops at 5, and adding "Grey eyes" gives the
    // two lines "Tall." and "Grey eyes".
    qsizetype end = card.size();
    while (end > 0 && card.at(end - 1).isSpace()) --end;
    const QString facts = kept.join(QLatin1Char('\n'));
    // A card that is empty or all whitespace has end 0 and becomes the facts alone, without a
    // leading line break.
    return CardFacts{end == 0 ? facts : card.left(end) + QLatin1Char('\n') + facts, int(kept.size())};
}

// The LEFT JOINs keep a promise whose setup or payoff scene is not set; its title columns are then
// NULL. Scenes and chapters are each joined twice under separate aliases, since setup and payoff
// can lie in different chapters. The text must end with a space, because callers append WHERE or
// ORDER BY directly.
const QString kPromiseSelect = QStringLiteral(
    "SELECT p.*, ss.title AS setup_scene_title, sc.title AS setup_chapter_title, "
    "ps.title AS payoff_scene_title, pc.title AS payoff_chapter_title "
    "FROM story_promises p "
    "LEFT JOIN scenes ss ON ss.id = p.setup_scene_id "
    "LEFT JOIN chapters sc ON sc.id = ss.chapter_id "
    "LEFT JOIN scenes ps ON ps.id = p.payoff_scene_id "
    "LEFT JOIN chapters pc ON pc.id = ps.chapter_id ");

// An empty optional becomes an invalid variant, stored as NULL. story_promise_summary relies on
// that NULL to count promises without a payoff.
QVariant optional_id(const std::optional<qint64>& id) { return id ? QVariant(*id) : QVariant(); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Character and location cards

StorageRows Storage::characters() {
    // The id settles the order of characters with equal names, so the list does not shuffle
    // between calls.
    return _rows(QStringLiteral("SELECT * FROM characters ORDER BY name, id"));
}

std::optional<StorageRow> Storage::character(qint64 character_id) {
    return _row(QStringLiteral("SELECT * FROM characters WHERE id = ?"), {character_id});
}

qint64 Storage::add_character(const QString& name, const QString& card) {
    return _insert(QStringLiteral("INSERT INTO characters (name, card, updated_at) VALUES (?, ?, ?)"),
                   {name, card, _now()});
}

// Name and card are written together, so a caller that changes one has to pass the current value
// of the other, as append_character_facts does.
void Storage::update_character(qint64 character_id, const QString& name, const QString& card) {
    _exec(QStringLiteral("UPDATE characters SET name = ?, card = ?, updated_at = ? WHERE id = ?"),
          {name, card, _now(), character_id});
}

// An id that matches no row deletes nothing and is not an error.
void Storage::delete_character(qint64 character_id) {
    _exec(QStringLiteral("DELETE FROM characters WHERE id = ?"), {character_id});
}

// plower is applied to both sides, so the stored and the given name are compared in the same form.
// When several characters match, the lowest id wins.
std::optional<StorageRow> Storage::find_character(const QString& name) {
    return _row(QStringLiteral("SELECT * FROM characters WHERE plower(name) = plower(?) ORDER BY id LIMIT 1"),
                {name});
}

// Returns how many lines were added. 0 stands for an unknown character as well as for nothing new,
// and in both cases update_character is not reached, so updated_at does not move.
int Storage::append_character_facts(qint64 character_id, const QStringList& lines) {
    const auto row = character(character_id);
    if (!row) return 0;
    const auto card = card_with_facts(row->text(QStringLiteral("card")), lines);
    if (!card) return 0;
    update_character(character_id, row->text(QStringLiteral("name")), card->card);
    return card->added;
}

StorageRows Storage::locations() {
    return _rows(QStringLiteral("SELECT * FROM locations ORDER BY name, id"));
}

std::optional<StorageRow> Storage::location(qint64 location_id) {
    return _row(QStringLiteral("SELECT * FROM locations WHERE id = ?"), {location_id});
}

// Unlike add_character, this writes no update time.
qint64 Storage::add_location(const QString& name, const QString& card) {
    return _insert(QStringLiteral("INSERT INTO locations (name, card) VALUES (?, ?)"), {name, card});
}

void Storage::update_location(qint64 location_id, const QString& name, const QString& card) {
    _exec(QStringLiteral("UPDATE locations SET name = ?, card = ? WHERE id = ?"), {name, card, location_id});
}

void Storage::delete_location(qint64 location_id) {
    _exec(QStringLiteral("DELETE FROM locations WHERE id = ?"), {location_id});
}

// Matches names by the same rule as find_character, lowest id first.
std::optional<StorageRow> Storage::find_location(const QString& name) {
    return _row(QStringLiteral("SELECT * FROM locations WHERE plower(name) = plower(?) ORDER BY id LIMIT 1"),
                {name});
}

// Shares card_with_facts with the character version, so both kinds of card treat repeated and
// blank lines alike. The current name is passed back because update_location overwrites both
// columns.
int Storage::append_location_facts(qint64 location_id, const QStringList& lines) {
    const auto row = location(location_id);
    if (!row) return 0;
    const auto card = card_with_facts(row->text(QStringLiteral("card")), lines);
    if (!card) return 0;
    update_location(location_id, row->text(QStringLiteral("name")), card->card);
    return card->added;
}

// ---------------------------------------------------------------------------------------
// Timeline

StorageRows Storage::events() { return _rows(QStringLiteral("SELECT * FROM events ORDER BY position, id")); }

// Four columns but three bound values: the position comes from the subquery that replaces %1,
// which puts the event at the end of the timeline.
qint64 Storage::add_event(const QString& time_label, const QString& title, const QString& description) {
    return _insert(QStringLiteral("INSERT INTO events (time_label, title, description, position) "
                                  "VALUES (?, ?, ?, %1)")
                       .arg(next_position_sql(QStringLiteral("events"))),
                   {time_label, title, description});
}

// The position is not part of the UPDATE, so an edited event keeps its place in the timeline.
void Storage::update_event(qint64 event_id, const QString& time_label, const QString& title,
                           const QString& description) {
    _exec(QStringLiteral("UPDATE events SET time_label = ?, title = ?, description = ? WHERE id = ?"),
          {time_label, title, description, event_id});
}

void Storage::delete_event(qint64 event_id) {
    _exec(QStringLiteral("DELETE FROM events WHERE id = ?"), {event_id});
}

// The ordered list is read after the transaction opens, so reading the order and changing it
// belong to one unit of work.
void Storage::move_event(qint64 event_id, int delta) {
    auto tx = _transaction();
    _move_position(PositionTable::Events, events(), event_id, delta);
    tx.commit();
}

// Only the title is compared: an event with the same title but another time label counts as
// existing. The query yields 1 or no row, and no row leaves the scalar invalid.
bool Storage::event_exists(const QString& title) {
    return _scalar(QStringLiteral("SELECT 1 FROM events WHERE plower(title) = plower(?) LIMIT 1"), {title})
        .isValid();
}

// ---------------------------------------------------------------------------------------
// Relations

StorageRows Storage::relations() { return _rows(QStringLiteral("SELECT * FROM relations ORDER BY id")); }

// Does not look for an equal relation first; a caller that wants no duplicates asks has_relation
// beforehand.
qint64 Storage::add_relation(const QString& source, const QString& target, const QString& kind,
                             const QString& note) {
    return _insert(QStringLiteral("INSERT INTO relations (source, target, kind, note) VALUES (?, ?, ?, ?)"),
                   {source, target, kind, note});
}

// Direction counts: a stored relation from Anna to Boris is not found when asked for Boris to
// Anna. The kind has to match as well, so one pair can hold several relations of different kinds.
bool Storage::has_relation(const QString& source, const QString& target, const QString& kind) {
    return _scalar(QStringLiteral("SELECT 1 FROM relations WHERE plower(source) = plower(?) "
                                  "AND plower(target) = plower(?) AND plower(kind) = plower(?) LIMIT 1"),
                   {source, target, kind})
        .isValid();
}

void Storage::delete_relation(qint64 relation_id) {
    _exec(QStringLiteral("DELETE FROM relations WHERE id = ?"), {relation_id});
}

// ---------------------------------------------------------------------------------------
// Saved fragments and plan

StorageRows Storage::favorites() { return _rows(QStringLiteral("SELECT * FROM favorites ORDER BY id DESC")); }

// The parameters take content first, but the bound values follow the column list, where kind comes
// first. Both are strings, so a swap would compile without complaint.
qint64 Storage::add_favorite(const QString& content, const QString& kind) {
    return _insert(QStringLiteral("INSERT INTO favorites (kind, content, created_at) VALUES (?, ?, ?)"),
                   {kind, content, _now()});
}

void Storage::delete_favorite(qint64 favorite_id) {
    _exec(QStringLiteral("DELETE FROM favorites WHERE id = ?"), {favorite_id});
}

StorageRows Storage::plan() { return _rows(QStringLiteral("SELECT * FROM plan ORDER BY position, id")); }

// A new stage starts as not done and goes to the end of the plan.
qint64 Storage::add_plan(const QString& title) {
    return _insert(QStringLiteral("INSERT INTO plan (title, done, position) VALUES (?, 0, %1)")
                       .arg(next_position_sql(QStringLiteral("plan"))),
                   {title});
}

int Storage::add_missing_plan(const QStringList& titles) {
    // Titles are compared exactly, case included, without the plower step that event_exists and
    // has_relation use.
    QSet<QString> present;
    for (const StorageRow& stage : plan()) present.insert(stage.text(QStringLiteral("title")));
    // The inserts share one transaction, committed once after the last title.
    auto tx = _transaction();
    int added = 0;
    for (const QString& title : titles) {
        if (present.contains(title)) continue;
        // Each call works out the highest position afresh, rows just added included, so new stages
        // keep the order of the list: after 1, 2, 5 come 6 and 7.
        add_plan(title);
        ++added;
    }
    tx.commit();
    return added;
}

// Sets the state it is given rather than flipping the stored one, so a repeated call changes
// nothing more.
void Storage::toggle_plan(qint64 plan_id, bool done) {
    _exec(QStringLiteral("UPDATE plan SET done = ? WHERE id = ?"), {done ? 1 : 0, plan_id});
}

void Storage::delete_plan(qint64 plan_id) {
    _exec(QStringLiteral("DELETE FROM plan WHERE id = ?"), {plan_id});
}

// ---------------------------------------------------------------------------------------
// Plotlines

StorageRows Storage::plotlines() { return _rows(QStringLiteral("SELECT * FROM plotlines ORDER BY id")); }

qint64 Storage::add_plotline(const QString& name, const QString& color, const QString& description) {
    return _insert(QStringLiteral("INSERT INTO plotlines (name, color, description) VALUES (?, ?, ?)"),
                   {name, color, description});
}

// Rewrites the plotline's own row. The notes on its scenes live in scene_plotlines and stay as
// they are.
void Storage::update_plotline(qint64 plotline_id, const QString& name, const QString& color,
                              const QString& description) {
    _exec(QStringLiteral("UPDATE plotlines SET name = ?, color = ?, description = ? WHERE id = ?"),
          {name, color, description, plotline_id});
}

void Storage::delete_plotline(qint64 plotline_id) {
    _exec(QStringLiteral("DELETE FROM plotlines WHERE id = ?"), {plotline_id});
}

// The flag is the wanted end state, not a switch, so either call can be repeated.
void Storage::set_scene_plotline(qint64 scene_id, qint64 plotline_id, bool linked, const QString& note) {
    if (linked) {
        // SQLite accepts this ON CONFLICT target only with a unique key over the pair (scene_id,
        // plotline_id). Linking a pair that is already linked replaces its note, even with an
        // empty one, instead of adding a second row.
        _exec(QStringLiteral("INSERT INTO scene_plotlines (scene_id, plotline_id, note) "
                             "VALUES (?, ?, ?) ON CONFLICT (scene_id, plotline_id) "
                             "DO UPDATE SET note = excluded.note"),
              {scene_id, plotline_id, note});
    } else {
        // The note goes away with the link, and the note argument has no effect on this branch. A
        // pair that was not linked is not an error.
        _exec(QStringLiteral("DELETE FROM scene_plotlines WHERE scene_id = ? AND plotline_id = ?"),
              {scene_id, plotline_id});
    }
}

// The note comes from the link, not from the plotline, so one plotline can carry a different note
// in each scene.
StorageRows Storage::scene_plotlines(qint64 scene_id) {
    return _rows(QStringLiteral("SELECT p.*, sp.note AS note FROM scene_plotlines sp "
                                "JOIN plotlines p ON p.id = sp.plotline_id "
                                "WHERE sp.scene_id = ? ORDER BY p.id"),
                 {scene_id});
}

// Rows come in book order: by chapter position, then by scene position, with ids settling equal
// positions. The inner joins leave out a link whose scene or chapter does not exist.
StorageRows Storage::plotline_scenes(qint64 plotline_id) {
    return _rows(QStringLiteral("SELECT s.*, c.title AS chapter_title, sp.note AS note "
                                "FROM scene_plotlines sp "
                                "JOIN scenes s ON s.id = sp.scene_id "
                                "JOIN chapters c ON c.id = s.chapter_id "
                                "WHERE sp.plotline_id = ? "
                                "ORDER BY c.position, c.id, s.position, s.id"),
                 {plotline_id});
}

// Without an id this returns the links of all plotlines, grouped by plotline and in book order
// within each. The id column of a row is the scene's id; the plotline's stands in plotline_id.
StorageRows Storage::plotline_links(std::optional<qint64> plotline_id) {
    // The same value is bound twice because each question mark is a parameter of its own. NULL
    // makes the first test true for every row; with 3 that test is false, and sp.plotline_id = 3
    // decides.
    return _rows(QStringLiteral("SELECT sp.plotline_id AS plotline_id, s.id AS id, s.title AS title, "
                                "c.title AS chapter_title "
                                "FROM scene_plotlines sp "
                                "JOIN scenes s ON s.id = sp.scene_id "
                                "JOIN chapters c ON c.id = s.chapter_id "
                                "WHERE ? IS NULL OR sp.plotline_id = ? "
                                "ORDER BY sp.plotline_id, c.position, c.id, s.position, s.id"),
                 plotline_id ? QVariantList{*plotline_id, *plotline_id} : QVariantList{QVariant(), QVariant()});
}

// ---------------------------------------------------------------------------------------
// Story promises

qint64 Storage::add_story_promise(const QString& title, const QString& kind, const QString& status,
                                  const QVariant& setup_scene_id, const QVariant& payoff_scene_id,
                                  const QString& note) {
    // The row is filled from what validate_story_promise returns, not from the raw arguments. The
    // lambda lets the validator ask whether a scene exists without reaching into the database
    // itself.
    const ValidStoryPromise promise = validate_story_promise(
        {title, kind, status, setup_scene_id, payoff_scene_id, note}, [this](qint64 id) {
            return _scalar(QStringLiteral("SELECT 1 FROM scenes WHERE id = ?"), {id}).isValid();
        });
    // Read once, so created_at and updated_at of a new promise are equal.
    const QString now = _now();
    return _insert(
        QStringLiteral("INSERT INTO story_promises (title, kind, status, setup_scene_id, "
                       "payoff_scene_id, note, created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        {promise.title, promise.kind, promise.status, optional_id(promise.setup_scene_id),
         optional_id(promise.payoff_scene_id), promise.note, now, now});
}

void Storage::update_story_promise(qint64 promise_id, const QString& title, const QString& kind,
                                   const QString& status, const QVariant& setup_scene_id,
                                   const QVariant& payoff_scene_id, const QString& note) {
    // The same validation as in add_story_promise, so both ways of writing a promise follow one
    // set of rules.
    const ValidStoryPromise promise = validate_story_promise(
        {title, kind, status, setup_scene_id, payoff_scene_id, note}, [this](qint64 id) {
            return _scalar(QStringLiteral("SELECT 1 FROM scenes WHERE id = ?"), {id}).isValid();
        });
    // created_at is not touched. The fresh updated_at moves the promise up within its status group
    // in story_promises.
    _exec(QStringLiteral("UPDATE story_promises SET title = ?, kind = ?, status = ?, "
                         "setup_scene_id = ?, payoff_scene_id = ?, note = ?, updated_at = ? "
                         "WHERE id = ?"),
          {promise.title, promise.kind, promise.status, optional_id(promise.setup_scene_id),
           optional_id(promise.payoff_scene_id), promise.note, _now(), promise_id});
}

void Storage::delete_story_promise(qint64 promise_id) {
    _exec(QStringLiteral("DELETE FROM story_promises WHERE id = ?"), {promise_id});
}

std::optional<StorageRow> Storage::story_promise(qint64 promise_id) {
    // Uses the same joins as the list, so a single promise carries the same scene and chapter
    // titles.
    return _row(kPromiseSelect + QStringLiteral("WHERE p.id = ?"), {promise_id});
}

// The text is mapped to a filter value and from there to a fixed clause, so it does not enter the
// SQL itself. Each clause ends with a space because ORDER BY follows directly.
StorageRows Storage::story_promises(const QString& status) {
    QString where;
    switch (promise_filter_from_text(status)) {
        case PromiseFilter::All:
            break;
        // Open and planned together, the same pair that story_promise_summary counts as
        // unresolved.
        case PromiseFilter::Unresolved:
            where = QStringLiteral("WHERE p.status IN ('open', 'planned') ");
            break;
        case PromiseFilter::Open:
            where = QStringLiteral("WHERE p.status = 'open' ");
            break;
        case PromiseFilter::Planned:
            where = QStringLiteral("WHERE p.status = 'planned' ");
            break;
        case PromiseFilter::Paid:
            where = QStringLiteral("WHERE p.status = 'paid' ");
            break;
        case PromiseFilter::Dropped:
            where = QStringLiteral("WHERE p.status = 'dropped' ");
            break;
    }
    // The CASE sorts by stage instead of alphabet: open, planned, paid, then the rest. Within a
    // stage the latest update comes first, and the higher id wins when the times are equal.
    return _rows(kPromiseSelect + where +
                 QStringLiteral("ORDER BY CASE p.status WHEN 'open' THEN 0 "
                                "WHEN 'planned' THEN 1 WHEN 'paid' THEN 2 ELSE 3 END, "
                                "p.updated_at DESC, p.id DESC"));
}

QVariantMap Storage::story_promise_summary() {
    // A condition is 1 or 0 in SQLite, so SUM counts the rows where it holds. An open promise
    // without payoff, a planned one with payoff and a paid one give total 3, unresolved 2,
    // without_payoff 1 and paid 1. Dropped promises show up in total alone. SUM over an empty
    // table is NULL, hence COALESCE.
    const auto row = _row(QStringLiteral(
        "SELECT COUNT(*) AS total, "
        "COALESCE(SUM(status IN ('open', 'planned')), 0) AS unresolved, "
        "COALESCE(SUM(status IN ('open', 'planned') AND payoff_scene_id IS NULL), 0) AS without_payoff, "
        "COALESCE(SUM(status = 'paid'), 0) AS paid FROM story_promises"));
    QVariantMap summary;
    // Each key is both a column alias in the query and a key of the result, so the spellings have
    // to agree. The map holds all four keys even if no row came back, with 0 as their value.
    for (const char* key : {"total", "unresolved", "without_payoff", "paid"}) {
        summary.insert(QLatin1String(key), row ? row->integer(QLatin1String(key)) : qint64(0));
    }
    return summary;
}

// ---------------------------------------------------------------------------------------
// Research

StorageRows Storage::research_items() {
    // The highest id comes first, so the latest addition heads the list.
    return _rows(QStringLiteral("SELECT * FROM research_items ORDER BY id DESC"));
}

// The path goes through portable_path before it is stored, here and in update_research_item, so
// the column holds one form whichever method wrote it. research_items hands back that stored form
// unchanged.
qint64 Storage::add_research_item(const QString& title, const QString& kind, const QString& source,
                                  const QString& note, const QString& file_path) {
    return _insert(QStringLiteral("INSERT INTO research_items (title, kind, source, note, "
                                  "file_path, created_at) VALUES (?, ?, ?, ?, ?, ?)"),
                   {title, kind, source, note, portable_path(file_path), _now()});
}

// created_at stays as it was, and because the list is sorted by id, an edited item keeps its
// place.
void Storage::update_research_item(qint64 item_id, const QString& title, const QString& kind,
                                   const QString& source, const QString& note, const QString& file_path) {
    _exec(QStringLiteral("UPDATE research_items SET title = ?, kind = ?, source = ?, "
                         "note = ?, file_path = ? WHERE id = ?"),
          {title, kind, source, note, portable_path(file_path), item_id});
}

// Deletes the database row; nothing here touches the file that file_path names.
void Storage::delete_research_item(qint64 item_id) {
    _exec(QStringLiteral("DELETE FROM research_items WHERE id = ?"), {item_id});
}

}  // namespace orvel
