/*
 * Presents text findings and continuation ideas for one scene, and asks for work through signals
 * instead of checking or editing the text itself. Buttons announce a request, the owner may mark
 * the page busy, and show_issues, show_continuations or show_error brings the outcome and ends the
 * busy state. Each list row has the same index as its entry in _issues or _continuations, so the
 * data and the rows must be replaced together. Lists are refilled with signals blocked, which is
 * why the detail text and buttons are refreshed by direct calls afterwards. Availability of the
 * request buttons follows from the store, scene, AI and busy state in one place.
 */
#include "app/ui/ai/writing_coach_panel.h"

#include "app/ai/writing_coach.h"
#include "app/core/count_words.h"
#include "app/core/number_format.h"
#include "app/ui/page/narrow_fit.h"
#include "app/ui/page/labels.h"
#include "app/ui/page/page_frame.h"
#include "app/ui/theme/icons.h"
#include "app/ui/theme/object_names.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace orvel {

namespace {

const QString SIZE_PENDING = QStringLiteral("Контекст ИИ будет рассчитан после открытия сцены.");
const QString NO_SCENE = QStringLiteral("Откройте сцену, чтобы начать проверку.");
const QString APPLY_ALL = QStringLiteral("Исправить всё очевидное");
// Longest quote, in characters, that a row shows uncut. A longer one keeps at most 89 characters,
// which leaves one place for the ellipsis.
constexpr int QUOTE_LINE_LIMIT = 90;

// Detail text can be selected with the mouse, so an explanation or a sample phrase can be copied
// by hand.
QLabel* selectable_detail(QWidget* parent) {
    QLabel* label = plain_label(QString(), QLatin1StringView(), parent, true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// Rows fold instead of being cut: wrapping is on, eliding is off, and the horizontal scroll bar is
// hidden so that long text has to use the list's width. Single selection matches the detail area,
// which describes one row.
QListWidget* wrapped_list(QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setWordWrap(true);
    list->setTextElideMode(Qt::ElideNone);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Room for a few two-line rows however short the dock: the page scrolls instead.
    list->setMinimumHeight(list->fontMetrics().lineSpacing() * 9);
    return list;
}

}  // namespace

WritingCoachPanel::WritingCoachPanel(QWidget* parent) : QWidget(parent) {
    // The page scrolls in a short dock rather than squeezing the findings to a row or two.
    QWidget* body = make_scrolling_body(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(14, 14, 14, 12);
    layout->setSpacing(9);

    layout->addWidget(plain_label(QStringLiteral("ИИ-РЕДАКТОР"), object_names::panelEyebrow, body));
    layout->addWidget(plain_label(
        QStringLiteral("Без интернета: частые опечатки, повторы, пробелы и пунктуация. ИИ по отдельной кнопке "
                       "проверяет словарную орфографию, стиль и логику в пределах показанного контекста."),
        object_names::contextHint, body, true));

    // The status line takes the page's whole width and the button sits on its own line below
    // it: beside the text, the button would leave the line a narrow column of many rows.
    connection_label = plain_label(QStringLiteral("ИИ не подключён"), object_names::contextHint, body, true);
    layout->addWidget(connection_label);
    // Compact, like the action buttons: the page must fit the narrowest studio dock.
    settings_button = new CompactButton(icon("gear-light"), QStringLiteral("Настроить ИИ"), body);
    layout->addWidget(settings_button);

    auto* actions = new QVBoxLayout();
    actions->setSpacing(6);
    local_button = new CompactButton(icon("check-circle-light"), QStringLiteral("Быстрая проверка"), body);
    review_button = new CompactButton(icon("sparkle-light"), QStringLiteral("Проверить сцену через ИИ"), body);
    continuation_button = new CompactButton(icon("arrow-right-light"), QStringLiteral("Что написать дальше"), body);
    for (QPushButton* button : {static_cast<QPushButton*>(local_button), static_cast<QPushButton*>(review_button),
                                static_cast<QPushButton*>(continuation_button)}) {
        actions->addWidget(button);
    }
    layout->addLayout(actions);

    auto* size_row = new QHBoxLayout();
    size_row->setSpacing(6);
    size_label = plain_label(SIZE_PENDING, object_names::contextHint, body, true);
    size_row->addWidget(size_label, 1);
    // The button has an icon and no text, so the same sentence is given twice: as a tooltip for
    // the mouse and as the accessible name for screen readers.
    preview_button = new QPushButton(icon("eye-light"), QString(), body);
    preview_button->setFixedWidth(38);
    preview_button->setToolTip(QStringLiteral("Показать точный текст, который увидит ИИ"));
    preview_button->setAccessibleName(QStringLiteral("Показать точный текст, который увидит ИИ"));
    size_row->addWidget(preview_button);
    layout->addLayout(size_row);

    tabs = new QTabWidget(body);
    tabs->setDocumentMode(true);
    layout->addWidget(tabs, 1);

    auto* issues_page = new QWidget(tabs);
    auto* issues_layout = new QVBoxLayout(issues_page);
    issues_layout->setContentsMargins(8, 10, 8, 8);
    summary_label = plain_label(NO_SCENE, object_names::contextHint, issues_page, true);
    issues_layout->addWidget(summary_label);
    issue_list = wrapped_list(issues_page);
    issues_layout->addWidget(issue_list, 1);
    issue_detail = selectable_detail(issues_page);
    issues_layout->addWidget(issue_detail);
    apply_button = new CompactButton(icon("check-light"), QStringLiteral("Применить замену"), issues_page);
    apply_all_button = new CompactButton(icon("check-circle-light"), APPLY_ALL, issues_page);
    // Nothing has been found yet, and _update_buttons does not cover these two buttons. They are
    // switched by set_scene and by the methods that show findings.
    apply_button->setEnabled(false);
    apply_all_button->setEnabled(false);
    issues_layout->addWidget(apply_button);
    issues_layout->addWidget(apply_all_button);
    tabs->addTab(issues_page, QStringLiteral("Замечания"));

    auto* ideas_page = new QWidget(tabs);
    auto* ideas_layout = new QVBoxLayout(ideas_page);
    ideas_layout->addWidget(plain_label(QStringLiteral("ИИ предложит три разных направления и по одной стартовой фразе."),
                                        object_names::contextHint, ideas_page, true));
    idea_list = wrapped_list(ideas_page);
    ideas_layout->addWidget(idea_list, 1);
    idea_detail = selectable_detail(ideas_page);
    ideas_layout->addWidget(idea_detail);
    insert_button = new CompactButton(icon("arrow-bend-down-right-light"), QStringLiteral("Вставить стартовую фразу"),
                                      ideas_page);
    insert_button->setEnabled(false);
    ideas_layout->addWidget(insert_button);
    tabs->addTab(ideas_page, QStringLiteral("Продолжения"));
    // Called once both tabs are in place, so that it has the full set of titles to work with.
    fit_tabs_to_width(tabs);

    connect(settings_button, &QPushButton::clicked, this, &WritingCoachPanel::settings_requested);
    connect(local_button, &QPushButton::clicked, this, &WritingCoachPanel::local_check_requested);
    connect(review_button, &QPushButton::clicked, this, &WritingCoachPanel::ai_review_requested);
    connect(continuation_button, &QPushButton::clicked, this, &WritingCoachPanel::continuation_requested);
    connect(preview_button, &QPushButton::clicked, this, &WritingCoachPanel::context_preview_requested);
    // A row change that arrives through this signal counts as the author's choice and is
    // announced. Code that refills the list blocks the signal and calls the method with false
    // instead.
    connect(issue_list, &QListWidget::currentRowChanged, this, [this] { _show_current_issue(true); });
    connect(idea_list, &QListWidget::currentRowChanged, this, &WritingCoachPanel::_show_current_idea);
    connect(apply_button, &QPushButton::clicked, this, [this] {
        const int row = issue_list->currentRow();
        // The current row is -1 when the list has none, so the index is checked at both ends
        // before it is used on _issues.
        if (row >= 0 && row < _issues.size()) emit replacement_requested(_issues.at(row));
    });
    connect(apply_all_button, &QPushButton::clicked, this, [this] {
        // The set is computed again at the click, from the findings held now, and not taken from
        // the count printed on the button.
        const WritingIssues fixable = _fixable();
        if (!fixable.isEmpty()) emit apply_all_requested(fixable);
    });
    connect(insert_button, &QPushButton::clicked, this, [this] {
        const int row = idea_list->currentRow();
        if (row < 0 || row >= _continuations.size()) return;
        // The phrase is sent without its outer whitespace, and one made only of whitespace sends
        // nothing. The button's enabled state in _show_current_idea follows the same test.
        const QString sample = _continuations.at(row).sample.trimmed();
        if (!sample.isEmpty()) emit continuation_insert_requested(sample);
    });

    // Both calls need every widget built above. They put the page in its first state: AI not
    // connected and no scene, with the request buttons disabled.
    _show_connection();
    _update_buttons();
}

// ---- Labels -----------------------------------------------------------------------------------

QString WritingCoachPanel::kind_label(const QString& kind) {
    // Kinds are matched exactly and case matters; an unknown or empty kind falls through to the
    // general label, so a new kind still gets a readable row.
    if (kind == QLatin1String("spelling")) return QStringLiteral("Орфография");
    if (kind == QLatin1String("grammar")) return QStringLiteral("Грамматика");
    if (kind == QLatin1String("logic")) return QStringLiteral("Логика");
    if (kind == QLatin1String("style")) return QStringLiteral("Стиль");
    return QStringLiteral("Текст");
}

QString WritingCoachPanel::severity_label(const QString& severity) {
    // Any severity other than these two, including an empty one, is shown as something to check.
    if (severity == QLatin1String("error")) return QStringLiteral("Ошибка");
    if (severity == QLatin1String("tip")) return QStringLiteral("Совет");
    return QStringLiteral("Проверьте");
}

QString WritingCoachPanel::quote_line(const QString& quote) {
    // simplified() trims the ends and turns each inner run of whitespace, line breaks included,
    // into one space, so the quote takes one line of the row. A quote of three spaces becomes
    // empty and would leave that line blank, so it gets a label of its own.
    const QString line = quote.simplified();
    if (line.isEmpty()) return QStringLiteral("Лишние пробелы");
    return cut_preview(line, QUOTE_LINE_LIMIT, QUOTE_LINE_LIMIT - 1, u"…", Tail::Trimmed);
}

// A rough figure of four characters per token, rounded down and never below 1: 4003 characters
// give 1000, while 3 or 0 give 1.
qint64 WritingCoachPanel::token_estimate(qint64 characters) { return std::max<qint64>(1, characters / 4); }

// ---- State ------------------------------------------------------------------------------------

void WritingCoachPanel::set_context(Storage* storage, bool ai_configured) {
    _storage = storage;
    set_ai_configured(ai_configured);
    // Without a store the scene means nothing, so its findings and ideas go as well. The AI state
    // is set before this, and the final button update sees all three values.
    if (!_storage) set_scene(std::nullopt);
    _update_buttons();
}

void WritingCoachPanel::set_ai_configured(bool configured) {
    _configured = configured;
    // While a request runs, the label holds its progress message, which must not be overwritten.
    // The new state is kept in _configured and shown by finish_busy.
    if (!_busy) _show_connection();
    _update_buttons();
}

void WritingCoachPanel::_show_connection() {
    connection_label->setText(
        _configured ? QStringLiteral("ИИ подключён. Текст отправляется только после нажатия кнопки.")
                    : QStringLiteral("ИИ не подключён. Частые опечатки, пунктуация и подсказка слов работают локально."));
    // The settings button is offered only while there is no connection; hiding it gives its line
    // back to the page.
    settings_button->setVisible(!_configured);
}

void WritingCoachPanel::set_scene(std::optional<qint64> scene_id, const QString& title) {
    _scene_id = scene_id;
    // Findings and ideas belong to the scene they were made for, so a change of scene discards
    // them even if the new scene has the same id.
    _issues.clear();
    _continuations.clear();
    {
        // Emptying the lists is no choice of the author's: nothing is announced.
        const QSignalBlocker issues_blocker(issue_list);
        const QSignalBlocker ideas_blocker(idea_list);
        issue_list->clear();
        idea_list->clear();
    }
    // The blocked signals would normally have cleared the details and disabled the row buttons, so
    // that is done by hand here.
    issue_detail->clear();
    idea_detail->clear();
    apply_button->setEnabled(false);
    // Drops the count that show_issues may have added to the button's text.
    apply_all_button->set_full_text(APPLY_ALL);
    apply_all_button->setEnabled(false);
    insert_button->setEnabled(false);
    // This tests whether an id is present, not its value, so a scene with id 0 counts as open.
    if (_scene_id) {
        summary_label->setText(QStringLiteral("Сцена «%1» готова к проверке.").arg(title));
    } else {
        summary_label->setText(NO_SCENE);
        // Only a closed scene resets the size line. With a scene open the old figures stay until
        // set_context_summary replaces them.
        size_label->setText(SIZE_PENDING);
    }
    _update_buttons();
}

// The first two figures compare the context text with its limit, while the token figure covers the
// whole request. With 6000 characters of context, a limit of 12000 and 8000 characters in total,
// the line shows 6000 of 12000 and about 2000 tokens.
void WritingCoachPanel::set_context_summary(qint64 prompt_chars, qint64 total_chars, int limit) {
    size_label->setText(QStringLiteral("ИИ увидит: %1 / %2 знаков · весь запрос ~%3")
                            .arg(grouped(prompt_chars), grouped(limit),
                                 plural_count(token_estimate(total_chars), u"токен", u"токена", u"токенов")));
}

void WritingCoachPanel::set_busy(const QString& message) {
    // The flag is raised before the buttons are updated, since _update_buttons reads it to block a
    // second request while one is running.
    _busy = true;
    connection_label->setText(message);
    _update_buttons();
}

void WritingCoachPanel::finish_busy() {
    _busy = false;
    // The progress message gives way to the connection state, including any change that
    // set_ai_configured recorded during the request.
    _show_connection();
    _update_buttons();
}

void WritingCoachPanel::_update_buttons() {
    // Every request needs both a store and a scene. The local check works without AI, and the
    // preview stays available even while busy because it does not depend on a reply.
    const bool scene = _storage && _scene_id;
    local_button->setEnabled(scene && !_busy);
    review_button->setEnabled(scene && _configured && !_busy);
    continuation_button->setEnabled(scene && _configured && !_busy);
    preview_button->setEnabled(scene);
}

void WritingCoachPanel::show_error(const QString& message) {
    // Ending the busy state comes first, so the author can try again. Earlier findings stay in the
    // list; only the summary above them is replaced, and the first tab is opened because the
    // summary is there.
    finish_busy();
    summary_label->setText(QStringLiteral("Ошибка ИИ: ") + message);
    tabs->setCurrentIndex(0);
}

// ---- Findings ---------------------------------------------------------------------------------

WritingIssues WritingCoachPanel::_fixable() const {
    // Findings that can be applied together without being looked at one by one: they come from the
    // local check, have a replacement and cover a non-empty range. An AI finding is left out even
    // with a replacement, and so is one with start 5 and end 5, or with start -1.
    WritingIssues fixable;
    for (const WritingIssue& issue : _issues) {
        if (issue.source == QLatin1String("local") && !issue.replacement.isEmpty() && issue.start >= 0 &&
            issue.start < issue.end) {
            fixable.append(issue);
        }
    }
    return fixable;
}

void WritingCoachPanel::show_issues(const WritingIssues& issues, const QString& summary) {
    finish_busy();
    _issues = issues;
    // A negative start marks a finding whose quote has no place in the text. Such findings are
    // listed but not counted as highlighted.
    const qsizetype anchored =
        std::count_if(_issues.cbegin(), _issues.cend(), [](const WritingIssue& issue) { return issue.start >= 0; });
    // One AI finding is enough for the whole list to be labelled as coming from AI, even when
    // local ones are mixed in.
    const bool from_ai = std::any_of(_issues.cbegin(), _issues.cend(),
                                     [](const WritingIssue& issue) { return issue.source == QLatin1String("ai"); });
    const QString trimmed = summary.trimmed();
    if (_issues.isEmpty()) {
        summary_label->setText(trimmed.isEmpty() ? QStringLiteral("Явных ошибок не найдено.") : trimmed);
    } else {
        // The given summary, if any, takes the line above the counts. With no summary and three
        // local findings, two of them anchored, the text is «Локально: замечаний 3, выделено в
        // тексте 2.»
        summary_label->setText((trimmed.isEmpty() ? QString() : trimmed + u'\n') +
                               QStringLiteral("%1: замечаний %2, выделено в тексте %3.")
                                   .arg(from_ai ? QStringLiteral("ИИ") : QStringLiteral("Локально"),
                                        grouped(_issues.size()), grouped(anchored)));
    }

    {
        // The list is refilled on every pause in typing: making its first row current is no
        // choice of the author's, and announcing it would select that finding in the editor,
        // where the next keystroke would overwrite it.
        const QSignalBlocker blocker(issue_list);
        issue_list->clear();
        for (const WritingIssue& issue : std::as_const(_issues)) {
            auto* item = new QListWidgetItem(kind_label(issue.kind) + QStringLiteral(" · ") +
                                             severity_label(issue.severity) + u'\n' + quote_line(issue.quote));
            item->setToolTip(plain_tool_tip(issue.explanation));
            issue_list->addItem(item);
        }
        if (!_issues.isEmpty()) issue_list->setCurrentRow(0);
    }
    // Fills the detail for the first row, or clears it when the list is empty, without sending
    // issue_selected.
    _show_current_issue(false);

    const qsizetype fixable = _fixable().size();
    // The count covers only what the button would apply: five findings with two fixable ones give
    // «Исправить всё очевидное (2)», and none gives the plain text and a disabled button.
    apply_all_button->set_full_text(fixable ? QStringLiteral("%1 (%2)").arg(APPLY_ALL, grouped(fixable)) : APPLY_ALL);
    apply_all_button->setEnabled(fixable > 0);
    tabs->setCurrentIndex(0);
}

// Brings the detail text and the single-replacement button in line with the current row. The
// announce flag separates a choice by the author, which should reach the editor, from a refill,
// which should not.
void WritingCoachPanel::_show_current_issue(bool announce) {
    const int row = issue_list->currentRow();
    if (row < 0 || row >= _issues.size()) {
        issue_detail->clear();
        apply_button->setEnabled(false);
        return;
    }
    const WritingIssue& issue = _issues.at(row);
    QString detail = issue.explanation;
    if (!issue.replacement.isEmpty()) detail += QStringLiteral("\n\nПредлагается: ") + issue.replacement;
    // The finding is still worth reading without a position, so the author is told why nothing is
    // highlighted for it.
    if (issue.start < 0) detail += QStringLiteral("\n\nТочная цитата не найдена в текущей версии сцены.");
    issue_detail->setText(detail);
    // Applying needs both a text to put in and a place to put it. Unlike the apply-all set, the
    // source does not matter here, so an AI finding can be applied on its own.
    apply_button->setEnabled(!issue.replacement.isEmpty() && issue.start >= 0);
    if (announce) emit issue_selected(issue.id, int(issue.start), int(issue.end));
}

// ---- Ideas ------------------------------------------------------------------------------------

void WritingCoachPanel::show_continuations(const QList<ContinuationSuggestion>& suggestions) {
    finish_busy();
    _continuations = suggestions;
    {
        // The detail is refreshed once after the refill, so the signals from clearing the list and
        // choosing its first row would only repeat that work.
        const QSignalBlocker blocker(idea_list);
        idea_list->clear();
        for (qsizetype i = 0; i < _continuations.size(); ++i) {
            const ContinuationSuggestion& idea = _continuations.at(i);
            // Numbers start at 1 and are padded with zeros to two digits, so the first row begins
            // with «01 · ». Title and direction are joined on after arg(), so a percent sign in
            // them is not taken for a placeholder.
            auto* item = new QListWidgetItem(QStringLiteral("%1 · ").arg(i + 1, 2, 10, QLatin1Char('0')) + idea.title +
                                             u'\n' + idea.direction);
            idea_list->addItem(item);
        }
        if (!_continuations.isEmpty()) idea_list->setCurrentRow(0);
    }
    _show_current_idea();
    tabs->setCurrentIndex(1);
}

// Runs both from the row signal and straight after a refill. An empty list gives row -1, which
// clears the detail and disables insertion.
void WritingCoachPanel::_show_current_idea() {
    const int row = idea_list->currentRow();
    if (row < 0 || row >= _continuations.size()) {
        idea_detail->clear();
        insert_button->setEnabled(false);
        return;
    }
    const ContinuationSuggestion& idea = _continuations.at(row);
    QString detail = idea.direction;
    // The sample and the risk are optional: an empty one leaves out its heading too.
    if (!idea.sample.isEmpty()) detail += QStringLiteral("\n\nСтартовая фраза: ") + idea.sample;
    if (!idea.risk.isEmpty()) detail += QStringLiteral("\n\nРиск: ") + idea.risk;
    idea_detail->setText(detail);
    insert_button->setEnabled(!idea.sample.trimmed().isEmpty());
}

}  // namespace orvel
