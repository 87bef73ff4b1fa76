/*
 * Carries a book to an editor and brings the editor's remarks back. On the way out,
 * review_package_members collects the scenes, embeds them as JSON in an offline HTML page and adds
 * a manifest and a readme, and create_review_package writes the three as a ZIP. On the way in,
 * _read_payload accepts a plain or zipped JSON file within size and nesting limits, and
 * read_review_feedback turns it into items through _items and _feedback_item. A fault of the file
 * as a whole ends in a UserError, while a bad field of one item gets a fallback value and is left
 * for the import analysis to judge. Header fields that are too long or broken are repaired, with a
 * sentence in `notes`.
 */
#include "app/services/review/review_package.h"

#include "app/config/reader_limits.h"
#include "app/config/user_error.h"
#include "app/core/number_format.h"
#include "app/core/rich_text.h"
#include "app/core/storage.h"
#include "app/services/review/review_text.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringDecoder>
#include <QUuid>

#include <memory>

#include <array>
#include <string>

namespace orvel::review {

namespace {

using nlohmann::ordered_json;

const QString PROJECT_ID_KEY = QStringLiteral("review_project_id");

// Built from pointer and length, so a NUL character inside the text does not cut it short.
std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Id128 gives 32 hexadecimal digits without braces or hyphens.
QString new_id() { return QUuid::createUuid().toString(QUuid::Id128); }

// Besides line feed and carriage return these are vertical tab, form feed, the file, group and
// record separators, next line, and the Unicode line and paragraph separators.
bool is_line_boundary(char16_t c) {
    switch (c) {
        case u'\n': case u'\r': case u'\x0b': case u'\x0c':
        case u'\x1c': case u'\x1d': case u'\x1e':
        case u'\x85': case u'\u2028': case u'\u2029':
            return true;
        default:
            return false;
    }
}

QByteArray readme_bytes() {
    // The page's file name in step 1 is written out here and not taken from PAGE_MEMBER, so the
    // two have to be kept in step.
    static const char* const lines[] = {
        "ORVEL — пакет для редактора",
        "",
        "1. Откройте файл ОТКРОЙТЕ_В_БРАУЗЕРЕ.html в Chrome, Edge или Firefox.",
        "2. Укажите имя редактора и название раунда проверки.",
        "3. Выделяйте фразы и добавляйте комментарии или предлагаемые замены.",
        "4. Правки автоматически сохраняются только в этом браузере.",
        "5. Нажмите «Скачать правки» и передайте автору полученный JSON-файл.",
        "",
        "Интернет и установка ORVEL редактору не нужны. Текст книги никуда не отправляется.",
    };
    QByteArray out;
    for (const char* line : lines) out += QByteArray(line) + '\n';
    return out;
}

QByteArray json_bytes(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Strings from the store are valid UTF-16 apart from a stray surrogate, which the
// conversion already turned into a replacement character; `replace` keeps a dump from
// throwing on anything else.
std::string dump(const ordered_json& value, int indent = -1) {
    // The `false` turns off ASCII escaping: Cyrillic text is written as UTF-8, two bytes a letter,
    // rather than as six-byte escapes.
    return value.dump(indent, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace

// The first call writes to the book's metadata; later calls return that id, so packages made from
// one book share it. A stored value of blanks alone counts as none and is replaced.
QString _review_project_id(Storage& storage) {
    const QString stored = storage.get_meta(PROJECT_ID_KEY).trimmed();
    if (!stored.isEmpty()) return stored;
    const QString made = new_id();
    storage.set_meta(PROJECT_ID_KEY, made);
    return made;
}

// Splits the text into lines and records where each begins, in UTF-16 units from the start of
// `content`. For "Да.\r\n\r\nНет" the result is "Да." at 0, an empty paragraph at 5 and "Нет" at
// 7. The offsets count the line breaks that the paragraph texts leave out, so they cannot be
// rebuilt by adding up text lengths.
QList<ReviewParagraph> _paragraphs(const QString& content) {
    QList<ReviewParagraph> out;
    const qsizetype n = content.size();
    qsizetype line_start = 0;
    // `end` lies just past the line break. Only line feeds and carriage returns are taken off the
    // text; another boundary character, such as U+2028, stays at its end. The next line starts at
    // `end` whatever was taken off.
    auto close_line = [&](qsizetype end) {
        qsizetype text_end = end;
        while (text_end > line_start &&
               (content[text_end - 1] == u'\n' || content[text_end - 1] == u'\r')) {
            --text_end;
        }
        out.append({content.mid(line_start, text_end - line_start), line_start});
        line_start = end;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = content[i].unicode();
        // Steps over the line feed of a CRLF pair, so the pair closes one line instead of two. `c`
        // still holds the carriage return, which makes the next test succeed.
        if (c == u'\r' && i + 1 < n && content[i + 1] == u'\n') ++i;
        if (is_line_boundary(c)) close_line(i + 1);
    }
    // A text that ends in a line break gets no extra empty paragraph after it.
    if (line_start < n) close_line(n);
    // Empty content still yields one empty paragraph, so the result is never an empty list.
    if (out.isEmpty()) out.append({QString(), 0});
    return out;
}

// In JSON these three characters can occur only inside strings, where the escape reads back as the
// same character. The parsed value is therefore unchanged, while book text can no longer form a
// closing script tag in the HTML around it. Working byte by byte is enough because no byte of a
// multi-byte UTF-8 character equals an ASCII one.
QByteArray _script_json(const ordered_json& value) {
    const std::string compact = dump(value);
    QByteArray out;
    out.reserve(static_cast<qsizetype>(compact.size() + compact.size() / 64));
    for (const char c : compact) {
        switch (c) {
            case '&': out += "\\u0026"; break;
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            default: out += c;
        }
    }
    return out;
}

// Fills the tokens in a single pass over the template and never scans inserted text. A book titled
// "__AUTHOR__" keeps that title, whereas replacing one token after another would put the author's
// name into it.
QByteArray fill_review_page(const QByteArray& page_template, const QByteArray& title_html,
                            const QByteArray& author_html, const QByteArray& bootstrap) {
    const std::array<std::pair<QByteArray, const QByteArray*>, 3> fills{{
        {QByteArrayLiteral("__TITLE__"), &title_html},
        {QByteArrayLiteral("__AUTHOR__"), &author_html},
        {QByteArrayLiteral("__BOOTSTRAP__"), &bootstrap},
    }};
    QByteArray out;
    // Only a size hint: a token is filled wherever it occurs, however often.
    out.reserve(page_template.size() + bootstrap.size() + 2 * title_html.size() + author_html.size());
    qsizetype pos = 0;
    while (true) {
        const qsizetype hit = page_template.indexOf("__", pos);
        if (hit < 0) break;
        out.append(page_template.constData() + pos, hit - pos);
        pos = hit;
        bool filled = false;
        for (const auto& [token, value] : fills) {
            if (QByteArrayView(page_template).sliced(pos).startsWith(token)) {
                out += *value;
                pos += token.size();
                filled = true;
                break;
            }
        }
        // Moves on by one underscore, not two, so a token right behind a stray underscore is still
        // found: in "___TITLE__" the first underscore is copied and the match succeeds at position
        // 1.
        if (!filled) out += page_template[pos++];
    }
    out.append(page_template.constData() + pos, page_template.size() - pos);
    return out;
}

// Builds the package's contents without touching the target file. The project id stays the same
// for the book, while the package id is new on each call, which tells two packages of one book
// apart.
QList<ZipMember> review_package_members(Storage& storage) {
    const QString title = storage.get_meta(QStringLiteral("title"), QStringLiteral("Книга"));
    const QString author = storage.get_meta(QStringLiteral("author"));
    const QString project_id = _review_project_id(storage);
    const QString package_id = new_id();

    // The page needs the full text of the scenes; the manifest lists only ids and titles. Both are
    // filled in the same loop and so keep the same order.
    ordered_json scenes = ordered_json::array();
    ordered_json manifest_scenes = ordered_json::array();
    for (const ChapterScene& step : storage.iter_scenes()) {
        const qint64 id = step.scene.id();
        const std::string chapter = utf8(step.chapter.text(QStringLiteral("title")));
        const std::string scene_title = utf8(step.scene.text(QStringLiteral("title")));
        const QString content = step.scene.text(QStringLiteral("content"));
        ordered_json paragraphs = ordered_json::array();
        for (const ReviewParagraph& p : _paragraphs(content)) {
            // `start` counts UTF-16 units, as JavaScript string indices do, so positions in the
            // page and in a QString agree. A stray surrogate replaced during conversion does not
            // shift them, as its replacement is also one unit.
            paragraphs.push_back(ordered_json{{"text", utf8(p.text)}, {"start", p.start}});
        }
        scenes.push_back(ordered_json{{"id", id},
                                      {"chapter", chapter},
                                      {"title", scene_title},
                                      {"content", utf8(content)},
                                      {"paragraphs", std::move(paragraphs)}});
        manifest_scenes.push_back(ordered_json{{"id", id}, {"chapter", chapter}, {"scene", scene_title}});
    }
    if (scenes.empty()) throw UserError(QStringLiteral("В книге нет сцен для редакторской проверки."));

    const ordered_json book{{"title", utf8(title)}, {"author", utf8(author)}};
    const ordered_json bootstrap{{"format", utf8(REVIEW_FORMAT_V2)},
                                 {"project_id", utf8(project_id)},
                                 {"package_id", utf8(package_id)},
                                 {"book", book},
                                 {"scenes", std::move(scenes)}};
    // The placeholder is for the visible page alone; the embedded JSON and the manifest keep the
    // empty author.
    const QString shown_author = author.isEmpty() ? QStringLiteral("Автор не указан") : author;
    // Title and author land in HTML and need HTML escaping; the embedded JSON needs its own
    // escaping, because HTML entities would change the text a script reads.
    QByteArray page = fill_review_page(review_page_template(), html_escape(title).toUtf8(),
                                       html_escape(shown_author).toUtf8(), _script_json(bootstrap));

    const ordered_json manifest{{"format", utf8(REVIEW_FORMAT_V2)},
                                {"project_id", utf8(project_id)},
                                {"package_id", utf8(package_id)},
                                {"title", utf8(title)},
                                {"author", utf8(author)},
                                {"scenes", std::move(manifest_scenes)}};
    return {{PAGE_MEMBER, std::move(page), ZipCompression::Deflated, {}},
            {MANIFEST_MEMBER, json_bytes(dump(manifest, 2)), ZipCompression::Deflated, {}},
            {README_MEMBER, readme_bytes(), ZipCompression::Deflated, {}}};
}

QString create_review_package(Storage& storage, const QString& path) {
    // Built whole in memory first, so a book without scenes leaves no file behind.
    const QList<ZipMember> members = review_package_members(storage);
    write_zip_atomically(path, members);
    return path;
}

// ---- Reading the editor's feedback file ----------------------------------------------------

namespace {

const QString kDamaged = QStringLiteral("Файл правок повреждён.");
const QString kTooLarge = QStringLiteral("Файл правок слишком большой.");

// Looks for word stems anywhere in the lowercased name, so "Правки_Глава1.JSON" qualifies through
// "правк". Other JSON members, such as a manifest, are passed over unless their name holds one of
// the words.
bool is_feedback_member(const ZipEntry& entry) {
    const QString name = entry.name.toLower();
    if (!name.endsWith(QLatin1String(".json"))) return false;
    for (const QString& word : {QStringLiteral("правк"), QStringLiteral("замечан"), QStringLiteral("feedback"),
                                QStringLiteral("comments")})
        if (name.contains(word)) return true;
    return false;
}

QString read_failure(const QString& path, const QString& why) {
    return QStringLiteral("Не удалось прочитать файл правок «%1»: %2.").arg(QFileInfo(path).fileName(), why);
}

QByteArray read_plain_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw UserError(read_failure(path, file.errorString()));
    if (file.size() > MAX_FEEDBACK_BYTES) throw UserError(kTooLarge);
    // One byte past the limit tells a file that grew (or a device without a size).
    const QByteArray bytes = file.read(MAX_FEEDBACK_BYTES + 1);
    // A read that breaks off can still return some bytes, so the error state is checked before the
    // content is accepted.
    if (file.error() != QFileDevice::NoError) throw UserError(read_failure(path, file.errorString()));
    if (bytes.size() > MAX_FEEDBACK_BYTES) throw UserError(kTooLarge);
    return bytes;
}

// Takes the first member whose name qualifies, in the archive's order. If that one is too large,
// encrypted or unreadable the call fails; later members are not tried.
QByteArray read_zip_member(const QString& path) {
    {
        // A file that cannot be opened at all is the file system's failure, not damage.
        QFile probe(path);
        if (!probe.open(QIODevice::ReadOnly)) throw UserError(read_failure(path, probe.errorString()));
    }
    std::unique_ptr<ZipReader> zip;
    // A limit error keeps its own sentence, and another UserError from opening the archive is
    // replaced by the general one about damage.
    try {
        zip = std::make_unique<ZipReader>(path, ZipLimits{});
    } catch (const ZipLimitError&) {
        throw;
    } catch (const UserError&) {
        throw UserError(kDamaged);
    }
    for (const ZipEntry& entry : zip->entries()) {
        if (!is_feedback_member(entry)) continue;
        // Size and encryption are judged from the entry, before anything is unpacked.
        if (entry.size > MAX_FEEDBACK_BYTES) throw UserError(kTooLarge);
        if (entry.encrypted) throw UserError(kDamaged);
        try {
            return zip->read(entry.name);
        } catch (const UserError&) {
            throw UserError(kDamaged);
        }
    }
    throw UserError(QStringLiteral("В ZIP не найден JSON-файл правок."));
}

QString trimmed_text(const QJsonValue& value) { return review_trimmed(_as_text(value.toVariant())); }

// A reviewer's field held to the page's limit: cut, a broken character dropped, each with a note.
QString held_to_page(QString text, qsizetype limit, const QString& what, QStringList& notes) {
    if (has_lone_surrogate(text)) {
        QString kept;
        // Keeps complete surrogate pairs and drops single halves. For high, high, low the first
        // unit goes and the other two stay; the extra step of `i` prevents the low half from being
        // looked at again on its own.
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar unit = text.at(i);
            if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                kept += unit;
                kept += text.at(++i);
            } else if (!unit.isSurrogate()) {
                kept += unit;
            }
        }
        // Dropping a character can leave blanks at the edge, hence the second trim.
        text = review_trimmed(kept);
        notes << QStringLiteral("Из поля «%1» удалены повреждённые знаки.").arg(what);
    }
    // The length is checked after broken characters are gone, so they do not count towards the
    // limit. The trim after the cut may leave fewer than `limit` units.
    if (text.size() > limit) {
        text = review_trimmed(cut_to(text, limit));
        notes << QStringLiteral("Поле «%1» длиннее %2 знаков, чего страница правок не допускает: оставлено начало.")
                     .arg(what, grouped(limit));
    }
    return text;
}

// Accepts a bare string as the name, with no round, or an object with both fields. A missing value
// or one of another type leaves both empty without an error.
ReviewerInfo reviewer_of(const QJsonValue& value, QStringList& notes) {
    ReviewerInfo reviewer;
    if (value.isString()) {
        reviewer.name = review_trimmed(value.toString());
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        reviewer = {trimmed_text(object.value(QLatin1String("name"))), trimmed_text(object.value(QLatin1String("round")))};
    }
    reviewer.name = held_to_page(reviewer.name, MAX_REVIEWER_NAME, QStringLiteral("Редактор"), notes);
    reviewer.round = held_to_page(reviewer.round, MAX_REVIEW_ROUND, QStringLiteral("Раунд"), notes);
    return reviewer;
}

}  // namespace

// Lets the callers treat a JSON value of the wrong type as text without failing. Null, lists and
// objects become an empty string, which later checks see as a missing field; booleans become
// "true" or "false". A floating-point number is written as a one-element JSON array and stripped
// of its brackets: 1.5 becomes "[1.5]" and then "1.5".
QString _as_text(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return QString();
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float: {
        // Exactly as the JSON writer spells the number.
        const QByteArray json = QJsonDocument(QJsonArray{value.toDouble()}).toJson(QJsonDocument::Compact);
        return QString::fromLatin1(json.mid(1, json.size() - 2));
    }
    default:
        return value.isNull() ? QString() : value.toString();
    }
}

QJsonValue _read_payload(const QString& path) {
    // The file name's extension alone, in upper or lower case, decides whether the file is opened
    // as an archive.
    QByteArray bytes = path.toLower().endsWith(QLatin1String(".zip")) ? read_zip_member(path) : read_plain_file(path);
    // A byte order mark is not part of the JSON text, so it is removed before the checks and the
    // parser see the bytes.
    if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    // The JSON reader replaces bytes that are not UTF-8 without a word; they are damage here.
    QStringDecoder utf8(QStringConverter::Utf8);
    // Decoded for the error flag alone; the parser below works on the original bytes.
    const QString decoded = utf8.decode(bytes);
    Q_UNUSED(decoded)
    if (utf8.hasError()) throw UserError(kDamaged);
    // Depth is measured on the raw bytes, before the parser builds a document from them.
    if (!json_nesting_within(bytes.constData(), bytes.constData() + bytes.size())) throw UserError(kDamaged);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) throw UserError(kDamaged);
    // An array at the top is passed on as well; read_review_feedback is where anything but an
    // object is refused.
    if (document.isObject()) return document.object();
    if (document.isArray()) return document.array();
    return QJsonValue();
}

// Rejects nothing: unreadable numbers get values that stand out later. A scene id of 0 makes
// _analyze_item mark the item invalid, and anchors of -1 point to no place in the text.
ReviewFeedbackItem _feedback_item(const QString& kind, const QVariantMap& source, const QString& reviewer) {
    const auto text = [&](const char* name) { return _as_text(source.value(QLatin1String(name))); };
    const auto whole = [&](const char* name, qint64 unreadable) {
        return review_whole_number(source.value(QLatin1String(name))).value_or(unreadable);
    };
    ReviewFeedbackItem item;
    item.scene_id = whole("scene_id", 0);
    item.anchor_start = whole("anchor_start", -1);
    item.anchor_end = whole("anchor_end", -1);
    item.author = review_trimmed(text("author"));
    // The author is the item's own, else the reviewer of the file, else a general word, so it is
    // never empty. It is settled here because the signature used to find duplicates includes it.
    if (item.author.isEmpty()) item.author = reviewer;
    if (item.author.isEmpty()) item.author = QStringLiteral("Редактор");
    item.external_id = review_trimmed(text("external_id"));
    item.created_at = text("created_at");
    // The place is only shown: one the page could not have written is cut, not refused.
    item.location = cut_to(text("location"), MAX_LOCATION);
    item.id = text("id");
    const bool comment = kind == KIND_COMMENT;
    // What is trimmed depends on the kind: the text of a comment, or the quote and note of a
    // suggestion. A comment's quote and the replacement keep their outer blanks. A comment made of
    // blanks alone becomes empty here and is later reported as incomplete.
    item.comment = comment ? review_trimmed(text("comment")) : text("comment");
    item.quote = comment ? text("quote") : review_trimmed(text("quote"));
    item.replacement = text("replacement");
    item.note = comment ? text("note") : review_trimmed(text("note"));
    return item;
}

// A missing list is simply empty, but one of another type refuses the whole file. Entries that are
// not objects are skipped without a note, though they count towards the limit.
QList<ReviewFeedbackItem> _items(const QJsonObject& payload, const QString& key, const QString& reviewer,
                                 qsizetype& cut_places) {
    if (!payload.contains(key)) return {};
    const QJsonValue value = payload.value(key);
    if (!value.isArray())
        throw UserError(QStringLiteral("Поле ") + key + QStringLiteral(" должно быть списком."));
    const QJsonArray list = value.toArray();
    // The sentence spells the number out, so it has to change together with MAX_FEEDBACK_ITEMS.
    if (list.size() > MAX_FEEDBACK_ITEMS)
        throw UserError(QStringLiteral("В одном файле не может быть больше 10 000 правок."));
    // Any key other than "comments" is read as suggestions.
    const QString kind = key == QLatin1String("comments") ? KIND_COMMENT : KIND_SUGGESTION;
    QList<ReviewFeedbackItem> items;
    items.reserve(list.size());
    for (const QJsonValue& entry : list) {
        if (!entry.isObject()) continue;
        const QVariantMap source = entry.toObject().toVariantMap();
        // Counted here because _feedback_item returns the place already cut, when its original
        // length can no longer be seen.
        if (_as_text(source.value(QLatin1String("location"))).size() > MAX_LOCATION) ++cut_places;
        items.append(_feedback_item(kind, source, reviewer));
    }
    return items;
}

namespace {

// `cut_places` runs on through both lists, so the file gets one note with the sum: 2 comments and
// 3 suggestions are reported as 5.
void read_items(const QJsonObject& object, ReviewFeedback& feedback, bool with_suggestions) {
    qsizetype cut_places = 0;
    feedback.comments = _items(object, QStringLiteral("comments"), feedback.reviewer.name, cut_places);
    if (with_suggestions)
        feedback.suggestions = _items(object, QStringLiteral("suggestions"), feedback.reviewer.name, cut_places);
    if (cut_places)
        feedback.notes << QStringLiteral("Правок, у которых место в книге длиннее %1 знаков: %2; оставлено начало.")
                              .arg(grouped(MAX_LOCATION), grouped(cut_places));
}

}  // namespace

ReviewFeedback read_review_feedback(const QString& path) {
    const QJsonValue payload = _read_payload(path);
    if (!payload.isObject()) throw UserError(kDamaged);
    const QJsonObject object = payload.toObject();
    const QJsonValue format = object.value(QLatin1String("format"));
    ReviewFeedback feedback;
    // This format is read for comments only. Reviewer and ids stay empty, so a comment without an
    // author of its own falls back to the general word.
    if (format.isString() && format.toString() == REVIEW_FORMAT_V1) {
        feedback.format = REVIEW_FORMAT_V1;
        read_items(object, feedback, false);
        return feedback;
    }
    if (!format.isString() || format.toString() != REVIEW_FORMAT_V2)
        throw UserError(QStringLiteral("Это не файл правок ORVEL."));
    feedback.format = REVIEW_FORMAT_V2;
    feedback.project_id =
        held_to_page(trimmed_text(object.value(QLatin1String("project_id"))), MAX_ITEM_ID, QStringLiteral("project_id"), feedback.notes);
    feedback.package_id =
        held_to_page(trimmed_text(object.value(QLatin1String("package_id"))), MAX_ITEM_ID, QStringLiteral("package_id"), feedback.notes);
    // Must come before read_items, which hands the reviewer's name to the items as their fallback
    // author.
    feedback.reviewer = reviewer_of(object.value(QLatin1String("reviewer")), feedback.notes);
    read_items(object, feedback, true);
    return feedback;
}

// Returns the comments alone; suggestions, reviewer and notes are dropped, and the errors thrown
// are those of the full reader.
QList<ReviewFeedbackItem> read_review_comments(const QString& path) { return read_review_feedback(path).comments; }

}  // namespace orvel::review
