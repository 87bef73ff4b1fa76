#pragma once

class QRegularExpression;

namespace orvel {

// The two contact patterns of the studio: the AI client masks what they find before a text
// leaves the computer, and the publication check warns about it. Both use Unicode
// properties: without them \w, \d and \s are ASCII only, and a Cyrillic address or a number
// grouped with no-break spaces would slip through.

// An e-mail address: word characters, dots, plus signs or hyphens; "@"; word characters,
// dots or hyphens; a dot; two or more letters of A–Z, a–z, А–Я or а–я (Ё and ё are outside).
const QRegularExpression& email_pattern();
// A Russian phone number: "+7" or "8", then 3, 3, 2 and 2 digits, the first two groups
// separated by any whitespace, parentheses or hyphens, the last two by whitespace or hyphens.
const QRegularExpression& russian_phone_pattern();

}  // namespace orvel
