#pragma once

// What the scene editor asks for next-word suggestions. The editor owns no model of
// its own: the window hands it a provider (the word predictor once it exists), and
// tests hand it a scripted one.

#include <QString>
#include <QStringList>

#include <functional>

namespace orvel {

// Called as provider(context, prefix): `context` is the plain text from the start of
// the scene up to the start of `prefix`; `prefix` is the word fragment ending at the
// caret, empty when the caret does not follow a letter. Returns suggestions, best
// first; an empty list means nothing to offer. Runs on the GUI thread between two
// keystrokes, so it has to answer fast.
using CompletionProvider = std::function<QStringList(const QString& context, const QString& prefix)>;

// The provider used until a real predictor is wired in: it never offers anything.
inline QStringList no_completions(const QString&, const QString&) { return {}; }

// The word fragment that a suggestion would replace: the longest run at the very end of
// `text_before_caret` made of a Latin or Russian letter followed by letters and hyphens.
// Empty when the caret does not follow such a run.
QString completion_prefix(const QString& text_before_caret);

}  // namespace orvel
