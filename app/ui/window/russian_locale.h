#pragma once

class QCoreApplication;

namespace orvel {

// The studio speaks Russian whatever the system's language. Called before the application
// object exists: the system locale Qt reads for the dates of its file dialogs comes from the
// environment then. Only the time category changes; the character type stays the system's.
void prefer_russian_dates();

// The default locale (numbers, dates, month names) and the toolkit's own texts in Russian,
// the file dialogs' type names included.
void install_russian_locale(QCoreApplication& app);

}  // namespace orvel
